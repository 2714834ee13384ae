#include "parameters/index_position_word.h"

IndexPosition indexPositionWord(std::uint32_t counter, std::uint32_t countsPerPeriod)
{
    // A negative count: subtracting 2^32 mod counts makes the unsigned remainder that of the
    // signed count.
    if (counter & 0x80000000u)
        counter -= std::uint32_t((std::uint64_t{1} << 32) % countsPerPeriod);
    const std::uint32_t position = counter % countsPerPeriod;
    return {position, std::uint16_t(std::uint64_t{position} * 16384u / countsPerPeriod)};
}

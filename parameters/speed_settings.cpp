#include "parameters/speed_settings.h"

#include <algorithm>

std::int32_t rotaryReferenceFrequency(int count, int entry, std::uint32_t countsPerPeriod, std::int32_t current)
{
    // 1.1 x the output frequency at 12000 rpm; the products are unsigned 32-bit.
    const std::uint32_t atTopSpeed = countsPerPeriod * 12000u / 4u / 60u;
    const auto f = static_cast<std::int32_t>(1.1 * atTopSpeed);
    // 110000, 330000 and 550000 are 1.1 x the list's 100, 300 and 500 kHz; the last entry is
    // capped by the frequency at 12000 rpm.
    switch (count) {
    case 1:
        return entry == 0 ? std::min(f, 110000) : current;
    case 2:
        return entry == 0 ? 110000 : entry == 1 ? std::min(f, 330000) : current;
    case 3:
        return entry == 0 ? 110000 : entry == 1 ? 330000 : entry == 2 ? std::min(f, 550000) : current;
    default:
        return current;
    }
}

std::optional<std::uint8_t> rotaryFilterCode(std::int32_t referenceFrequency)
{
    if (referenceFrequency == 0)
        return std::nullopt;
    // The field holds seven bits: a slower setting than its slowest filter gets that filter,
    // never a wrapped code for a filter many times too fast.
    return std::uint8_t(std::min(6250000 / referenceFrequency - 1, 127) & 0xFF);
}

std::optional<std::uint8_t> linearFilterCode(int entry)
{
    constexpr std::uint8_t codes[] = {48, 23, 11, 6, 3};
    if (entry < 0 || entry > 4)
        return std::nullopt;
    return codes[entry];
}

std::uint8_t spiSpeedBits(int entry)
{
    return entry == 1 ? 0x20 : entry == 2 ? 0x40 : 0x00;
}

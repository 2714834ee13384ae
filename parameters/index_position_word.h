// The index position word of the pulse-width rotary family: where the shaft stands within one
// revolution, in units of 1/16384 revolution.
#pragma once

#include <cstdint>

struct IndexPosition {
    std::uint32_t position;  // counts within the revolution
    std::uint16_t word;
};

// `counter` is the signed 32-bit position counter as read; `countsPerPeriod` 1..65536.
IndexPosition indexPositionWord(std::uint32_t counter, std::uint32_t countsPerPeriod);

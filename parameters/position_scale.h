// Scaling of the SPI family's 18-bit absolute position reading: the position monitor shows
// (reading - positionOffset) >> positionShift.
#pragma once

#include <cstdint>

struct PositionScale {
    std::uint32_t shift;
    std::uint32_t offset;
};

// counts = 4 x pulses per revolution, not 0.
PositionScale positionScaleFor(std::uint32_t counts);

// Stores the scale for `counts` in session.positionShift and session.positionOffset.
void computePositionScale(std::uint32_t counts);

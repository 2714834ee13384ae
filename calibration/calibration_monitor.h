// The stability rule of the calibration monitor.
#pragma once

#include <cstdint>

// Two samples of one value are close when they are less than stableTolerance apart, or
// within it across the 16-bit wrap (a distance of 65531..65535).
bool withinTolerance(std::uint16_t a, std::uint16_t b);

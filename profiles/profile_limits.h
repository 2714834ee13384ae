// The limits a profile's resolution must lie within: the ranges the parameter rows clamp typed
// values to. A profile outside them is refused, never clamped. Kept in this one place so the
// profile reader and the rows cannot drift apart.
#pragma once

#include "app/session_state.h"

#include <cstdint>

struct IntegerRange {
    std::int64_t low;
    std::int64_t high;
    bool contains(std::int64_t v) const { return v >= low && v <= high; }
};

// Rotary families: pulses per revolution.
inline constexpr IntegerRange kPwmRotaryPulses{1, 16384};
inline constexpr IntegerRange kSpiRotaryPulses{1, 65536};
// Linear families: interpolation (counts per pole).
inline constexpr IntegerRange kLinearInterpolation{4, 65536};

inline IntegerRange resolutionRange(EncoderFamily family)
{
    if (family == EncoderFamily::SpiRotary)
        return kSpiRotaryPulses;
    if (family == EncoderFamily::PwmRotary)
        return kPwmRotaryPulses;
    return kLinearInterpolation;
}

// Linear families: the pole pitch in µm that resolution = pitch / interpolation is taken from.
inline double linearPolePitch(EncoderFamily family)
{
    return family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm7B ? 5000.0 : 2000.0;
}

// The limits a profile's resolution must lie within are the ones the parameter rows clamp typed
// values to: taken here from the rows' own clamping, so the two cannot drift apart. A profile
// outside them is refused, never clamped.
#pragma once

#include "app/session_state.h"
#include "parameters/resolution_values.h"

#include <cstdint>
#include <limits>

struct IntegerRange {
    std::int64_t low;
    std::int64_t high;
    bool contains(std::int64_t v) const { return v >= low && v <= high; }
};

// Pulses per revolution for the rotary families, interpolation (counts per pole) for the
// linear ones: where the row clamps the smallest and the largest number one can type.
inline IntegerRange resolutionRange(EncoderFamily family)
{
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    if (family == EncoderFamily::SpiRotary)
        return {spiRotaryResolution(least).counts / 4, spiRotaryResolution(most).counts / 4};
    if (family == EncoderFamily::PwmRotary)
        return {pwmRotaryResolution(least).counts / 4, pwmRotaryResolution(most).counts / 4};
    return {static_cast<std::int64_t>(linearFromInterpolation(family, least).interpolation),
            static_cast<std::int64_t>(linearFromInterpolation(family, most).interpolation)};
}

// Linear families: the pole pitch in µm that resolution = pitch / interpolation comes from.
inline double linearPolePitch(EncoderFamily family)
{
    return linearLimits(family).polePitch;
}

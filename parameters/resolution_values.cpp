#include "parameters/resolution_values.h"

#include "parameters/number_format.h"
#include "protocol/command_sequences.h"

#include <cmath>
#include <limits>

namespace {

// Counts = 4 x pulses in 64 bits, saturating: a typed number must not wrap into the range.
std::int64_t countsOf(std::int64_t pulses)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (pulses > max / 4)
        return max;
    if (pulses < -(max / 4))
        return -max;
    return 4 * pulses;
}

}  // namespace

PwmRotaryResolution pwmRotaryResolution(std::int64_t pulses)
{
    const std::int64_t counts = countsOf(pulses);
    if (counts >= 65536)
        return {65536, 0, QStringLiteral("16384")};
    if (counts < 1)
        return {4, 4, QStringLiteral("1")};
    return {std::uint32_t(counts), std::uint16_t(counts), std::nullopt};
}

SpiRotaryResolution spiRotaryResolution(std::int64_t pulses)
{
    const std::int64_t counts = countsOf(pulses);
    if (counts > 262144)
        return {262144, 262143, QStringLiteral("65536")};
    if (counts < 1)
        return {4, 3, QStringLiteral("1")};
    return {std::uint32_t(counts), std::uint32_t(counts - 1), std::nullopt};
}

SpiResolutionBytes spiResolutionBytes(std::uint32_t field, std::uint8_t r17)
{
    return {withParity(std::uint8_t(field & 0x7F)), withParity(std::uint8_t((field >> 7) & 0x7F)),
            withParity(std::uint8_t((r17 & 0xF0) | ((field >> 14) & 0x0F)))};
}

std::uint8_t spiTopSpeedBits(std::uint32_t field)
{
    if (field > 131071)
        return 0x00;  // one entry
    if (field > 65535)
        return 0x20;  // two entries
    return 0x40;
}

LinearLimits linearLimits(EncoderFamily family)
{
    if (family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm7B)
        return {5000.0, 0.0763, 1250.0, QStringLiteral("0,0763"), QStringLiteral("1250,0000")};
    return {2000.0, 0.03052, 500.0, QStringLiteral("0,03052"), QStringLiteral("500,0000")};
}

LinearSetting linearFromResolution(EncoderFamily family, double resolution)
{
    const LinearLimits l = linearLimits(family);
    if (resolution >= l.upper)
        return {4.0, l.upperText};
    if (resolution <= l.lower)
        return {65536.0, l.lowerText};
    return {l.polePitch / resolution, formatFixed(resolution, 4)};
}

LinearInterpolation linearFromInterpolation(EncoderFamily family, std::int64_t interpolation)
{
    const LinearLimits l = linearLimits(family);
    if (interpolation < 4)
        return {4.0, QStringLiteral("4"), l.upperText, std::nullopt};
    if (interpolation > 65536)
        return {65536.0, QStringLiteral("65536"), l.lowerText, std::nullopt};
    const double resolution = l.polePitch / double(interpolation);
    return {double(interpolation), std::nullopt, formatFixed(resolution, 4), resolution};
}

std::uint16_t linearCountsWord(double interpolation)
{
    if (interpolation == 65536.0)
        return 0;
    return std::uint16_t(std::uint32_t(std::trunc(interpolation)));
}

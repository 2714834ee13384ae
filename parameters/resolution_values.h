// What a typed resolution or interpolation becomes: the value clamped to the family's limits,
// the text the field shows for a clamped value, and the bytes or words the encoder receives.
#pragma once

#include "app/session_state.h"

#include <QString>

#include <cstdint>
#include <optional>

// PwmRotary: 1..16384 pulses per revolution, written as counts = 4 x pulses in 16 bits, 65536
// sent as 0. `shown` is set when the value was clamped.
struct PwmRotaryResolution {
    std::uint32_t counts;
    std::uint16_t word;
    std::optional<QString> shown;
};
PwmRotaryResolution pwmRotaryResolution(std::int64_t pulses);

// SpiRotary: 1..65536 pulses per revolution, written as the 18-bit field counts - 1.
struct SpiRotaryResolution {
    std::uint32_t counts;
    std::uint32_t field;
    std::optional<QString> shown;
};
SpiRotaryResolution spiRotaryResolution(std::int64_t pulses);

// The counts field spread over registers 15, 16 and 17 (with parity); `r17` is register 17 as
// read, whose control bits 4 to 7 are kept.
struct SpiResolutionBytes {
    std::uint8_t w15, w16, w17;
};
SpiResolutionBytes spiResolutionBytes(std::uint32_t field, std::uint8_t r17);

// The speed field (register 14 bits 5-6) of the last entry of the speed list for `field`.
std::uint8_t spiTopSpeedBits(std::uint32_t field);

// Linear families: pole pitch and the resolution limits with their texts.
struct LinearLimits {
    double polePitch;  // µm
    double lower;      // at or below: interpolation 65536
    double upper;      // at or above: interpolation 4
    QString lowerText;
    QString upperText;
};
LinearLimits linearLimits(EncoderFamily family);

// A resolution in µm typed for a linear family: the interpolation factor and the text Edit2
// shows (a limit text, or the resolution fixed with four decimals).
struct LinearSetting {
    double interpolation;
    QString edit2;
};
LinearSetting linearFromResolution(EncoderFamily family, double resolution);

// An interpolation factor typed into Edit7: clamped to 4..65536; `edit7` is set when clamped;
// Edit2 shows a limit text or the resolution; `resolution` is set when not clamped.
struct LinearInterpolation {
    double interpolation;
    std::optional<QString> edit7;
    QString edit2;
    std::optional<double> resolution;
};
LinearInterpolation linearFromInterpolation(EncoderFamily family, std::int64_t interpolation);

// The counts word of a linear interpolation factor: 65536 is sent as 0.
std::uint16_t linearCountsWord(double interpolation);

// The position monitor's arithmetic, kept free of the window so one table of cases covers it:
// Gray decoding of the SPI position, the pulse-width counter's wrap correction, reduction and
// direction, and the texts the monitor shows.
#pragma once

#include "app/session_state.h"

#include <QString>

#include <cstdint>
#include <optional>

// Binary value of a reflected binary Gray code (32 bits).
std::uint32_t grayToBinary(std::uint32_t x);

// "0x" + upper 16 bits + three blanks + lower 16 bits, upper-case hexadecimal, zero-padded.
QString counterHex(std::uint32_t value);

// What one pulse-width tick shows for the 32-bit counter read from the encoder.
struct PwmPositionView {
    std::uint32_t lastPosition;  // the working value as the tick leaves it
    QString raw;                 // Label29
    QString corrected;           // Label28
    QString shown;               // Edit1
};

// While countsPerPeriod is 0 (no readback yet) there is no period to reduce into: the counter is
// shown raw, as a signed number, without wrap correction, direction or pulse scaling.
PwmPositionView pwmPositionView(std::uint32_t counter, std::uint32_t countsPerPeriod,
                                bool directionStandard, EncoderFamily family);

// The 18-bit Gray-coded position held by SPI registers 19, 20 and 21.
std::uint32_t spiGrayPosition(std::uint8_t reg19, std::uint8_t reg20, std::uint8_t reg21);

// The pulses Edit1 shows for an SPI reading, or nothing when the reading is dropped (a reading
// below the offset wraps to a large value and lands here too).
std::optional<QString> spiPositionText(std::uint32_t grayRaw, std::uint32_t positionOffset,
                                       std::uint32_t positionShift);

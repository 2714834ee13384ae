// Decoding of the encoder's status: the verdict rules and the coded lines of every flagged
// condition, in the order they are listed.
#pragma once

#include <QStringList>

#include <cstdint>

// Pulse-width families: true when statusWord1 or statusWord2 flags a problem.
bool pwmStatusProblem(std::uint16_t statusWord1, std::uint16_t statusWord2);
QStringList pwmStatusLines(std::uint16_t statusWord1, std::uint16_t statusWord2);

// SPI family, from registers 18 (chip status), 23 (controller errors), 24 (controller status).
bool spiStatusHealthy(std::uint8_t r18, std::uint8_t r23, std::uint8_t r24);
QStringList spiStatusLines(std::uint8_t r18, std::uint8_t r23, std::uint8_t r24);

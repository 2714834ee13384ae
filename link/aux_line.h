// The auxiliary line: high-byte line 2 of the interface, switched around the connection,
// the configuration sequence and the calibration run.
#pragma once

#include <cstdint>

extern std::uint8_t highByteValue;            // starts 0x04: line 2 high
constexpr std::uint8_t highByteDirection = 0xFF;  // all eight lines outputs

bool auxLineLow();
bool auxLineHigh();

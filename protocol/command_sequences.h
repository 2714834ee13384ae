// The sequences that make written values take effect: the SPI mode pulse and the pulse-width
// command register handshake; and the parity rule of the SPI configuration bytes.
#pragma once

#include <cstdint>

constexpr std::uint16_t commandRegister = 0x80B0;

std::uint8_t withParity(std::uint8_t value);
bool pulseModeRegister(std::uint8_t value);
bool waitCommandReady();
void runCommand2();
bool runCommand2Then4();

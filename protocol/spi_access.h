// SPI register access: select, read, write and command transfers, each one burst with its
// delays built in, followed by a release of the low-byte lines.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t spiOpcode = 0xA0;
constexpr std::size_t kSpiTableSize = 255;

extern std::uint8_t spiReadTable[kSpiTableSize];
extern std::uint8_t spiWriteImage[kSpiTableSize];

bool spiSetAddress(std::uint8_t address);
bool spiRead(std::uint8_t address);
bool spiWrite(std::uint8_t address, std::uint8_t value);
bool spiCommand(std::uint8_t address, std::uint8_t value);

// The last spiRead read a configuration byte (registers 0..17) without even parity: it returned
// false, left the byte in spiReadTable and told the picture nothing.
bool spiLastReadOddParity();

// Forgets which register the last select chose (a new connection): until the next select, a
// read says nothing about any register.
void spiForgetSelection();

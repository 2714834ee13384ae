// The iC-TW8 register image the configuration page loads into the encoder, and the text of one
// register in the page's log.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Chip register r sits at pulse-width address imageBaseAddress + r.
constexpr std::uint16_t imageBaseAddress = 0x8040;
constexpr int imageFirstRegister = 0x04;
constexpr int imageLastRegister = 0x27;

// Indexed by chip register number; entries 0x00..0x03 are never written and stay 0.
extern std::array<std::uint8_t, imageLastRegister + 1> registerImage;

// Reloads the image table into registerImage.
void fillRegisterImage();

// "reg.0x8044 -> 0A": the address as 4 upper-case hex digits, the value as 2; wider numbers
// are shown whole.
QString registerLine(int address, int value);

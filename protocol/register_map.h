// The encoder registers the tool uses, for both families.
#pragma once

#include <cstdint>

namespace reg {

// SPI family: byte registers.
constexpr std::uint8_t SPI_CONFIG_FIRST = 0;   // 0..17: configuration bytes with even parity
constexpr std::uint8_t SPI_CONFIG_LAST = 17;
constexpr std::uint8_t SPI_DIRECTION = 7;      // bit 5: 1 = Standard
constexpr std::uint8_t SPI_INDEX_SPEED = 14;   // bit 4: index 90°el; bits 5-6: speed entry
constexpr std::uint8_t SPI_RESOLUTION_0 = 15;  // (counts - 1) bits 0-6
constexpr std::uint8_t SPI_RESOLUTION_1 = 16;  // (counts - 1) bits 7-13
constexpr std::uint8_t SPI_RESOLUTION_2 = 17;  // (counts - 1) bits 14-17; bits 4, 5 control
constexpr std::uint8_t SPI_CHIP_STATUS = 18;
constexpr std::uint8_t SPI_POSITION_0 = 19;    // 18-bit Gray position: bits 17..10
constexpr std::uint8_t SPI_POSITION_1 = 20;    // bits 9..2
constexpr std::uint8_t SPI_POSITION_2 = 21;    // bits 7..6 hold bits 1..0
constexpr std::uint8_t SPI_OUTPUT_CIRCUIT = 22;
constexpr std::uint8_t SPI_CONTROLLER_ERROR = 23;
constexpr std::uint8_t SPI_CONTROLLER_STATUS = 24;
constexpr std::uint8_t SPI_IDENTIFICATION = 25;  // 16..96 for a present encoder
constexpr std::uint8_t SPI_MODE = 32;            // written with spiCommand only

// Control bits of register 17: bit 5 allows the counts field (15..17) to be rewritten; bit 4,
// while set, keeps the speed field of register 14 from being rewritten.
constexpr std::uint8_t SPI_R17_RESOLUTION_UNLOCK = 0x20;
constexpr std::uint8_t SPI_R17_SPEED_LOCK = 0x10;
// Register 18 bits.
constexpr std::uint8_t SPI_STATUS_POSOK = 0x01;
constexpr std::uint8_t SPI_STATUS_PARITY_ERROR = 0x04;

constexpr std::uint8_t SPI_MODE_NORMAL = 0;
constexpr std::uint8_t SPI_MODE_STORE = 1;
constexpr std::uint8_t SPI_MODE_POSITION_OUTPUT = 2;
constexpr std::uint8_t SPI_MODE_SET_INDEX = 4;

// Pulse-width families: addresses carried in the frame word.
constexpr std::uint16_t PWM_COUNTS = 0x8046;          // word; 0 stands for 65536
constexpr std::uint16_t PWM_INDEX_POSITION = 0x804E;  // word, written
constexpr std::uint16_t PWM_DIRECTION = 0x8052;       // byte
constexpr std::uint16_t PWM_INDEX_LENGTH = 0x8054;    // byte
constexpr std::uint16_t PWM_FILTER = 0x8055;          // byte: edge-distance filter divider
constexpr std::uint16_t PWM_CAL_DGAIN = 0x806C;       // words 0x806C..0x8072
constexpr std::uint16_t PWM_CAL_DOFFS = 0x806E;
constexpr std::uint16_t PWM_CAL_DOFFC = 0x8070;
constexpr std::uint16_t PWM_CAL_DPH = 0x8072;
constexpr std::uint16_t PWM_CAL_AGAIN = 0x8074;       // bytes 0x8074..0x8076
constexpr std::uint16_t PWM_CAL_AOFFS = 0x8075;
constexpr std::uint16_t PWM_CAL_AOFFC = 0x8076;
constexpr std::uint16_t PWM_STATUS_1 = 0x809A;        // SP_0..SP_11
constexpr std::uint16_t PWM_STATUS_2 = 0x809C;        // EE_0..EE_8
constexpr std::uint16_t PWM_COMMAND = 0x80B0;         // reads 0 when ready
constexpr std::uint16_t PWM_POSITION_LOW = 0xA18E;
constexpr std::uint16_t PWM_POSITION_HIGH = 0xA190;
constexpr std::uint16_t PWM_CHIP_BASE = 0x8040;       // iC-TW8 register r at 0x8040 + r
constexpr std::uint16_t PWM_IMAGE_FIRST = 0x8044;     // chip registers 0x04..0x27 of the image
constexpr std::uint16_t PWM_IMAGE_END = 0x8068;       // one past the last

constexpr std::uint8_t PWM_COMMAND_ACTIVATE = 2;
constexpr std::uint8_t PWM_COMMAND_SAVE = 4;

}  // namespace reg

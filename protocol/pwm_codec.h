// The pulse-width frame codec: frames laid out as one byte per time slot, shifted out on DO,
// and replies sampled on DI and decoded by the lengths of their high and low phases.
#pragma once

#include <cstddef>
#include <cstdint>

enum : std::uint8_t {
    PWM_WRITE_WORD = 0x80,
    PWM_WRITE_BYTE = 0xA0,
    PWM_READ_WORD = 0xC0,
    PWM_READ_BYTE = 0xE0,
};

constexpr std::size_t kFrameBufferSize = 200;
constexpr std::size_t kReplyCaptureBytes = 50;
constexpr unsigned kQueryBits = 24;
constexpr unsigned kWriteBits = 40;

extern std::uint8_t frameBuffer[kFrameBufferSize];
extern std::uint8_t replyBytes[5];
extern std::uint16_t pwmReplyWord;

// Lays out a frame of `bitCount` bits (24 or 40) from `bits` (MSB first) into frameBuffer;
// returns its length (43 + 3 * bitCount).
std::size_t layOutFrame(std::uint64_t bits, unsigned bitCount);

bool pwmQuery(std::uint8_t command, std::uint16_t word);
bool pwmWrite(std::uint8_t command, std::uint16_t word1, std::uint16_t word2);
bool pwmDecodeReply(std::uint8_t command);

// The decoding half of pwmDecodeReply: walks the 400 samples in captureBuffer, fills
// replyBytes, sets pwmReplyWord by the command and returns whether the reply was well formed.
bool pwmDecodeCapture(std::uint8_t command);

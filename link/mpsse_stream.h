// The MPSSE command stream: every exchange with the encoder is one burst of engine commands
// collected in commandBuffer and handed to the driver in a single FT_Write.
#pragma once

#include "link/d2xx.h"

#include <cstddef>
#include <cstdint>

// Engine opcodes, as FTDI publishes them.
enum : std::uint8_t {
    MPSSE_SET_BITS_LOW = 0x80,
    MPSSE_SET_BITS_HIGH = 0x82,
    MPSSE_CLOCK_BYTES_OUT = 0x11,  // falling edge, MSB first
    MPSSE_CLOCK_BYTES_IN = 0x20,   // rising edge, MSB first
    MPSSE_SET_DIVISOR = 0x86,
    MPSSE_DISABLE_DIV5 = 0x8A,
    MPSSE_DISABLE_ADAPTIVE = 0x97,
    MPSSE_DISABLE_3PHASE = 0x8D,
    MPSSE_LOOPBACK_OFF = 0x85,
    MPSSE_BAD_COMMAND = 0xFA,
};

constexpr std::size_t kCommandBufferSize = 69632;
constexpr std::size_t kCaptureBufferSize = 150;

extern std::uint8_t commandBuffer[kCommandBufferSize];
extern std::size_t commandFill;
extern std::uint8_t captureBuffer[kCaptureBufferSize];
extern DWORD lastReadCount;  // bytes the last mpsseReadBytes received

// A stream that would not fit commandBuffer, or a read of more than captureBuffer holds, is
// not sent: the primitive returns FT_INVALID_PARAMETER without calling the driver.
FT_STATUS mpsseWriteBytes(FT_HANDLE handle, const std::uint8_t* data, std::size_t count, bool leadIn,
                          bool trailer, bool byteGap, bool tail, bool reselect);
FT_STATUS mpsseReadBytes(FT_HANDLE handle, std::size_t count, bool byteGap, bool tail);
FT_STATUS releaseLines(FT_HANDLE handle);
FT_STATUS setHighByte(FT_HANDLE handle, std::uint8_t direction, std::uint8_t value);

// Appends the delay sequences to commandBuffer (their lengths follow clockDivisor).
void appendLeadInDelay();
void appendByteGapDelay();
void appendTrailerDelay();
void appendTailDelay();

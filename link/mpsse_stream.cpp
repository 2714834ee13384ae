#include "link/mpsse_stream.h"

#include "link/interface_session.h"

std::uint8_t commandBuffer[kCommandBufferSize];
std::size_t commandFill = 0;
std::uint8_t captureBuffer[kCaptureBufferSize];
DWORD lastReadCount = 0;

namespace {
// Set when a stream did not fit; that stream is never handed to the driver.
bool overflowed = false;

void append(std::uint8_t b)
{
    if (commandFill < kCommandBufferSize)
        commandBuffer[commandFill++] = b;
    else
        overflowed = true;
}

// A run of identical set-low-byte commands: the lines hold `value` for `count` engine steps.
void appendRun(unsigned count, std::uint8_t value, std::uint8_t direction)
{
    for (unsigned i = 0; i < count; ++i) {
        append(MPSSE_SET_BITS_LOW);
        append(value);
        append(direction);
    }
}

FT_STATUS flush(FT_HANDLE handle)
{
    if (overflowed) {
        overflowed = false;
        commandFill = 0;
        return FT_INVALID_PARAMETER;
    }
    DWORD written = 0;
    const FT_STATUS st = FT_Write(handle, commandBuffer, DWORD(commandFill), &written);
    commandFill = 0;
    return st;
}
}  // namespace

void appendLeadInDelay()
{
    appendRun(clockDivisor / 12, 0x03, 0x0B);
    appendRun(clockDivisor / 24, 0x01, 0x0B);
    appendRun(clockDivisor / 24, 0x00, 0x0B);
}

void appendByteGapDelay()
{
    appendRun(clockDivisor / 12, 0x00, 0x01);
    appendRun(clockDivisor / 12, 0x01, 0x01);
    appendRun(clockDivisor / 12, 0x00, 0x01);
}

void appendTrailerDelay()
{
    appendRun(clockDivisor / 24, 0x00, 0x0B);
    appendRun(clockDivisor / 24, 0x01, 0x0B);
    appendRun(clockDivisor / 24, 0x03, 0x0B);
    appendRun(1, 0x03, 0x00);
}

void appendTailDelay() { appendRun(clockDivisor, 0x00, 0x01); }

FT_STATUS mpsseWriteBytes(FT_HANDLE handle, const std::uint8_t* data, std::size_t count, bool leadIn,
                          bool trailer, bool byteGap, bool tail, bool reselect)
{
    commandFill = 0;
    appendRun(1, 0x03, 0x0B);
    if (leadIn)
        appendLeadInDelay();
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && reselect)
            appendRun(1, 0x00, 0x0B);
        append(MPSSE_CLOCK_BYTES_OUT);
        append(0x00);
        append(0x00);
        append(data[i]);
        if (byteGap)
            appendByteGapDelay();
    }
    if (trailer)
        appendTrailerDelay();
    if (tail)
        appendTailDelay();
    return flush(handle);
}

FT_STATUS mpsseReadBytes(FT_HANDLE handle, std::size_t count, bool byteGap, bool tail)
{
    // Clocking in more than the capture buffer holds would leave the surplus queued in the
    // chip, where the next exchange would take it for its reply.
    lastReadCount = 0;
    if (count > kCaptureBufferSize)
        return FT_INVALID_PARAMETER;
    commandFill = 0;
    for (std::size_t i = 0; i < count; ++i) {
        append(MPSSE_CLOCK_BYTES_IN);
        append(0x00);
        append(0x00);
        if (byteGap)
            appendByteGapDelay();
    }
    if (tail)
        appendTailDelay();
    if (overflowed)
        return flush(handle);  // refuses the stream; nothing is read
    flush(handle);

    DWORD received = 0;
    const FT_STATUS st = FT_Read(handle, captureBuffer, DWORD(count), &received);
    lastReadCount = received;
    return st;
}

FT_STATUS releaseLines(FT_HANDLE handle)
{
    std::uint8_t bytes[3] = {MPSSE_SET_BITS_LOW, 0x00, 0x00};
    DWORD written = 0;
    return FT_Write(handle, bytes, 3, &written);
}

FT_STATUS setHighByte(FT_HANDLE handle, std::uint8_t direction, std::uint8_t value)
{
    std::uint8_t bytes[3] = {MPSSE_SET_BITS_HIGH, value, direction};
    DWORD written = 0;
    return FT_Write(handle, bytes, 3, &written);
}

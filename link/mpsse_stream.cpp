#include "link/mpsse_stream.h"

#include "link/clock.h"
#include "link/interface_session.h"

std::uint8_t commandBuffer[kCommandBufferSize];
std::size_t commandFill = 0;
std::uint8_t captureBuffer[kCaptureBufferSize];
DWORD lastReadCount = 0;

namespace {
// Set when a stream did not fit; that stream is never handed to the driver.
bool overflowed = false;

// Line time of a command stream: one clock period for each set-bits command, eight for each byte
// clocked out or in; the divisor and clock commands take none. Divide-by-5 is off (60 MHz), so
// a period is 2 * (1 + divisor) / 60 us. Rounded down: the engine never takes less.
Micros lineTimeOf(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t periods = 0;
    for (std::size_t at = 0; at < count;) {
        const std::uint8_t opcode = bytes[at];
        if (opcode == MPSSE_SET_BITS_LOW || opcode == MPSSE_SET_BITS_HIGH) {
            periods += 1;
            at += 3;
        } else if ((opcode == MPSSE_CLOCK_BYTES_OUT || opcode == MPSSE_CLOCK_BYTES_IN) && at + 2 < count) {
            const std::size_t length = (std::size_t(bytes[at + 1]) | std::size_t(bytes[at + 2]) << 8) + 1;
            periods += 8 * length;
            at += 3 + (opcode == MPSSE_CLOCK_BYTES_OUT ? length : 0);
        } else {
            at += opcode == MPSSE_SET_DIVISOR ? 3 : 1;
        }
    }
    return Micros(periods * 2 * (1 + std::uint64_t(clockDivisor)) / 60);
}

// Hands a burst to the engine and returns once the engine has run it. A real chip takes the
// bytes into its buffer and FT_Write returns at once, while the engine needs the burst's line
// time to clock them out; the next transfer's purge would discard the rest (the tail, the
// release), which the encoder refuses. So the stream waits out whatever line time is left: over
// a real chip nearly all of it, over the simulated interface, whose FT_Write spends it, nothing.
FT_STATUS writeToEngine(FT_HANDLE handle, const std::uint8_t* bytes, std::size_t count)
{
    const Micros handedOver = clockMicros();
    DWORD written = 0;
    const FT_STATUS st = FT_Write(handle, const_cast<std::uint8_t*>(bytes), DWORD(count), &written);
    if (st == FT_OK) {
        const Micros runUntil = handedOver + lineTimeOf(bytes, count);
        const Micros now = clockMicros();
        if (now < runUntil)
            passTime(runUntil - now);
    }
    return st;
}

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
    const FT_STATUS st = writeToEngine(handle, commandBuffer, commandFill);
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
    // A clock-in command that never reached the chip clocks nothing in: its status is the
    // reason the read comes back empty, so it is the one reported.
    const FT_STATUS clocked = flush(handle);

    DWORD received = 0;
    const FT_STATUS st = FT_Read(handle, captureBuffer, DWORD(count), &received);
    lastReadCount = received;
    return clocked != FT_OK ? clocked : st;
}

FT_STATUS releaseLines(FT_HANDLE handle)
{
    const std::uint8_t bytes[3] = {MPSSE_SET_BITS_LOW, 0x00, 0x00};
    return writeToEngine(handle, bytes, 3);
}

FT_STATUS setHighByte(FT_HANDLE handle, std::uint8_t direction, std::uint8_t value)
{
    const std::uint8_t bytes[3] = {MPSSE_SET_BITS_HIGH, value, direction};
    return writeToEngine(handle, bytes, 3);
}

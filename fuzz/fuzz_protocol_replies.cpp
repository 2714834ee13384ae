// pwmQuery and spiRead over arbitrary captured bytes, through the driver API: the device
// answers the capture with bytes from the input, may deliver fewer than asked for, or fail the
// read. Checked against the reply format as the protocol states it, worked out here on its own:
// a query succeeds exactly when the capture holds a well-formed reply and the read was whole;
// the reply word is then set from the decoded bits as the command says, and never touched by
// other commands; a failed read is one "SPI_ReadBytes" log line, a whole capture that does not
// decode one "No valid reply" line. spiRead stores the byte it received at its own address and
// nowhere else, and only when one arrived.
#include "scripted_device.h"

#include "link/log_sink.h"
#include "link/mpsse_stream.h"
#include "link/interface_session.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The 16 reply bits a well-formed capture carries, or nothing.
std::optional<std::uint16_t> wellFormedReply(const std::uint8_t* capture)
{
    std::vector<std::pair<bool, int>> runs;  // level, length
    for (int i = 0; i < 400; ++i) {
        const bool high = (capture[i / 8] >> (7 - i % 8)) & 1;
        if (runs.empty() || runs.back().first != high)
            runs.push_back({high, 0});
        ++runs.back().second;
    }
    // A start: 1 to 7 low samples, then a rise.
    if (runs.size() < 2 || runs[0].first || runs[0].second > 7)
        return std::nullopt;
    // Cells: a high and a low phase, closed by the rise that follows.
    std::vector<int> bits;
    std::size_t r = 1;
    for (; r + 2 < runs.size(); r += 2) {
        const int high = runs[r].second, low = runs[r + 1].second;
        const bool shortHigh = high >= 3 && high <= 7, longHigh = high >= 8 && high <= 16;
        const bool shortLow = low >= 3 && low <= 7, longLow = low >= 8 && low <= 16;
        if (shortHigh && longLow)
            bits.push_back(0);
        else if (longHigh && shortLow)
            bits.push_back(1);
        else
            return std::nullopt;
    }
    // Then a high phase of more than 24 samples that no later rise closes.
    if (bits.size() < 16 || r >= runs.size() || runs[r].second <= 24)
        return std::nullopt;
    std::uint16_t word = 0;
    for (int i = 0; i < 16; ++i)  // later bits are collected but not part of the reply
        word = std::uint16_t(word << 1 | bits[std::size_t(i)]);
    return word;
}

std::string undecodedLine(std::uint8_t command, std::uint16_t word)
{
    char text[80];
    std::snprintf(text, sizeof text, "No valid reply from the encoder to the read of 0x%04X (%02X).", word, command);
    return text;
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    scripted::Device& device = scripted::install();
    resetInterfaceSession();
    deviceSlots[0].handle = scripted::handle();
    clockDivisor = (in.next() & 1) ? 299 : 936;
    std::vector<std::string> log;
    setLogSink([&](const std::string& line) { log.push_back(line); });

    const std::uint8_t selector = in.next();
    const std::uint8_t readFault = in.next();
    std::uint8_t capture[50] = {};
    for (auto& b : capture)
        b = in.next();
    // The device answers a capture (a write of clock-in commands) with the input's bytes.
    device.onWrite = [&](const scripted::Bytes& w) {
        if (!w.empty() && w[0] == 0x20)
            device.queue.insert(device.queue.end(), capture, capture + 50);
    };
    const bool readFails = readFault >= 0xF0;
    if (readFails)
        device.nextReadStatus = FT_IO_ERROR;
    const bool shortRead = readFault >= 0xC0 && readFault < 0xF0;
    if (shortRead)
        device.nextReadLimit = readFault & 0x3F;  // 0..47 bytes of the 50 (or 1 for SPI)

    if (selector & 1) {
        const std::uint8_t command = (selector & 6) == 0 ? PWM_READ_WORD
                                   : (selector & 6) == 2 ? PWM_READ_BYTE
                                                         : std::uint8_t(in.next());
        const std::uint16_t word = std::uint16_t(in.next() << 8 | in.next());
        pwmReplyWord = 0x5AA5;
        const bool ok = pwmQuery(command, word);
        const auto reply = wellFormedReply(capture);
        const bool whole = !readFails && !shortRead;
        if (ok != (whole && reply.has_value()))
            std::abort();
        if (!whole && (log.size() != 1 || log[0].find("SPI_ReadBytes") == std::string::npos))
            std::abort();
        // A whole capture that does not decode has no driver error behind it: one line says so.
        if (whole && ok && !log.empty())
            std::abort();
        if (whole && !ok && log != std::vector<std::string>{undecodedLine(command, word)})
            std::abort();
        if (command != PWM_READ_WORD && command != PWM_READ_BYTE && pwmReplyWord != 0x5AA5)
            std::abort();
        if (ok && command == PWM_READ_WORD && pwmReplyWord != *reply)
            std::abort();
        if (ok && command == PWM_READ_BYTE && pwmReplyWord != (*reply & 0xFF))
            std::abort();
    } else {
        const std::uint8_t address = in.next();
        std::uint8_t before[kSpiTableSize];
        for (std::size_t i = 0; i < kSpiTableSize; ++i)
            spiReadTable[i] = before[i] = std::uint8_t(i * 7);
        // A read that delivered nothing stores nothing (the buffer holds an older byte).
        const bool delivered = !readFails && !(shortRead && (readFault & 0x3F) == 0);
        const bool ok = spiRead(address);
        const bool stored = delivered && address < kSpiTableSize;
        // A configuration byte without even parity is kept in the table but is no reply.
        const bool oddParity = stored && address <= reg::SPI_CONFIG_LAST && __builtin_parity(capture[0]);
        if (ok != (stored && !oddParity) || spiLastReadOddParity() != oddParity)
            std::abort();
        if (!delivered && (log.size() != 1 || log[0].find("SPI_ReadBytes") == std::string::npos))
            std::abort();
        for (std::size_t i = 0; i < kSpiTableSize; ++i)
            if (spiReadTable[i] != (stored && i == address ? capture[0] : before[i]))
                std::abort();
    }
    setLogSink(nullptr);
    return 0;
}

// The simulated MPSSE engine, with the --simulate encoder on its lines, over arbitrary command
// streams: each input is split into writes by length bytes (a length byte, then that many
// command bytes). Clocked lengths are capped at 64 bytes so a run stays fast. Checked against
// the command set: every complete clock-in command queues its length in bytes and every
// unknown opcode 0xFA and itself, in order; the low byte, its direction and the divisor are
// those of the last complete command that set them (DO keeping the last bit clocked out); a
// command cut by the end of a write completes with the next.
#include "link/clock.h"
#include "sim/demo_encoder.h"
#include "sim/mpsse_engine.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {
constexpr std::size_t kMaxClocked = 64;

std::size_t commandLength(const std::vector<std::uint8_t>& s, std::size_t at)
{
    switch (s[at]) {
    case 0x80: case 0x82: case 0x86: case 0x9E: case 0x20: return 3;
    case 0x11: return at + 2 < s.size() ? 3 + (std::size_t(s[at + 1]) | std::size_t(s[at + 2]) << 8) + 1 : 3;
    default: return 1;
    }
}

bool known(std::uint8_t op)
{
    switch (op) {
    case 0x80: case 0x82: case 0x86: case 0x9E: case 0x20: case 0x11:
    case 0x8A: case 0x8B: case 0x97: case 0x96: case 0x8D: case 0x8C: case 0x85: case 0x84:
        return true;
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Split into writes, then cap the clocked lengths in the stream they make together.
    std::vector<std::size_t> cuts;
    std::vector<std::uint8_t> stream;
    for (std::size_t pos = 0; pos < size;) {
        const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 1);
        stream.insert(stream.end(), data + pos + 1, data + pos + 1 + length);
        cuts.push_back(stream.size());
        pos += 1 + length;
    }
    std::vector<std::uint8_t> expectedQueue;
    std::vector<bool> anyByte;  // true where the queue may hold any value (clocked-in data)
    std::uint8_t low = 0, lowDir = 0;  // after entering MPSSE mode
    std::optional<std::uint16_t> divisor;
    for (std::size_t at = 0; at < stream.size();) {
        if ((stream[at] == 0x11 || stream[at] == 0x20) && at + 2 < stream.size()) {
            stream[at + 1] = std::uint8_t(stream[at + 1] % kMaxClocked);
            stream[at + 2] = 0;
        }
        const std::size_t length = commandLength(stream, at);
        if (at + length > stream.size())
            break;  // never completed
        const std::uint8_t op = stream[at];
        if (op == 0x20) {
            for (std::size_t i = 0; i <= stream[at + 1]; ++i) {
                expectedQueue.push_back(0);
                anyByte.push_back(true);
            }
        } else if (op == 0x11) {
            // DO keeps the last bit clocked out.
            const std::uint8_t last = stream[at + length - 1];
            low = std::uint8_t((low & ~0x02) | ((last & 1) ? 0x02 : 0));
        } else if (op == 0x80) {
            low = stream[at + 1];
            lowDir = stream[at + 2];
        } else if (op == 0x86) {
            divisor = std::uint16_t(stream[at + 1] | stream[at + 2] << 8);
        } else if (!known(op)) {
            expectedQueue.insert(expectedQueue.end(), {0xFA, op});
            anyByte.insert(anyByte.end(), {false, false});
        }
        at += length;
    }

    useVirtualClock();
    sim::MpsseEngine engine;
    engine.setMpsse(true);
    sim::DemoEncoder encoder;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (engine.write(stream.data() + from, cut - from, &encoder))
            encoder.burstEnd();
        passTime(engine.takeLineTime());
        from = cut;
    }

    const auto& queue = engine.readQueue();
    if (queue.size() != expectedQueue.size())
        std::abort();
    for (std::size_t i = 0; i < queue.size(); ++i)
        if (!anyByte[i] && queue[i] != expectedQueue[i])
            std::abort();
    if (engine.lowValue() != low || engine.lowDirection() != lowDir)
        std::abort();
    if (divisor && engine.divisor() != *divisor)
        std::abort();
    return 0;
}

// The echo search of the MPSSE synchronisation (initMpsse) over arbitrary device answers: the
// input gives the stale bytes waiting before the reset and the answers to the bad commands
// 0xAA and 0xAB (each a length byte, then the bytes). The echo counts only when 0xFA and the
// command byte stand next to each other within one read of at most 512 bytes; a missing echo
// is one log line naming the command, and nothing more is written after it.
#include "scripted_device.h"

#include "link/interface_session.h"
#include "link/log_sink.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    scripted::Bytes take()
    {
        if (pos >= size)
            return {};
        std::size_t n = data[pos++] * 3u;  // up to 765 bytes: past one 512-byte read
        n = std::min(n, size - pos);
        scripted::Bytes b(data + pos, data + pos + n);
        pos += n;
        return b;
    }
};

bool echoIn(const std::deque<std::uint8_t>& queue, std::uint8_t command)
{
    const std::size_t n = std::min<std::size_t>(queue.size(), 512);
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (queue[i] == 0xFA && queue[i + 1] == command)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    scripted::Device& device = scripted::install();
    const scripted::Bytes stale = in.take();
    const scripted::Bytes answerAA = in.take();
    const scripted::Bytes answerAB = in.take();
    device.queue.assign(stale.begin(), stale.end());

    // What the echo search must find, worked out on a copy of the queue as the device fills it.
    bool expectAA = false, expectAB = false;
    device.onWrite = [&](const scripted::Bytes& w) {
        if (w.size() != 1 || (w[0] != 0xAA && w[0] != 0xAB))
            return;
        const scripted::Bytes& answer = w[0] == 0xAA ? answerAA : answerAB;
        device.queue.insert(device.queue.end(), answer.begin(), answer.end());
        (w[0] == 0xAA ? expectAA : expectAB) = echoIn(device.queue, w[0]);
    };
    std::vector<std::string> log;
    setLogSink([&](const std::string& line) { log.push_back(line); });

    // The stale bytes are drained by one read of at most 512 after the reset; what stays
    // behind is read together with the answer to 0xAA.
    const bool ok = initMpsse(scripted::handle(), 2);
    setLogSink(nullptr);

    if (ok != (expectAA && expectAB))
        std::abort();
    if (ok) {
        if (!log.empty() || device.writes.size() != 5)
            std::abort();
    } else {
        const char* which = expectAA ? "'0xAB'" : "'0xAA'";
        if (log.size() != 1 || log[0].find(which) == std::string::npos ||
            log[0].find("synchronization MPSSE with command") == std::string::npos)
            std::abort();
        // Nothing is written after a failed synchronisation.
        if (device.writes.back().size() != 1)
            std::abort();
    }
    return 0;
}

// The libftdi1 backend's read loop, queue status, read-chunk change and purge, over the fake
// libftdi (tests/ftdi/fake_ftdi.h), with the bytes the device sends, how they are cut into
// transfers and when they arrive all taken from the input. Whatever the order of calls, the
// bytes come out of FT_Read exactly once and in the order sent, a read returns short only
// after its time-out, the queue status never counts bytes that are not there, and no libftdi
// context is misused.
#include "tests/ftdi/fake_ftdi.h"

#include "link/clock.h"
#include "link/d2xx.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool more() const { return pos < size; }
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fake::install();
    const int chip = fake::addChip(0x6010, "KIT_TR/MV40", "FT1");
    DWORD n = 0;
    if (FT_CreateDeviceInfoList(&n) != FT_OK || n != 2)
        std::abort();
    FT_HANDLE h = nullptr;
    if (FT_OpenEx(const_cast<char*>("FT1B"), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        std::abort();

    Input in{data, size};
    std::vector<std::uint8_t> sent;  // every byte the device sends, in order
    std::size_t taken = 0;           // how many of them FT_Read handed out
    Micros lastArrival = 0;
    ULONG timeoutMs = 300;
    int ops = 0;
    while (in.more() && ++ops < 64) {
        switch (in.next() % 6) {
        case 0: {  // the device sends a transfer
            fake::Bytes bytes(std::size_t(in.next() % 200) + 1);
            for (auto& b : bytes)
                b = in.next();
            const Micros at = std::max(lastArrival, clockMicros() + Micros(in.next()) * 250);
            fake::queueReply(chip, 2, bytes, at - clockMicros());
            lastArrival = at;
            sent.insert(sent.end(), bytes.begin(), bytes.end());
            break;
        }
        case 1: {
            DWORD rx = 0;
            if (FT_GetQueueStatus(h, &rx) != FT_OK || rx > sent.size() - taken)
                std::abort();
            break;
        }
        case 2: {
            const DWORD want = DWORD(in.next()) * 3;
            std::vector<std::uint8_t> got(want + 1);
            DWORD received = 0;
            const Micros start = clockMicros();
            if (FT_Read(h, got.data(), want, &received) != FT_OK || received > want)
                std::abort();
            if (received > sent.size() - taken ||
                !std::equal(got.begin(), got.begin() + received, sent.begin() + long(taken)))
                std::abort();
            taken += received;
            if (received < want && clockMicros() - start < Micros(timeoutMs) * 1000)
                std::abort();
            break;
        }
        case 3:
            if (FT_SetUSBParameters(h, 64 * (1 + in.next() % 64), 16384) != FT_OK)
                std::abort();
            break;
        case 4:
            timeoutMs = in.next() % 20;
            FT_SetTimeouts(h, timeoutMs, timeoutMs);
            break;
        case 5:
            // A purge drops what has arrived; only tried when nothing is still on its way.
            if (lastArrival <= clockMicros()) {
                if (FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX) != FT_OK)
                    std::abort();
                DWORD rx = 1;
                if (FT_GetQueueStatus(h, &rx) != FT_OK || rx != 0)
                    std::abort();
                taken = sent.size();
            }
            break;
        }
    }
    // Everything not yet taken still comes out, in order.
    FT_SetTimeouts(h, 300, 300);
    if (lastArrival > clockMicros())
        passTime(lastArrival - clockMicros());
    const DWORD rest = DWORD(sent.size() - taken);
    std::vector<std::uint8_t> got(rest + 1);
    DWORD received = 0;
    if (FT_Read(h, got.data(), rest, &received) != FT_OK || received != rest ||
        !std::equal(got.begin(), got.begin() + rest, sent.begin() + long(taken)))
        std::abort();
    if (FT_Close(h) != FT_OK || fake::misuse() != 0)
        std::abort();
    return 0;
}

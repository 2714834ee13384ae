#include "scripted_device.h"

#include "link/clock.h"

#include <algorithm>

namespace scripted {

namespace {
Device device;
const FT_HANDLE kHandle = reinterpret_cast<FT_HANDLE>(std::uintptr_t(7));

bool valid(FT_HANDLE h) { return h == kHandle; }

FT_STATUS createDeviceInfoList(LPDWORD n)
{
    *n = 1;
    return FT_OK;
}
FT_STATUS getDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, LPDWORD n)
{
    *n = 0;
    return FT_OK;
}
FT_STATUS openEx(void*, DWORD, FT_HANDLE* h)
{
    *h = kHandle;
    return FT_OK;
}
FT_STATUS simple(FT_HANDLE h) { return valid(h) ? FT_OK : FT_INVALID_HANDLE; }
FT_STATUS getQueueStatus(FT_HANDLE h, DWORD* rx)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    if (device.queue.empty())
        passTime(1000);
    *rx = DWORD(device.queue.size());
    return FT_OK;
}
FT_STATUS read(FT_HANDLE h, void* buffer, DWORD toRead, LPDWORD received)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    const FT_STATUS st = device.nextReadStatus;
    device.nextReadStatus = FT_OK;
    const std::size_t limit = device.nextReadLimit;
    device.nextReadLimit = SIZE_MAX;
    *received = 0;
    if (st != FT_OK)
        return st;
    const DWORD n = DWORD(std::min<std::size_t>({toRead, device.queue.size(), limit}));
    std::copy_n(device.queue.begin(), n, static_cast<std::uint8_t*>(buffer));
    device.queue.erase(device.queue.begin(), device.queue.begin() + n);
    *received = n;
    if (n < toRead)
        passTime(300'000);
    return FT_OK;
}
FT_STATUS write(FT_HANDLE h, void* buffer, DWORD toWrite, LPDWORD written)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    device.writes.emplace_back(b, b + toWrite);
    if (device.onWrite)
        device.onWrite(device.writes.back());
    *written = toWrite;
    return FT_OK;
}
FT_STATUS purge(FT_HANDLE h, ULONG mask)
{
    if (!valid(h))
        return FT_INVALID_HANDLE;
    if (mask & FT_PURGE_RX)
        device.queue.clear();
    return FT_OK;
}
FT_STATUS twoArgs(FT_HANDLE h, ULONG, ULONG) { return simple(h); }
FT_STATUS chars(FT_HANDLE h, UCHAR, UCHAR, UCHAR, UCHAR) { return simple(h); }
FT_STATUS latency(FT_HANDLE h, UCHAR) { return simple(h); }
FT_STATUS bitMode(FT_HANDLE h, UCHAR, UCHAR) { return simple(h); }

const D2xxBackend backend{"scripted", createDeviceInfoList, getDeviceInfoList, openEx, simple,
                          simple,     getQueueStatus,       read,              write,  purge,
                          twoArgs,    chars,                twoArgs,           latency, bitMode};
}  // namespace

Device& install()
{
    device = Device{};
    useVirtualClock();
    selectD2xxBackend(&backend);
    return device;
}

FT_HANDLE handle() { return kHandle; }

}  // namespace scripted

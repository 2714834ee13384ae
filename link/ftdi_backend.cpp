// The real driver backend: our D2XX-shaped calls over libftdi1, one ftdi_context per handle.
// libftdi is reached only through the table of ftdi_api.h, so tests run this file against a
// fake of libftdi.
#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/ftdi_api.h"
#include "link/ftdi_enumerate.h"
#include "link/ftdi_status.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {
// The largest burst the tool writes in one FT_Write; one FT_Write must be one USB transfer, or
// the chip could run dry between transfers in the middle of a timed waveform.
constexpr unsigned kLargestBurst = 69632;
// libusb's own time-out per transfer: not the read time-out (that is ours, see read()), only a
// guard against a transfer that hangs.
constexpr int kUsbGuardMs = 5000;
constexpr ULONG kDefaultTimeoutMs = 300;
// Largest single ftdi_read_data / ftdi_write_data request.
constexpr DWORD kMaxRequest = 1u << 20;

struct Device {
    ftdi_context* ftdi = nullptr;
    // Bytes already taken from libftdi but not yet handed to the caller.
    std::vector<std::uint8_t> fifo;
    ULONG readTimeoutMs = kDefaultTimeoutMs;
    ULONG writeTimeoutMs = kDefaultTimeoutMs;
    DWORD locId = 0;  // where the channel sits, for the list's "opened" flag
};

// Handle numbers count up from 1 and are never reused, so a stale handle can never reach
// another device; a closed handle is simply no longer in the map.
std::map<std::uintptr_t, std::unique_ptr<Device>> devices;
std::uintptr_t lastHandle = 0;
// What the last FT_CreateDeviceInfoList found.
std::vector<FT_DEVICE_LIST_INFO_NODE> deviceInfo;

Device* find(FT_HANDLE handle)
{
    const auto it = devices.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == devices.end() ? nullptr : it->second.get();
}

// libusb's time-outs stay well above ours (at least twice, at least kUsbGuardMs).
int guardMs(ULONG ms) { return std::max(kUsbGuardMs, int(std::min<ULONG>(ms, INT_MAX / 2)) * 2); }

void setUsbTimeouts(Device& d)
{
    d.ftdi->usb_read_timeout = guardMs(d.readTimeoutMs);
    d.ftdi->usb_write_timeout = guardMs(d.writeTimeoutMs);
}

// One ftdi_read_data of up to `room` bytes appended to the FIFO.
FT_STATUS readIntoFifo(Device& d, DWORD room)
{
    std::vector<std::uint8_t> chunk(std::min(room, kMaxRequest));
    const int r = ftdiApi().ftdi_read_data(d.ftdi, chunk.data(), int(chunk.size()));
    if (r < 0)
        return ftdiStatus(FtdiCall::ReadData, r);
    d.fifo.insert(d.fifo.end(), chunk.begin(), chunk.begin() + std::min<int>(r, int(chunk.size())));
    return FT_OK;
}

FT_STATUS createDeviceInfoList(LPDWORD numDevices)
{
    if (!numDevices)
        return FT_INVALID_PARAMETER;
    *numDevices = 0;
    deviceInfo.clear();
    const FtdiApi& api = ftdiApi();
    ftdi_context* ftdi = api.ftdi_new();
    if (!ftdi)
        return FT_INSUFFICIENT_RESOURCES;
    std::vector<FtdiNode> nodes;
    FT_STATUS st;
    {
        FtdiDeviceLists lists;
        st = enumerateFtdi(ftdi, nodes, lists);
    }
    api.ftdi_free(ftdi);
    if (st != FT_OK)
        return st;
    for (const FtdiNode& node : nodes) {
        deviceInfo.push_back(node.info);
        // A channel this process holds is opened, whether or not sysfs could say so.
        for (const auto& [number, device] : devices)
            if (node.info.LocId != 0 && device->locId == node.info.LocId)
                deviceInfo.back().Flags |= FT_FLAGS_OPENED;
    }
    *numDevices = DWORD(deviceInfo.size());
    return FT_OK;
}

// Copies the list the last FT_CreateDeviceInfoList found. *numDevices says how many entries
// `list` has room for, and returns how many were filled, so a caller with less room than there
// are devices is never overrun.
FT_STATUS getDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, LPDWORD numDevices)
{
    if (!numDevices || (!list && *numDevices > 0))
        return FT_INVALID_PARAMETER;
    const DWORD n = std::min<DWORD>(*numDevices, DWORD(deviceInfo.size()));
    std::copy_n(deviceInfo.begin(), n, list);
    *numDevices = n;
    return FT_OK;
}

constexpr DWORD kOpenByDescription = 2;

FT_STATUS openEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    if (!handle || !arg ||
        (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != kOpenByDescription && flags != FT_OPEN_BY_LOCATION))
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    const FtdiApi& api = ftdiApi();
    ftdi_context* ftdi = api.ftdi_new();
    if (!ftdi)
        return FT_INSUFFICIENT_RESOURCES;

    // The device is found again on the handle's own context: a libusb device from another
    // context must not be opened on this one.
    auto lists = std::make_unique<FtdiDeviceLists>();
    auto fail = [&](FT_STATUS st) {
        lists.reset();  // the lists hold devices of this context: free them first
        api.ftdi_free(ftdi);
        return st;
    };
    std::vector<FtdiNode> nodes;
    if (const FT_STATUS st = enumerateFtdi(ftdi, nodes, *lists); st != FT_OK)
        return fail(st);
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const FtdiNode& n) {
        if (flags == FT_OPEN_BY_LOCATION)
            return n.info.LocId == DWORD(reinterpret_cast<std::uintptr_t>(arg));
        const char* field = flags == FT_OPEN_BY_SERIAL_NUMBER ? n.info.SerialNumber
                                                              : n.info.Description;
        return std::strcmp(field, static_cast<const char*>(arg)) == 0;
    });
    if (node == nodes.end())
        return fail(FT_DEVICE_NOT_FOUND);
    // The channel is chosen before opening: libftdi claims that interface and detaches the
    // kernel's serial driver from it alone, leaving the chip's other channels alone.
    if (const int r = api.ftdi_set_interface(ftdi, node->channel); r < 0)
        return fail(ftdiStatus(FtdiCall::SetInterface, r));
    if (const int r = api.ftdi_usb_open_dev(ftdi, node->dev); r < 0)
        return fail(ftdiStatus(FtdiCall::OpenDev, r));
    lists.reset();

    auto device = std::make_unique<Device>();
    device->ftdi = ftdi;
    device->locId = node->info.LocId;
    setUsbTimeouts(*device);
    if (const int r = api.ftdi_write_data_set_chunksize(ftdi, kLargestBurst); r < 0) {
        api.ftdi_usb_close(ftdi);
        return fail(ftdiStatus(FtdiCall::WriteChunksize, r));
    }
    const std::uintptr_t number = ++lastHandle;
    devices.emplace(number, std::move(device));
    *handle = reinterpret_cast<FT_HANDLE>(number);
    return FT_OK;
}

// The handle is released even when libftdi reports a failure (an unplugged chip cannot
// release its interface); the failure is still reported.
FT_STATUS closeHandle(FT_HANDLE handle)
{
    const auto it = devices.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == devices.end())
        return FT_INVALID_HANDLE;
    const FtdiApi& api = ftdiApi();
    const int r = api.ftdi_usb_close(it->second->ftdi);
    api.ftdi_free(it->second->ftdi);
    devices.erase(it);
    return ftdiStatus(FtdiCall::Close, r);
}

FT_STATUS resetDevice(FT_HANDLE handle)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    // The reset drops libftdi's buffered bytes; ours are just as stale.
    d->fifo.clear();
    return ftdiStatus(FtdiCall::Reset, ftdiApi().ftdi_usb_reset(d->ftdi));
}

// Bytes waiting: our FIFO plus what libftdi holds from its last transfer. When both are empty
// one read asks the chip (it blocks for about one latency period when nothing came).
FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    *rxBytes = 0;
    if (d->fifo.empty() && d->ftdi->readbuffer_remaining == 0) {
        if (const FT_STATUS st = readIntoFifo(*d, 4096); st != FT_OK)
            return st;
    }
    *rxBytes = DWORD(d->fifo.size()) + DWORD(d->ftdi->readbuffer_remaining);
    return FT_OK;
}

// Returns when `toRead` bytes arrived or the read time-out passed on the tool's clock, with
// FT_OK and the count received either way. An empty ftdi_read_data already waits about one
// latency period, so the loop neither sleeps nor spins. A time-out of 0 makes one attempt.
FT_STATUS readBytes(FT_HANDLE handle, void* buffer, DWORD toRead, LPDWORD received)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    if (!received || (!buffer && toRead > 0))
        return FT_INVALID_PARAMETER;
    auto* out = static_cast<std::uint8_t*>(buffer);
    DWORD got = std::min<DWORD>(toRead, DWORD(d->fifo.size()));
    std::copy_n(d->fifo.begin(), got, out);
    d->fifo.erase(d->fifo.begin(), d->fifo.begin() + got);

    const Micros deadline = clockMicros() + Micros(d->readTimeoutMs) * 1000;
    FT_STATUS st = FT_OK;
    while (got < toRead) {
        const DWORD missing = std::min(toRead - got, kMaxRequest);
        const int r = ftdiApi().ftdi_read_data(d->ftdi, out + got, int(missing));
        if (r < 0) {
            st = ftdiStatus(FtdiCall::ReadData, r);
            break;
        }
        got += std::min<DWORD>(DWORD(r), missing);
        if (got < toRead && clockMicros() >= deadline)
            break;
    }
    *received = got;
    return st;
}

// Writes every byte, going on after a partial write; reports the count written.
FT_STATUS writeBytes(FT_HANDLE handle, void* buffer, DWORD toWrite, LPDWORD written)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    if (!written || (!buffer && toWrite > 0))
        return FT_INVALID_PARAMETER;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    DWORD put = 0;
    FT_STATUS st = FT_OK;
    while (put < toWrite) {
        const DWORD part = std::min(toWrite - put, kMaxRequest);
        const int r = ftdiApi().ftdi_write_data(d->ftdi, in + put, int(part));
        if (r < 0) {
            st = ftdiStatus(FtdiCall::WriteData, r);
            break;
        }
        if (r == 0) {  // nothing taken and no error: do not loop forever
            st = FT_IO_ERROR;
            break;
        }
        put += std::min<DWORD>(DWORD(r), part);
    }
    *written = put;
    return st;
}

FT_STATUS purge(FT_HANDLE handle, ULONG mask)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    const FtdiApi& api = ftdiApi();
    const bool rx = mask & FT_PURGE_RX;
    const bool tx = mask & FT_PURGE_TX;
    if (rx)
        d->fifo.clear();
    if (rx && tx)
        return ftdiStatus(FtdiCall::FlushBoth, api.ftdi_tcioflush(d->ftdi));
    if (rx)
        return ftdiStatus(FtdiCall::FlushOne, api.ftdi_tciflush(d->ftdi));
    if (tx)
        return ftdiStatus(FtdiCall::FlushOne, api.ftdi_tcoflush(d->ftdi));
    return FT_OK;
}

// The IN size becomes libftdi's read chunk size (a multiple of 64 from 64 to 64 KiB, as the
// vendor's driver demands). The write chunk is never below the largest burst, so one FT_Write
// stays one transfer whatever OUT size is asked for.
FT_STATUS setUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    if (inSize < 64 || inSize > 65536 || inSize % 64 != 0)
        return FT_INVALID_PARAMETER;
    const FtdiApi& api = ftdiApi();
    // Changing the read chunk drops libftdi's buffered bytes: take them into our FIFO first
    // (served from libftdi's buffer, no USB transfer).
    if (const unsigned held = d->ftdi->readbuffer_remaining; held > 0) {
        if (const FT_STATUS st = readIntoFifo(*d, held); st != FT_OK)
            return st;
    }
    if (const int r = api.ftdi_read_data_set_chunksize(d->ftdi, inSize); r < 0)
        return ftdiStatus(FtdiCall::ReadChunksize, r);
    const unsigned writeChunk = std::max<unsigned>(outSize, kLargestBurst);
    return ftdiStatus(FtdiCall::WriteChunksize,
                      api.ftdi_write_data_set_chunksize(d->ftdi, writeChunk));
}

FT_STATUS setChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnabled, UCHAR errorChar,
                   UCHAR errorEnabled)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    const FtdiApi& api = ftdiApi();
    if (const int r = api.ftdi_set_event_char(d->ftdi, eventChar, eventEnabled); r < 0)
        return ftdiStatus(FtdiCall::SpecialChar, r);
    return ftdiStatus(FtdiCall::SpecialChar,
                      api.ftdi_set_error_char(d->ftdi, errorChar, errorEnabled));
}

FT_STATUS setTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    d->readTimeoutMs = readMs;
    d->writeTimeoutMs = writeMs;
    setUsbTimeouts(*d);
    return FT_OK;
}

FT_STATUS setLatencyTimer(FT_HANDLE handle, UCHAR ms)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    return ftdiStatus(FtdiCall::LatencyTimer, ftdiApi().ftdi_set_latency_timer(d->ftdi, ms));
}

FT_STATUS setBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode)
{
    Device* d = find(handle);
    if (!d)
        return FT_INVALID_HANDLE;
    return ftdiStatus(FtdiCall::Bitmode, ftdiApi().ftdi_set_bitmode(d->ftdi, mask, mode));
}

const D2xxBackend backend{"libftdi1",      createDeviceInfoList, getDeviceInfoList, openEx,
                          closeHandle,     resetDevice,          getQueueStatus,    readBytes,
                          writeBytes,      purge,                setUSBParameters,  setChars,
                          setTimeouts,     setLatencyTimer,      setBitMode};
}  // namespace

const D2xxBackend* ftdiBackend() { return &backend; }

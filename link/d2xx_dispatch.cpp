// The FT_* entry points: forward to the selected backend and trace each call as it returns.
#include "link/d2xx_backend.h"
#include "link/trace.h"
#include "link/usb_location.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const D2xxBackend* active = nullptr;

const D2xxBackend& backend()
{
    if (!active)
        active = ftdiBackend();
    return *active;
}

std::string fmt(const char* format, unsigned long a, unsigned long b = 0, unsigned long c = 0,
                unsigned long d = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}


// A location in the trace: "loc=1-2.3 ch=B". No colon, which would read as the start of bytes.
std::string traceLocation(DWORD locId)
{
    std::string text = "loc=" + usbLocationPath(locId);
    if (const int channel = usbLocationChannel(locId); channel > 0)
        text += " ch=" + std::string(1, char('A' + channel - 1));
    return text;
}
}  // namespace

void selectD2xxBackend(const D2xxBackend* b) { active = b; }
const D2xxBackend* currentD2xxBackend() { return &backend(); }

FT_STATUS FT_CreateDeviceInfoList(LPDWORD numDevices)
{
    const FT_STATUS st = backend().createDeviceInfoList(numDevices);
    traceCall("FT_CreateDeviceInfoList", nullptr, st, fmt("n=%lu", numDevices ? *numDevices : 0));
    return st;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, LPDWORD numDevices)
{
    const FT_STATUS st = backend().getDeviceInfoList(list, numDevices);
    std::string args = fmt("n=%lu", numDevices ? *numDevices : 0);
    if (st == FT_OK && list && numDevices) {
        for (DWORD i = 0; i < *numDevices; ++i)
            args += " [" + quotedDeviceString(list[i].Description, sizeof list[i].Description) + " " +
                    quotedDeviceString(list[i].SerialNumber, sizeof list[i].SerialNumber) +
                    (list[i].LocId ? " " + traceLocation(list[i].LocId) : "") + "]";
    }
    traceCall("FT_GetDeviceInfoList", nullptr, st, args);
    return st;
}

FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    const FT_STATUS st = backend().openEx(arg, flags, handle);
    std::string args;
    if (flags == FT_OPEN_BY_LOCATION) {
        const DWORD locId = DWORD(reinterpret_cast<std::uintptr_t>(arg));
        args = traceLocation(locId) + fmt(" (0x%08lX)", locId);
    } else {
        const char* serial =
            arg && flags == FT_OPEN_BY_SERIAL_NUMBER ? static_cast<const char*>(arg) : "";
        args = "serial=" + quotedDeviceString(serial, std::strlen(serial));
    }
    args += fmt(" flags=%lu", flags);
    traceCall("FT_OpenEx", (st == FT_OK && handle) ? *handle : nullptr, st, args);
    return st;
}

FT_STATUS FT_Close(FT_HANDLE h)
{
    const FT_STATUS st = backend().close(h);
    traceCall("FT_Close", h, st, {});
    return st;
}

FT_STATUS FT_ResetDevice(FT_HANDLE h)
{
    const FT_STATUS st = backend().resetDevice(h);
    traceCall("FT_ResetDevice", h, st, {});
    return st;
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE h, DWORD* rxBytes)
{
    const FT_STATUS st = backend().getQueueStatus(h, rxBytes);
    traceCall("FT_GetQueueStatus", h, st, fmt("rx=%lu", rxBytes ? *rxBytes : 0));
    return st;
}

FT_STATUS FT_Read(FT_HANDLE h, void* buffer, DWORD toRead, LPDWORD received)
{
    DWORD got = 0;
    const FT_STATUS st = backend().read(h, buffer, toRead, &got);
    if (received)
        *received = got;
    traceCall("FT_Read", h, st, fmt("n=%lu/%lu", got, toRead),
              static_cast<const unsigned char*>(buffer), got);
    return st;
}

FT_STATUS FT_Write(FT_HANDLE h, void* buffer, DWORD toWrite, LPDWORD written)
{
    DWORD put = 0;
    const FT_STATUS st = backend().write(h, buffer, toWrite, &put);
    if (written)
        *written = put;
    traceCall("FT_Write", h, st, fmt("n=%lu/%lu", put, toWrite),
              static_cast<const unsigned char*>(buffer), toWrite);
    return st;
}

FT_STATUS FT_Purge(FT_HANDLE h, ULONG mask)
{
    const FT_STATUS st = backend().purge(h, mask);
    traceCall("FT_Purge", h, st, fmt("mask=%lu", mask));
    return st;
}

FT_STATUS FT_SetUSBParameters(FT_HANDLE h, ULONG inSize, ULONG outSize)
{
    const FT_STATUS st = backend().setUSBParameters(h, inSize, outSize);
    traceCall("FT_SetUSBParameters", h, st, fmt("in=%lu out=%lu", inSize, outSize));
    return st;
}

FT_STATUS FT_SetChars(FT_HANDLE h, UCHAR eventChar, UCHAR eventEnabled, UCHAR errorChar,
                      UCHAR errorEnabled)
{
    const FT_STATUS st = backend().setChars(h, eventChar, eventEnabled, errorChar, errorEnabled);
    traceCall("FT_SetChars", h, st,
              fmt("event=%lu/%lu error=%lu/%lu", eventChar, eventEnabled, errorChar, errorEnabled));
    return st;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE h, ULONG readMs, ULONG writeMs)
{
    const FT_STATUS st = backend().setTimeouts(h, readMs, writeMs);
    traceCall("FT_SetTimeouts", h, st, fmt("read=%lu write=%lu", readMs, writeMs));
    return st;
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms)
{
    const FT_STATUS st = backend().setLatencyTimer(h, ms);
    traceCall("FT_SetLatencyTimer", h, st, fmt("ms=%lu", ms));
    return st;
}

FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode)
{
    const FT_STATUS st = backend().setBitMode(h, mask, mode);
    traceCall("FT_SetBitMode", h, st, fmt("mask=0x%02lX mode=0x%02lX", mask, mode));
    return st;
}

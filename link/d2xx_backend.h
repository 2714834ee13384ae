// The seam below the driver API: a table of the fourteen calls. The FT_* functions of d2xx.h
// forward to the backend chosen at start-up and write the wire trace (trace.h) as each call
// returns. Backends validate their own handles: an unknown, null or closed handle gives
// FT_INVALID_HANDLE, and handle numbers are never reused within a run.
#pragma once

#include "link/d2xx.h"

struct D2xxBackend {
    const char* name;
    FT_STATUS (*createDeviceInfoList)(LPDWORD numDevices);
    FT_STATUS (*getDeviceInfoList)(FT_DEVICE_LIST_INFO_NODE* list, LPDWORD numDevices);
    FT_STATUS (*openEx)(void* arg, DWORD flags, FT_HANDLE* handle);
    FT_STATUS (*close)(FT_HANDLE handle);
    FT_STATUS (*resetDevice)(FT_HANDLE handle);
    FT_STATUS (*getQueueStatus)(FT_HANDLE handle, DWORD* rxBytes);
    FT_STATUS (*read)(FT_HANDLE handle, void* buffer, DWORD toRead, LPDWORD received);
    FT_STATUS (*write)(FT_HANDLE handle, void* buffer, DWORD toWrite, LPDWORD written);
    FT_STATUS (*purge)(FT_HANDLE handle, ULONG mask);
    FT_STATUS (*setUSBParameters)(FT_HANDLE handle, ULONG inSize, ULONG outSize);
    FT_STATUS (*setChars)(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnabled, UCHAR errorChar,
                          UCHAR errorEnabled);
    FT_STATUS (*setTimeouts)(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
    FT_STATUS (*setLatencyTimer)(FT_HANDLE handle, UCHAR ms);
    FT_STATUS (*setBitMode)(FT_HANDLE handle, UCHAR mask, UCHAR mode);
};

// Makes `backend` answer every FT_* call from now on. Called once at start-up (and by tests).
void selectD2xxBackend(const D2xxBackend* backend);
const D2xxBackend* currentD2xxBackend();

// The libftdi1 backend (link/ftdi_backend.cpp), the default.
const D2xxBackend* ftdiBackend();

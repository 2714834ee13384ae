// Placeholder until the libftdi1 backend lands: no device is ever found.
#include "link/d2xx_backend.h"

namespace {
FT_STATUS none() { return FT_DEVICE_NOT_FOUND; }
FT_STATUS createList(LPDWORD n) { if (n) *n = 0; return FT_OK; }
FT_STATUS getList(FT_DEVICE_LIST_INFO_NODE*, LPDWORD n) { if (n) *n = 0; return FT_OK; }
FT_STATUS openEx(void*, DWORD, FT_HANDLE*) { return none(); }
FT_STATUS h1(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS q(FT_HANDLE, DWORD*) { return FT_INVALID_HANDLE; }
FT_STATUS rw(FT_HANDLE, void*, DWORD, LPDWORD) { return FT_INVALID_HANDLE; }
FT_STATUS purge(FT_HANDLE, ULONG) { return FT_INVALID_HANDLE; }
FT_STATUS usb(FT_HANDLE, ULONG, ULONG) { return FT_INVALID_HANDLE; }
FT_STATUS chars(FT_HANDLE, UCHAR, UCHAR, UCHAR, UCHAR) { return FT_INVALID_HANDLE; }
FT_STATUS lat(FT_HANDLE, UCHAR) { return FT_INVALID_HANDLE; }
FT_STATUS bits(FT_HANDLE, UCHAR, UCHAR) { return FT_INVALID_HANDLE; }
const D2xxBackend backend{"libftdi1", createList, getList, openEx, h1, h1, q, rw, rw, purge, usb,
                          chars, usb, lat, bits};
}  // namespace

const D2xxBackend* ftdiBackend() { return &backend; }

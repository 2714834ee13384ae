#include "link/ftdi_status.h"

#include <libusb.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {
using Table = std::initializer_list<std::pair<int, FT_STATUS>>;

// The return codes each function documents (libftdi 1.5, ftdi.c).
const Table findAll{{-3, FT_INSUFFICIENT_RESOURCES},  // out of memory
                    {-5, FT_IO_ERROR},                // libusb_get_device_list() failed
                    {-6, FT_IO_ERROR}};               // libusb_get_device_descriptor() failed
const Table setInterface{{-1, FT_INVALID_PARAMETER},  // unknown interface
                         {-2, FT_INVALID_HANDLE},     // USB device unavailable
                         {-3, FT_DEVICE_NOT_OPENED}}; // already open, can't change
// -3 config, -4 open, -5 claim, -6 reset, -7 baud rate, -8 context/permissions,
// -9 device descriptor, -10 config descriptor, -11 kernel driver detach, -12 get configuration.
const Table openDev{{-3, FT_DEVICE_NOT_OPENED},  {-4, FT_DEVICE_NOT_OPENED},
                    {-5, FT_DEVICE_NOT_OPENED},  {-6, FT_DEVICE_NOT_OPENED},
                    {-7, FT_DEVICE_NOT_OPENED},  {-8, FT_DEVICE_NOT_OPENED},
                    {-9, FT_DEVICE_NOT_OPENED},  {-10, FT_DEVICE_NOT_OPENED},
                    {-11, FT_DEVICE_NOT_OPENED}, {-12, FT_DEVICE_NOT_OPENED}};
const Table closeCodes{{-1, FT_IO_ERROR},         // usb_release failed
                  {-3, FT_INVALID_HANDLE}};  // context invalid
const Table reset{{-1, FT_IO_ERROR},         // reset failed
                  {-2, FT_INVALID_HANDLE}};  // USB device unavailable
const Table flushBoth{{-1, FT_IO_ERROR},         // one of the two purges failed
                      {-2, FT_IO_ERROR},
                      {-3, FT_INVALID_HANDLE}};  // USB device unavailable
const Table flushOne{{-1, FT_IO_ERROR}, {-2, FT_INVALID_HANDLE}};
// Bulk transfers: ftdi_read_data and ftdi_write_data pass libusb's code through; -666 is
// "USB device unavailable".
const Table bulk{{-666, FT_IO_ERROR},
                 {LIBUSB_ERROR_IO, FT_IO_ERROR},
                 {LIBUSB_ERROR_INVALID_PARAM, FT_INVALID_PARAMETER},
                 {LIBUSB_ERROR_ACCESS, FT_IO_ERROR},
                 {LIBUSB_ERROR_NO_DEVICE, FT_IO_ERROR},
                 {LIBUSB_ERROR_NOT_FOUND, FT_IO_ERROR},
                 {LIBUSB_ERROR_BUSY, FT_IO_ERROR},
                 {LIBUSB_ERROR_TIMEOUT, FT_IO_ERROR},
                 {LIBUSB_ERROR_OVERFLOW, FT_IO_ERROR},
                 {LIBUSB_ERROR_PIPE, FT_IO_ERROR},
                 {LIBUSB_ERROR_INTERRUPTED, FT_IO_ERROR},
                 {LIBUSB_ERROR_NO_MEM, FT_INSUFFICIENT_RESOURCES}};
const Table readChunksize{{-1, FT_INSUFFICIENT_RESOURCES}};  // buffer reallocation failed
const Table writeChunksize{{-1, FT_INVALID_HANDLE}};         // context invalid
const Table latencyTimer{{-1, FT_INVALID_PARAMETER},  // latency out of range
                         {-2, FT_IO_ERROR},           // unable to set latency timer
                         {-3, FT_INVALID_HANDLE}};    // USB device unavailable
const Table control{{-1, FT_IO_ERROR},         // the control transfer failed
                    {-2, FT_INVALID_HANDLE}};  // USB device unavailable

const Table& tableFor(FtdiCall call)
{
    switch (call) {
    case FtdiCall::FindAll: return findAll;
    case FtdiCall::SetInterface: return setInterface;
    case FtdiCall::OpenDev: return openDev;
    case FtdiCall::Close: return closeCodes;
    case FtdiCall::Reset: return reset;
    case FtdiCall::FlushBoth: return flushBoth;
    case FtdiCall::FlushOne: return flushOne;
    case FtdiCall::ReadData:
    case FtdiCall::WriteData: return bulk;
    case FtdiCall::ReadChunksize: return readChunksize;
    case FtdiCall::WriteChunksize: return writeChunksize;
    case FtdiCall::LatencyTimer: return latencyTimer;
    case FtdiCall::Bitmode:
    case FtdiCall::SpecialChar: return control;
    }
    return control;
}
}  // namespace

FT_STATUS ftdiStatus(FtdiCall call, int code)
{
    if (code >= 0)
        return FT_OK;
    const Table& table = tableFor(call);
    const auto it = std::find_if(table.begin(), table.end(),
                                 [code](const auto& entry) { return entry.first == code; });
    return it != table.end() ? it->second : FT_OTHER_ERROR;
}

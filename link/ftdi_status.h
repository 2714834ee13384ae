// libftdi reports failures as negative numbers whose meaning depends on the function that
// returned them (-1 is "latency out of range" for one call and a USB failure for another), so
// the driver status is looked up per call.
#pragma once

#include "link/d2xx.h"

enum class FtdiCall {
    FindAll,         // ftdi_usb_find_all
    SetInterface,    // ftdi_set_interface
    OpenDev,         // ftdi_usb_open_dev
    Close,           // ftdi_usb_close
    Reset,           // ftdi_usb_reset
    FlushBoth,       // ftdi_tcioflush
    FlushOne,        // ftdi_tciflush, ftdi_tcoflush
    ReadData,        // ftdi_read_data
    WriteData,       // ftdi_write_data
    ReadChunksize,   // ftdi_read_data_set_chunksize
    WriteChunksize,  // ftdi_write_data_set_chunksize
    LatencyTimer,    // ftdi_set_latency_timer
    Bitmode,         // ftdi_set_bitmode
    SpecialChar,     // ftdi_set_event_char, ftdi_set_error_char
};

// FT_OK for a code >= 0; otherwise the driver status for that call's documented code (no device
// open 1, not found 2, open failures 3, USB failures, time-outs and unplug 4, allocation 5, bad
// sizes or latency 6), and FT_OTHER_ERROR for a code the call does not document.
FT_STATUS ftdiStatus(FtdiCall call, int code);

#include "link/ftdi_api.h"

namespace {
const FtdiApi real{
    ::ftdi_new,
    ::ftdi_free,
    ::ftdi_usb_find_all,
    ::ftdi_list_free,
    ::ftdi_usb_get_strings2,
    ::ftdi_set_interface,
    ::ftdi_usb_open_dev,
    ::ftdi_usb_close,
    ::ftdi_usb_reset,
    ::ftdi_tcioflush,
    ::ftdi_tciflush,
    ::ftdi_tcoflush,
    ::ftdi_read_data,
    ::ftdi_write_data,
    ::ftdi_read_data_set_chunksize,
    ::ftdi_write_data_set_chunksize,
    ::ftdi_set_latency_timer,
    ::ftdi_set_bitmode,
    ::ftdi_set_event_char,
    ::ftdi_set_error_char,
};

const FtdiApi* installed = &real;
}  // namespace

const FtdiApi& realFtdiApi() { return real; }

const FtdiApi& ftdiApi() { return *installed; }

void useFtdiApi(const FtdiApi* api) { installed = api ? api : &real; }

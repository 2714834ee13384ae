// The libftdi1 functions the real driver backend calls, as a table of function pointers. The
// backend calls libftdi only through ftdiApi(), so tests can put a fake of libftdi underneath it
// (no hardware is attached on our build machines) while the real build uses libftdi1 itself.
//
// The backend also reads and sets a few fields of struct ftdi_context directly
// (readbuffer_remaining, usb_read_timeout, usb_write_timeout), so a fake's ftdi_new must hand
// out a real, zero-initialised struct ftdi_context. struct libusb_device pointers are only passed
// from ftdi_usb_find_all's list back into ftdi_usb_get_strings2 and ftdi_usb_open_dev, so a fake
// may use opaque tokens for them.
#pragma once

#include <ftdi.h>

#include <cstdint>

struct FtdiApi {
    ftdi_context* (*ftdi_new)();
    void (*ftdi_free)(ftdi_context* ftdi);
    int (*ftdi_usb_find_all)(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor,
                             int product);
    void (*ftdi_list_free)(ftdi_device_list** devlist);
    int (*ftdi_usb_get_strings2)(ftdi_context* ftdi, libusb_device* dev, char* manufacturer,
                                 int mnf_len, char* description, int desc_len, char* serial,
                                 int serial_len);
    int (*ftdi_set_interface)(ftdi_context* ftdi, ftdi_interface interface);
    int (*ftdi_usb_open_dev)(ftdi_context* ftdi, libusb_device* dev);
    int (*ftdi_usb_close)(ftdi_context* ftdi);
    int (*ftdi_usb_reset)(ftdi_context* ftdi);
    int (*ftdi_tcioflush)(ftdi_context* ftdi);
    int (*ftdi_tciflush)(ftdi_context* ftdi);
    int (*ftdi_tcoflush)(ftdi_context* ftdi);
    int (*ftdi_read_data)(ftdi_context* ftdi, unsigned char* buf, int size);
    int (*ftdi_write_data)(ftdi_context* ftdi, const unsigned char* buf, int size);
    int (*ftdi_read_data_set_chunksize)(ftdi_context* ftdi, unsigned int chunksize);
    int (*ftdi_write_data_set_chunksize)(ftdi_context* ftdi, unsigned int chunksize);
    int (*ftdi_set_latency_timer)(ftdi_context* ftdi, unsigned char latency);
    int (*ftdi_set_bitmode)(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode);
    int (*ftdi_set_event_char)(ftdi_context* ftdi, unsigned char eventch, unsigned char enable);
    int (*ftdi_set_error_char)(ftdi_context* ftdi, unsigned char errorch, unsigned char enable);
    // Not libftdi: the product and serial strings the kernel keeps for a USB device in sysfs,
    // readable without opening the device (0, or < 0 when not found). May be null.
    int (*usb_sysfs_strings)(libusb_device* dev, char* description, int desc_len, char* serial,
                             int serial_len);
    // Not libftdi: opens the device through libusb only to learn why libftdi could not (libftdi
    // reports every failed open alike): 0 when it opens, else libusb's error code, such as
    // LIBUSB_ERROR_ACCESS when the device node keeps this user out. May be null.
    int (*usb_open_error)(libusb_device* dev);
    // Not libftdi: the device's bus number and its port path from the root hub down (libusb),
    // for its location; returns the number of ports, or < 0. May be null.
    int (*usb_port_path)(libusb_device* dev, int* bus, std::uint8_t* ports, int room);
    // Not libftdi: 1 when some process holds interface `number` of the device (the kernel then
    // shows usbfs as that interface's driver in sysfs), 0 when none does, < 0 when it cannot be
    // told. Reads sysfs only: the device is not opened. May be null.
    int (*usb_interface_held)(libusb_device* dev, int number);
};

// The table of libftdi1's own functions.
const FtdiApi& realFtdiApi();

// The table the backend calls now: the real one unless a test installed another.
const FtdiApi& ftdiApi();

// Makes the backend call `api` from now on; nullptr goes back to libftdi1. The table must
// outlive its use. Install it before the first driver call that opens or enumerates.
void useFtdiApi(const FtdiApi* api);

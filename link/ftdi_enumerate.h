// Listing attached FTDI chips the way the vendor's driver lists them: one node per channel.
// A dual-channel chip (0x6010) gives two nodes whose description ends in " A" and " B" and whose
// serial ends in "A" and "B"; a quad chip (0x6011) gives A to D, as the vendor lists all four
// even though only A and B have an MPSSE engine; single-channel chips give one node with the
// chip's own strings. The accepted interface descriptions end in a channel letter, so this
// naming is what lets the tool find its interface.
#pragma once

#include "link/d2xx.h"
#include "link/ftdi_api.h"

#include <vector>

// Vendor and product ids searched for.
constexpr int kFtdiVendor = 0x0403;
constexpr int kFtdiProducts[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

// Flags bit 0: the chip is listed but cannot be opened (in the vendor's driver: open elsewhere).
constexpr ULONG kFlagCannotOpen = 1;

struct FtdiNode {
    FT_DEVICE_LIST_INFO_NODE info{};  // as listed; LocId per usb_location.h (0 when unknown)
    libusb_device* dev = nullptr;     // valid while the FtdiDeviceLists it came from lives
    ftdi_interface channel = INTERFACE_ANY;  // INTERFACE_ANY for single-channel chips
};

// The lists ftdi_usb_find_all handed out; freed (through the seam) when this goes.
struct FtdiDeviceLists {
    std::vector<ftdi_device_list*> heads;
    FtdiDeviceLists() = default;
    FtdiDeviceLists(const FtdiDeviceLists&) = delete;
    FtdiDeviceLists& operator=(const FtdiDeviceLists&) = delete;
    ~FtdiDeviceLists() { release(); }
    void release();
};

// Enumerates on `ftdi`, a context with nothing open (reading a chip's strings opens and closes
// it on that context). A chip whose strings cannot be read is still listed, with the strings
// that did arrive (an empty serial), so one odd device does not hide the others; a chip that
// cannot be opened at all is listed with kFlagCannotOpen and the strings sysfs shows, and a
// channel some process holds with FT_FLAGS_OPENED. Fails only when a search itself fails.
FT_STATUS enumerateFtdi(ftdi_context* ftdi, std::vector<FtdiNode>& nodes, FtdiDeviceLists& lists);

// --list-interfaces: every FTDI device the driver lists, one a line, with what tells them apart
// and whether this tool can use them.
#pragma once

#include "link/d2xx.h"

#include <span>
#include <string>
#include <vector>

// Enumerates through the driver API (every entry, not only the first 20 the window keeps).
// FT_OK and the entries, or the failing call's status.
FT_STATUS listAllDevices(std::vector<FT_DEVICE_LIST_INFO_NODE>& entries);

// The listing: a header line, then one line per entry with its serial number (quoted, so a blank
// one shows as ""), location ("usb:1-2.3:B", "-" when unknown), "accepted" or "not accepted",
// "can open", "in use" or "no permission", the description (quoted), and the marks
// "blank serial" and "shared serial", in aligned columns. Empty for no entries.
std::string interfaceListing(std::span<const FT_DEVICE_LIST_INFO_NODE> entries);

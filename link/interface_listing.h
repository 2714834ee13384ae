// --list-interfaces: every FTDI device the driver lists, one a line, with what tells them apart
// and whether this tool can use them.
#pragma once

#include "link/d2xx.h"

#include <array>
#include <span>
#include <string>
#include <vector>

// Enumerates through the driver API (every entry, not only the first 20 the window keeps).
// FT_OK and the entries, or the failing call's status.
FT_STATUS listAllDevices(std::vector<FT_DEVICE_LIST_INFO_NODE>& entries);

// The listing's words, so that the tool above can give them in its language; English as built.
struct ListingWords {
    std::array<const char*, 6> header{"serial", "location", "interface", "access", "description", "marks"};
    const char* accepted = "accepted";
    const char* notAccepted = "not accepted";
    const char* canOpen = "can open";
    const char* inUse = "in use";
    const char* noPermission = "no permission";
    const char* blankSerial = "blank serial";
    const char* sharedSerial = "shared serial";
};

// The listing: a header line, then one line per entry with its serial number (quoted, so a blank
// one shows as ""), location ("usb:1-2.3:B", "-" when unknown), "accepted" or "not accepted",
// "can open", "in use" or "no permission", the description (quoted), and the marks
// "blank serial" and "shared serial" (or their `words`), in aligned columns. Empty for no entries.
std::string interfaceListing(std::span<const FT_DEVICE_LIST_INFO_NODE> entries, const ListingWords& words = {});

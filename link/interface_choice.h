// Telling interfaces apart: by serial number or by location (usb_location.h), for a run limited
// to one interface (--interface) and for interfaces whose serial numbers are blank or shared,
// which are opened by their location instead.
#pragma once

#include "link/d2xx.h"
#include "link/usb_location.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one interface a run may use. connectInterface then considers only the list entry at
// `locId`, or when that is 0 (location unknown), the entry with `serial`; every other entry is
// neither opened nor closed.
struct ChosenInterface {
    DWORD locId = 0;
    std::string serial;
};
void chooseInterface(std::optional<ChosenInterface> choice);
const std::optional<ChosenInterface>& chosenInterface();
bool isChosen(const FT_DEVICE_LIST_INFO_NODE& entry);

// The entry's serial number is empty, or only the channel letter the driver adds for a
// channel of a multi-channel chip (the chip's own serial is blank).
bool serialBlank(const FT_DEVICE_LIST_INFO_NODE& entry);
// Another entry of `list` has the same serial number.
bool serialShared(std::span<const FT_DEVICE_LIST_INFO_NODE> list, std::size_t index);
// How an entry is named to a person: "usb:1-2.3:B", or its serial when it has no location.
std::string interfaceLocationName(const FT_DEVICE_LIST_INFO_NODE& entry);

// What --interface names: a serial number, or "usb:" and a location.
struct InterfaceName {
    std::string serial;
    std::optional<UsbLocationName> location;
    std::string text;  // as typed
};
// Nothing when `text` starts with "usb:" but no location follows.
std::optional<InterfaceName> parseInterfaceName(std::string_view text);

// Finding the named interface in a device list.
struct InterfaceMatch {
    enum class Problem {
        None,          // `index` is the interface
        NotListed,     // no entry has that serial or location
        Ambiguous,     // `candidates` (two or more) all fit the name
        NotAccepted,   // `index` is no programming interface
        NoPermission,  // `index` cannot be opened by this user
        InUse,         // `index` is held by a process
    } problem = Problem::NotListed;
    int index = -1;
    std::vector<int> candidates;
};
InterfaceMatch matchInterface(std::span<const FT_DEVICE_LIST_INFO_NODE> list, const InterfaceName& name);

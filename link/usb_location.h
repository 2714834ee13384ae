// Where an interface sits on the USB tree, as the location ID of a device list entry
// (FT_DEVICE_LIST_INFO_NODE::LocId, and the argument of FT_OpenEx with FT_OPEN_BY_LOCATION).
// Two interfaces with the same serial number, or none, are still told apart by it.
//
// The location is the bus and port path the kernel names the device by in /sys/bus/usb/devices
// ("1-2.3": bus 1, root-hub port 2, port 3 of the hub there), plus the chip's channel. It is
// packed into the 32-bit ID as
//   bits 31..24  bus number (1..255)
//   bits 23..16  root-hub port (1..255)
//   bits 15..4   up to three further hub ports, 4 bits each (1..15), 0 ending the path
//   bits  3..0   channel: 0 for a single-channel chip, 1..4 for A..D
// A device deeper than three hubs below the root hub, or behind a hub port above 15, has no
// location ID (0) and can be opened by its serial number only.
#pragma once

#include "link/d2xx.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The location ID of `ports` (root-hub port first) on `bus`, for `channel` (0 single, 1..4
// A..D); 0 when it does not fit.
DWORD usbLocationId(int bus, std::span<const std::uint8_t> ports, int channel);

// "1-2.3" for the device part of a location ID; empty for 0.
std::string usbLocationPath(DWORD locId);
// 0 for a single-channel chip, 1..4 for channels A..D.
int usbLocationChannel(DWORD locId);
// The path with the channel, as --interface takes it and the trace shows it: "1-2.3:B", or
// "1-2.3" for a single-channel chip; empty for 0.
std::string usbLocationText(DWORD locId);

// A location as typed after "usb:": "1-2.3" (channel left open: the result's channel is 0) or
// "1-2.3:B". Nothing when it is not one.
struct UsbLocationName {
    DWORD device;  // the ID with channel 0
    int channel;   // 0 = not given
};
std::optional<UsbLocationName> parseUsbLocation(std::string_view text);

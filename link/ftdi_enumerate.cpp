#include "link/ftdi_enumerate.h"

#include "link/ftdi_status.h"
#include "link/usb_location.h"

#include <libusb.h>

#include <cstring>
#include <string>

namespace {
// The vendor's FT_DEVICE type codes.
ULONG deviceType(int product)
{
    switch (product) {
    case 0x6001: return 5;  // FT232R
    case 0x6010: return 6;  // FT2232H
    case 0x6011: return 7;  // FT4232H
    case 0x6014: return 8;  // FT232H
    case 0x6015: return 9;  // FT-X series
    }
    return 3;  // unknown
}

int channelCount(int product)
{
    switch (product) {
    case 0x6010: return 2;
    case 0x6011: return 4;
    }
    return 1;
}

// Copies `base` plus `suffix` into a fixed field, shortening the base so the suffix (the
// channel letter) always survives and the field stays terminated.
template <std::size_t N>
void setField(char (&field)[N], const std::string& base, const std::string& suffix)
{
    const std::size_t room = N - 1 - suffix.size();
    const std::string text = base.substr(0, room) + suffix;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
}

void addChip(ftdi_context* ftdi, libusb_device* dev, int product, std::vector<FtdiNode>& nodes)
{
    const FtdiApi& api = ftdiApi();
    char description[128] = {};
    char serial[128] = {};
    const int r = api.ftdi_usb_get_strings2(ftdi, dev, nullptr, 0, description,
                                            sizeof description, serial, sizeof serial);
    ULONG flags = 0;
    if (r < 0) {
        // libftdi leaves the chip open on this context after some failures; the next chip's
        // strings would then be read from this one.
        api.ftdi_usb_close(ftdi);
        if (r != -9)  // -9: only the serial failed, the description had arrived
            description[0] = '\0';
        serial[0] = '\0';
    }
    if (r == -4) {
        // The chip cannot be opened at all: no access to its device node (no udev rule), or it
        // is gone. It is listed as the vendor's driver lists a chip it cannot open (flag bit 0),
        // with the strings the kernel shows everyone, so the tool still recognises its
        // interface and its open fails with a status of its own instead of nothing happening.
        // This tool's own bit says when it is for want of access, for the log's permission line
        // (without a way to ask libusb, a failed open is taken for that, its usual cause).
        flags = kFlagCannotOpen;
        if (!api.usb_open_error || api.usb_open_error(dev) == LIBUSB_ERROR_ACCESS)
            flags |= FT_FLAGS_NO_PERMISSION;
        if (api.usb_sysfs_strings)
            api.usb_sysfs_strings(dev, description, sizeof description, serial, sizeof serial);
    }
    description[sizeof description - 1] = '\0';
    serial[sizeof serial - 1] = '\0';

    int bus = 0;
    std::uint8_t ports[8] = {};
    const int depth = api.usb_port_path ? api.usb_port_path(dev, &bus, ports, sizeof ports) : -1;

    const int channels = channelCount(product);
    for (int c = 0; c < channels; ++c) {
        FtdiNode node;
        node.info.Flags = flags;
        if (api.usb_interface_held && api.usb_interface_held(dev, c) == 1)
            node.info.Flags |= FT_FLAGS_OPENED;
        if (depth > 0)
            node.info.LocId = usbLocationId(bus, std::span(ports, std::size_t(depth)),
                                            channels > 1 ? c + 1 : 0);
        node.info.Type = deviceType(product);
        node.info.ID = (ULONG(kFtdiVendor) << 16) | ULONG(product);
        node.dev = dev;
        std::string letter;
        if (channels > 1) {
            letter = std::string(1, char('A' + c));
            node.channel = ftdi_interface(INTERFACE_A + c);
        }
        setField(node.info.SerialNumber, serial, letter);
        setField(node.info.Description, description, letter.empty() ? "" : " " + letter);
        nodes.push_back(node);
    }
}
}  // namespace

void FtdiDeviceLists::release()
{
    for (ftdi_device_list*& head : heads)
        ftdiApi().ftdi_list_free(&head);
    heads.clear();
}

FT_STATUS enumerateFtdi(ftdi_context* ftdi, std::vector<FtdiNode>& nodes, FtdiDeviceLists& lists)
{
    const FtdiApi& api = ftdiApi();
    nodes.clear();
    for (int product : kFtdiProducts) {
        ftdi_device_list* head = nullptr;
        const int found = api.ftdi_usb_find_all(ftdi, &head, kFtdiVendor, product);
        if (head)
            lists.heads.push_back(head);
        if (found < 0) {
            nodes.clear();
            return ftdiStatus(FtdiCall::FindAll, found);
        }
        for (ftdi_device_list* d = head; d; d = d->next)
            addChip(ftdi, d->dev, product, nodes);
    }
    return FT_OK;
}

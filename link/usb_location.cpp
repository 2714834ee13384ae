#include "link/usb_location.h"

#include <charconv>
#include <vector>

namespace {
constexpr int kHubPorts = 3;

// A decimal number 1..max filling all of `text`.
std::optional<int> number(std::string_view text, int max)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > max)
        return std::nullopt;
    return value;
}
}  // namespace

DWORD usbLocationId(int bus, std::span<const std::uint8_t> ports, int channel)
{
    if (bus < 1 || bus > 255 || ports.empty() || ports.size() > 1 + kHubPorts || channel < 0 ||
        channel > 4 || ports[0] == 0)
        return 0;
    DWORD id = DWORD(bus) << 24 | DWORD(ports[0]) << 16 | DWORD(channel);
    for (std::size_t i = 1; i < ports.size(); ++i) {
        if (ports[i] == 0 || ports[i] > 15)
            return 0;
        id |= DWORD(ports[i]) << (16 - 4 * i);
    }
    return id;
}

std::string usbLocationPath(DWORD locId)
{
    if (locId == 0)
        return {};
    std::string text = std::to_string(locId >> 24) + '-' + std::to_string((locId >> 16) & 0xFF);
    for (int i = 1; i <= kHubPorts; ++i) {
        const DWORD port = (locId >> (16 - 4 * i)) & 0xF;
        if (port == 0)
            break;
        text += '.' + std::to_string(port);
    }
    return text;
}

int usbLocationChannel(DWORD locId) { return int(locId & 0xF); }

std::string usbLocationText(DWORD locId)
{
    std::string text = usbLocationPath(locId);
    if (const int channel = usbLocationChannel(locId); !text.empty() && channel > 0)
        text += ':' + std::string(1, char('A' + channel - 1));
    return text;
}

std::optional<UsbLocationName> parseUsbLocation(std::string_view text)
{
    int channel = 0;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const std::string_view letter = text.substr(colon + 1);
        if (letter.size() != 1 || (letter[0] < 'A' || letter[0] > 'D'))
            return std::nullopt;
        channel = letter[0] - 'A' + 1;
        text = text.substr(0, colon);
    }
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto bus = number(text.substr(0, dash), 255);
    if (!bus)
        return std::nullopt;
    std::vector<std::uint8_t> ports;
    std::string_view rest = text.substr(dash + 1);
    while (true) {
        const auto dot = rest.find('.');
        const auto port = number(rest.substr(0, dot), 255);
        if (!port)
            return std::nullopt;
        ports.push_back(std::uint8_t(*port));
        if (dot == std::string_view::npos)
            break;
        rest = rest.substr(dot + 1);
    }
    const DWORD device = usbLocationId(*bus, ports, 0);
    if (device == 0)
        return std::nullopt;
    return UsbLocationName{device, channel};
}

#include "link/interface_choice.h"

#include "link/interface_session.h"
#include "link/trace.h"

#include <cstring>

namespace {
std::optional<ChosenInterface> choice;

constexpr ULONG kTypeFt2232H = 6;
constexpr ULONG kTypeFt4232H = 7;

std::string serialOf(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    return std::string(entry.SerialNumber, strnlen(entry.SerialNumber, sizeof entry.SerialNumber));
}

std::string descriptionOf(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    return std::string(entry.Description, strnlen(entry.Description, sizeof entry.Description));
}

bool atLocation(const FT_DEVICE_LIST_INFO_NODE& entry, const UsbLocationName& location)
{
    if (entry.LocId == 0 || (entry.LocId & ~DWORD(0xF)) != location.device)
        return false;
    return location.channel == 0 || usbLocationChannel(entry.LocId) == location.channel;
}
}  // namespace

void chooseInterface(std::optional<ChosenInterface> c) { choice = std::move(c); }

const std::optional<ChosenInterface>& chosenInterface() { return choice; }

bool isChosen(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    if (!choice)
        return true;
    if (choice->locId != 0)
        return entry.LocId == choice->locId;
    return serialOf(entry) == choice->serial;
}

bool serialBlank(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    const std::string serial = serialOf(entry);
    if (serial.empty())
        return true;
    const bool channelOfChip = usbLocationChannel(entry.LocId) > 0 || entry.Type == kTypeFt2232H ||
                               entry.Type == kTypeFt4232H;
    return channelOfChip && serial.size() == 1 && serial[0] >= 'A' && serial[0] <= 'D';
}

bool serialShared(std::span<const FT_DEVICE_LIST_INFO_NODE> list, std::size_t index)
{
    const std::string serial = serialOf(list[index]);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (i != index && serialOf(list[i]) == serial)
            return true;
    return false;
}

std::string interfaceLocationName(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    if (entry.LocId != 0)
        return "usb:" + usbLocationText(entry.LocId);
    return quotedDeviceString(entry.SerialNumber, sizeof entry.SerialNumber);
}

std::optional<InterfaceName> parseInterfaceName(std::string_view text)
{
    InterfaceName name;
    name.text = std::string(text);
    if (text.starts_with("usb:")) {
        name.location = parseUsbLocation(text.substr(4));
        if (!name.location)
            return std::nullopt;
    } else {
        name.serial = std::string(text);
    }
    return name;
}

InterfaceMatch matchInterface(std::span<const FT_DEVICE_LIST_INFO_NODE> list, const InterfaceName& name)
{
    InterfaceMatch match;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const bool fits = name.location ? atLocation(list[i], *name.location)
                                        : serialOf(list[i]) == name.serial;
        if (fits)
            match.candidates.push_back(int(i));
    }
    // A location without a channel names the programming interface among the chip's channels.
    if (name.location && name.location->channel == 0 && match.candidates.size() > 1) {
        std::vector<int> accepted;
        for (int i : match.candidates)
            if (descriptionAccepted(descriptionOf(list[std::size_t(i)]).c_str()))
                accepted.push_back(i);
        if (!accepted.empty())
            match.candidates = accepted;
    }
    if (match.candidates.empty()) {
        match.problem = InterfaceMatch::Problem::NotListed;
        return match;
    }
    if (match.candidates.size() > 1) {
        match.problem = InterfaceMatch::Problem::Ambiguous;
        return match;
    }
    match.index = match.candidates.front();
    const FT_DEVICE_LIST_INFO_NODE& entry = list[std::size_t(match.index)];
    if (!descriptionAccepted(descriptionOf(entry).c_str()))
        match.problem = InterfaceMatch::Problem::NotAccepted;
    else if (entry.Flags & FT_FLAGS_NO_PERMISSION)
        match.problem = InterfaceMatch::Problem::NoPermission;
    else if (entry.Flags & FT_FLAGS_OPENED)
        match.problem = InterfaceMatch::Problem::InUse;
    else
        match.problem = InterfaceMatch::Problem::None;
    return match;
}

#include "link/interface_listing.h"

#include "link/interface_choice.h"
#include "link/interface_session.h"
#include "link/trace.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
constexpr std::size_t kColumns = 6;
using Row = std::array<std::string, kColumns>;

Row rowOf(std::span<const FT_DEVICE_LIST_INFO_NODE> entries, std::size_t i, const ListingWords& words)
{
    const FT_DEVICE_LIST_INFO_NODE& e = entries[i];
    const std::string description(e.Description, strnlen(e.Description, sizeof e.Description));
    std::string access = words.canOpen;
    if (e.Flags & FT_FLAGS_NO_PERMISSION)
        access = words.noPermission;
    else if (e.Flags & FT_FLAGS_OPENED)
        access = words.inUse;
    std::string marks;
    if (serialBlank(e))
        marks = words.blankSerial;
    if (serialShared(entries, i))
        marks += (marks.empty() ? "" : ", ") + std::string(words.sharedSerial);
    return {quotedDeviceString(e.SerialNumber, sizeof e.SerialNumber),
            e.LocId ? "usb:" + usbLocationText(e.LocId) : "-",
            descriptionAccepted(description.c_str()) ? words.accepted : words.notAccepted, access,
            quotedDeviceString(e.Description, sizeof e.Description), marks};
}
}  // namespace

FT_STATUS listAllDevices(std::vector<FT_DEVICE_LIST_INFO_NODE>& entries)
{
    entries.clear();
    DWORD count = 0;
    if (const FT_STATUS st = FT_CreateDeviceInfoList(&count); st != FT_OK || count == 0)
        return st;
    entries.resize(count);
    if (const FT_STATUS st = FT_GetDeviceInfoList(entries.data(), &count); st != FT_OK) {
        entries.clear();
        return st;
    }
    entries.resize(std::min<std::size_t>(count, entries.size()));
    return FT_OK;
}

std::string interfaceListing(std::span<const FT_DEVICE_LIST_INFO_NODE> entries, const ListingWords& words)
{
    if (entries.empty())
        return {};
    std::vector<Row> rows{{words.header[0], words.header[1], words.header[2], words.header[3], words.header[4],
                           words.header[5]}};
    for (std::size_t i = 0; i < entries.size(); ++i)
        rows.push_back(rowOf(entries, i, words));
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows)
        for (std::size_t c = 0; c < kColumns; ++c)
            width[c] = std::max(width[c], row[c].size());
    std::string text;
    for (const Row& row : rows) {
        for (std::size_t c = 0; c + 1 < kColumns; ++c)
            text += row[c] + std::string(width[c] - row[c].size() + 2, ' ');
        text += row[kColumns - 1];
        // No blanks after the last word of a line.
        text.erase(text.find_last_not_of(' ') + 1);
        text += '\n';
    }
    return text;
}

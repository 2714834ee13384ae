#include "link/listing_explained.h"

#include "link/interface_session.h"
#include "link/log_sink.h"

#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {
// A description as the log shows it: quoted, or a note when the driver could not read it.
std::string shown(const FT_DEVICE_LIST_INFO_NODE& node)
{
    if (node.Description[0] == '\0')
        return "(description unreadable)";
    return '"' + std::string(node.Description) + '"';
}
// The account the tool runs as, for the command that adds it to the group; "USER" when the
// system does not know it.
std::string userName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name[0])
        return found->pw_name;
    return "USER";
}
}  // namespace

std::string noPermissionLine(const FT_DEVICE_LIST_INFO_NODE& entry)
{
    return "No permission to open the FTDI device " + shown(entry) +
           ": the udev rule 60-encoder-setup.rules grants it to the user at a local "
           "seat and to the group encoder-setup. Install the rule and plug the "
           "interface in again; without a seat (a service, SSH), add the user to the "
           "group (sudo usermod -aG encoder-setup " + userName() +
           ") and log in again (README, Troubleshooting).";
}

void explainListing(bool anyAccepted)
{
    const std::uint32_t listed = deviceCount < kDeviceListRoom ? deviceCount : kDeviceListRoom;
    for (std::uint32_t i = 0; i < listed; ++i)
        if (deviceList[i].Flags & FT_FLAGS_NO_PERMISSION)
            logLine(noPermissionLine(deviceList[i]));
    if (anyAccepted)
        return;
    if (deviceCount == 0) {
        logLine("No interface found: the driver lists no FTDI device.");
        return;
    }
    std::string seen;
    for (std::uint32_t i = 0; i < listed; ++i)
        seen += (i ? ", " : "") + shown(deviceList[i]);
    logLine("No interface found: the driver lists " + std::to_string(deviceCount) +
            " FTDI device(s), none with an accepted description (seen: " + seen + ").");
}

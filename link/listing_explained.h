// Why a Connect interface found nothing to open, in the log: no FTDI device listed at all, or
// the descriptions seen, none of them accepted; and a line for every listed device this user
// may not open, naming the udev rule and both ways in: a local seat, or membership of the group
// encoder-setup (the command that adds this user to it).
#pragma once

#include "link/d2xx.h"

#include <string>

// Why this user cannot open `entry`, naming both ways in: the udev rule (a local seat) and the
// group encoder-setup (a service, SSH), with the command that adds this user to the group. The
// log and --interface's refusal say the same.
std::string noPermissionLine(const FT_DEVICE_LIST_INFO_NODE& entry);

// Reads deviceCount and deviceList as the last enumeration left them. `anyAccepted`: some
// listed device carried an accepted description (its open or set-up explains itself).
void explainListing(bool anyAccepted);

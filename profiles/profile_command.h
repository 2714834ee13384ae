// --read and --apply: the profile work of the window, from a script and without a display.
// The window is created on the offscreen platform and never shown; the connection, the
// readback and the programming are its own handlers, so a script gets exactly what a click gets.
#pragma once

#include "app/command_line.h"

#include <QString>

#include <optional>

struct ProfileCommand {
    // Restore: an apply of the profile the newest "ok" apply of `restoreSerial` left.
    enum class Kind { Read, Apply, Restore } kind = Kind::Read;
    QString profilePath;             // --apply FILE; "-" is standard input
    QString restoreSerial;           // --restore SERIAL
    std::optional<QString> model;    // --model N, as typed
    QString reportPath;              // --report CSV
    bool simulate = false;           // marks the (hidden) window as simulated
    QString interfaceName;           // --interface SERIAL|usb:LOC; empty: every interface
};

// Runs the command and returns its exit code (ExitCode). The GUI application must exist, on the offscreen
// platform (no display is needed: the window is never shown), with the driver backend, the
// clock and any trace already chosen.
int runProfileCommand(const ProfileCommand& command);

// A run without a display (--read, --apply): its standard error carries the command's own
// report only, and whatever goes wrong ends the run with an exit code a script can act on;
// no dialog ever opens, since nobody could close it.
#pragma once

#include <functional>
#include <optional>

// Before the application object exists: the offscreen platform, and Qt's own notes and
// warnings (a missing XDG_RUNTIME_DIR as root or from cron, font set-up) kept off standard
// error. Qt's critical and fatal messages still reach it. Returns an exit code when the run
// cannot deliver its result at all (standard output closed), before anything is touched.
std::optional<int> prepareHeadlessRun();

// Runs `command` and returns its exit code. An exception, whether it escapes `command` or is
// caught by a handler guard on the way, prints its message on standard error and makes the
// exit code kExitUnexpected.
int runHeadless(const std::function<int()>& command);

// Before anything reaches the encoder: the run's record must have somewhere to go, its spool or
// else its store. Returns kExitRecordNotSaved (with the reason on standard error) when neither
// can take it.
std::optional<int> checkRecordDestination();

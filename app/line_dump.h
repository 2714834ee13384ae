#pragma once

#include <QString>

// --vcd FILE: starts the dump of the simulated interfaces' lines (sim/vcd_writer.h) of the
// interfaces installed so far. Empty when it started; otherwise the message that refuses the
// file, in the language `languageCode`.
QString startLineDump(const QString& path, const QString& languageCode);
// Ends it; the message for a dump that could not be written whole, else empty.
QString stopLineDump(const QString& path, const QString& languageCode);

// Ends the dump when the run ends, whichever way it ends.
class LineDumpGuard {
public:
    explicit LineDumpGuard(bool active) : active_(active) {}
    LineDumpGuard(const LineDumpGuard&) = delete;
    LineDumpGuard& operator=(const LineDumpGuard&) = delete;
    ~LineDumpGuard();

private:
    bool active_;
};

// The value of --simulate: none (one simulated interface, as before), a count (--simulate=3) or
// the serial numbers of the interfaces (--simulate=A1,B2). Each simulated interface has an
// encoder of its own and a location of its own.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr int kMostSimulatedInterfaces = 10;  // one per interface slot

struct SimulatedInterfaces {
    QStringList serials;  // one per interface, in list order
    QString error;        // why the value was refused; serials is empty then
};

// `value` as given after "--simulate=", or empty for the plain flag (the command line refuses
// "--simulate=" with nothing after it).
SimulatedInterfaces simulatedInterfaces(const QString& value);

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

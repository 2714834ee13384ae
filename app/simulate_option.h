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

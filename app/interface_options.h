// What main() composes for several interfaces on one station: the simulated interfaces of
// --simulate, --list-interfaces, and --interface, which limits --read and --apply to one
// interface so that one run per interface can work at once.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class CommandLine;
namespace sim {
class DemoEncoder;
}

// Selects the simulator with the interfaces --simulate asks for (one, a count, or one per serial
// number), each on its own location with an encoder of its own, and plays --simulate-fault on
// every one of them; the encoders in list order.
std::vector<std::shared_ptr<sim::DemoEncoder>> installSimulatedInterfaces(const CommandLine& commandLine);

// A simulated --read or --apply keeps the virtual clock unless ENCODER_SIMULATE_REAL_TIME=1 is
// set (the parallel-apply benchmark measures wall time, so its runs must take real time).
bool simulationOnRealTime();

// --list-interfaces, on the simulator with --simulate, traced with --trace: prints the listing on
// standard output (a note on standard error when there is nothing to list). Returns the exit
// code: 0, 2 when the trace file cannot be opened, 3 when the driver cannot enumerate.
int runListInterfaces(const CommandLine& commandLine);

// --interface NAME (run by --read and --apply once their options and profile are checked): finds
// the named interface in the driver's list and limits Connect interface
// to it. Nothing when it can be used; otherwise the exit code (2 for a malformed location, 3 for
// one that is not listed, ambiguous, not a programming interface, not permitted or in use) after
// one line on standard error in the language `languageCode`. An empty NAME (no --interface):
// nothing when at most one accepted interface is listed; with more, exit code 3 after a line
// that lists each one's serial number and location.
std::optional<int> chooseInterfaceFromCommandLine(const QString& name, const QString& languageCode);

// Faults that `--simulate-fault NAME` plays on the interfaces of `--simulate`, so that a script
// can take its error branches without hardware. Each is a fault the simulator can inject; the
// tool meets it through the driver API exactly as it would meet the real one.
#pragma once

#include "sim/sim_interface.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class DemoEncoder;

struct SimulatedFault {
    const char* name;
    const char* what;   // for --help, the man page and the README
    const char* gives;  // the exit codes a run meets it with, as checked on the real program
};

inline constexpr std::array<SimulatedFault, 8> kSimulatedFaults = {{
    {"no-interface", "no programming interface is listed", "3"},
    {"no-encoder", "the interface is listed, no encoder answers on it", "4"},
    {"transfer", "a transfer fails part-way through programming, right after the first value is written",
     "--apply 5; --read 0 (it stores nothing)"},
    {"differs", "the encoder takes every value written but keeps its old settings, which then read back",
     "--apply 1; --read 0"},
    {"never-ready", "the encoder's command register never reads ready (pulse-width model entries), so no "
                    "value written takes effect",
     "--apply 1; --read 0"},
    {"busy-after-activate", "after command code 2 the encoder's command register stays busy "
                            "(pulse-width model entries): the values written are in effect but never saved",
     "--apply 1; --read 0"},
    {"locked", "every setting register of the encoder takes writes and keeps its value (both families)",
     "--apply 1; --read 0"},
    {"call:N[:KIND]", "the N-th driver call of the run (the N-th call a --trace file lists) fails: KIND write "
                      "(default) fails that call with an I/O error, read makes the first read from it on "
                      "deliver nothing, status makes the first queue query from it on fail",
     "3 when it falls on opening the interface, 4 on connecting the encoder, 5 on a later "
     "transfer; 0 where the tool does without the call or makes it again (a purge, a close, a "
     "listing) or the run makes fewer calls"},
}};

// call:N[:KIND]: N from 1 to 1,000,000,000, KIND write, read or status.
struct CallFaultName {
    int nth;
    CallFault kind;
};
// Inline: the command line (and the man page's generator) checks names without the simulator.
inline std::optional<CallFaultName> parseCallFault(const std::string& name)
{
    constexpr std::string_view prefix = "call:";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string rest = name.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    const std::string number = rest.substr(0, colon);
    if (number.empty() || number.size() > 10 || number[0] == '0' ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long n = std::stoll(number);
    if (n < 1 || n > 1'000'000'000)
        return std::nullopt;
    CallFault kind = CallFault::Write;
    if (colon != std::string::npos) {
        const std::string k = rest.substr(colon + 1);
        if (k == "write")
            kind = CallFault::Write;
        else if (k == "read")
            kind = CallFault::Read;
        else if (k == "status")
            kind = CallFault::Status;
        else
            return std::nullopt;
    }
    return CallFaultName{int(n), kind};
}

inline bool isSimulatedFault(const std::string& name)
{
    if (parseCallFault(name))
        return true;
    for (const SimulatedFault& f : kSimulatedFaults)
        if (name == f.name && name.find(':') == std::string::npos)
            return true;
    return false;
}


// Plays the fault on every simulated interface listed (device i carries demos[i]); a call:N
// fault counts the calls of the whole run. False for an unknown name.
bool playSimulatedFault(const std::string& name, const std::vector<std::shared_ptr<DemoEncoder>>& demos);

}  // namespace sim

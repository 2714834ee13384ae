// Faults that `--simulate-fault NAME` plays on the interface of `--simulate`, so that a script
// can take its error branches without hardware. Each is a fault the simulator can inject; the
// tool meets it through the driver API exactly as it would meet the real one.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace sim {

class DemoEncoder;

struct SimulatedFault {
    const char* name;
    const char* what;  // for --help and the man page
};

inline constexpr std::array<SimulatedFault, 5> kSimulatedFaults = {{
    {"no-interface", "no programming interface is listed"},
    {"no-encoder", "the interface is listed, no encoder answers on it"},
    {"transfer", "a transfer fails part-way through programming, right after the first value is written"},
    {"differs", "the encoder takes every value written but keeps its old settings, which then read back"},
    {"never-ready", "the encoder's command register never reads ready (pulse-width model entries), so no "
                    "value written takes effect"},
}};

inline bool isSimulatedFault(const std::string& name)
{
    for (const SimulatedFault& f : kSimulatedFaults)
        if (name == f.name)
            return true;
    return false;
}

// Plays the fault on device 0 of the default simulated interface, whose encoder is `demo`.
// False for an unknown name.
bool playSimulatedFault(const std::string& name, const std::shared_ptr<DemoEncoder>& demo);

}  // namespace sim

// What the simulated encoders saw on the wire, process-wide, on the tool's clock:
//  - wire events: each frame, SPI transfer and auxiliary-line change an encoder decoded, in the
//    order they happened, with the virtual time at which the encoder acted on them;
//  - violations: every transfer an encoder refused or command it would not take, with its
//    time and a short text. Each encoder also keeps its own violation list;
//  - played faults: each time an injected fault acted (a driver call failed on purpose, a
//    register kept its value, a reply was spoiled, the command register stayed busy), so a test
//    sees where a fault landed. These are not violations: the tool did nothing wrong.
// Test fixtures clear both at set-up and fail a test that left a violation it did not declare.
#pragma once

#include "link/clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct WireEvent {
    enum Kind : std::uint8_t {
        PwmQuery,    // command = 0xC0 / 0xE0, address
        PwmWrite,    // command = 0x80 / 0xA0, address, value
        SpiSelect,   // address
        SpiRead,     // address = the selected register, value = the byte sent
        SpiWrite,    // address, value (no trailer)
        SpiCommand,  // address, value (closed by the trailer)
        Aux,         // value = level of auxiliary line 2 (1 high, 0 low)
        Setup,       // an MPSSE set-up command: command = opcode, value = divisor for 0x86
    };
    Kind kind;
    Micros at = 0;   // the transfer's first period on the line
    Micros end = 0;  // its last period: the release of an SPI transfer, the end of a query's capture
    std::uint8_t command = 0;
    std::uint16_t address = 0;
    std::uint16_t value = 0;
};

struct Violation {
    Micros at = 0;
    std::string what;  // e.g. "pwm: command 4 while busy"
};

const std::vector<WireEvent>& wireEvents();
const std::vector<Violation>& violations();
const std::vector<Violation>& playedFaults();
// Forgets the three logs (fixtures do this at set-up; the tool never needs it).
void clearWireLog();

// Returns the event's index, for extendWireEvent.
std::size_t recordWireEvent(const WireEvent& event);
// Moves the end of a recorded event (a query's capture ends after the query was recorded).
void extendWireEvent(std::size_t index, Micros end);
void recordViolation(Micros at, std::string what);
void recordPlayedFault(Micros at, std::string what);

// A readable form of an event, for failure messages and traces: "Q E0 8054", "W A0 80B0 0002",
// "select 19", "read 18 = 01", "write 24 = 06", "command 32 = 04", "aux low", "setup 86 012B",
// "setup 85".
std::string describe(const WireEvent& event);

}  // namespace sim

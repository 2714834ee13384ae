// The wire timeline of one user action, as the simulated encoders decoded it (sim/wire_log.h),
// and a compact way to state the expected one as a table.
//
//   WireTimeline wire;               // the action starts now
//   form->Button4Click(nullptr);
//   EXPECT_TRUE(wire.matches({
//       {300, "Q C0 809A"},          // 300 ms after the start
//       {0, "Q C0 809C"},            // right after the previous exchange
//       {0, "end"},                  // and the handler returned right after that
//   }));
//
// A row is the gap in ms from the end of the previous event (or from the start) to the start of
// this one, and the event as sim::describe() writes it: "Q C0 809A" (query: command, address),
// "W A0 80B0 0002" (write: command, address, value), "select 18", "read 18 = 01",
// "write 24 = 06", "command 32 = 04" (closed by the trailer), "aux high", "setup 86 03A8" (an
// MPSSE set-up command). A text ending in '*' matches any event that begins with the rest.
// "end" stands for the moment matches() is called.
//
// An event starts at its first period on the line and ends at its last: an SPI transfer with
// its release (a read includes its clock-in), a query with the end of its capture. So a gap is
// exactly the host's waits between two exchanges; it must hold to within 0.1 ms. A mandated wait
// therefore shows as that gap, and a gap the action should not make fails the match.
#pragma once

#include "sim/wire_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Step {
    double gapMs;
    std::string event;
};
using Timeline = std::vector<Step>;

// Rows joined, and a block of rows repeated, for actions that loop.
Timeline operator+(Timeline a, const Timeline& b);
Timeline repeat(int times, const Timeline& rows);

class WireTimeline {
public:
    WireTimeline() { start(); }
    // The action starts now: later events and the time since are what matches() looks at.
    void start();

    std::vector<sim::WireEvent> events() const;
    ::testing::AssertionResult matches(const Timeline& expected) const;
    // What happened since start(), as the rows of a table (to read in a failure, or to paste).
    std::string table() const;

private:
    std::size_t from_ = 0;
    Micros startedAt_ = 0;
};

// The tool's one clock and its one wait. Every wait of the tool goes through waitMs, and the
// simulated interface spends its line time through passTime, so tests that install the virtual
// clock cover seconds of waits in microseconds of real time and never sleep.
#pragma once

#include <cstdint>

using Micros = std::int64_t;

// Microseconds since the clock was chosen (monotonic).
Micros clockMicros();

// Blocks the calling thread for `ms` milliseconds of the tool's clock.
void waitMs(unsigned ms);

// Lets `us` microseconds pass: sleeps on the real clock, advances the virtual one.
void passTime(Micros us);

// Switch between the real monotonic clock (the default) and a virtual clock starting at 0.
void useVirtualClock();
void useRealClock();
bool virtualClockInUse();

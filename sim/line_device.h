// What a simulated device attached to the interface's low-byte lines sees: one call per clock
// period of line time, in the order the MPSSE engine executes the burst.
#pragma once

#include "link/clock.h"

#include <cstdint>

namespace sim {

// Low-byte line bits.
constexpr std::uint8_t kSK = 0x01;
constexpr std::uint8_t kDO = 0x02;
constexpr std::uint8_t kDI = 0x04;
constexpr std::uint8_t kCS = 0x08;

struct LinePeriod {
    enum Kind : std::uint8_t {
        Hold,      // a set-bits command: the lines hold `value` for one clock period
        ClockOut,  // one bit of a 0x11 byte: DO carries the bit, SK pulses once
        ClockIn,   // one bit of a 0x20 byte: SK pulses once and DI is sampled
    };
    Kind kind;
    std::uint8_t value;      // levels of SK, DO, CS as driven (DI bit meaningless)
    std::uint8_t direction;  // 1 = the line is driven by the interface, 0 = released
    Micros at = 0;           // when the period starts, on the tool's clock
    std::uint32_t ticks = 0; // its length in ticks of 60 MHz (2 x (1 + divisor), x5 with divide-by-5)
};

constexpr std::uint32_t kTicksPerMicro = 60;

class LineDevice {
public:
    virtual ~LineDevice() = default;
    // One clock period. Returns the DI level the device drives in that period; the engine
    // samples it for ClockIn periods and ignores it otherwise.
    virtual bool period(const LinePeriod& p) = 0;
    // The engine has run out of commands: the host's burst is over.
    virtual void burstEnd() {}
    // The host purged the interface's queues (FT_Purge).
    virtual void purge() {}
    // A 0x82 command set the high-byte lines (the auxiliary line is bit 2).
    virtual void highByte(std::uint8_t value, std::uint8_t direction) { (void)value, (void)direction; }
};

}  // namespace sim

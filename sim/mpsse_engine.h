// One emulated MPSSE engine: executes the command bytes written to a simulated FTDI channel the
// way the chip does, drives an attached LineDevice period by period, counts line time and
// queues the bytes the chip would send back.
//
// Accepted opcodes (FTDI's published command set):
//   0x80 value dir / 0x82 value dir   set low / high data bits (one clock period each)
//   0x11 lenL lenH bytes...           clock len+1 bytes out on DO, MSB first (8 periods a byte)
//   0x20 lenL lenH                    clock len+1 bytes in from DI, MSB first (8 periods a byte)
//   0x86 divL divH                    clock divisor
//   0x8A / 0x8B                       divide-by-5 off / on (60 or 12 MHz master clock)
//   0x97 / 0x96                       adaptive clocking off / on
//   0x8D / 0x8C                       three-phase clocking off / on
//   0x85 / 0x84                       loopback off / on (on: DI reads back DO)
//   0x9E lowMask highMask             drive-zero-only lines (FT232H); accepted, no effect here
// Any other opcode queues 0xFA followed by the opcode, as the chip answers a bad command.
#pragma once

#include "link/clock.h"
#include "sim/line_device.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

class VcdWriter;

class MpsseEngine {
public:
    // Power-on state: lines low and inputs, divisor 0, divide-by-5 on, flags off, MPSSE off,
    // a partly received command dropped. The read queue is kept (only a purge empties it).
    void reset();

    void setMpsse(bool on);
    bool mpsse() const { return mpsse_; }

    // Executes every complete command in `data`, after the bytes a previous write left
    // incomplete. Without MPSSE mode the bytes are dropped. True when a command ran.
    bool write(const std::uint8_t* data, std::size_t count, LineDevice* device);

    // Whole microseconds of line time spent since the last call (the fraction carries over).
    Micros takeLineTime();

    // Bytes waiting for FT_Read.
    std::deque<std::uint8_t>& readQueue() { return readQueue_; }
    // Drops the bytes written but not yet executed (a transmit purge).
    void dropPartialCommand() { partial_.clear(); }

    // A bad command `opcode` gets no 0xFA answer (fault injection).
    void suppressEcho(std::uint8_t opcode) { suppressed_.push_back(opcode); }

    // Every clock period from now on also goes to `dump` as interface `index` (null: no dump);
    // the lines as they are now are its initial values.
    void setDump(VcdWriter* dump, int index);

    std::uint8_t lowValue() const { return lowValue_; }
    std::uint8_t lowDirection() const { return lowDirection_; }
    std::uint8_t highValue() const { return highValue_; }
    std::uint8_t highDirection() const { return highDirection_; }
    std::uint16_t divisor() const { return divisor_; }
    bool divideBy5() const { return divideBy5_; }
    bool loopback() const { return loopback_; }
    bool adaptiveClocking() const { return adaptive_; }
    bool threePhaseClocking() const { return threePhase_; }

private:
    // Length of the command starting at `at`, or 0 when its length bytes have not arrived yet.
    std::size_t commandLength(const std::uint8_t* at, std::size_t available) const;
    void execute(const std::uint8_t* cmd, LineDevice* device);
    void spendPeriods(std::uint64_t periods);
    // A period starting now, with the length the divisor and master clock in force give it.
    LinePeriod linePeriod(LinePeriod::Kind kind) const;
    void recordSetup(std::uint8_t opcode, std::uint16_t value = 0) const;
    void clockOut(std::uint8_t byte, LineDevice* device);
    std::uint8_t clockIn(LineDevice* device);
    // Writes one period of the given kind to the dump, with the DI level the device drove.
    void dumpPeriod(LinePeriod::Kind kind, bool di);
    void dumpLines(std::int64_t ns);
    std::int64_t dumpNs(std::uint64_t ticksFromNow) const;

    bool mpsse_ = false;
    std::uint8_t lowValue_ = 0, lowDirection_ = 0;
    std::uint8_t highValue_ = 0, highDirection_ = 0;
    std::uint16_t divisor_ = 0;
    bool divideBy5_ = true;
    bool adaptive_ = false, threePhase_ = false, loopback_ = false;

    std::vector<std::uint8_t> partial_;
    std::deque<std::uint8_t> readQueue_;
    std::vector<std::uint8_t> suppressed_;
    // Line time in 1/60 µs (one tick of the 60 MHz master clock).
    std::uint64_t lineTicks_ = 0;

    VcdWriter* dump_ = nullptr;
    int dumpIndex_ = 0;
    // The tool's clock when the burst under way began: line time is counted from there.
    Micros burstStart_ = 0;
    bool di_ = true;  // the DI level of the last period (released: pulled up)
};

}  // namespace sim

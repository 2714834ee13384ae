// A simulated pulse-width encoder on the interface's lines. It decodes frames from the DO
// waveform (idle high, 42 slots low, cells of three slots whose falling edge carries the bit, a
// stop slot), answers a query in the capture that follows it and carries out writes on its
// register space.
//
// It is as strict as the real receiver: it judges the waveform in time, not in clock periods
// (a slot is 249.9 µs at the 32,017 Hz line clock, give or take 15 %), so a frame sent at
// another divisor or with divide-by-5 on is not understood. A reply is only driven into a
// capture that starts within 2 ms after the query; a purge or any other command first drops it.
// Every refused frame or write is recorded as a violation (sim/wire_log.h), every understood
// frame as a wire event.
//
// Registers: one byte space 0x8000..0x80FF; a word at address a is the byte pair a (low) and
// a + 1 (high). Writable are the iC-TW8 window 0x8040..0x8067 (chip register r at 0x8040 + r,
// which holds the counts word 0x8046, index position 0x804E, direction 0x8052, index length
// 0x8054 and filter 0x8055), the status words 0x809A and 0x809C (only a word write of 0, which
// clears every bit that is not sticky) and the command register 0x80B0. A write to any other
// address (the calibration values 0x806C..0x8076, the position words, ...) changes nothing.
// A written value is only pending: command code 2 makes the pending values take effect, code 4
// saves the values in effect to the non-volatile copy that a power cycle reloads. The command
// register reads 0 when ready; after code 2 it reads busy for a number of polls, after code 4
// for 200 ms (the save). A code written while it reads busy is ignored. Reads return the values
// in effect. The signed 32-bit position counter is at 0xA18E (low word, latches the whole
// count) and 0xA190 (high word of the latched count); seven calibration values at
// 0x806C..0x8072 (words) and 0x8074..0x8076 (bytes) move towards their targets while the
// auxiliary line 2 is low.
#pragma once

#include "sim/line_device.h"
#include "sim/shaft.h"

#include "sim/wire_log.h"

#include <array>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

class PwmEncoder : public LineDevice {
public:
    // Lengths of the reply's phases, in samples (clock periods).
    struct Phases {
        int start = 4;        // low before the first cell; the decoder accepts 1..7
        int shortPhase = 5;   // 3..7
        int longPhase = 12;   // 8..16
    };
    enum class Fault {
        None,
        NoAnswer,    // DI stays released (high) for the whole capture
        LateStart,   // 8 low samples before the first cell
        BadPhase,    // the high phase of one cell is 2 samples, outside both windows
        StuckHigh,   // DI goes high after the third cell and stays high
        CutShort,    // the answer stops after the 16th cell's low phase: no final high
    };
    // One decoded frame, in the order received.
    struct Frame {
        bool query = false;
        std::uint8_t command = 0;
        std::uint16_t word1 = 0;
        std::uint16_t word2 = 0;  // writes only
        bool answered = false;    // queries: a reply was prepared (fault modes included)
        Micros at = 0;            // end of the stop slot
    };

    PwmEncoder();

    // Register space as the encoder holds it in effect (no side effects). The setters change
    // the values in effect directly, as a test's set-up.
    std::uint8_t byteAt(std::uint16_t address) const;
    std::uint16_t wordAt(std::uint16_t address) const;
    void setByte(std::uint16_t address, std::uint8_t value);
    void setWord(std::uint16_t address, std::uint16_t value);
    // The non-volatile copy written by command 4.
    std::uint8_t savedByte(std::uint16_t address) const;
    std::uint16_t savedWord(std::uint16_t address) const;

    // Raises bits of the status word at 0x809A or 0x809C; sticky bits survive clearing.
    void raiseStatus(std::uint16_t address, std::uint16_t bits, bool sticky = false);
    // A value written but not yet made to take effect by command code 2.
    bool pending(std::uint16_t address) const { return pending_.count(address) != 0; }
    // That value, if any.
    std::optional<std::uint8_t> pendingByte(std::uint16_t address) const
    {
        const auto it = pending_.find(address);
        return it == pending_.end() ? std::nullopt : std::optional<std::uint8_t>(it->second);
    }
    // After command code 2 the command register reads non-zero for this many polls.
    void setBusyPolls(int polls);
    // The command register never reads 0.
    void setNeverReady(bool never);
    // After the next command code 2 the command register reads busy until a power cycle: the
    // values it activated are in effect, and a code 4 (written while busy) is ignored, so they
    // are never saved.
    void setBusyAfterActivate(bool on);
    // Every register of the chip window (0x8040..0x8067) takes writes and keeps its value:
    // code 2 activates nothing there. The status words and the command register still work.
    void setLocked(bool on);
    // Command codes carried out (codes written while busy are not counted).
    int commandsReceived(std::uint8_t code) const;
    // Reloads the non-volatile copy; status words come back with their sticky bits only.
    void powerCycle();
    // The whole non-volatile copy of 0x8000..0x80FF, and a switch-on with `image` as that copy
    // (what a simulated encoder remembers from an earlier run).
    const std::array<std::uint8_t, 256>& savedImage() const { return saved_; }
    void powerUpWith(const std::array<std::uint8_t, 256>& image);

    // Shaft: the position counter in counts, moving at `countsPerSecond`.
    void setShaft(std::int64_t counts, double countsPerSecond = 0);
    std::int64_t shaftPosition() const { return shaft_.position(); }

    // Calibration: value i (0..6 = DGAIN, DOFFS, DOFFC, DPH, AGAIN, AOFFS, AOFFC) moves from its
    // value at the start of the run to its target in `settleMs` while the aux line is low.
    void setCalibrationTarget(int index, std::uint16_t target);
    void setSettleMs(int ms);
    // Value `index` keeps wandering by tens of counts and never settles (-1: none).
    void setNeverSettles(int index);
    // Each value reaches its target on its `reads`-th read of the run instead (one read per
    // tick of the tool's monitor), whatever the time; 0 goes back to `settleMs`.
    void setSettleReads(int reads);
    // A broken chip register: a write to it is taken (and made to take effect by code 2)
    // but never changes it.
    void setStuckRegister(std::uint16_t address);
    bool auxLow() const { return auxLow_; }

    // Reply shape.
    void setPhases(const Phases& phases);
    // Every phase of every later reply is drawn at random within its window.
    void randomisePhases(unsigned seed);
    void setFault(Fault fault);
    // The fault shapes the next query's reply only; later replies are sound again.
    void setFaultOnce(Fault fault);

    const std::vector<Frame>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }
    // Frames that had a good lead-in but were not a well-formed query or write, and writes
    // that were refused.
    int rejectedFrames() const { return rejected_; }
    // This encoder's own violations, in order.
    const std::vector<Violation>& violations() const { return violations_; }
    // Each time one of its faults acted (a spoiled reply, a locked register keeping its value,
    // the command register left busy), in order; also in sim::playedFaults().
    const std::vector<Violation>& playedFaults() const { return played_; }

    bool period(const LinePeriod& p) override;
    void burstEnd() override;
    void purge() override;
    void highByte(std::uint8_t value, std::uint8_t direction) override;

private:
    enum class Rx { Idle, LeadIn, Cells };

    void receive(const LinePeriod& p, bool level);
    bool closeCell();
    void finishFrame();
    void violation(const std::string& what);
    void played(const std::string& what);
    void applyPending();
    void answer(std::uint16_t address);
    void write(std::uint8_t command, std::uint16_t address, std::uint16_t value);
    std::uint16_t readWord(std::uint16_t address);
    void buildReply(std::uint16_t value, Fault fault);
    int draw(int fixed, int low, int high);
    void updateCalibration();

    std::array<std::uint8_t, 256> mem_{};
    std::array<std::uint8_t, 256> saved_{};
    std::map<std::uint16_t, std::uint8_t> pending_;
    std::uint16_t sticky1_ = 0, sticky2_ = 0;
    int busyPolls_ = 0, busyLeft_ = 0;
    Micros busyUntil_ = 0;
    std::uint8_t busyCode_ = 0;
    bool neverReady_ = false;
    bool busyAfterActivate_ = false;
    bool stuckBusy_ = false;  // busy since the last code 2, until a power cycle
    bool locked_ = false;
    std::array<int, 8> commandCounts_{};

    Shaft shaft_;
    std::uint32_t latchedPosition_ = 0;

    bool auxLow_ = false;
    Micros calStart_ = 0;
    int settleMs_ = 2000;
    int neverSettles_ = -1;
    int settleReads_ = 0;
    std::array<int, 7> calReads_{};
    std::vector<std::uint16_t> stuck_;
    std::array<std::uint16_t, 7> calFrom_{}, calTarget_{};

    // Frame receiver: phase lengths in 60 MHz ticks.
    Rx rx_ = Rx::Idle;
    bool previousLevel_ = true;
    std::uint64_t run_ = 0;
    int runPeriods_ = 0;
    std::uint64_t high_ = 0, low_ = 0;
    int cells_ = 0;
    std::uint64_t bits_ = 0;
    Micros now_ = 0;  // end of the last period seen
    Micros frameStart_ = 0;
    bool capturing_ = false;        // the capture after the last query is running
    Micros captureDeadline_ = 0;
    // A capture must start this soon after the query to get the reply.
    static constexpr Micros kReplyWindowMicros = 2'000;
    std::size_t queryEvent_ = 0;    // its wire event, whose end the capture moves
    int rejected_ = 0;
    std::vector<Violation> violations_;
    std::vector<Violation> played_;

    // Reply transmitter.
    Phases phases_;
    bool randomPhases_ = false;
    std::mt19937 rng_;
    Fault fault_ = Fault::None;
    bool faultOnce_ = false;
    std::vector<bool> reply_;
    bool replyTail_ = true;
    bool replyPending_ = false, replying_ = false;
    Micros replyDeadline_ = 0;
    std::uint64_t replyTicks_ = 0;

    std::vector<Frame> frames_;
};

// Attaches a fresh pulse-width encoder to a simulated interface device.
std::shared_ptr<PwmEncoder> attachPwmEncoder(int device);

}  // namespace sim

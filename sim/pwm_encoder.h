// A simulated pulse-width encoder on the interface's lines. It decodes frames from the DO
// waveform (idle high, 42 slots low, cells of three slots whose falling edge carries the bit, a
// stop slot), answers a query in the next capture on DI and carries out writes on its register
// space. It is strict: a frame that is not exactly a well-formed 24-bit query or 40-bit write
// gets no answer and changes nothing.
//
// Registers: one byte space 0x8000..0x80FF; a word at address a is the byte pair a (low) and
// a + 1 (high). iC-TW8 register r is address 0x8040 + r. Status words at 0x809A and 0x809C
// (a word write of 0 clears them), command register 0x80B0 (reads 0 when ready; codes 2 and 4
// keep it busy for a number of polls; 4 saves every register to a non-volatile copy that a
// power cycle reloads), the signed 32-bit position counter at 0xA18E (low word, latches the
// whole count) and 0xA190 (high word of the latched count), and seven calibration values at
// 0x806C..0x8072 (words) and 0x8074..0x8076 (bytes) that move towards their targets while the
// auxiliary line 2 is low.
#pragma once

#include "sim/line_device.h"
#include "sim/shaft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <random>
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
        bool answered = false;    // queries: a reply was driven on DI (fault modes included)
    };

    PwmEncoder();

    // Register space as the encoder holds it (no side effects).
    std::uint8_t byteAt(std::uint16_t address) const;
    std::uint16_t wordAt(std::uint16_t address) const;
    void setByte(std::uint16_t address, std::uint8_t value);
    void setWord(std::uint16_t address, std::uint16_t value);
    // The non-volatile copy written by command 4.
    std::uint8_t savedByte(std::uint16_t address) const;
    std::uint16_t savedWord(std::uint16_t address) const;

    // Raises bits of the status word at 0x809A or 0x809C; sticky bits survive clearing.
    void raiseStatus(std::uint16_t address, std::uint16_t bits, bool sticky = false);
    // After each command code the command register reads non-zero for this many polls.
    void setBusyPolls(int polls);
    // The command register never reads 0.
    void setNeverReady(bool never);
    int commandsReceived(std::uint8_t code) const;
    // Reloads the non-volatile copy; status words come back with their sticky bits only.
    void powerCycle();

    // Shaft: the position counter in counts, moving at `countsPerSecond`.
    void setShaft(std::int64_t counts, double countsPerSecond = 0);
    std::int64_t shaftPosition() const { return shaft_.position(); }

    // Calibration: value i (0..6 = DGAIN, DOFFS, DOFFC, DPH, AGAIN, AOFFS, AOFFC) moves from its
    // value at the start of the run to its target in `settleMs` while the aux line is low.
    void setCalibrationTarget(int index, std::uint16_t target);
    void setSettleMs(int ms);
    // Value `index` keeps wandering by tens of counts and never settles (-1: none).
    void setNeverSettles(int index);
    bool auxLow() const { return auxLow_; }

    // Reply shape.
    void setPhases(const Phases& phases);
    // Every phase of every later reply is drawn at random within its window.
    void randomisePhases(unsigned seed);
    void setFault(Fault fault);

    const std::vector<Frame>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }
    // Frames that had a good lead-in but were not a well-formed query or write.
    int rejectedFrames() const { return rejected_; }

    bool period(const LinePeriod& p) override;
    void burstEnd() override;
    void highByte(std::uint8_t value, std::uint8_t direction) override;

private:
    enum class Rx { Idle, LeadIn, Cells };

    void receive(LinePeriod::Kind kind, bool level);
    bool closeCell();
    void finishFrame();
    void reject(bool counted);
    void answer(std::uint16_t address);
    void write(std::uint8_t command, std::uint16_t address, std::uint16_t value);
    std::uint16_t readWord(std::uint16_t address);
    void buildReply(std::uint16_t value);
    int draw(int fixed, int low, int high);
    void updateCalibration();

    std::array<std::uint8_t, 256> mem_{};
    std::array<std::uint8_t, 256> saved_{};
    std::uint16_t sticky1_ = 0, sticky2_ = 0;
    int busyPolls_ = 0, busyLeft_ = 0;
    std::uint8_t busyCode_ = 0;
    bool neverReady_ = false;
    std::array<int, 8> commandCounts_{};

    Shaft shaft_;
    std::uint32_t latchedPosition_ = 0;

    bool auxLow_ = false;
    Micros calStart_ = 0;
    int settleMs_ = 2000;
    int neverSettles_ = -1;
    std::array<std::uint16_t, 7> calFrom_{}, calTarget_{};

    // Frame receiver.
    Rx rx_ = Rx::Idle;
    bool previousLevel_ = true;
    int run_ = 0;
    int high_ = 0, low_ = 0;
    int cells_ = 0;
    std::uint64_t bits_ = 0;
    int rejected_ = 0;

    // Reply transmitter.
    Phases phases_;
    bool randomPhases_ = false;
    std::mt19937 rng_;
    Fault fault_ = Fault::None;
    std::vector<bool> reply_;
    bool replyTail_ = true;
    bool replyPending_ = false, replying_ = false;
    std::size_t replyPos_ = 0;

    std::vector<Frame> frames_;
};

// Attaches a fresh pulse-width encoder to a simulated interface device.
std::shared_ptr<PwmEncoder> attachPwmEncoder(int device);

}  // namespace sim

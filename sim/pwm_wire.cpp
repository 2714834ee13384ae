// The pulse-width encoder's line side: the frame receiver, which judges phase lengths in time,
// and the reply transmitter.
#include "sim/pwm_encoder.h"

#include <cstdio>

namespace sim {

namespace {
// The encoder's own timing: a 32,017 Hz line clock (divisor 936 of 60 MHz), eight periods a slot.
constexpr std::uint64_t kNominalPeriod = 2 * (1 + 936);  // ticks of 60 MHz
constexpr std::uint64_t kSlot = 8 * kNominalPeriod;
constexpr std::uint64_t kLeadIn = 42 * kSlot;
constexpr int kQueryCells = 24;
constexpr int kWriteCells = 40;
// A run of fewer low periods than this is no attempt at a lead-in (SPI traffic, line idle).
constexpr int kLeadInAttempt = 100;

// Within the receiver's tolerance of a nominal length: 15 % for the phases of a cell, half a
// slot for the lead-in.
bool near(std::uint64_t ticks, std::uint64_t nominal, std::uint64_t slack)
{
    return ticks + slack >= nominal && ticks <= nominal + slack;
}
bool near(std::uint64_t ticks, std::uint64_t nominal) { return near(ticks, nominal, nominal * 15 / 100); }

unsigned micros(std::uint64_t ticks) { return unsigned((ticks + kTicksPerMicro / 2) / kTicksPerMicro); }
}  // namespace

// --- Frame receiver ----------------------------------------------------------------------

bool PwmEncoder::closeCell()
{
    int bit;
    if (near(high_, kSlot) && near(low_, 2 * kSlot))
        bit = 0;
    else if (near(high_, 2 * kSlot) && near(low_, kSlot))
        bit = 1;
    else
        return false;
    if (++cells_ > kWriteCells)
        return false;
    bits_ = bits_ << 1 | std::uint64_t(bit);
    return true;
}

void PwmEncoder::receive(const LinePeriod& p, bool level)
{
    char text[80];
    switch (rx_) {
    case Rx::Idle:
        if (p.kind == LinePeriod::ClockOut && !level && previousLevel_) {
            rx_ = Rx::LeadIn;
            frameStart_ = p.at;
            run_ = p.ticks;
            runPeriods_ = 1;
        }
        break;
    case Rx::LeadIn:
        // The frame is nothing but clocked-out slots; anything else breaks it.
        if (p.kind != LinePeriod::ClockOut) {
            rx_ = Rx::Idle;
        } else if (!level) {
            run_ += p.ticks;
            ++runPeriods_;
        } else if (near(run_, kLeadIn, kSlot / 2)) {
            rx_ = Rx::Cells;
            high_ = p.ticks;
            low_ = 0;
            cells_ = 0;
            bits_ = 0;
        } else {
            rx_ = Rx::Idle;
            if (runPeriods_ >= kLeadInAttempt) {
                std::snprintf(text, sizeof text, "lead-in of %u us, not understood", micros(run_));
                violation(text);
            }
        }
        break;
    case Rx::Cells:
        // A frame is its burst's last command: a capture may follow it at once, but a set-bits
        // command after the stop slot (a delay option, a release) means a wrong stream.
        if (p.kind == LinePeriod::Hold) {
            rx_ = Rx::Idle;
            violation("set-bits command inside a frame");
        } else if (p.kind == LinePeriod::ClockIn) {
            finishFrame();
        } else if (level) {
            if (low_ > 0) {
                if (!closeCell()) {
                    rx_ = Rx::Idle;
                    std::snprintf(text, sizeof text, "cell %d of %u us high, %u us low", cells_ + 1,
                                  micros(high_), micros(low_));
                    return violation(text);
                }
                high_ = low_ = 0;
            }
            high_ += p.ticks;
        } else {
            low_ += p.ticks;
        }
        break;
    }
}

void PwmEncoder::finishFrame()
{
    rx_ = Rx::Idle;
    char text[80];
    // The stop slot: one slot high after the last cell.
    if (low_ != 0 || !near(high_, kSlot)) {
        std::snprintf(text, sizeof text, "frame of %d cells without its stop slot", cells_);
        return violation(text);
    }
    if (cells_ == kQueryCells) {
        const std::uint8_t command = std::uint8_t(bits_ >> 16);
        const std::uint16_t address = std::uint16_t(bits_);
        if (command != 0xC0 && command != 0xE0) {
            std::snprintf(text, sizeof text, "query with command %02X", command);
            return violation(text);
        }
        frames_.push_back({true, command, address, 0, false, now_});
        queryEvent_ = recordWireEvent({WireEvent::PwmQuery, frameStart_, now_, command, address, 0});
        capturing_ = true;
        captureDeadline_ = now_ + kReplyWindowMicros;
        answer(address);
    } else if (cells_ == kWriteCells) {
        const std::uint8_t command = std::uint8_t(bits_ >> 32);
        const std::uint16_t address = std::uint16_t(bits_ >> 16);
        const std::uint16_t value = std::uint16_t(bits_);
        // A byte write carries its value in the low byte; the high byte must be 0.
        if ((command != 0x80 && command != 0xA0) || (command == 0xA0 && value > 0xFF)) {
            std::snprintf(text, sizeof text, "write frame %02X %04X %04X", command, address, value);
            return violation(text);
        }
        frames_.push_back({false, command, address, value, false, now_});
        recordWireEvent({WireEvent::PwmWrite, frameStart_, now_, command, address, value});
        write(command, address, value);
    } else {
        std::snprintf(text, sizeof text, "frame of %d cells", cells_);
        violation(text);
    }
}

// --- Reply transmitter -------------------------------------------------------------------

int PwmEncoder::draw(int fixed, int low, int high)
{
    if (!randomPhases_)
        return fixed;
    return std::uniform_int_distribution<int>(low, high)(rng_);
}

void PwmEncoder::buildReply(std::uint16_t value, Fault fault)
{
    reply_.clear();
    replyTail_ = true;
    const auto phase = [this](bool level, int length) { reply_.insert(reply_.end(), std::size_t(length), level); };

    phase(false, fault == Fault::LateStart ? 8 : draw(phases_.start, 1, 7));
    for (int cell = 0; cell < 16; ++cell) {
        if (fault == Fault::StuckHigh && cell == 3)
            return;  // the tail stays high from here on
        const bool one = (value >> (15 - cell)) & 1;
        const int shortPhase = draw(phases_.shortPhase, 3, 7);
        const int longPhase = draw(phases_.longPhase, 8, 16);
        int high = one ? longPhase : shortPhase;
        const int low = one ? shortPhase : longPhase;
        if (fault == Fault::BadPhase && cell == 5)
            high = 2;
        phase(true, high);
        phase(false, low);
    }
    if (fault == Fault::CutShort)
        replyTail_ = false;
}

bool PwmEncoder::period(const LinePeriod& p)
{
    // DO is pulled up when the interface releases it.
    const bool level = !(p.direction & kDO) || (p.value & kDO);
    now_ = p.at;
    receive(p, level);
    previousLevel_ = level;
    now_ = p.at + Micros(p.ticks / kTicksPerMicro);

    if (p.kind != LinePeriod::ClockIn) {
        // The reply belongs to the capture that follows the query at once.
        replyPending_ = replying_ = capturing_ = false;
        return true;
    }
    if (capturing_ && p.at <= captureDeadline_) {
        extendWireEvent(queryEvent_, now_);
        captureDeadline_ = now_ + 1;  // the capture goes on period after period (µs rounding)
    } else {
        capturing_ = false;
    }
    if (replyPending_) {
        replyPending_ = false;
        // On the real clock (--simulate) the host's scheduling, not the tool, sets the turnaround
        // between the query's burst and the capture's, so the window is judged on the virtual
        // clock only.
        replying_ = p.at <= replyDeadline_ || !virtualClockInUse();
        replyTicks_ = 0;
    }
    if (!replying_)
        return true;  // DI released: pulled up
    // The reply runs on the encoder's own clock; the capture samples it once a period.
    const std::size_t at = std::size_t(replyTicks_ / kNominalPeriod);
    replyTicks_ += p.ticks;
    return at < reply_.size() ? bool(reply_[at]) : replyTail_;
}

void PwmEncoder::burstEnd()
{
    replying_ = false;  // a capture ends with its burst
    if (rx_ == Rx::Cells)
        finishFrame();  // the capture follows in the next burst
    else
        capturing_ = false;
}

void PwmEncoder::purge() { replyPending_ = replying_ = capturing_ = false; }

}  // namespace sim

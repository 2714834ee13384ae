/*
 * Holds the encoder's register image and carries out what decoded frames ask of it. Reads go
 * through readWord, which latches the position, counts busy polls and feeds calibration progress;
 * writes collect in pending_ until command code 2 applies them, and code 4 copies the values in
 * effect to saved_, which powerCycle reloads. The aux level reported through highByte starts and
 * ends a calibration run, during which updateCalibration moves seven values from their start
 * towards their targets, by elapsed time or by read count. answer picks the reply value and
 * applies a configured fault before the reply is built and armed for the capture window; refused
 * writes and faults that acted are logged here and in the shared wire log.
 */
#include "sim/pwm_encoder.h"

#include "sim/sim_interface.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
// Frame geometry in clock periods: one slot is eight periods.
constexpr int kSlot = 8;
// 42 slots of 8 periods: 336 clock periods of low DO before the first cell.
constexpr int kLeadIn = 42 * kSlot;
constexpr int kQueryCells = 24;
constexpr int kWriteCells = 40;

// mem_ and saved_ are indexed by address - kSpaceBase, so 0x8000..0x80FF maps to 0..255.
constexpr std::uint16_t kSpaceBase = 0x8000;
constexpr std::uint16_t kStatus1 = 0x809A;
constexpr std::uint16_t kStatus2 = 0x809C;
constexpr std::uint16_t kCommand = 0x80B0;
constexpr std::uint16_t kPositionLow = 0xA18E;
constexpr std::uint16_t kPositionHigh = 0xA190;
constexpr std::uint16_t kCalFirst = 0x806C;
constexpr std::uint16_t kCalLast = 0x8076;
constexpr std::uint16_t kChipFirst = 0x8040;  // the writable iC-TW8 window
constexpr std::uint16_t kChipLast = 0x8067;
constexpr Micros kSaveMicros = 200'000;       // busy after a save (code 4)

struct CalSlot {
    std::uint16_t address;
    bool word;
};
// The index into this table is also the index into calTarget_, calFrom_ and calReads_; `word`
// chooses a two-byte or a one-byte value.
constexpr CalSlot kCal[7] = {{0x806C, true},  {0x806E, true},  {0x8070, true}, {0x8072, true},
                             {0x8074, false}, {0x8075, false}, {0x8076, false}};

// The chip's register image at delivery: chip registers 0x04..0x27 (the configuration page's
// image: 4096 counts, direction 0x26, index length 0, filter 0x1A).
constexpr std::uint8_t kFactoryImage[36] = {
    0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x26, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24,
    0x00, 0x00, 0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};

// Addresses outside this range read as 0 and ignore writes in byteAt, setByte and savedByte.
bool inSpace(std::uint16_t address) { return address >= kSpaceBase && address <= 0x80FF; }
}  // namespace

PwmEncoder::PwmEncoder()
{
    // Offset 0x44 is address 0x8044, chip register 0x04 (0x8040 + 4); the 36 bytes end at 0x8067.
    std::copy(std::begin(kFactoryImage), std::end(kFactoryImage), mem_.begin() + 0x44);
    const std::uint16_t uncalibrated[7] = {28000, 400, 65000, 0, 64, 64, 128};
    const std::uint16_t targets[7] = {30000, 12, 65530, 200, 100, 5, 250};
    for (int i = 0; i < 7; ++i) {
        calTarget_[std::size_t(i)] = targets[i];
        if (kCal[i].word)
            setWord(kCal[i].address, uncalibrated[i]);
        else
            setByte(kCal[i].address, std::uint8_t(uncalibrated[i]));
    }
    // Copied after the calibration values are set, so a power cycle before any save brings back
    // the factory image with the uncalibrated values.
    saved_ = mem_;
}

std::uint8_t PwmEncoder::byteAt(std::uint16_t address) const
{
    if (!inSpace(address))
        return 0;
    std::uint8_t value = mem_[address - kSpaceBase];
    // Sticky bits are ORed in on every read, so they show even after a clear or a power cycle
    // zeroes the stored word.
    if (address == kStatus1 || address == kStatus1 + 1)
        value |= std::uint8_t(sticky1_ >> (address == kStatus1 ? 0 : 8));
    if (address == kStatus2 || address == kStatus2 + 1)
        value |= std::uint8_t(sticky2_ >> (address == kStatus2 ? 0 : 8));
    return value;
}

std::uint16_t PwmEncoder::wordAt(std::uint16_t address) const
{
    return std::uint16_t(byteAt(address) | byteAt(std::uint16_t(address + 1)) << 8);
}

void PwmEncoder::setByte(std::uint16_t address, std::uint8_t value)
{
    if (inSpace(address))
        mem_[address - kSpaceBase] = value;
}

void PwmEncoder::setWord(std::uint16_t address, std::uint16_t value)
{
    setByte(address, std::uint8_t(value));
    setByte(std::uint16_t(address + 1), std::uint8_t(value >> 8));
}

std::uint8_t PwmEncoder::savedByte(std::uint16_t address) const
{
    return inSpace(address) ? saved_[address - kSpaceBase] : 0;
}

std::uint16_t PwmEncoder::savedWord(std::uint16_t address) const
{
    return std::uint16_t(savedByte(address) | savedByte(std::uint16_t(address + 1)) << 8);
}

void PwmEncoder::raiseStatus(std::uint16_t address, std::uint16_t bits, bool sticky)
{
    if (address != kStatus1 && address != kStatus2)
        return;
    setWord(address, wordAt(address) | bits);
    if (sticky)
        (address == kStatus1 ? sticky1_ : sticky2_) |= bits;
}

// A negative count is clamped to 0: no busy polls after code 2.
void PwmEncoder::setBusyPolls(int polls) { busyPolls_ = std::max(0, polls); }
void PwmEncoder::setNeverReady(bool never) { neverReady_ = never; }
void PwmEncoder::setBusyAfterActivate(bool on)
{
    busyAfterActivate_ = on;
    if (!on)
        stuckBusy_ = false;
}
void PwmEncoder::setLocked(bool on) { locked_ = on; }

int PwmEncoder::commandsReceived(std::uint8_t code) const
{
    // commandCounts_ has 8 entries; a code of 8 or more reads 0.
    return code < commandCounts_.size() ? commandCounts_[code] : 0;
}

void PwmEncoder::powerCycle()
{
    // The status words and the command register are zeroed after the reload, so only sticky bits
    // come back; pending values, busy state and the receiver are dropped, while fault settings,
    // busyPolls_ and locked_ survive.
    mem_ = saved_;
    pending_.clear();
    busyUntil_ = 0;
    setWord(kStatus1, 0);
    setWord(kStatus2, 0);
    setByte(kCommand, 0);
    busyLeft_ = 0;
    stuckBusy_ = false;
    auxLow_ = false;
    rx_ = Rx::Idle;
    replyPending_ = replying_ = false;
}

void PwmEncoder::powerUpWith(const std::array<std::uint8_t, 256>& image)
{
    saved_ = image;
    powerCycle();
}

void PwmEncoder::setShaft(std::int64_t counts, double countsPerSecond)
{
    shaft_.set(counts, countsPerSecond);
}

void PwmEncoder::setCalibrationTarget(int index, std::uint16_t target)
{
    if (index >= 0 && index < 7)
        calTarget_[std::size_t(index)] = target;
}

void PwmEncoder::setSettleMs(int ms) { settleMs_ = std::max(1, ms); }
void PwmEncoder::setSettleReads(int reads) { settleReads_ = std::max(0, reads); }
void PwmEncoder::setStuckRegister(std::uint16_t address) { stuck_.push_back(address); }
void PwmEncoder::setNeverSettles(int index) { neverSettles_ = index; }

void PwmEncoder::setPhases(const Phases& phases)
{
    phases_ = phases;
    randomPhases_ = false;
}

void PwmEncoder::randomisePhases(unsigned seed)
{
    rng_.seed(seed);
    randomPhases_ = true;
}

void PwmEncoder::setFault(Fault fault)
{
    fault_ = fault;
    faultOnce_ = false;
}

void PwmEncoder::setFaultOnce(Fault fault)
{
    fault_ = fault;
    faultOnce_ = fault != Fault::None;
}

// --- Calibration -------------------------------------------------------------------------

void PwmEncoder::highByte(std::uint8_t value, std::uint8_t direction)
{
    // The line counts as low only while driven and 0; released reads as pulled-up high.
    const bool low = (direction & 0x04) && !(value & 0x04);
    // A repeated 0x82 at the same level neither restarts nor ends the run.
    if (low == auxLow_)
        return;
    if (low) {
        calStart_ = clockMicros();
        calReads_.fill(0);
        for (int i = 0; i < 7; ++i)
            calFrom_[std::size_t(i)] = kCal[i].word ? wordAt(kCal[i].address) : byteAt(kCal[i].address);
    } else {
        // Runs while auxLow_ is still true, since updateCalibration returns at once otherwise.
        updateCalibration();  // the values stay where the run left them
    }
    auxLow_ = low;
}

void PwmEncoder::updateCalibration()
{
    if (!auxLow_)
        return;
    const Micros elapsed = clockMicros() - calStart_;
    // For example settleMs_ 2000 and 500,000 µs elapsed give 0.25; the value is capped at 1.
    const double byTime = std::min(1.0, double(elapsed) / (double(settleMs_) * 1000.0));
    for (int i = 0; i < 7; ++i) {
        const std::size_t k = std::size_t(i);
        const double progress =
            settleReads_ > 0 ? std::min(1.0, double(calReads_[k]) / settleReads_) : byTime;
        // The shorter way round the 16-bit (or 8-bit) circle, as the chip's loops move.
        const int span = kCal[i].word ? 65536 : 256;
        // The remainder keeps the sign: from 65000 to target 30 gives -64970, below -32768, so
        // 65536 is added and the value moves +566 through the wrap.
        int delta = (int(calTarget_[k]) - int(calFrom_[k])) % span;
        if (delta > span / 2)
            delta -= span;
        if (delta < -span / 2)
            delta += span;
        // The partial step is truncated towards zero.
        int value = int(calFrom_[k]) + int(double(delta) * progress);
        if (i == neverSettles_)
            value += int((elapsed / 10'000) % 16) * 10;  // a sawtooth of 0..150 in 10 ms steps
        // Folds the result, sawtooth included, back into 0..span-1.
        value = ((value % span) + span) % span;
        if (kCal[i].word)
            setWord(kCal[i].address, std::uint16_t(value));
        else
            setByte(kCal[i].address, std::uint8_t(value));
    }
}

// --- Registers ---------------------------------------------------------------------------

std::uint16_t PwmEncoder::readWord(std::uint16_t address)
{
    // The signed count is cut to its low 32 bits: a position of -1 reads 0xFFFF at both words.
    if (address == kPositionLow) {
        // Reading the low word latches the whole count, so the high word read next belongs to it.
        latchedPosition_ = std::uint32_t(shaft_.position());
        return std::uint16_t(latchedPosition_);
    }
    if (address == kPositionHigh)
        return std::uint16_t(latchedPosition_ >> 16);
    // Each read counts towards that value's progress only during a run; the update runs before the
    // final wordAt, so the read returns the moved value.
    if (address >= kCalFirst && address <= kCalLast) {
        for (int i = 0; i < 7; ++i)
            if (kCal[i].address == address && auxLow_)
                ++calReads_[std::size_t(i)];
        updateCalibration();
    }
    if (address == kCommand) {
        // Busy with the last code written, or 1 if none was ever accepted.
        if (neverReady_)
            return busyCode_ ? busyCode_ : 0x01;
        if (stuckBusy_)
            return busyCode_;
        // With busyPolls_ 3, the first three polls after code 2 read 2 and the fourth reads 0.
        if (busyLeft_ > 0) {
            --busyLeft_;
            return busyCode_;
        }
        // After code 4 busy is judged by time: 200 ms from the write, on the receiver's clock
        // now_.
        return now_ < busyUntil_ ? busyCode_ : 0;
    }
    return wordAt(address);
}

void PwmEncoder::violation(const std::string& what)
{
    ++rejected_;
    violations_.push_back({now_, what});
    recordViolation(now_, "pwm: " + what);
}

void PwmEncoder::played(const std::string& what)
{
    played_.push_back({now_, what});
    recordPlayedFault(now_, "pwm: " + what);
}

void PwmEncoder::applyPending()
{
    for (const auto& [address, value] : pending_) {
        // A stuck register drops its pending value without a record.
        if (std::find(stuck_.begin(), stuck_.end(), address) != stuck_.end())
            continue;
        // Locking affects only the chip window; pending zeros for the status words still take
        // effect.
        if (locked_ && address >= kChipFirst && address <= kChipLast) {
            char text[64];
            std::snprintf(text, sizeof text, "locked %04X keeps %02X (written %02X)", address,
                          unsigned(byteAt(address)), unsigned(value));
            played(text);
            continue;
        }
        setByte(address, value);
    }
    // Every entry is dropped, including those skipped above.
    pending_.clear();
}

void PwmEncoder::write(std::uint8_t command, std::uint16_t address, std::uint16_t value)
{
    char text[64];
    if (address == kCommand) {
        // Only command 0xA0 with code 2 or 4 is accepted at the command register.
        if (command != 0xA0 || (value != 2 && value != 4)) {
            std::snprintf(text, sizeof text, "command register written with %02X %04X", command, value);
            return violation(text);
        }
        // Checked before counting, so a code written while busy is neither counted nor carried
        // out.
        if (neverReady_ || stuckBusy_ || busyLeft_ > 0 || now_ < busyUntil_) {
            std::snprintf(text, sizeof text, "command %u while busy", unsigned(value));
            return violation(text);
        }
        ++commandCounts_[value];
        busyCode_ = std::uint8_t(value);
        if (value == 2) {
            applyPending();
            busyLeft_ = busyPolls_;
            if (busyAfterActivate_) {
                stuckBusy_ = true;
                played("busy after command 2 until switched off");
            }
        } else {
            // Only values in effect are saved; anything still pending is not.
            saved_ = mem_;
            busyUntil_ = now_ + kSaveMicros;
        }
        return;
    }
    if (address == kStatus1 || address == kStatus2) {
        // The status words only take a word write of 0.
        if (command != 0x80 || value != 0) {
            std::snprintf(text, sizeof text, "status word %04X written with %02X %04X", address, command, value);
            return violation(text);
        }
        // The clear also waits for code 2; until then reads still show the old bits.
        pending_[address] = 0;
        pending_[std::uint16_t(address + 1)] = 0;
        return;
    }
    // Command 0x80 writes a word to address and address + 1, any other command a single byte; a
    // word write at 0x8067 reaches 0x8068 and is refused.
    const std::uint16_t last = command == 0x80 ? std::uint16_t(address + 1) : address;
    if (address < kChipFirst || last > kChipLast) {
        std::snprintf(text, sizeof text, "write to read-only %04X", address);
        return violation(text);
    }
    pending_[address] = std::uint8_t(value);
    if (command == 0x80)
        pending_[last] = std::uint8_t(value >> 8);
}

void PwmEncoder::answer(std::uint16_t address)
{
    // readWord runs before any fault is applied, so latching, busy-poll counting and calibration
    // reads happen even when no answer follows; an unknown address gets no reply and its frame
    // stays unanswered.
    const bool known = inSpace(address) || address == kPositionLow || address == kPositionHigh;
    // A byte read is answered with the same word as a word read; the tool keeps the low byte.
    const std::uint16_t value = known ? readWord(address) : 0;
    if (!known)
        return;
    // Copied first, since a one-shot fault is cleared below but must still shape this reply.
    const Fault fault = fault_;
    if (fault != Fault::None) {
        // Indexed by the enum's order; None maps to the empty entry.
        static constexpr const char* names[] = {"", "no answer", "late start", "bad phase", "stuck high",
                                                "cut short"};
        char text[64];
        std::snprintf(text, sizeof text, "reply to %04X spoiled: %s", address, names[int(fault)]);
        played(text);
        if (faultOnce_) {
            fault_ = Fault::None;
            faultOnce_ = false;
        }
    }
    if (fault == Fault::NoAnswer)
        return;
    buildReply(value, fault);
    // The query's frame must already be the last entry of frames_.
    frames_.back().answered = true;
    replyPending_ = true;
    // A capture must begin within 2 ms of now_ to receive this reply.
    replyDeadline_ = now_ + kReplyWindowMicros;
}

std::shared_ptr<PwmEncoder> attachPwmEncoder(int device)
{
    // Ownership is shared between the caller and the interface the encoder is attached to.
    auto encoder = std::make_shared<PwmEncoder>();
    attach(device, encoder);
    return encoder;
}

}  // namespace sim

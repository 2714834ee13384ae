#include "sim/spi_encoder.h"

#include "sim/sim_interface.h"

#include <bit>

namespace sim {

namespace {
constexpr std::uint8_t kOpcode = 0xA0;
constexpr std::uint8_t kReadOpcode = 0xA1;

// Registers.
constexpr std::uint8_t kDirection = 7;
constexpr std::uint8_t kIndexSpeed = 14;
constexpr std::uint8_t kResolution0 = 15, kResolution1 = 16, kResolution2 = 17;
constexpr std::uint8_t kChipStatus = 18;
constexpr std::uint8_t kPosition0 = 19, kPosition1 = 20, kPosition2 = 21;
constexpr std::uint8_t kOutputCircuit = 22;
constexpr std::uint8_t kControllerError = 23, kControllerStatus = 24;
constexpr std::uint8_t kIdentification = 25;
constexpr std::uint8_t kMode = 32;

constexpr std::uint8_t kResolutionUnlock = 0x20;  // register 17 bit 5
constexpr std::uint8_t kSpeedLock = 0x10;         // register 17 bit 4
constexpr std::uint8_t kSpeedField = 0x60;        // register 14 bits 5-6
constexpr std::uint8_t kParityError = 0x04;       // register 18 bit 2

// The microcontroller needs this many quiet clock periods after the last clock edge to act on
// a transfer (or to load the byte it sends next).
constexpr int kMinimumTail = 64;

bool evenParity(std::uint8_t b) { return (std::popcount(b) & 1) == 0; }
}  // namespace

SpiEncoder::SpiEncoder()
{
    // 1024 pulses: counts - 1 = 4095; direction Standard; index 90°el; speed entry 2; every
    // configuration byte with even parity.
    reg_[kDirection] = 0xA0;
    reg_[kIndexSpeed] = 0x50;
    reg_[kResolution0] = 0xFF;
    reg_[kResolution1] = 0x9F;
    reg_[kResolution2] = 0x90;
    reg_[kChipStatus] = 0x01;  // position ok
    reg_[kIdentification] = 0x30;
    saved_ = reg_;
}

std::uint8_t SpiEncoder::reg(std::uint8_t address) const
{
    std::uint8_t value = reg_[address];
    if (address == kChipStatus) {
        for (int r = 0; r <= kResolution2; ++r)
            if (!evenParity(reg_[std::size_t(r)]))
                value |= kParityError;
    }
    return value;
}

void SpiEncoder::setReg(std::uint8_t address, std::uint8_t value) { reg_[address] = value; }
void SpiEncoder::raise(std::uint8_t address, std::uint8_t bits) { reg_[address] |= bits; }
std::uint8_t SpiEncoder::savedReg(std::uint8_t address) const { return saved_[address]; }

void SpiEncoder::powerCycle()
{
    for (int r = 0; r <= kResolution2; ++r)
        reg_[std::size_t(r)] = saved_[std::size_t(r)];
    reg_[kOutputCircuit] = saved_[kOutputCircuit];
    reg_[kMode] = 0;
    active_ = false;
}

void SpiEncoder::setShaft(std::int64_t counts, double countsPerSecond)
{
    shaft_.set(counts, countsPerSecond);
}

std::uint32_t SpiEncoder::counts() const
{
    const std::uint32_t field = std::uint32_t(reg_[kResolution0] & 0x7F) |
                                std::uint32_t(reg_[kResolution1] & 0x7F) << 7 |
                                std::uint32_t(reg_[kResolution2] & 0x0F) << 14;
    return field + 1;
}

int SpiEncoder::rejectedTransfers() const
{
    int n = 0;
    for (const auto& t : transfers_)
        n += t.kind == Transfer::Rejected;
    return n;
}

void SpiEncoder::latchPosition()
{
    // The 18-bit reading spans one revolution: the count within the revolution scaled up by
    // the largest power of two that fits, centred in the 2^18 range.
    const std::uint32_t n = counts();
    std::uint32_t span = n;
    int shift = 0;
    while (span <= 0x40000u) {
        span *= 2;
        ++shift;
    }
    --shift;
    span /= 2;
    const std::uint32_t offset = (0x40000u - span) / 2;
    const std::int64_t within = ((shaft_.position() % n) + n) % n;
    const std::uint32_t reading = (offset + (std::uint32_t(within) << shift)) & 0x3FFFF;
    const std::uint32_t gray = reading ^ (reading >> 1);
    reg_[kPosition0] = std::uint8_t(gray >> 10);
    reg_[kPosition1] = std::uint8_t(gray >> 2);
    reg_[kPosition2] = std::uint8_t((gray & 0x03) << 6);
}

void SpiEncoder::write(std::uint8_t address, std::uint8_t value, bool trailer)
{
    const auto accept = [&](Transfer::Kind kind) { transfers_.push_back({kind, address, value}); };
    const auto refuse = [&] { transfers_.push_back({Transfer::Rejected, address, value}); };
    const Transfer::Kind kind = trailer ? Transfer::Command : Transfer::Write;

    if (address == kMode) {
        // The mode register only takes a write closed by the trailer.
        if (!trailer)
            return refuse();
        accept(kind);
        reg_[kMode] = value;
        if (value == 1) {
            for (int r = 0; r <= kResolution2; ++r)
                saved_[std::size_t(r)] = reg_[std::size_t(r)];
            saved_[kOutputCircuit] = reg_[kOutputCircuit];
            ++stores_;
        } else if (value == 4) {
            const std::int64_t n = counts();
            indexPosition_ = ((shaft_.position() % n) + n) % n;
        }
        return;
    }
    if (address <= kResolution2) {
        // Write-enable rules: the counts field only while bit 5 of 17 is set, the speed field
        // of 14 only while bit 4 of 17 is clear. A refused write changes nothing. Parity bits
        // are not part of a field: the configuration refresh rewrites 0..17 with their parity
        // mended and without unlocking.
        const std::uint8_t r17 = reg_[kResolution2];
        const bool unlocked = r17 & kResolutionUnlock;
        if ((address == kResolution0 || address == kResolution1) && !unlocked &&
            ((value ^ reg_[address]) & 0x7F))
            return refuse();
        if (address == kResolution2 && !unlocked && ((value ^ r17) & 0x0F))
            return refuse();
        if (address == kIndexSpeed && (r17 & kSpeedLock) && ((value ^ reg_[address]) & kSpeedField))
            return refuse();
        accept(kind);
        reg_[address] = value;
        return;
    }
    switch (address) {
    case kChipStatus:
    case kControllerError:
    case kControllerStatus:
        accept(kind);
        reg_[address] &= std::uint8_t(~value);  // writing set bits back clears them
        return;
    case kOutputCircuit:
        accept(kind);
        reg_[address] = value;
        return;
    default:
        refuse();  // read-only or unknown
    }
}

void SpiEncoder::startTransfer()
{
    active_ = true;
    bad_ = false;
    bytes_.clear();
    bit_ = 0;
    current_ = 0;
    skHighSeen_ = false;
    reselected_ = false;
    gapPulse_ = false;
    trailer_ = false;
    quiet_ = 0;
    clockedIn_ = 0;
}

void SpiEncoder::finishTransfer()
{
    active_ = false;
    const auto refuse = [&](std::uint8_t address = 0) {
        transfers_.push_back({Transfer::Rejected, address, 0});
    };
    // The last byte, clocked out or in, is followed by its gap and then the tail.
    if (bad_ || bit_ != 0 || bytes_.empty() || !gapPulse_ || quiet_ < kMinimumTail)
        return refuse();
    if (bytes_.size() == 1 && bytes_[0] == kReadOpcode && !trailer_) {
        if (clockedIn_ != 8)
            return refuse(selected_);
        transfers_.push_back({Transfer::Read, selected_, sending_});
        return;
    }
    if (clockedIn_ != 0 || bytes_[0] != kOpcode)
        return refuse();
    if (bytes_.size() == 2 && !trailer_) {
        selected_ = bytes_[1];
        transfers_.push_back({Transfer::Select, selected_, 0});
        if (selected_ == kPosition0 && reg_[kMode] == 2)
            latchPosition();
        return;
    }
    if (bytes_.size() == 3)
        return write(bytes_[1], bytes_[2], trailer_);
    refuse();
}

bool SpiEncoder::period(const LinePeriod& p)
{
    const bool sk = p.value & kSK;
    const bool csLow = (p.direction & kCS) && !(p.value & kCS);

    if (p.kind == LinePeriod::Hold) {
        if (p.value == 0x03 && p.direction == 0x0B && (!active_ || bad_)) {
            startTransfer();  // the select; a broken transfer is given up for the new one
            return true;
        }
        if (!active_)
            return true;
        if (p.value == 0x00 && p.direction == 0x00) {
            finishTransfer();  // the release
            return true;
        }
        if (p.value == 0x03 && p.direction == 0x00) {
            trailer_ = !bytes_.empty() && gapPulse_;  // the trailer's closing release of all lines
            if (!trailer_)
                bad_ = true;
        }
        if (sk) {
            quiet_ = 0;
            if (bytes_.empty() && csLow && !(p.value & kDO))
                skHighSeen_ = true;  // lead-in: SK high, DO low, CS low
            if (!bytes_.empty() && p.direction == 0x01)
                gapPulse_ = true;  // byte gap: only SK driven
        } else {
            ++quiet_;
            if (p.value == 0x00 && p.direction == 0x0B)
                reselected_ = true;
        }
        return true;
    }

    if (!active_)
        return true;  // DI released: pulled up

    if (p.kind == LinePeriod::ClockOut) {
        if (bit_ == 0) {
            // A byte starts: after the lead-in (first byte) or after a gap and a reselect.
            const bool ready = bytes_.empty() ? (skHighSeen_ && reselected_) : (gapPulse_ && reselected_);
            if (!ready || clockedIn_ != 0 || trailer_)
                bad_ = true;
        }
        if (!csLow)
            bad_ = true;
        current_ = std::uint8_t(current_ << 1 | ((p.value & kDO) ? 1 : 0));
        if (++bit_ == 8) {
            bytes_.push_back(current_);
            bit_ = 0;
            current_ = 0;
            gapPulse_ = false;
            reselected_ = false;
            quiet_ = 0;
        }
        return true;
    }

    // ClockIn: only the eight bits after a lone read opcode, its gap and its tail.
    if (clockedIn_ == 0) {
        const bool ready = bytes_.size() == 1 && bytes_[0] == kReadOpcode && bit_ == 0 &&
                           gapPulse_ && quiet_ >= kMinimumTail && !trailer_;
        if (!ready) {
            bad_ = true;
            return true;
        }
        sending_ = reg(selected_);
    }
    if (bad_ || clockedIn_ >= 8) {
        bad_ = true;
        return true;
    }
    const bool level = (sending_ >> (7 - clockedIn_)) & 1;
    ++clockedIn_;
    gapPulse_ = false;
    quiet_ = 0;
    return level;
}

std::shared_ptr<SpiEncoder> attachSpiEncoder(int device)
{
    auto encoder = std::make_shared<SpiEncoder>();
    attach(device, encoder);
    return encoder;
}

}  // namespace sim

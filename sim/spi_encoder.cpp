#include "sim/spi_encoder.h"

#include "sim/sim_interface.h"

#include <bit>
#include <cstdio>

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
    effectiveCounts_ = counts();
}

std::uint8_t SpiEncoder::reg(std::uint8_t address) const
{
    std::uint8_t value = reg_[address];
    if (address == kChipStatus) {
        if (parityError_)
            value |= kParityError;
        for (int r = 0; r <= kResolution2; ++r)
            if (!evenParity(reg_[std::size_t(r)]))
                value |= kParityError;
    }
    return value;
}

void SpiEncoder::setReg(std::uint8_t address, std::uint8_t value) { reg_[address] = value; }

void SpiEncoder::setStuckRegister(std::uint8_t address) { stuck_[address] = true; }
void SpiEncoder::raise(std::uint8_t address, std::uint8_t bits) { reg_[address] |= bits; }
std::uint8_t SpiEncoder::savedReg(std::uint8_t address) const { return saved_[address]; }

void SpiEncoder::setStoredReg(std::uint8_t address, std::uint8_t value)
{
    reg_[address] = value;
    saved_[address] = value;
}

void SpiEncoder::powerCycle()
{
    for (int r = 0; r <= kResolution2; ++r)
        reg_[std::size_t(r)] = saved_[std::size_t(r)];
    reg_[kOutputCircuit] = saved_[kOutputCircuit];
    reg_[kMode] = 0;
    active_ = false;
    parityError_ = indexPulsed_ = false;
    effectiveCounts_ = counts();
}

std::array<std::uint8_t, 19> SpiEncoder::storedImage() const
{
    std::array<std::uint8_t, 19> image{};
    for (std::size_t i = 0; i < kStoredRegisters.size(); ++i)
        image[i] = saved_[kStoredRegisters[i]];
    return image;
}

void SpiEncoder::powerUpWith(const std::array<std::uint8_t, 19>& image)
{
    for (std::size_t i = 0; i < kStoredRegisters.size(); ++i)
        saved_[kStoredRegisters[i]] = image[i];
    powerCycle();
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
    const std::uint32_t n = effectiveCounts_;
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

void SpiEncoder::refuse(Micros at, const std::string& what, std::uint8_t address, std::uint8_t value)
{
    transfers_.push_back({Transfer::Rejected, address, value, at});
    violations_.push_back({at, what});
    recordViolation(at, "spi: " + what);
}

void SpiEncoder::accept(Transfer::Kind kind, std::uint8_t address, std::uint8_t value, Micros at)
{
    transfers_.push_back({kind, address, value, at});
    static constexpr WireEvent::Kind kinds[] = {WireEvent::SpiSelect, WireEvent::SpiWrite,
                                                WireEvent::SpiCommand, WireEvent::SpiRead};
    recordWireEvent({kinds[kind], start_, at, 0, address, value});
}

void SpiEncoder::take(std::uint8_t address, std::uint8_t value, Micros at)
{
    if (stuck_[address])
        return;
    if (locked_ && address != kResolution2) {
        char text[64];
        std::snprintf(text, sizeof text, "spi: locked %u keeps %02X (written %02X)", unsigned(address),
                      unsigned(reg_[address]), unsigned(value));
        played_.push_back({at, text + 5});
        recordPlayedFault(at, text);
        return;
    }
    reg_[address] = value;
}

void SpiEncoder::write(std::uint8_t address, std::uint8_t value, bool trailer, Micros at)
{
    const Transfer::Kind kind = trailer ? Transfer::Command : Transfer::Write;
    char text[80];
    const auto refused = [&](const char* why) {
        std::snprintf(text, sizeof text, "%s %u = %02X refused: %s", trailer ? "command" : "write",
                      unsigned(address), unsigned(value), why);
        refuse(at, text, address, value);
    };

    if (address == kMode) {
        if (!trailer)
            return refused("the mode register takes only commands");
        accept(kind, address, value, at);
        reg_[kMode] = value;
        if (value == 1) {
            for (int r = 0; r <= kResolution2; ++r)
                saved_[std::size_t(r)] = reg_[std::size_t(r)];
            saved_[kOutputCircuit] = reg_[kOutputCircuit];
            ++stores_;
            parityError_ = false;
            // A new resolution reaches the position output with the store after mode 4.
            if (indexPulsed_)
                effectiveCounts_ = counts();
            indexPulsed_ = false;
        } else if (value == 4) {
            const std::int64_t n = effectiveCounts_;
            indexPosition_ = ((shaft_.position() % n) + n) % n;
            indexPulsed_ = true;
        }
        return;
    }
    if (address <= kResolution2) {
        if (!evenParity(value)) {
            parityError_ = true;
            return refused("odd parity");
        }
        // Write-enable rules: the counts field only while bit 5 of 17 is set, the speed field
        // of 14 only while bit 4 of 17 is clear. Parity bits are not part of a field: the
        // configuration refresh rewrites 0..17 with their parity mended and without unlocking.
        const std::uint8_t r17 = reg_[kResolution2];
        const bool unlocked = r17 & kResolutionUnlock;
        if ((address == kResolution0 || address == kResolution1) && !unlocked &&
            ((value ^ reg_[address]) & 0x7F))
            return refused("counts field locked (bit 5 of 17 clear)");
        if (address == kResolution2 && !unlocked && ((value ^ r17) & 0x0F))
            return refused("counts field locked (bit 5 of 17 clear)");
        if (address == kIndexSpeed && (r17 & kSpeedLock) && ((value ^ reg_[address]) & kSpeedField))
            return refused("speed field locked (bit 4 of 17 set)");
        accept(kind, address, value, at);
        take(address, value, at);
        return;
    }
    switch (address) {
    case kControllerError:
    case kControllerStatus:
        accept(kind, address, value, at);
        reg_[address] &= std::uint8_t(~value);  // writing set bits back clears them
        return;
    case kOutputCircuit:
        accept(kind, address, value, at);
        take(address, value, at);
        return;
    default:
        refused("read-only or unknown register");
    }
}

// --- Transfer receiver -----------------------------------------------------------------------

namespace {

using Token = SpiEncoder::Token;

void add(std::vector<Token>& tokens, Token t)
{
    if (t.kind == Token::Hold && t.count == 0)
        return;
    if (t.kind == Token::Hold && !tokens.empty() && tokens.back().kind == Token::Hold &&
        tokens.back().value == t.value && tokens.back().direction == t.direction) {
        tokens.back().count += t.count;
        return;
    }
    tokens.push_back(t);
}

Token hold(std::uint8_t value, std::uint8_t direction, std::uint32_t count)
{
    return {Token::Hold, value, direction, count};
}

// The line sequence of a transfer as the tool must send it at divisor d: the select, the
// lead-in, the bytes with their reselects and gaps, an optional clock-in with its gap, the
// trailer of a command, the tail(s).
std::vector<Token> expectedTokens(std::uint32_t d, const std::vector<std::uint8_t>& out, bool trailer,
                                  bool read)
{
    std::vector<Token> t;
    const auto gap = [&] {
        add(t, hold(0x00, 0x01, d / 12));
        add(t, hold(0x01, 0x01, d / 12));
        add(t, hold(0x00, 0x01, d / 12));
    };
    const auto tail = [&] { add(t, hold(0x00, 0x01, d)); };
    add(t, hold(0x03, 0x0B, 1 + d / 12));
    add(t, hold(0x01, 0x0B, d / 24));
    add(t, hold(0x00, 0x0B, d / 24));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            add(t, hold(0x00, 0x0B, 1));
        add(t, {Token::Out, out[i], 0, 8});
        gap();
    }
    if (read) {
        tail();
        add(t, {Token::In, 0, 0, 8});
        gap();
    }
    if (trailer) {
        add(t, hold(0x00, 0x0B, d / 24));
        add(t, hold(0x01, 0x0B, d / 24));
        add(t, hold(0x03, 0x0B, d / 24));
        add(t, hold(0x03, 0x00, 1));
    }
    tail();
    return t;
}

std::string describe(const Token* t)
{
    char text[40];
    if (!t)
        std::snprintf(text, sizeof text, "nothing");
    else if (t->kind == Token::Hold)
        std::snprintf(text, sizeof text, "%u x %02X/%02X", unsigned(t->count), t->value, t->direction);
    else if (t->kind == Token::Out)
        std::snprintf(text, sizeof text, "byte %02X", t->value);
    else
        std::snprintf(text, sizeof text, "%u bits in", unsigned(t->count));
    return text;
}

}  // namespace

void SpiEncoder::startTransfer()
{
    active_ = true;
    tokens_.clear();
    bit_ = 0;
    current_ = 0;
    clockedIn_ = 0;
    answering_ = false;
}

bool SpiEncoder::answerRead()
{
    // Up to the first clock-in the transfer must be a read opcode with its lead-in, gap and tail.
    return tokens_ == expectedTokens(divisor_, {kReadOpcode}, false, false);
}

void SpiEncoder::finishTransfer(Micros at)
{
    active_ = false;
    std::vector<std::uint8_t> out;
    bool read = false, trailer = false;
    for (const Token& t : tokens_) {
        if (t.kind == Token::Out)
            out.push_back(t.value);
        read = read || t.kind == Token::In;
        trailer = trailer || (t.kind == Token::Hold && t.direction == 0x00);
    }
    std::string bytes;
    for (std::uint8_t b : out) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", bytes.empty() ? "" : " ", b);
        bytes += hex;
    }
    if (bit_ != 0)
        return refuse(at, "transfer " + bytes + " ends inside a byte");
    const std::vector<Token> expected = expectedTokens(divisor_, out, trailer, read);
    if (tokens_ != expected) {
        std::size_t i = 0;
        while (i < tokens_.size() && i < expected.size() && tokens_[i] == expected[i])
            ++i;
        char where[48];
        std::snprintf(where, sizeof where, " (divisor %u): run %zu ", unsigned(divisor_), i);
        return refuse(at, "transfer " + bytes + where + "is " +
                              describe(i < tokens_.size() ? &tokens_[i] : nullptr) + ", expected " +
                              describe(i < expected.size() ? &expected[i] : nullptr));
    }
    if (read) {
        if (out.size() != 1 || out[0] != kReadOpcode || trailer)
            return refuse(at, "clock-in after transfer " + bytes);
        return accept(Transfer::Read, selected_, sending_, at);
    }
    if (out.size() == 2 && out[0] == kOpcode && !trailer) {
        selected_ = out[1];
        accept(Transfer::Select, selected_, 0, at);
        if (selected_ == kPosition0 && reg_[kMode] == 2)
            latchPosition();
        return;
    }
    if (out.size() == 3 && out[0] == kOpcode)
        return write(out[1], out[2], trailer, at);
    refuse(at, "transfer " + bytes + " of unknown form");
}

bool SpiEncoder::period(const LinePeriod& p)
{
    if (p.kind == LinePeriod::Hold) {
        if (p.value == 0x03 && p.direction == 0x0B) {
            // The select; inside a transfer the same levels belong to the lead-in or the
            // trailer. Anything else left unreleased (another protocol's frame) is given up.
            const bool continues = active_ && !tokens_.empty() && tokens_.back().kind == Token::Hold &&
                                   tokens_.back().direction == 0x0B &&
                                   (tokens_.back().value == 0x03 || tokens_.back().value == 0x01);
            if (!continues) {
                startTransfer();
                start_ = p.at;
                divisor_ = p.ticks / 2 - 1;  // divide-by-5 on gives periods no divisor explains
            }
        }
        if (!active_)
            return true;
        if (p.value == 0x00 && p.direction == 0x00) {
            finishTransfer(p.at);  // the release
            return true;
        }
        add(tokens_, hold(p.value, p.direction, 1));
        return true;
    }

    if (!active_)
        return true;  // DI released: pulled up

    if (p.kind == LinePeriod::ClockOut) {
        current_ = std::uint8_t(current_ << 1 | ((p.value & kDO) ? 1 : 0));
        if (++bit_ == 8) {
            tokens_.push_back({Token::Out, current_, 0, 8});
            bit_ = 0;
            current_ = 0;
        }
        return true;
    }

    // ClockIn: the controller shifts the selected register out after a well-formed read opcode.
    if (clockedIn_ == 0) {
        answering_ = bit_ == 0 && answerRead();
        sending_ = reg(selected_);
    }
    if (!tokens_.empty() && tokens_.back().kind == Token::In)
        ++tokens_.back().count;
    else
        tokens_.push_back({Token::In, 0, 0, 1});
    const int bit = clockedIn_++;
    if (!answering_ || bit >= 8)
        return true;
    return (sending_ >> (7 - bit)) & 1;
}

std::shared_ptr<SpiEncoder> attachSpiEncoder(int device)
{
    auto encoder = std::make_shared<SpiEncoder>();
    attach(device, encoder);
    return encoder;
}

}  // namespace sim

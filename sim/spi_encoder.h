// A simulated SPI-family encoder on the interface's lines. It follows a transfer from the
// select (0x80 0x03 0x0B: CS driven low) to the release (0x80 0x00 0x00) and acts on the whole
// transfer:
//   0xA0 a      selects register a
//   0xA0 a v    writes v to register a (with the closing trailer: a command)
//   0xA1        followed by eight clock-in periods: sends the selected register
// It is as strict as the controller: the transfer's line sequence must be exactly the one of
// the divisor in force (read from the length of a clock period): the lead-in of D/12, D/24 and
// D/24 periods, each byte after the first reselected, each byte followed by its gap of three
// runs of D/12, the trailer of three runs of D/24 and a release of every line (commands only),
// and a tail of D periods with SK low. A transfer that differs in any run is refused whole,
// changes nothing and is recorded as a violation (sim/wire_log.h); so is a write the register
// rules refuse. Every transfer acted on is recorded as a wire event.
//
// Registers: 0..17 configuration bytes with even parity in bit 7; a byte written with odd
// parity changes nothing and latches the parity error (bit 2 of register 18) until the next
// store. 15..17 hold counts - 1 and change only while bit 5 of 17 is set; the speed field of
// 14 (bits 5-6) only while bit 4 of 17 is clear. 7 direction, 22 output circuit. 18 chip status
// is read-only; 23 and 24 hold error and status bits that clear when written back. 19..21 are
// the 18-bit Gray position, latched when 19 is selected while the mode register 32 holds 2; it
// follows the resolution in effect, which a new counts field only becomes after mode 4 and
// then mode 1 were pulsed. 25 identification. Mode 32 takes only commands (with the trailer):
// 1 stores the configuration, 4 places the index at the current shaft position.
#pragma once

#include "sim/line_device.h"
#include "sim/shaft.h"

#include "sim/wire_log.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class SpiEncoder : public LineDevice {
public:
    struct Transfer {
        enum Kind { Select, Write, Command, Read, Rejected } kind = Rejected;
        std::uint8_t address = 0;  // Read: the selected register
        std::uint8_t value = 0;    // Write, Command: the value; Read: the value sent
        Micros at = 0;             // the release that ended the transfer
    };

    SpiEncoder();

    // A register as a read would return it (no side effects).
    std::uint8_t reg(std::uint8_t address) const;
    void setReg(std::uint8_t address, std::uint8_t value);
    // A broken configuration register (0..17, 22): a write to it is taken but never changes it.
    void setStuckRegister(std::uint8_t address);
    // Every configuration register but 17 (0..16 and 22) takes writes and keeps its value; 17
    // still works, as its write enables must for anything to be taken at all.
    void setLocked(bool on) { locked_ = on; }
    // Each time a locked register kept its value, in order; also in sim::playedFaults().
    const std::vector<Violation>& playedFaults() const { return played_; }
    // Raises status or error bits of register 18, 23 or 24.
    void raise(std::uint8_t address, std::uint8_t bits);
    std::uint8_t savedReg(std::uint8_t address) const;
    // A register set in effect and stored alike, as a test's set-up (not counted as a store).
    void setStoredReg(std::uint8_t address, std::uint8_t value);
    std::uint8_t mode() const { return reg_[32]; }
    std::uint8_t selected() const { return selected_; }
    // Shaft position (counts of the programmed resolution) when mode 4 last placed the index.
    std::int64_t indexPosition() const { return indexPosition_; }
    int stores() const { return stores_; }
    // Reloads the configuration stored by mode 1; mode back to 0.
    void powerCycle();
    // The registers a store keeps (0..17, then 22), and a switch-on with them stored.
    static constexpr std::array<std::uint8_t, 19> kStoredRegisters = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                     10, 11, 12, 13, 14, 15, 16, 17, 22};
    std::array<std::uint8_t, 19> storedImage() const;
    void powerUpWith(const std::array<std::uint8_t, 19>& image);

    void setShaft(std::int64_t counts, double countsPerSecond = 0);
    std::int64_t shaftPosition() const { return shaft_.position(); }
    // Counts per revolution of the programmed resolution (counts - 1 field + 1).
    std::uint32_t counts() const;
    // Counts per revolution the position output uses: the programmed resolution as of the
    // last mode 4 followed by mode 1.
    std::uint32_t effectiveCounts() const { return effectiveCounts_; }

    const std::vector<Transfer>& transfers() const { return transfers_; }
    void clearTransfers() { transfers_.clear(); }
    int rejectedTransfers() const;
    // This encoder's own violations, in order.
    const std::vector<Violation>& violations() const { return violations_; }

    bool period(const LinePeriod& p) override;
    void burstEnd() override {}

    // One run of identical set-bits periods, one clocked-out byte, or one clocked-in byte.
    struct Token {
        enum Kind : std::uint8_t { Hold, Out, In } kind;
        std::uint8_t value;      // Hold: line levels; Out: the byte
        std::uint8_t direction;  // Hold only
        std::uint32_t count;     // Hold: periods; In: bits
        bool operator==(const Token&) const = default;
    };

private:
    void startTransfer();
    void finishTransfer(Micros at);
    bool answerRead();
    void write(std::uint8_t address, std::uint8_t value, bool trailer, Micros at);
    void refuse(Micros at, const std::string& what, std::uint8_t address = 0, std::uint8_t value = 0);
    void accept(Transfer::Kind kind, std::uint8_t address, std::uint8_t value, Micros at);
    // Stores `value` unless the register is stuck or locked.
    void take(std::uint8_t address, std::uint8_t value, Micros at);
    void latchPosition();

    std::array<std::uint8_t, 256> reg_{};
    std::array<std::uint8_t, 256> saved_{};
    std::array<bool, 256> stuck_{};
    bool locked_ = false;
    std::vector<Violation> played_;
    std::uint8_t selected_ = 0;
    std::int64_t indexPosition_ = 0;
    int stores_ = 0;
    Shaft shaft_;
    std::uint32_t effectiveCounts_ = 0;
    bool indexPulsed_ = false;   // mode 4 seen since the last store
    bool parityError_ = false;   // latched by a write with odd parity

    // Transfer receiver.
    bool active_ = false;
    std::uint32_t divisor_ = 0;  // as read from the clock period
    Micros start_ = 0;
    std::vector<Token> tokens_;
    int bit_ = 0;
    std::uint8_t current_ = 0;
    int clockedIn_ = 0;
    bool answering_ = false;
    std::uint8_t sending_ = 0;

    std::vector<Transfer> transfers_;
    std::vector<Violation> violations_;
};

// Attaches a fresh SPI encoder to a simulated interface device.
std::shared_ptr<SpiEncoder> attachSpiEncoder(int device);

}  // namespace sim

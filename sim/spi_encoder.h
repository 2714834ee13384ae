// A simulated SPI-family encoder on the interface's lines. It follows a transfer from the
// select (0x80 0x03 0x0B: CS driven low) through its lead-in, the bytes clocked out with their
// gaps, an optional clock-in, to the release (0x80 0x00 0x00), and acts on the whole transfer:
//   0xA0 a      selects register a
//   0xA0 a v    writes v to register a (with the closing trailer: a command)
//   0xA1        followed by eight clock-in periods: sends the selected register
// It is strict: a transfer without its lead-in, a byte without its reselect or gap, a missing
// tail, a clock-in that is not after 0xA1, or a mode write without the trailer is rejected
// whole and changes nothing.
//
// Registers: 0..17 configuration bytes (even parity in bit 7; a byte held with odd parity
// raises bit 2 of register 18), 15..17 counts - 1 (rewritten only while bit 5 of 17 is set),
// 14 index length (bit 4) and speed (bits 5-6, rewritten only while bit 4 of 17 is clear),
// 7 direction, 22 output circuit; 18, 23, 24 status and error bits (writing set bits back
// clears them); 19..21 the 18-bit Gray position, latched when 19 is selected while the mode
// register 32 holds 2; 25 identification. Mode 1 stores the configuration, mode 4 places the
// index at the current shaft position.
#pragma once

#include "sim/line_device.h"
#include "sim/shaft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

class SpiEncoder : public LineDevice {
public:
    struct Transfer {
        enum Kind { Select, Write, Command, Read, Rejected } kind = Rejected;
        std::uint8_t address = 0;  // Read: the selected register
        std::uint8_t value = 0;    // Write, Command: the value; Read: the value sent
    };

    SpiEncoder();

    // A register as a read would return it (no side effects).
    std::uint8_t reg(std::uint8_t address) const;
    void setReg(std::uint8_t address, std::uint8_t value);
    // Raises status or error bits of register 18, 23 or 24.
    void raise(std::uint8_t address, std::uint8_t bits);
    std::uint8_t savedReg(std::uint8_t address) const;
    std::uint8_t mode() const { return reg_[32]; }
    std::uint8_t selected() const { return selected_; }
    // Shaft position (counts of the programmed resolution) when mode 4 last placed the index.
    std::int64_t indexPosition() const { return indexPosition_; }
    int stores() const { return stores_; }
    // Reloads the configuration stored by mode 1; mode back to 0.
    void powerCycle();

    void setShaft(std::int64_t counts, double countsPerSecond = 0);
    std::int64_t shaftPosition() const { return shaft_.position(); }
    // Counts per revolution of the programmed resolution (counts - 1 field + 1).
    std::uint32_t counts() const;

    const std::vector<Transfer>& transfers() const { return transfers_; }
    void clearTransfers() { transfers_.clear(); }
    int rejectedTransfers() const;

    bool period(const LinePeriod& p) override;
    void burstEnd() override {}

private:
    void startTransfer();
    void finishTransfer();
    void write(std::uint8_t address, std::uint8_t value, bool trailer);
    void latchPosition();

    std::array<std::uint8_t, 256> reg_{};
    std::array<std::uint8_t, 256> saved_{};
    std::uint8_t selected_ = 0;
    std::int64_t indexPosition_ = 0;
    int stores_ = 0;
    Shaft shaft_;

    // Transfer receiver.
    bool active_ = false;
    bool bad_ = false;
    std::vector<std::uint8_t> bytes_;
    int bit_ = 0;
    std::uint8_t current_ = 0;
    bool skHighSeen_ = false;   // lead-in: SK high with DO low, before the first byte
    bool reselected_ = false;   // a hold with SK, DO and CS driven low since the last byte
    bool gapPulse_ = false;     // an SK pulse with DO and CS released since the last byte
    bool trailer_ = false;
    int quiet_ = 0;             // holds with SK low since the last SK high
    int clockedIn_ = 0;
    std::uint8_t sending_ = 0;

    std::vector<Transfer> transfers_;
};

// Attaches a fresh SPI encoder to a simulated interface device.
std::shared_ptr<SpiEncoder> attachSpiEncoder(int device);

}  // namespace sim

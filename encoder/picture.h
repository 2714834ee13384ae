// The encoder picture: what the tool knows the connected encoder holds, per register and per
// setting, in three layers:
//   in effect  what the encoder works with now (and what a read returns);
//   saved      its non-volatile copy, what it comes back with after being switched off and on;
//   pending    a pulse-width value written but not yet activated by command code 2.
// Each layer is known or unknown (an empty optional). Nothing is guessed: only the encoder's
// replies and known wire outcomes change the picture, fed by the protocol layer (pwm_codec,
// spi_access, command_sequences). A handler never writes the value it intends here; it reads
// the picture after the encoder answered and judges by it.
//
// The rules the feed follows:
//   - a query or read reply sets the register's value in effect; a reply that contradicts a
//     value the picture believed in effect also makes its saved value unknown, since that
//     belief was what the last store was taken to save;
//   - a pulse-width write that went out makes the value pending (only in the chip window
//     0x8040..0x8067, the registers a write can change);
//   - command code 2 accepted (written after a ready poll) makes every pending value in effect;
//   - command code 4 written, or the SPI mode-1 store, makes every value in effect saved;
//   - an SPI write that went out is in effect at once (configuration registers 0..17 and 22).
//
// connect (TForm1::Button2Click) resets the picture to "nothing known" for the family chosen.
// One process-wide picture, like link/ and protocol/: plain functions over it.
#pragma once

#include "app/session_state.h"  // EncoderFamily only

#include <cstdint>
#include <optional>
#include <string>

namespace picture {

// ---- Register level -----------------------------------------------------------------------

// One byte register as the tool believes the encoder holds it.
struct Cell {
    std::optional<std::uint8_t> inEffect;
    std::optional<std::uint8_t> saved;
    std::optional<std::uint8_t> pending;
    // This tool changed the value in effect (a code 2 that activated a different value, an SPI
    // write of a different value) and no store has followed: what the encoder has saved is not
    // what it works with.
    bool changedUnsaved = false;
    // A value is pending that the encoder would make take effect on the next code 2, and it is
    // not known to equal the value in effect.
    bool pendingDiffers() const { return pending && pending != inEffect; }
};

// Pulse-width byte space 0x8000..0x80FF (a word at a is the bytes a, low, and a + 1, high).
Cell pwm(std::uint16_t address);
// SPI registers 0..255 as bytes (the parity bit included).
Cell spi(std::uint8_t address);

// Starts over: nothing known, nothing left pending, for an encoder of `family` (None when no
// encoder is connected).
void reset(EncoderFamily family);
EncoderFamily family();

// ---- Feed (called by protocol/ only) --------------------------------------------------------

// A pulse-width query answered: `word` as decoded; `isWord` for PWM_READ_WORD.
void pwmReplied(std::uint16_t address, bool isWord, std::uint16_t word);
// A pulse-width write frame went out (the command register's writes are not fed here).
void pwmWritten(std::uint16_t address, bool isWord, std::uint16_t word);
// Command code 2 written after a ready poll: pending values take effect.
void pwmActivated();
// Command code 4 written: values in effect are saved.
void pwmSaved();
// An SPI read of the register selected just before it.
void spiReplied(std::uint8_t address, std::uint8_t value);
// An SPI register write went out.
void spiWritten(std::uint8_t address, std::uint8_t value);
// The mode-1 store command went out.
void spiStored();

// ---- Left pending -----------------------------------------------------------------------------

// A restore failed: the encoder may hold values pending or in effect that differ from what it
// has saved, and any later code 2 or store could make them permanent. From now on every store
// to this encoder is refused with `reason` until reset() (the next connect).
void leavePending(const std::string& reason);
// The reason stores are refused; empty while they are allowed.
std::optional<std::string> storesRefused();

// ---- Setting level ----------------------------------------------------------------------------

// A setting composed from its register bytes, decoded as the window shows it. A layer is known
// only when every byte it needs is known (and, for a code, when the code is in its table).
template <class T>
struct Setting {
    std::optional<T> inEffect;
    std::optional<T> saved;
    std::optional<T> pending;   // what a code 2 would put in effect; empty when nothing is pending
    bool pendingDiffers = false;  // some byte of the setting is pending and differs from its value in effect
    bool changedUnsaved = false;  // some byte was changed in effect by this tool since the last store

    // What a tick, "Verified", exit 0 and an "ok" record mean: in effect and saved.
    bool holds(const T& target) const { return inEffect == target && saved == target; }
    // In effect until the encoder is switched off, but known not to be saved (saved differs, or
    // this tool changed it in effect and no store followed).
    bool inEffectOnly(const T& target) const
    {
        return inEffect == target && saved != target && (saved.has_value() || changedUnsaved);
    }
};

// Pulse-width families: counts per revolution or per pole (word 0x8046, 0 read as 65536).
Setting<std::uint32_t> countsPerPeriod();
// Pulse-width: the raw direction code (0x8052, bits 0..6). SPI: register 7.
Setting<std::uint8_t> directionCode();
// Standard (true) or inverted counting. Pulse-width: the code decoded with the index length of
// the same layer; a code outside the table, or an index length of 2 or more, is unknown
// (unreadable). SPI: bit 5 of register 7.
Setting<bool> directionStandard();
// The index length as the list entry: pulse-width 0x8054 bits 0..6 (0 = 90°el, 1 = 180°el; 2
// or more is kept as read, for the window to call unreadable); SPI: 0 when bit 4 of register
// 14 is set (90°el), else 1.
Setting<std::uint16_t> indexLengthCode();
// Pulse-width rotary: the index position word (0x804E).
Setting<std::uint16_t> indexPosition();
// Pulse-width: the edge-distance filter divider (0x8055, bits 0..6).
Setting<std::uint16_t> filterCode();
// SPI: pulses per revolution from the counts field of registers 15..17 ((field + 1) / 4).
Setting<std::int32_t> spiResolution();
// SPI: the speed field, bits 5-6 of register 14 (0x00, 0x20, 0x40).
Setting<std::uint8_t> spiSpeedField();
// SPI: the output circuit, register 22 (0 line driver, 1 push-pull/line driver).
Setting<std::uint8_t> outputCircuit();
// SPI: the control bits 4 and 5 of register 17 (the counts and speed write enables) as read;
// a closed chain leaves 0x10 (speed locked, counts locked).
Setting<std::uint8_t> spiWriteEnables();

// The pulse-width direction code the table gives for `standard` with the index length the
// encoder holds in effect (any code other than 0 taken for 180°el); empty when the index length
// in effect is unknown.
std::optional<std::uint8_t> pwmDirectionCodeFor(bool standard);

}  // namespace picture

// How a parameter row ends: its verdict judged from the encoder picture after the encoder's
// replies, and after a failed store the encoder brought back to a state no later command can
// turn into a silent change: the registers read once, a pending value that differs from the
// value in effect overwritten with that value (a write, no command code), an SPI chain's write
// enables closed again. A restore that fails leaves the encoder pending (encoder/picture.h):
// a warning box, and every later store refused until it is connected again.
#pragma once

#include "encoder/picture.h"

#include <cstdint>
#include <initializer_list>
#include <string>

class TForm1;

// The log lines of a verdict that no driver error explains.
inline constexpr const char* kInEffectNotSaved =
    "The value written is in effect until switched off, not saved.";
inline constexpr const char* kValueNotTaken =
    "The encoder kept its previous value: the value written did not take effect.";
inline constexpr const char* kLeftPending =
    "The encoder holds unsaved changes that could not be undone: switch it off and on, then "
    "connect it again. Until then nothing is stored to it.";

// A row's verdict: its store went through (`stored`) and the picture says the encoder holds
// `target` in effect and saved. Otherwise the reason no driver error gives is logged: the value
// in effect but not saved, or the value not taken.
template <class T>
bool judgeStore(bool stored, const picture::Setting<T>& setting, const T& target);

// A pulse-width setting register.
struct PwmRegister {
    std::uint16_t address;
    bool word;
};

// After a successful pulse-width store: the register read once, so the verdict rests on the
// encoder's reply. False when the read failed: then nothing proves the store.
bool verifyPwmStore(PwmRegister r);

// After a failed pulse-width store: each register read once; where the encoder may hold a
// pending value that differs from its value in effect, that value is written back. Leaves the
// encoder pending when that is not possible or the write fails. False when left pending.
bool settlePwmAfterFailure(TForm1& f, std::initializer_list<PwmRegister> registers);

// SPI: a cut chain leaves register 17's write enables as it left them: a fresh select, read and
// write closes them (the counts enable, bit 5, cleared; the speed lock, bit 4, set when
// `lockSpeed`). False when that chain fails too.
bool relockSpiRegister17(bool lockSpeed);

// The restore failed: the warning box, and stores refused until the next connection.
void leaveEncoderPending(TForm1& f);

extern template bool judgeStore<std::uint8_t>(bool, const picture::Setting<std::uint8_t>&, const std::uint8_t&);
extern template bool judgeStore<std::uint16_t>(bool, const picture::Setting<std::uint16_t>&, const std::uint16_t&);
extern template bool judgeStore<std::uint32_t>(bool, const picture::Setting<std::uint32_t>&, const std::uint32_t&);
extern template bool judgeStore<std::int32_t>(bool, const picture::Setting<std::int32_t>&, const std::int32_t&);
extern template bool judgeStore<bool>(bool, const picture::Setting<bool>&, const bool&);

// The maximum-speed lists (ComboBox6) of every family and the choice of the entry that matches
// the encoder's current setting. Plain functions: the window handlers put the results in place.
#pragma once

#include "app/session_state.h"

#include <QStringList>

#include <cstdint>
#include <optional>

struct SpeedList {
    QStringList entries;
    std::int32_t top = 0;  // highest output frequency of the list, Hz
};

// PwmRotary, from pulses per revolution. Empty optional for 0: the list is left as it is.
std::optional<SpeedList> rotarySpeedList(std::int32_t pulses);

// Linear families, from counts per pole. Empty optional for 0 or a non-linear family.
std::optional<SpeedList> linearSpeedList(EncoderFamily family, std::int32_t counts);

// SpiRotary: 45,000,000 / pulses, and 0 (no speed at all) for a resolution of 0.
std::uint32_t spiMaxRpmFor(std::int32_t pulses);

// SpiRotary: one to three entries, none when the resolution is 0.
QStringList spiSpeedList(std::int32_t pulses, std::uint32_t maxRpm);

// SpiRotary: the entry that register 14's speed bits select in a list of `count` entries;
// -1 for no selection.
int spiSpeedEntry(std::uint8_t register14, int count);

// Pulses per revolution from the 18-bit (counts - 1) field of registers 15, 16 and 17.
std::int32_t spiResolutionFrom(std::uint8_t r15, std::uint8_t r16, std::uint8_t r17);

// Edge-distance filter frequency of a divider code, Hz.
std::int32_t filterFrequency(std::uint16_t filterCode);

// Linear families: the entry whose filter frequency is nearest `f` (0..4).
int linearSpeedEntry(std::int32_t f);

// PwmRotary: the entry for filter frequency `f` in a list of `count` entries; empty optional
// when the selection is to stay as it is.
std::optional<int> rotarySpeedEntry(std::int32_t f, std::int32_t referenceFrequency, int count);

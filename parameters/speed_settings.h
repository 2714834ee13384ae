// What a chosen maximum-speed entry writes to the encoder, per family.
#pragma once

#include <cstdint>
#include <optional>

// PwmRotary: the reference frequency of entry `entry` of a list of `count` entries, for
// `countsPerPeriod` counts per revolution; `current` is kept for any other list shape.
std::int32_t rotaryReferenceFrequency(int count, int entry, std::uint32_t countsPerPeriod, std::int32_t current);

// PwmRotary: the edge-distance filter code for a reference frequency, as the encoder's byte,
// at most 127 (the slowest filter); empty for 0, which has no code.
std::optional<std::uint8_t> rotaryFilterCode(std::int32_t referenceFrequency);

// Linear families: the fixed filter code of entries 0..4 (125, 250, 500, 833, 1250 kHz).
std::optional<std::uint8_t> linearFilterCode(int entry);

// SpiRotary: the speed field (register 14 bits 5-6) of an entry.
std::uint8_t spiSpeedBits(int entry);

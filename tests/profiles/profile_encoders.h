// Simulated encoders set to hold a profile's settings, and the settings an encoder holds, read
// from its registers (not through the tool), so tests compare the tool against the device.
#pragma once

#include "parameters/direction_codes.h"
#include "profiles/profile.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "sim/spi_encoder.h"

#include <cstdint>

namespace profile_test {

// The speed entry's index in the list of the profile's resolution.
inline int speedEntry(const Profile& p)
{
    return speedEntryIndex(speedEntriesFor(p.family, isLinearFamily(p.family) ? p.interpolation : p.resolution),
                           p.maxSpeed);
}

// The filter divider code the encoder holds for a speed entry.
inline std::uint8_t filterCodeFor(const Profile& p)
{
    const int entry = speedEntry(p);
    if (isLinearFamily(p.family)) {
        constexpr std::uint8_t codes[] = {48, 23, 11, 6, 3};
        return codes[entry];
    }
    const int n = static_cast<int>(speedEntriesFor(p.family, p.resolution).size());
    const std::int64_t f = static_cast<std::int64_t>(1.1 * (4.0 * p.resolution * 12000 / 4 / 60));
    const std::int64_t caps[] = {110000, 330000, 550000};
    const std::int64_t reference = entry == n - 1 ? std::min(f, caps[entry]) : caps[entry];
    return static_cast<std::uint8_t>(6250000 / reference - 1);
}

inline void hold(sim::PwmEncoder& enc, const Profile& p)
{
    const std::uint32_t counts = isLinearFamily(p.family) ? p.interpolation : 4u * p.resolution;
    enc.setWord(reg::PWM_COUNTS, static_cast<std::uint16_t>(counts));  // 65536 is held as 0
    const std::uint16_t index = p.index90 ? 0 : 1;
    enc.setByte(reg::PWM_INDEX_LENGTH, static_cast<std::uint8_t>(index));
    enc.setByte(reg::PWM_DIRECTION, *directionCode(p.family, index, p.directionStandard));
    enc.setByte(reg::PWM_FILTER, filterCodeFor(p));
}

inline void hold(sim::SpiEncoder& enc, const Profile& p)
{
    const std::uint32_t field = 4u * static_cast<std::uint32_t>(p.resolution) - 1;
    enc.setReg(reg::SPI_IDENTIFICATION, 0x30);
    enc.setReg(reg::SPI_RESOLUTION_0, withParity(field & 0x7F));
    enc.setReg(reg::SPI_RESOLUTION_1, withParity((field >> 7) & 0x7F));
    enc.setReg(reg::SPI_RESOLUTION_2, withParity(0x10 | ((field >> 14) & 0x0F)));  // speed field locked
    const int entry = speedEntry(p);
    enc.setReg(reg::SPI_INDEX_SPEED,
               withParity(static_cast<std::uint8_t>((p.index90 ? 0x10 : 0) | (entry == 1 ? 0x20 : entry == 2 ? 0x40 : 0))));
    enc.setReg(reg::SPI_DIRECTION, withParity(p.directionStandard ? 0x20 : 0x00));
    enc.setReg(reg::SPI_OUTPUT_CIRCUIT, static_cast<std::uint8_t>(p.outputCircuit));
    enc.setReg(reg::SPI_CHIP_STATUS, 0x01);
}

inline Profile make(int model, EncoderFamily family, std::int32_t resolution, bool standard, bool index90,
                    int speedEntryIndex, int outputCircuit = 0)
{
    Profile p;
    p.model = model;
    p.family = family;
    if (isLinearFamily(family))
        p.interpolation = resolution;
    else
        p.resolution = resolution;
    p.directionStandard = standard;
    p.index90 = index90;
    p.outputCircuit = outputCircuit;
    p.maxSpeed = speedEntriesFor(family, resolution).value(speedEntryIndex);
    return p;
}

}  // namespace profile_test

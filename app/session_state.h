// The one process-wide session record: edition settings, connection flags, the encoder family
// and the values read back from the encoder. Handlers read and write its fields directly.
#pragma once

#include <cstdint>

enum class EncoderFamily { SpiRotary, PwmRotary, LinearLxm7A, LinearLxm7B, LinearLxm3A, LinearLxm3B, None };

inline bool isPulseWidthFamily(EncoderFamily f)
{
    return f == EncoderFamily::PwmRotary || f == EncoderFamily::LinearLxm7A ||
           f == EncoderFamily::LinearLxm7B || f == EncoderFamily::LinearLxm3A ||
           f == EncoderFamily::LinearLxm3B;
}

inline bool isLinearFamily(EncoderFamily f)
{
    return isPulseWidthFamily(f) && f != EncoderFamily::PwmRotary;
}

// The family a model list entry selects; None for any other entry (-1 included).
inline EncoderFamily familyOfModelEntry(int entry)
{
    switch (entry) {
    case 0: return EncoderFamily::SpiRotary;
    case 1:
    case 2: return EncoderFamily::PwmRotary;
    case 3: return EncoderFamily::LinearLxm7A;
    case 4: return EncoderFamily::LinearLxm7B;
    case 5: return EncoderFamily::LinearLxm3A;
    case 6: return EncoderFamily::LinearLxm3B;
    default: return EncoderFamily::None;
    }
}

struct SessionState {
    // start-up and connection
    bool oemEdition = false;
    bool serviceMode = false;
    bool interfaceConnected = false;
    EncoderFamily encoderFamily = EncoderFamily::None;
    bool encoderConnected = false;
    bool readingParameters = false;

    // position monitor
    std::uint32_t lastPosition = 0;

    // parameter readback
    std::uint32_t countsPerPeriod = 0;
    double linearResolution = 0.0;
    std::uint16_t indexLengthCode = 0;
    bool directionStandard = false;
    std::uint16_t filterCode = 0;
    std::int32_t referenceFrequency = 0;
    std::int32_t spiResolution = 0;
    std::uint32_t spiMaxRpm = 0;
    std::uint32_t positionShift = 0;
    std::uint32_t positionOffset = 0;

    // parameter programming: the interpolation factor being written to a linear sensor
    double linearInterpolation = 0.0;

    // status
    std::uint16_t statusWord1 = 0;
    std::uint16_t statusWord2 = 0;

    // configuration page
    int configStep = 0;
    bool serialConfirmed = false;
    bool calibrationFinished = false;
};

extern SessionState session;

#include "encoder/direction_codes.h"

namespace {

struct CodePair {
    std::uint8_t standard;
    std::uint8_t inverted;
};

std::optional<CodePair> codesFor(EncoderFamily family, std::uint16_t indexLengthCode)
{
    if (indexLengthCode > 1 || !isPulseWidthFamily(family))
        return std::nullopt;
    const bool ninety = indexLengthCode == 0;
    if (family == EncoderFamily::PwmRotary)
        return ninety ? CodePair{0x26, 0x27} : CodePair{0x23, 0x27};
    return ninety ? CodePair{0x27, 0x26} : CodePair{0x27, 0x23};
}

}  // namespace

std::optional<std::uint8_t> directionCode(EncoderFamily family, std::uint16_t indexLengthCode, bool standard)
{
    const auto codes = codesFor(family, indexLengthCode);
    if (!codes)
        return std::nullopt;
    return standard ? codes->standard : codes->inverted;
}

std::optional<bool> directionIsStandard(EncoderFamily family, std::uint16_t indexLengthCode, std::uint8_t code)
{
    const auto codes = codesFor(family, indexLengthCode);
    if (!codes)
        return std::nullopt;
    if (code == codes->standard)
        return true;
    if (code == codes->inverted)
        return false;
    return std::nullopt;
}

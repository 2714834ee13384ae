// The edition settings fixed when the tool is built (CMake options ENCODER_OEM_EDITION and
// ENCODER_SERVICE_FEATURES). Tests hand other settings to the window instead of rebuilding.
#pragma once

struct EditionSettings {
    bool oemEdition;
    bool serviceMode;
};

constexpr EditionSettings builtEdition()
{
#ifdef ENCODER_OEM_EDITION_ON
    constexpr bool oem = true;
#else
    constexpr bool oem = false;
#endif
#ifdef ENCODER_SERVICE_FEATURES_ON
    constexpr bool service = true;
#else
    constexpr bool service = false;
#endif
    return {oem, service};
}

// The model list of each edition: the texts of the model and interface lists, and the entries a
// user picks (the number is `--model N` and a profile's "model"), with their encoder family as a
// profile names it. Read by the window and by the command line's help, man page and version.
#pragma once

#include "app/edition.h"

#include <array>
#include <span>

// Entries 0..6 of the model list, then the interface list's entry (7); unused entries are blank.
inline constexpr std::array<const char*, 8> kOemModelNames = {
    "RTC40-...-PROG-...", "VXP40-...-PROG-...", "   ", "   ", "   ", "   ", "   ", "RTC40/VXP40 PROG TOOL"};
inline constexpr std::array<const char*, 8> kStandardModelNames = {
    "TR40, TR40S, KTR40", "MV40, MV40S, KMV40", "MV25, KMV25", "LXM7-A", "LXM7-BD, LXM7-B",
    "LXM3-A", "LXM3-BD, LXM3-B", "KIT TR/MV40"};

// The family of each model entry, by number.
inline constexpr std::array<const char*, 7> kModelEntryFamilies = {
    "SpiRotary", "PwmRotary", "PwmRotary", "LinearLxm7A", "LinearLxm7B", "LinearLxm3A", "LinearLxm3B"};

inline constexpr int kDefaultModelEntry = 1;  // selected at start in both editions

constexpr int modelEntryCount(bool oemEdition) { return oemEdition ? 2 : 7; }
constexpr const char* modelEntryNames(bool oemEdition, int entry)
{
    return (oemEdition ? kOemModelNames : kStandardModelNames)[static_cast<std::size_t>(entry)];
}

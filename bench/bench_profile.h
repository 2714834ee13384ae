// A profile for a bench: every value given, the speed as an entry of its resolution's list.
#pragma once

#include "app/session_state.h"
#include "profiles/profile.h"

#include <cstdint>

// `value` is the resolution, or the interpolation of a linear family.
inline Profile benchProfile(int model, std::int32_t value, bool standard, bool index90, int speedEntry,
                            int outputCircuit = 0)
{
    Profile p;
    p.model = model;
    p.family = familyOfModelEntry(model);
    if (isLinearFamily(p.family))
        p.interpolation = value;
    else
        p.resolution = value;
    p.directionStandard = standard;
    p.index90 = index90;
    p.outputCircuit = outputCircuit;
    p.maxSpeed = speedEntriesFor(p.family, value).value(speedEntry);
    return p;
}

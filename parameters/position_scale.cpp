#include "parameters/position_scale.h"

#include "app/session_state.h"

PositionScale positionScaleFor(std::uint32_t counts)
{
    // Scale counts up by the largest power of two that keeps it within 2^18, and centre that
    // span in the 18-bit range.
    std::uint32_t a = counts;
    std::uint32_t s = 0;
    if (a == 0 || a > 0x40000)
        return {0, 0};  // outside 1..2^18 there is no span to scale (and 0 would never double)
    while (a <= 0x40000) {
        a *= 2;
        ++s;
    }
    s -= 1;
    a /= 2;
    return {s, (0x40000 - a) / 2};
}

void computePositionScale(std::uint32_t counts)
{
    const PositionScale scale = positionScaleFor(counts);
    session.positionShift = scale.shift;
    session.positionOffset = scale.offset;
}

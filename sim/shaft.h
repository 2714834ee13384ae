// A simulated shaft: a count that moves at a steady speed on the tool's clock.
#pragma once

#include "link/clock.h"

#include <cmath>
#include <cstdint>

namespace sim {

struct Shaft {
    std::int64_t base = 0;        // counts at `since`
    double countsPerSecond = 0;   // speed; negative turns backwards
    Micros since = 0;

    std::int64_t position() const
    {
        return base + std::int64_t(std::floor(countsPerSecond * double(clockMicros() - since) / 1e6));
    }
    void set(std::int64_t counts, double speed)
    {
        base = counts;
        countsPerSecond = speed;
        since = clockMicros();
    }
};

}  // namespace sim

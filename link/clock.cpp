#include "link/clock.h"
#include "link/clock_control.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
bool virtualMode = false;
// Atomic: an emulated device answering on another thread moves the clock while the tool's
// thread waits for it.
std::atomic<Micros> virtualNow = 0;
std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();
}  // namespace

Micros clockMicros()
{
    if (virtualMode)
        return virtualNow;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 realStart)
        .count();
}

void passTime(Micros us)
{
    if (us <= 0)
        return;
    if (virtualMode)
        virtualNow += us;
    else
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void waitMs(unsigned ms) { passTime(Micros(ms) * 1000); }

void useVirtualClock()
{
    virtualMode = true;
    virtualNow = 0;
}

void useRealClock()
{
    virtualMode = false;
    realStart = std::chrono::steady_clock::now();
}

bool virtualClockInUse() { return virtualMode; }

void setVirtualClockTo(Micros at)
{
    if (virtualMode)
        virtualNow = at;
}

// For an emulated device that answers on another thread while the tool's thread is blocked
// waiting for it (tests/usb/): sets the virtual clock to `at`, backwards too, so the device can
// run each command at its own time on the line. Nothing else may read the clock meanwhile.
#pragma once

#include "link/clock.h"

void setVirtualClockTo(Micros at);

// One user session on the real window, over either backend, with the wire trace recorded:
// the window starts (and connects the interface), the model entry is chosen, the encoder is
// connected (which reads its parameters back). The same chip strings and encoder serve both
// backends, so their traces can be compared line for line.
#pragma once

#include "usb/emulated_ft2232h.h"

#include "app/Unit1.h"
#include "sim/demo_encoder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace usb {

enum class Backend { Simulated, RealUsbStack };

struct WindowRun {
    std::vector<std::string> trace;  // without the time column
    std::vector<std::string> timedTrace;
    std::vector<std::string> log;    // Memo3's lines
    bool interfaceConnected = false;
    bool encoderConnected = false;
    std::vector<ChipEvent> chipEvents;  // real USB stack only
};

// Runs the session; `then` (optional) acts on the window after the encoder connected, still
// traced. `testbed` is used for the real USB stack.
WindowRun runWindow(Backend backend, int modelEntry, Testbed* testbed,
                    const std::function<void(TForm1&, sim::DemoEncoder&)>& then = {});

}  // namespace usb

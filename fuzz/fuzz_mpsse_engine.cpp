// The simulated MPSSE engine, with the --simulate encoder on its lines, over arbitrary command
// streams: each input is split into writes by length bytes (a length byte, then that many
// command bytes), and the read queue is drained after each write as FT_Read would.
#include "link/clock.h"
#include "sim/demo_encoder.h"
#include "sim/mpsse_engine.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    useVirtualClock();
    sim::MpsseEngine engine;
    engine.setMpsse(true);
    sim::DemoEncoder encoder;

    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 1);
        ++pos;
        if (engine.write(data + pos, length, &encoder))
            encoder.burstEnd();
        passTime(engine.takeLineTime());
        pos += length;
        engine.readQueue().clear();
    }
    return 0;
}

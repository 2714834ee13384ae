// The pulse-width codec's host cost: laying out and decoding one query frame, and one pwmQuery
// end to end through the driver API and the simulated interface. Both print the frame's line
// time beside the CPU time, which is what matters: a query costs ~41 ms on the line at 32 kHz.
#include "link/clock.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Clock period at divisor 936: 2 * 937 / 60 MHz.
constexpr double kPeriodMs = 2.0 * 937 / 60e3;
// Select, 115 slots of eight periods, then 400 samples.
constexpr double kQueryLineMs = (1 + 115 * 8 + 400) * kPeriodMs;

// A well-formed reply to 0x1000 in captureBuffer form, mid-window phases.
void loadReply(std::uint8_t* capture)
{
    std::memset(capture, 0xFF, kReplyCaptureBytes);
    std::size_t at = 0;
    const auto phase = [&](bool level, int n) {
        for (int i = 0; i < n; ++i, ++at)
            if (!level)
                capture[at / 8] &= std::uint8_t(~(0x80 >> (at % 8)));
    };
    phase(false, 4);
    for (int b = 15; b >= 0; --b) {
        const bool one = (0x1000 >> b) & 1;
        phase(true, one ? 12 : 5);
        phase(false, one ? 5 : 12);
    }
}

void BM_LayOutAndDecodeQuery(benchmark::State& state)
{
    std::uint8_t reply[kReplyCaptureBytes];
    loadReply(reply);
    for (auto _ : state) {
        benchmark::DoNotOptimize(layOutFrame(std::uint64_t(PWM_READ_WORD) << 16 | reg::PWM_COUNTS, kQueryBits));
        std::memcpy(captureBuffer, reply, kReplyCaptureBytes);
        std::memset(replyBytes, 0, sizeof replyBytes);
        benchmark::DoNotOptimize(pwmDecodeCapture(PWM_READ_WORD));
    }
    state.counters["line_ms_per_frame"] = kQueryLineMs;
}
BENCHMARK(BM_LayOutAndDecodeQuery);

void BM_PwmQueryThroughSimulatedInterface(benchmark::State& state)
{
    useVirtualClock();
    setLogSink([](const std::string&) {});
    setLogToStderr(false);
    resetInterfaceSession();
    sim::install();
    const int device = sim::addDevice("KIT_TR/MV40 B", "BENCH001");
    sim::attachPwmEncoder(device);
    if (!connectInterface(1)) {
        state.SkipWithError("simulated interface did not connect");
        return;
    }
    const Micros start = clockMicros();
    std::int64_t queries = 0;
    for (auto _ : state) {
        if (!pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS))
            state.SkipWithError("query failed");
        sim::clearWrites(device);
        ++queries;
    }
    state.counters["line_ms_per_query"] =
        queries ? double(clockMicros() - start) / 1000.0 / double(queries) : 0.0;
    setLogSink({});
}
BENCHMARK(BM_PwmQueryThroughSimulatedInterface);

}  // namespace

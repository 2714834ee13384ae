// The command stream's cost on the host: building the longest burst the tool sends (an SPI
// transfer of three bytes with every option at divisor 936: 5,757 bytes), and handing bursts
// to the simulated interface, whose engine executes them period by period. The simulator runs on
// the virtual clock, so the figures are host CPU only; the line time a burst stands for is
// printed beside them.
#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "link/mpsse_stream.h"
#include "sim/sim_interface.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

const std::uint8_t kThreeBytes[3] = {0x12, 0x34, 0x56};

// A backend that takes every write and does nothing, so only the building is measured.
FT_STATUS acceptWrite(FT_HANDLE, void*, DWORD n, LPDWORD written)
{
    *written = n;
    return FT_OK;
}

D2xxBackend discardBackend()
{
    D2xxBackend b = *sim::simBackend();
    b.name = "discard";
    b.write = acceptWrite;
    return b;
}

FT_HANDLE connectSimulated(int model)
{
    useVirtualClock();
    setLogSink([](const std::string&) {});  // the first connect logs its close of an empty slot
    setLogToStderr(false);
    sim::installDefault();
    resetInterfaceSession();
    connectInterface(model);
    return currentHandle();
}

void BM_BuildLongestStream(benchmark::State& state)
{
    static const D2xxBackend discard = discardBackend();
    selectD2xxBackend(&discard);
    clockDivisor = 936;
    std::size_t bytes = 0;
    for (auto _ : state) {
        mpsseWriteBytes(reinterpret_cast<FT_HANDLE>(1), kThreeBytes, 3, true, true, true, true, true);
        benchmark::ClobberMemory();
        bytes += 5757;
    }
    state.SetBytesProcessed(std::int64_t(bytes));
    state.counters["stream_bytes"] = 5757;
}
BENCHMARK(BM_BuildLongestStream);

void BM_SimulatedWriteLongestStream(benchmark::State& state)
{
    const FT_HANDLE h = connectSimulated(1);
    const Micros start = clockMicros();
    std::int64_t writes = 0;
    for (auto _ : state) {
        mpsseWriteBytes(h, kThreeBytes, 3, true, true, true, true, true);
        if (++writes % 1024 == 0)
            sim::clearWrites(0);  // the simulator records every write
    }
    state.counters["line_time_us"] = double(clockMicros() - start) / double(writes);
}
BENCHMARK(BM_SimulatedWriteLongestStream);

void BM_SimulatedWritePlain(benchmark::State& state)
{
    // A pulse-width frame's size: 115 bytes, no options.
    const FT_HANDLE h = connectSimulated(1);
    const std::vector<std::uint8_t> frame(115, 0xA5);
    const Micros start = clockMicros();
    std::int64_t writes = 0;
    for (auto _ : state) {
        mpsseWriteBytes(h, frame.data(), frame.size(), false, false, false, false, false);
        if (++writes % 4096 == 0)
            sim::clearWrites(0);
    }
    state.counters["line_time_us"] = double(clockMicros() - start) / double(writes);
}
BENCHMARK(BM_SimulatedWritePlain);

void BM_SimulatedRead50(benchmark::State& state)
{
    const FT_HANDLE h = connectSimulated(1);
    std::int64_t reads = 0;
    for (auto _ : state) {
        mpsseReadBytes(h, 50, false, false);
        benchmark::DoNotOptimize(captureBuffer[0]);
        if (++reads % 4096 == 0)
            sim::clearWrites(0);
    }
}
BENCHMARK(BM_SimulatedRead50);

}  // namespace

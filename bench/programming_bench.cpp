// Each parameter programming operation through the real window against the simulated encoders:
// its virtual time beside its floor, the waits the operation must make plus the line time of
// the frames or transfers it must send, and the host CPU per operation (the benchmark's CPU
// column). The ratio printed is virtual time / floor; 1.000 means the operation spends nothing
// beyond what its sequence requires.
#include "bench/bench_window.h"
#include "bench/programming_floor.h"
#include "sim/wire_log.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace bench_floor;

struct Operation {
    const char* name;
    int modelEntry;
    Floor floor;
    // Runs the operation; `odd` alternates so that each run changes something.
    std::function<void(TForm1&, bool odd)> run;
};

// Picks the other of two entries (0 and 1 of the direction, index length and circuit lists).
void toggle(TComboBox* list)
{
    list->setItemIndex(list->itemIndex() == 0 ? 1 : 0);
}

void typeAndLeave(TEdit* field, const char* text, void (TForm1::*exit)(QObject*), TForm1& f)
{
    field->setText(QString::fromLatin1(text));
    (f.*exit)(field);
}

const Operation kOperations[] = {
    {"PwmRotaryResolution", 1,
     kPwmRotaryResolution,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit2, odd ? "2048" : "1024", &TForm1::Edit2Exit, f); }},
    {"LinearResolution", 3, kLinearResolution,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit2, odd ? "3" : "1,2207", &TForm1::Edit2Exit, f); }},
    {"LinearInterpolation", 5, kLinearResolution,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit7, odd ? "1000" : "4096", &TForm1::Edit7Exit, f); }},
    {"SpiResolution", 0,
     kSpiResolution,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit2, odd ? "70000" : "1024", &TForm1::Edit2Exit, f); }},
    {"PwmDirection", 1, kPwmDirection, [](TForm1& f, bool) { toggle(f.ComboBox3); }},
    {"LinearDirection", 4, kPwmDirection, [](TForm1& f, bool) { toggle(f.ComboBox3); }},
    {"SpiDirection", 0, kSpiDirection,
     [](TForm1& f, bool) { toggle(f.ComboBox3); }},
    {"PwmIndexLength", 1,
     kPwmIndexLength,
     [](TForm1& f, bool) { toggle(f.ComboBox4); }},
    {"SpiIndexLength", 0, kSpiIndexLength,
     [](TForm1& f, bool) { toggle(f.ComboBox4); }},
    // Index position (pulse-width): write 0, 100 ms, code 2 after one poll, 100 ms, eight
    // position reads and the counts, the word, 100 ms, handshake, the word read back, 300 ms,
    // status read.
    {"PwmIndexPosition", 1,
     pwm(0, 1) + waits(100) + waits(100) + pwm(1, 1) + waits(200) + waits(100) + pwm(9, 1) + waits(100) +
         kHandshake + pwm(1, 0) + waits(300) + kStatus,
     [](TForm1& f, bool) { f.Button3Click(f.Button3); }},
    {"SpiIndexPosition", 0, kPulse + waits(300) + kPulse + waits(300),
     [](TForm1& f, bool) { f.Button3Click(f.Button3); }},
    {"SpiOutputCircuit", 0, kSpiOutputCircuit,
     [](TForm1& f, bool) { toggle(f.ComboBox5); }},
    {"PwmRotarySpeed", 1, kPwmSpeed, [](TForm1& f, bool odd) { f.ComboBox6->setItemIndex(odd ? 0 : 1); }},
    {"LinearSpeed", 3, kPwmSpeed, [](TForm1& f, bool odd) { f.ComboBox6->setItemIndex(odd ? 4 : 0); }},
    {"SpiSpeed", 0, kSpiSpeed, [](TForm1& f, bool odd) { f.ComboBox6->setItemIndex(odd ? 1 : 2); }},
};

struct Result {
    const char* name;
    double virtualMs, floorMs, cpuMs;
};
std::vector<Result> results;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_Programming(benchmark::State& state, const Operation& op)
{
    auto form = connectedBenchWindow(op.modelEntry);
    if (!form) {
        state.SkipWithError("the simulated encoder did not connect");
        return;
    }

    double virtualMs = 0, cpu = 0;
    std::int64_t runs = 0;
    bool odd = true;
    for (auto _ : state) {
        sim::clearWireLog();  // a long run must not grow the wire log
        const Micros start = clockMicros();
        const double cpuStart = cpuMs();
        op.run(*form, odd);
        cpu += cpuMs() - cpuStart;
        virtualMs += double(clockMicros() - start) / 1000.0;
        odd = !odd;
        ++runs;
    }
    const double perRun = runs ? virtualMs / double(runs) : 0.0;
    results.push_back({op.name, perRun, op.floor.ms(), runs ? cpu / double(runs) : 0.0});
    state.counters["virtual_ms"] = perRun;
    state.counters["floor_ms"] = op.floor.ms();
    state.counters["ratio"] = perRun / op.floor.ms();
    form.reset();
    setLogSink({});
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    for (const Operation& op : kOperations)
        benchmark::RegisterBenchmark(op.name, BM_Programming, op)->Iterations(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-22s %12s %12s %7s %12s\n", "operation", "virtual ms", "floor ms", "ratio", "host CPU ms");
    for (const Result& r : results)
        std::printf("%-22s %12.3f %12.3f %7.3f %12.3f\n", r.name, r.virtualMs, r.floorMs, r.virtualMs / r.floorMs,
                    r.cpuMs);
    return 0;
}

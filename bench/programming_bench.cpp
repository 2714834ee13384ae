// Each parameter programming operation through the real window against the simulated encoders:
// its virtual time beside its floor, the waits the operation must make plus the line time of
// the frames or transfers it must send, and the host CPU per operation (the benchmark's CPU
// column). The ratio printed is virtual time / floor; 1.000 means the operation spends nothing
// beyond what its sequence requires.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Line time in clock periods. Pulse-width (divisor 936, 2 x 937 / 60 MHz per period): a query
// is the select, 115 slots of eight periods and the 400-sample capture; a write the select and
// 163 slots. SPI (divisor 299, 10 µs): select prefix, lead-in of 48, per byte 8 clocked and a gap
// of 72 (with a reselect before every byte but the first), a tail of 299, the release; a
// command adds the trailer of 37; a read is the opcode's burst and the clocked-in byte with its
// gap and tail.
constexpr double kPwmPeriodMs = 2.0 * 937 / 60e3;
constexpr double kSpiPeriodMs = 2.0 * 300 / 60e3;
constexpr double kQueryMs = (1 + 115 * 8 + 400) * kPwmPeriodMs;
constexpr double kWriteMs = (1 + 163 * 8) * kPwmPeriodMs;
constexpr double kSelectMs = (1 + 48 + 80 + 81 + 299 + 1) * kSpiPeriodMs;
constexpr double kSpiWriteMs = kSelectMs + 81 * kSpiPeriodMs;
constexpr double kSpiCommandMs = kSpiWriteMs + 37 * kSpiPeriodMs;
constexpr double kSpiReadMs = ((1 + 48 + 80 + 299) + (8 + 72 + 299) + 1) * kSpiPeriodMs;
constexpr double kSpiWaitMs = 2;  // before every SPI transfer

struct Floor {
    double waitsMs;  // waits of the handlers and sequences, SPI transfer waits excluded
    int queries = 0, writes = 0;
    int selects = 0, reads = 0, spiWrites = 0, commands = 0;

    double ms() const
    {
        const int transfers = selects + reads + spiWrites + commands;
        return waitsMs + queries * kQueryMs + writes * kWriteMs + selects * kSelectMs + reads * kSpiReadMs +
               spiWrites * kSpiWriteMs + commands * kSpiCommandMs + transfers * kSpiWaitMs;
    }
};

// The shared sequences: the command register handshake on a ready encoder (a poll after
// 100 ms, code 2, a poll, code 4 twice; each code between two 100 ms waits), the status read, the mode pulse, and the
// SPI readback (registers 0..18 after one select, status 18, 23, 24, output circuit 22, with the
// reader's two 2 ms waits).
constexpr Floor kHandshake{800, 2, 3};
constexpr Floor kStatus{300, 2};
constexpr Floor kPulse{300, 0, 0, 0, 0, 0, 2};
constexpr Floor kReadback{4, 0, 0, 24, 23};

constexpr Floor operator+(Floor a, Floor b)
{
    return {a.waitsMs + b.waitsMs, a.queries + b.queries, a.writes + b.writes, a.selects + b.selects,
            a.reads + b.reads, a.spiWrites + b.spiWrites, a.commands + b.commands};
}
constexpr Floor waits(double ms) { return {ms}; }
constexpr Floor pwm(int queries, int writes) { return {0, queries, writes}; }
constexpr Floor spi(int selects, int reads, int writes) { return {0, 0, 0, selects, reads, writes}; }

// Speed (pulse-width): filter write, 100 ms, handshake, 300 ms, status read.
constexpr Floor kPwmSpeed = pwm(0, 1) + waits(100) + kHandshake + waits(300) + kStatus;
constexpr Floor kPwmDirection = pwm(1, 0) + kPwmSpeed;
// Speed (SPI): unlock, write 14, lock, mode pulse 1.
constexpr Floor kSpiSpeed = spi(3, 3, 3) + kPulse;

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
     pwm(0, 1) + waits(100) + kPwmSpeed + waits(500) + kHandshake + waits(300) + pwm(1, 0) + kStatus,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit2, odd ? "2048" : "1024", &TForm1::Edit2Exit, f); }},
    {"LinearResolution", 3, pwm(0, 1) + waits(100) + kPwmSpeed + kHandshake + waits(300) + pwm(1, 0) + kStatus,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit2, odd ? "3" : "1,2207", &TForm1::Edit2Exit, f); }},
    {"LinearInterpolation", 5, pwm(0, 1) + waits(100) + kPwmSpeed + kHandshake + waits(300) + pwm(1, 0) + kStatus,
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit7, odd ? "1000" : "4096", &TForm1::Edit7Exit, f); }},
    {"SpiResolution", 0,
     spi(3, 3, 5) + spi(3, 3, 3) + kPulse + waits(300) + kPulse + waits(300) + kReadback + kSpiSpeed + waits(100),
     [](TForm1& f, bool odd) { typeAndLeave(f.Edit2, odd ? "70000" : "1024", &TForm1::Edit2Exit, f); }},
    {"PwmDirection", 1, kPwmDirection, [](TForm1& f, bool) { toggle(f.ComboBox3); }},
    {"LinearDirection", 4, kPwmDirection, [](TForm1& f, bool) { toggle(f.ComboBox3); }},
    {"SpiDirection", 0, spi(3, 3, 3) + kPulse + waits(300) + kReadback,
     [](TForm1& f, bool) { toggle(f.ComboBox3); }},
    {"PwmIndexLength", 1,
     pwm(0, 1) + waits(100) + kHandshake + waits(300) + kPwmDirection + waits(300) + kStatus,
     [](TForm1& f, bool) { toggle(f.ComboBox4); }},
    {"SpiIndexLength", 0, spi(1, 1, 1) + kPulse + waits(300) + kReadback,
     [](TForm1& f, bool) { toggle(f.ComboBox4); }},
    // Index position (pulse-width): write 0, 100 ms, code 2 after one poll, 100 ms, eight
    // position reads and the counts, the word, 100 ms, handshake, 300 ms, status read.
    {"PwmIndexPosition", 1,
     pwm(0, 1) + waits(100) + waits(100) + pwm(1, 1) + waits(200) + waits(100) + pwm(9, 1) + waits(100) +
         kHandshake + waits(300) + kStatus,
     [](TForm1& f, bool) { f.Button3Click(f.Button3); }},
    {"SpiIndexPosition", 0, kPulse + waits(300) + kPulse + waits(300),
     [](TForm1& f, bool) { f.Button3Click(f.Button3); }},
    {"SpiOutputCircuit", 0, spi(0, 0, 1) + kPulse + waits(300) + kReadback + spi(3, 3, 0),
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
    useVirtualClock();
    setLogSink([](const std::string&) {});
    sim::install();
    const int device = sim::addDevice("KIT_TR/MV40 B", "BENCH001");
    if (op.modelEntry == 0)
        sim::attachSpiEncoder(device);
    else
        sim::attachPwmEncoder(device);
    WindowOptions options;
    options.edition = {false, false};
    options.startLanguage = QStringLiteral("en");
    auto form = std::make_unique<TForm1>(options);
    if (form->ComboBox1->itemIndex() == op.modelEntry)
        form->Button2Click(form->Button2);
    else
        form->ComboBox1->setItemIndex(op.modelEntry);
    if (!session.encoderConnected) {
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

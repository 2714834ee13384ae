// The fault sweep: every action that writes to an encoder runs once cleanly, then once for every
// driver call k of that clean run and every fault kind that call can carry; after each run the
// tool's verdicts, fields, records and exit code are held against what the simulated encoder
// holds. One line sums it up: "fault sweep: N cases, V violations".
//
// Any violation fails the test and is listed, one line each; ENCODER_SWEEP_STRICT=0 only counts
// them (ENCODER_SWEEP_LIST=1 lists them in any case); ENCODER_SWEEP_REPORT=FILE writes them grouped by action and check;
// ENCODER_SWEEP_ONLY=TEXT runs the actions whose name contains TEXT; ENCODER_SWEEP_STRIDE=N
// takes every N-th k only (the sanitizer build does so by itself).
#include "sweep/sweep_bench.h"

#include "link/clock.h"
#include "profiles/apply_dialog.h"
#include "protocol/register_map.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"

#include <QFile>
#include <QLocale>
#include <QTextStream>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
#define SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SWEEP_SANITIZED 1
#endif
#endif

namespace sweep {
namespace {

// One fault at driver call k of the action (from 1): the call fails; the first read from k on
// delivers nothing; the first queue query from k on fails; the next reply from k on does not
// decode; the next code 2 from k on leaves the encoder busy until it is switched off; the
// encoder's registers are locked from k on. A fault that lands on the same call for every k in
// a stretch (the next read, the next query, the next code 2, the next register write) runs
// once, at the call it lands on.
struct Fault {
    std::string kind;  // "write", "read", "status", "undecodable", "busy", "locked"
    int k = 0;
    int spoil = 0;     // SPI: the ordinal of the capture whose byte is spoiled
};

struct CleanRun {
    std::vector<std::string> calls;
    std::vector<int> queryK;  // pulse-width: the call that carries each query
    std::vector<int> captureK;  // SPI: the call during which each byte was clocked in
    std::vector<int> captureRegister;  // SPI: the register each capture read (-1: unknown)
    std::vector<int> code2K;  // the call that carries each code 2
    std::vector<int> writeK;  // the call that carries each write to a setting register
};

struct Violation {
    std::string action;
    int k;
    std::string kind;
    int check;
    QString detail;
};

bool isSettingRegister(bool spi, std::uint16_t a)
{
    return spi ? (a <= reg::SPI_CONFIG_LAST || a == reg::SPI_OUTPUT_CIRCUIT)
               : (a >= reg::PWM_CHIP_BASE && a < reg::PWM_IMAGE_END);
}

class Sweep {
public:
    Sweep()
    {
        if (const char* s = std::getenv("ENCODER_SWEEP_STRIDE"))
            stride_ = std::max(1, std::atoi(s));
#ifdef SWEEP_SANITIZED
        else
            stride_ = 7;
#endif
    }

    void run(const Action& action)
    {
        const CleanRun clean = cleanRun(action);
        ++cases_;
        check(action, Fault{"none", 0});
        for (const Fault& f : plan(clean))
            if (f.k % stride_ == 0) {
                ++cases_;
                runCase(action, f);
                check(action, f);
            }
    }

    int cases() const { return cases_; }
    const std::vector<Violation>& violations() const { return violations_; }
    int stride() const { return stride_; }

private:
    void start(const Action& action)
    {
        bench_.reset();
        action.prepare(bench_);
        bench_.linesBefore = bench_.form ? int(bench_.form->Memo3->lines().size()) : 0;
    }

    CleanRun cleanRun(const Action& action)
    {
        start(action);
        bench_.line->arm(0);
        const std::size_t calls0 = sim::calls().size();
        const std::uint64_t count0 = sim::driverCallCount();
        const std::size_t writes0 = sim::wireEventsAfterEachWrite().size();
        const std::size_t events0 = sim::wireEvents().size();
        action.act(bench_);

        CleanRun clean;
        clean.calls.assign(sim::calls().begin() + std::ptrdiff_t(calls0), sim::calls().end());
        EXPECT_EQ(clean.calls.size(), sim::driverCallCount() - count0) << action.name;
        for (std::size_t at : bench_.line->captureCalls())
            clean.captureK.push_back(int(at - calls0));
        // The k of the FT_Write that carried wire event i.
        std::vector<int> writeCalls;
        for (std::size_t c = 0; c < clean.calls.size(); ++c)
            if (clean.calls[c] == "FT_Write")
                writeCalls.push_back(int(c + 1));
        const auto& after = sim::wireEventsAfterEachWrite();
        auto kOfEvent = [&](std::size_t i) {
            for (std::size_t w = writes0; w < after.size(); ++w)
                if (after[w] > i)
                    return w - writes0 < writeCalls.size() ? writeCalls[w - writes0] : 0;
            return 0;
        };
        const bool spi = bench_.spi != nullptr;
        auto note = [](std::vector<int>& list, int k) {
            if (k > 0 && (list.empty() || list.back() != k))
                list.push_back(k);
        };
        for (std::size_t i = events0; i < sim::wireEvents().size(); ++i) {
            const sim::WireEvent& e = sim::wireEvents()[i];
            if (e.kind == sim::WireEvent::PwmQuery)
                note(clean.queryK, kOfEvent(i));
            if (e.kind == sim::WireEvent::SpiRead)
                clean.captureRegister.push_back(e.address);
            if (e.kind == sim::WireEvent::PwmWrite && e.address == reg::PWM_COMMAND &&
                e.value == reg::PWM_COMMAND_ACTIVATE)
                note(clean.code2K, kOfEvent(i));
            const bool write = e.kind == sim::WireEvent::PwmWrite || e.kind == sim::WireEvent::SpiWrite ||
                               e.kind == sim::WireEvent::SpiCommand;
            if (write && isSettingRegister(spi, e.address))
                note(clean.writeK, kOfEvent(i));
        }
        return clean;
    }

    std::vector<Fault> plan(const CleanRun& clean) const
    {
        std::vector<Fault> faults;
        for (std::size_t c = 0; c < clean.calls.size(); ++c) {
            const int k = int(c + 1);
            faults.push_back({"write", k});
            if (clean.calls[c] == "FT_Read")
                faults.push_back({"read", k});
            if (clean.calls[c] == "FT_GetQueueStatus")
                faults.push_back({"status", k});
        }
        if (bench_.pwm) {
            for (int k : clean.queryK)
                faults.push_back({"undecodable", k});
            for (int k : clean.code2K)
                faults.push_back({"busy", k});
        } else {
            // Only a configuration byte (registers 0..17) has a parity bit that makes a spoiled
            // reply one that does not decode; any other register's byte spoiled is a value that
            // register can hold, which no reader can tell from the encoder's own.
            const bool mapped = clean.captureRegister.size() == clean.captureK.size();
            for (std::size_t i = 0; i < clean.captureK.size(); ++i)
                if (!mapped || clean.captureRegister[i] <= reg::SPI_CONFIG_LAST)
                    faults.push_back({"undecodable", clean.captureK[i], int(i + 1)});
        }
        for (int k : clean.writeK)
            faults.push_back({"locked", k});
        return faults;
    }

    void runCase(const Action& action, const Fault& f)
    {
        start(action);
        bench_.line->arm(f.spoil);
        const std::shared_ptr<sim::PwmEncoder> pwm = bench_.pwm;
        const std::shared_ptr<sim::SpiEncoder> spi = bench_.spi;
        if (f.kind == "write")
            sim::failDriverCall(f.k, sim::CallFault::Write);
        else if (f.kind == "read")
            sim::failDriverCall(f.k, sim::CallFault::Read);
        else if (f.kind == "status")
            sim::failDriverCall(f.k, sim::CallFault::Status);
        else if (f.kind == "undecodable" && pwm)
            sim::atDriverCall(f.k, [pwm] { pwm->setFaultOnce(sim::PwmEncoder::Fault::BadPhase); });
        else if (f.kind == "busy")
            sim::atDriverCall(f.k, [pwm] { pwm->setBusyAfterActivate(true); });
        else if (f.kind == "locked") {
            bench_.lockedFrom = f.k;
            sim::atDriverCall(f.k, [pwm, spi] { pwm ? pwm->setLocked(true) : spi->setLocked(true); });
        }
        action.act(bench_);
    }

    void add(const Action& action, const Fault& f, int check, const QString& detail)
    {
        violations_.push_back({action.name, f.k, f.kind, check, detail});
    }

    void check(const Action& action, const Fault& f)
    {
        Bench& b = bench_;
        const QString misses = action.missesTarget(b);
        const bool holds = misses.isEmpty();
        std::vector<records::Record> own;
        for (const records::Record& r : b.records())
            if (r.operation == action.operation)
                own.push_back(r);
        const bool okRecord =
            std::any_of(own.begin(), own.end(), [](const records::Record& r) { return r.verdict == records::Verdict::Ok; });
        const bool shown = action.shownGood(b);

        // 1. A verdict of success means the encoder holds the target, in effect and saved.
        if (!holds) {
            if (shown)
                add(action, f, 1, QStringLiteral("success shown, encoder: ") + misses);
            if (b.exitCode && *b.exitCode == 0)
                add(action, f, 1, QStringLiteral("exit 0, encoder: ") + misses);
            if (okRecord)
                add(action, f, 1, QStringLiteral("\"ok\" record, encoder: ") + misses);
        }
        // 2. The window's fields and the session's values: what the encoder holds in effect.
        if (const QStringList m = b.fieldMismatches(); action.kind != Kind::ApplyHeadless && !m.isEmpty())
            add(action, f, 2, m.join(QStringLiteral("; ")));
        // 3. Nothing pending that differs from what is in effect, no write enable left open,
        //    nothing in effect and unsaved without saying so; or the warning, and no more stores.
        const bool warned = b.warningShown();
        if (const QStringList p = b.pendingProblems(); !p.isEmpty() && !warned)
            add(action, f, 3, p.join(QStringLiteral("; ")));
        if (const QStringList u = b.unsavedSettings();
            !u.isEmpty() && !warned && !b.shownText().contains(QLatin1String("not saved")))
            add(action, f, 3, QStringLiteral("unsaved, not said: ") + u.join(QStringLiteral("; ")));
        if (warned && !b.storeRefused())
            add(action, f, 3, QStringLiteral("a store went out after the warning"));
        // 4. Exactly one record; its verdict and after-values are what the encoder holds.
        if (own.size() != 1)
            add(action, f, 4, QStringLiteral("%1 records").arg(own.size()));
        for (const records::Record& r : own)
            if (const QStringList m = b.afterMismatches(r); !m.isEmpty())
                add(action, f, 4, QStringLiteral("after-values ") + m.join(QStringLiteral("; ")));
        if (own.size() == 1 && (action.kind == Kind::Row || action.kind == Kind::ApplyDialog ||
                                action.kind == Kind::ClearError) && okRecord != shown)
            add(action, f, 4, QStringLiteral("record %1, window %2").arg(records::verdictName(own[0].verdict),
                                                                          shown ? "success" : "failure"));
        // 5. A headless run's exit code agrees with its record's verdict.
        if (b.exitCode && own.size() == 1 && (*b.exitCode == 0) != okRecord)
            add(action, f, 5, QStringLiteral("exit %1, record %2").arg(*b.exitCode).arg(records::verdictName(own[0].verdict)));
    }

    Bench bench_;
    int cases_ = 0;
    int stride_ = 1;
    std::vector<Violation> violations_;
};

QString checkName(int check)
{
    switch (check) {
    case 1: return QStringLiteral("1 verdict without the target");
    case 2: return QStringLiteral("2 fields differ from the encoder");
    case 3: return QStringLiteral("3 pending, open or unsaved");
    case 4: return QStringLiteral("4 records");
    default: return QStringLiteral("5 exit code");
    }
}

// Grouped by action and check: how many, the kinds, the first few.
void writeReport(const QString& path, const QString& summary, const std::vector<Violation>& all)
{
    QString first;
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly)) {
            const QString line = QString::fromUtf8(old.readLine()).trimmed();
            if (line.startsWith(QLatin1String("first count")))
                first = line;
        }
    }
    if (first.isEmpty())
        first = QStringLiteral("first count (before any fixes): ") + summary;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    out << first << "\n" << summary << "  (" << QDateTime::currentDateTimeUtc().toString(Qt::ISODate) << ")\n\n";
    std::map<std::pair<std::string, int>, std::vector<const Violation*>> groups;
    for (const Violation& v : all)
        groups[{v.action, v.check}].push_back(&v);
    for (const auto& [key, list] : groups) {
        std::map<std::string, int> kinds;
        for (const Violation* v : list)
            ++kinds[v->kind];
        out << QString::fromStdString(key.first) << " | check " << checkName(key.second) << " | " << list.size()
            << " (";
        bool comma = false;
        for (const auto& [kind, n] : kinds) {
            out << (comma ? ", " : "") << QString::fromStdString(kind) << " " << n;
            comma = true;
        }
        out << ")\n";
        std::map<QString, int> details;
        for (const Violation* v : list)
            ++details[v->detail.left(160)];
        int shownLines = 0;
        for (const Violation* v : list) {
            const QString d = v->detail.left(160);
            if (details[d] < 0)
                continue;
            out << "    k=" << v->k << " " << QString::fromStdString(v->kind) << ": " << d
                << (details[d] > 1 ? QStringLiteral("  [x%1]").arg(details[d]) : QString()) << "\n";
            details[d] = -1;
            if (++shownLines == 6)
                break;
        }
    }
}

// The offscreen platform notes every dialog it cannot size; thousands of cases open dialogs.
QtMessageHandler previousHandler = nullptr;

void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")) && previousHandler)
        previousHandler(type, context, message);
}

TEST(FaultSweep, EveryWritingActionAtEveryCallWithEveryFault)
{
    previousHandler = qInstallMessageHandler(quietOffscreenNotes);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    useVirtualClock();
    const char* only = std::getenv("ENCODER_SWEEP_ONLY");
    const auto started = std::chrono::steady_clock::now();
    Sweep sweep;
    for (const Action& action : actions()) {
        if (only && action.name.find(only) == std::string::npos)
            continue;
        const auto t0 = std::chrono::steady_clock::now();
        const int before = sweep.cases();
        const std::size_t found = sweep.violations().size();
        sweep.run(action);
        std::printf("  %-36s %5d cases %5zu violations %6.1f s\n", action.name.c_str(), sweep.cases() - before,
                    sweep.violations().size() - found,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const char* strictSetting = std::getenv("ENCODER_SWEEP_STRICT");
    const bool strict = !strictSetting || std::string(strictSetting) != "0";
    const bool failing = strict && !sweep.violations().empty();
    for (const Violation& v : sweep.violations())
        if (failing || std::getenv("ENCODER_SWEEP_LIST"))
            std::printf("violation: %s, k=%d, %s, check %d: %s\n", v.action.c_str(), v.k, v.kind.c_str(), v.check,
                    v.detail.left(200).toLocal8Bit().constData());
    const QString summary = QStringLiteral("fault sweep: %1 cases, %2 violations")
                                .arg(sweep.cases())
                                .arg(sweep.violations().size());
    std::printf("%s\n", summary.toLocal8Bit().constData());
    std::printf("(%.0f s%s)\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                sweep.stride() > 1 ? QStringLiteral(", every %1th call k").arg(sweep.stride()).toLocal8Bit().constData() : "");
    std::fflush(stdout);
    if (const char* report = std::getenv("ENCODER_SWEEP_REPORT"))
        writeReport(QString::fromLocal8Bit(report), summary, sweep.violations());
    if (strict) {
        EXPECT_EQ(sweep.violations().size(), 0u) << summary.toStdString();
    }
    EXPECT_GT(sweep.cases(), 0);
}

}  // namespace
}  // namespace sweep

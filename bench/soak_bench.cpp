// A whole shift without a restart: the real window, on the virtual clock, programs 1,000
// encoders in a row through the Apply dialog (Program for the first, Next encoder for each one
// after) and polls the position between them, 8 virtual hours in all. Every 100 encoders it
// prints what must stay flat after warm-up: open file descriptors, driver handles, the kept
// log, Memo3, the longest result-icon tooltip and the resident memory.
//
// Each encoder is a fresh simulated encoder put on the interface's lines, holding other settings
// than the profile's, so every apply changes every row. The simulator's own test records (wire
// log, driver call list, bytes written) are cleared per encoder: they stand in for hardware,
// which keeps none.
#include "bench/bench_profile.h"
#include "bench/bench_window.h"
#include "profiles/apply_dialog.h"
#include "profiles/profile_file.h"
#include "sim/wire_log.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kEncoders = 1000;
constexpr int kReportEvery = 100;
constexpr double kShiftHours = 8;
// The poll between two encoders: the shift's time spread over them, one tick per 200 ms.
constexpr int kTicksBetween = static_cast<int>(kShiftHours * 3600 * 1000 / 200 / kEncoders);

// A new encoder from the shelf: 1024 pulses, standard, 90°el, the list's first speed.
std::shared_ptr<sim::PwmEncoder> encoderFromTheShelf()
{
    auto e = std::make_shared<sim::PwmEncoder>();
    e->setWord(0x8046, 4096);
    e->setByte(0x8054, 0);
    e->setByte(0x8052, 0x26);  // standard for 90°el (PwmRotary)
    e->setByte(0x8055, 55);           // 110000 Hz: entry 0 of two
    e->setShaft(0, 70);
    return e;
}

long openFileDescriptors() { return static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).count()) - 2; }

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

qsizetype longestTooltip(const TForm1& f)
{
    qsizetype longest = 0;
    for (const TImage* icon : {f.Image10, f.Image11, f.Image12, f.Image13, f.Image14, f.Image17, f.Image18})
        longest = std::max(longest, icon->tooltipText().size());
    return longest;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    auto form = connectedBenchWindow(1);
    if (!form) {
        std::printf("the simulated encoder did not connect\n");
        return 1;
    }
    TForm1& f = *form;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.json"));
    if (!writeProfileFile(path, benchProfile(1, 2048, false, false, 1), ProfileLanguage::English).isEmpty())
        return 1;

    sim::attach(0, encoderFromTheShelf());
    f.Button2Click(f.Button2);
    f.Image9Click(f.Image9);  // the position display runs all shift
    ApplyDialog* dialog = f.openApplyDialog(path, false);
    if (!dialog)
        return 1;

    std::printf("%8s %9s %6s %8s %10s %10s %9s %8s %8s\n", "encoders", "virtual h", "fds", "handles", "log lines",
                "Memo3", "tooltip", "RSS MB", "verified");
    int verified = 0;
    for (int encoder = 1; encoder <= kEncoders; ++encoder) {
        if (encoder == 1) {
            dialog->program();
        } else {
            sim::attach(0, encoderFromTheShelf());  // the operator swaps the encoder
            dialog->nextEncoder();
        }
        verified += dialog->outcome() && dialog->outcome()->verified() ? 1 : 0;
        for (int tick = 0; tick < kTicksBetween; ++tick) {
            waitMs(200);
            if (f.Timer1->isActive())
                f.Timer1Timer(f.Timer1);
        }
        sim::clearWireLog();
        sim::clearCalls();
        sim::clearWrites(0);
        if (encoder % kReportEvery == 0 || encoder == 1)
            std::printf("%8d %9.2f %6ld %8zu %10zu %10d %9lld %8.1f %8d\n", encoder,
                        double(clockMicros()) / 3.6e9, openFileDescriptors(), sim::openHandleCount(),
                        loggedLineCount(), f.Memo3->document()->blockCount(),
                        static_cast<long long>(longestTooltip(f)), residentMb(), verified);
    }
    return verified == kEncoders ? 0 : 1;
}

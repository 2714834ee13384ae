// A full-change apply per family through the real window against the simulated encoders: every
// row of the profile differs from what the encoder holds. Its virtual time beside its floor,
// the handlers it must run (each row's own, with the nesting they make) plus the readback of
// the verdict. Ratio 1.000 means the apply stores nothing twice that the handlers' nesting
// would let it store once, and spends nothing beyond the sequences' waits and line time.
#include "bench/bench_profile.h"
#include "bench/bench_window.h"
#include "bench/programming_floor.h"
#include "link/d2xx_backend.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_command.h"
#include "profiles/profile_file.h"
#include "sim/demo_encoder.h"
#include "sim/wire_log.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace bench_floor;

// `encoder-setup --simulate --apply` of the full pulse-width change from the simulated
// encoder's 1024 pulses (standard, 90°el, top speed) to 2048, inverted, 180°el, 2929 rpm, from
// start to the last driver call, before the rows were ordered to let the nesting store them once.
constexpr double kEarlierPwmFullChangeMs = 14980;

struct Family {
    const char* name;
    int modelEntry;
    std::int32_t resolutionA, resolutionB;  // interpolation for the linear families
    int speedA, speedB;                     // entries of the speed lists, neither the top
    Floor floor;
};

// Each run changes every row; the speed entry is never the new list's top, so the speed row
// stores again after the resolution row's nested top speed, as its handler must.
const Family kFamilies[] = {
    {"PwmRotary", 1, 1024, 2048, 0, 1, kPwmRotaryResolution + kPwmIndexLength + kPwmSpeed + kPwmReadback},
    {"LinearLxm7A", 3, 2000, 4000, 0, 1, kLinearResolution + kPwmIndexLength + kPwmSpeed + kPwmReadback},
    {"LinearLxm3B", 6, 1000, 2000, 0, 1, kLinearResolution + kPwmIndexLength + kPwmSpeed + kPwmReadback},
    {"SpiRotary", 0, 1024, 2048, 0, 1,
     kSpiResolution + kSpiDirection + kSpiIndexLength + kSpiOutputCircuit + kSpiSpeed + kReadback},
};

Profile profileOf(const Family& family, bool b)
{
    return benchProfile(family.modelEntry, b ? family.resolutionB : family.resolutionA, !b, !b,
                        b ? family.speedB : family.speedA, b ? 1 : 0);
}

constexpr int kRuns = 10;

// The whole `--simulate --apply` run of that change, as a script starts it: virtual ms from the
// start to the end of the command.
double headlessFullChangeMs()
{
    QTemporaryDir dir;
    const Profile p = benchProfile(1, 2048, false, false, 0);
    const QString path = dir.filePath(QStringLiteral("full-change.json"));
    if (!writeProfileFile(path, p, ProfileLanguage::English).isEmpty())
        return 0;
    useVirtualClock();
    sim::installDefault();
    sim::attachDemoEncoder(0);
    selectD2xxBackend(sim::simBackend());
    ProfileCommand command;
    command.kind = ProfileCommand::Kind::Apply;
    command.profilePath = path;
    command.simulate = true;
    // The command's lines per row are not the bench's output.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const int rc = runProfileCommand(command);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    return rc == kExitVerified ? double(clockMicros()) / 1000.0 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::printf("%-12s %12s %12s %7s %8s\n", "family", "virtual ms", "floor ms", "ratio", "verified");
    for (const Family& family : kFamilies) {
        auto form = connectedBenchWindow(family.modelEntry);
        if (!form) {
            std::printf("%-12s the simulated encoder did not connect\n", family.name);
            continue;
        }
        // Bring the encoder to the first profile, untimed.
        programProfile(*form, readBack(*form, form.get()), profileOf(family, false), form.get());
        double virtualMs = 0;
        int verified = 0;
        for (int run = 0; run < kRuns; ++run) {
            sim::clearWireLog();
            const Profile target = profileOf(family, run % 2 == 0);
            const Reading before = readBack(*form, form.get());
            const Micros start = clockMicros();
            const ApplyOutcome outcome = programProfile(*form, before, target, form.get());
            virtualMs += double(clockMicros() - start) / 1000.0;
            verified += outcome.verified() ? 1 : 0;
            for (const ProfileRow& row : profileChanges(before, target))
                if (!row.changed)
                    std::printf("%-12s row %s did not change\n", family.name, row.key.toLatin1().constData());
        }
        const double perRun = virtualMs / kRuns;
        std::printf("%-12s %12.3f %12.3f %7.3f %5d/%d\n", family.name, perRun, family.floor.ms(),
                    perRun / family.floor.ms(), verified, kRuns);
    }
    const double headless = headlessFullChangeMs();
    std::printf("\nencoder-setup --simulate --apply, full pulse-width change: %.2f s (before the rows were "
                "ordered: %.2f s, %.3fx)\n",
                headless / 1000, kEarlierPwmFullChangeMs / 1000, headless / kEarlierPwmFullChangeMs);
    return 0;
}

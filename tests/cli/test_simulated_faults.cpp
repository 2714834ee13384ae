// --simulate-fault as a script meets it: the real program with no display on the simulated
// interface; the faults' table in --help, the man page and the README; the exit code each gives.
#include "app/command_line.h"
#include "cli/program_run.h"
#include "sim/simulated_faults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace {

class SimulatedFaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // As a script runs it, with the records in this test's folder; every run's simulated
    // encoder starts from its factory settings (a memory folder of its own, see program_run.h).
    ProgramRun run(const QString& arguments)
    {
        return runProgram(dir.path(),
                          QStringLiteral("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR "
                                         "LANG=C LC_ALL=C XDG_DATA_HOME='%1/data' XDG_CONFIG_HOME='%1/config'")
                              .arg(dir.path()),
                          arguments, {}, QStringLiteral("cd '%1' &&").arg(dir.path()));
    }

    QString write(const char* name, const QByteArray& text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // The driver calls of a clean run, from its trace: call k is line k after the header.
    QStringList calls(const QString& arguments)
    {
        const QString trace = dir.filePath(QStringLiteral("clean.trace"));
        QFile::remove(trace);
        const ProgramRun clean = run(arguments + QStringLiteral(" --trace '%1'").arg(trace));
        EXPECT_EQ(clean.exitCode, 0) << clean.err.toStdString();
        QStringList lines = QString::fromUtf8(fileContents(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }

    static int firstCall(const QStringList& calls, const char* text)
    {
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].contains(QLatin1String(text)))
                return i + 1;
        return 0;
    }

    QTemporaryDir dir;
};

constexpr const char* kPwmChange =
    "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, \"family\": \"PwmRotary\", \"resolution\": "
    "2048, \"direction\": \"inverted\", \"indexLength\": \"180\", \"maxSpeed\": \"2929rpm (100KHz)\"}";
constexpr const char* kSpiChange =
    "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 0, \"family\": \"SpiRotary\", \"resolution\": "
    "2048, \"direction\": \"inverted\", \"indexLength\": \"90\", \"maxSpeed\": \"9000\", \"outputCircuit\": "
    "\"5V\"}";

// What --help, the man page and the README say of each fault is its one row.
TEST(SimulatedFaultTable, HelpManPageAndReadmeComeFromOneTable)
{
    const QString help = usageText().simplified();
    const QString man = manPage(QStringLiteral("2024-01-01"));
    for (const sim::SimulatedFault& f : sim::kSimulatedFaults) {
        SCOPED_TRACE(f.name);
        const QString text = QStringLiteral("%1. Exit code: %2.").arg(QLatin1String(f.what), QLatin1String(f.gives));
        EXPECT_TRUE(help.contains(QStringLiteral("%1 %2").arg(QLatin1String(f.name), text))) << help.toStdString();
        EXPECT_TRUE(man.contains(QStringLiteral("\\fB%1\\fR").arg(QString::fromLatin1(f.name).replace('-', "\\-"))));
    }
    QFile readme(QStringLiteral(ENCODER_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(readme.readAll()).contains(readmeFaultTable()))
        << "README.md's --simulate-fault table differs from the program's; paste this one:\n"
        << readmeFaultTable().toStdString();
}

TEST(SimulatedFaultTable, CallFaultNamesAreCheckedWhole)
{
    const struct {
        const char* name;
        bool known;
        int nth;
        sim::CallFault kind;
    } cases[] = {
        {"call:1", true, 1, sim::CallFault::Write},
        {"call:17:write", true, 17, sim::CallFault::Write},
        {"call:3:read", true, 3, sim::CallFault::Read},
        {"call:1000000000:status", true, 1'000'000'000, sim::CallFault::Status},
        {"call:0", false, 0, {}},
        {"call:01", false, 0, {}},
        {"call:-1", false, 0, {}},
        {"call:+1", false, 0, {}},
        {"call:1000000001", false, 0, {}},
        {"call:99999999999999999999", false, 0, {}},
        {"call:", false, 0, {}},
        {"call:5:", false, 0, {}},
        {"call:5:Write", false, 0, {}},
        {"call:5:read:x", false, 0, {}},
        {"call:5x", false, 0, {}},
        {"call:N[:KIND]", false, 0, {}},
        {"locked", true, 0, {}},
        {"busy-after-activate", true, 0, {}},
        {"Locked", false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::isSimulatedFault(c.name), c.known);
        const auto call = sim::parseCallFault(c.name);
        EXPECT_EQ(call.has_value(), c.nth > 0);
        if (call) {
            EXPECT_EQ(call->nth, c.nth);
            EXPECT_EQ(call->kind, c.kind);
        }
    }
    const CommandLine refused = parseCommandLine({"encoder-setup", "--simulate", "--read", "--simulate-fault", "call:0"});
    EXPECT_EQ(refused.error, "--simulate-fault: unknown fault 'call:0'.");
}

// The new faults on --apply of a profile that changes every row (both families) and on --read;
// a call fault placed on calls found in a clean run's trace.
TEST_F(SimulatedFaults, EachFaultGivesItsExitCode)
{
    const QString pwm = write("pwm.json", kPwmChange), spi = write("spi.json", kSpiChange);
    const QStringList applyCalls = calls(QStringLiteral("--simulate --apply '%1'").arg(pwm));
    const QStringList readCalls = calls(QStringLiteral("--simulate --read"));
    ASSERT_GT(applyCalls.size(), readCalls.size());
    const int open = firstCall(applyCalls, "FT_OpenEx");
    const int firstQuery = firstCall(applyCalls, "FT_Write h=1 st=0 n=463/463");  // a frame's write
    ASSERT_GT(open, 0);
    ASSERT_GT(firstQuery, open);
    const QString afterApply = QString::number(applyCalls.size() + 1);
    const QString lastApplyWrite = [&] {
        for (int i = int(applyCalls.size()); i > 0; --i)
            if (applyCalls[i - 1].contains(QLatin1String(" FT_Write ")))
                return QString::number(i);
        return QString();
    }();
    const QString lastReadRead = [&] {
        for (int i = int(readCalls.size()); i > 0; --i)
            if (readCalls[i - 1].contains(QLatin1String(" FT_Read ")))
                return QString::number(i);
        return QString();
    }();

    // The call numbers are the pulse-width run's; the SPI family's runs make other calls.
    constexpr int kSkip = -1;
    const struct {
        QString fault;
        int applyPwm, applySpi, read;
        const char* line;  // a line --apply of the pulse-width profile prints ("" for none)
    } cases[] = {
        {"busy-after-activate", 1, 0, 0, "in effect until switched off, not saved"},  // the SPI family has no command register
        {"locked", 1, 1, 0, "resolution 1024 -> 2048 FAILED: not confirmed by the encoder; holds 1024"},
        {"call:" + QString::number(open), 3, kSkip, 3, ""},
        {"call:" + QString::number(firstQuery), 4, kSkip, 4, ""},
        {"call:" + QString::number(firstQuery) + ":read", 4, kSkip, 4, ""},
        {"call:" + lastApplyWrite, 5, kSkip, 0, ""},
        {"call:" + lastReadRead + ":read", 5, kSkip, 5, ""},
        {"call:" + afterApply, 0, kSkip, 0, "resolution 1024 -> 2048 ok"},
        {"call:" + afterApply + ":read", 0, kSkip, 0, "resolution 1024 -> 2048 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.toStdString());
        const ProgramRun apply = run(QStringLiteral("--simulate --apply '%1' --simulate-fault %2").arg(pwm, c.fault));
        EXPECT_EQ(apply.exitCode, c.applyPwm) << apply.err.toStdString();
        EXPECT_TRUE(apply.out.contains(QLatin1String(c.line))) << apply.out.toStdString();
        if (c.applySpi != kSkip) {
            EXPECT_EQ(run(QStringLiteral("--simulate --apply '%1' --simulate-fault %2").arg(spi, c.fault)).exitCode,
                      c.applySpi);
        }
        EXPECT_EQ(run(QStringLiteral("--simulate --read --simulate-fault %1").arg(c.fault)).exitCode, c.read);
    }
}

// The fault plays on the interface the run uses, whichever it is.
TEST_F(SimulatedFaults, PlaysOnTheInterfaceTheRunUses)
{
    const QString pwm = write("pwm.json", kPwmChange);
    for (const char* which : {"SIM0001B", "SIM0002B", "usb:1-3"}) {
        SCOPED_TRACE(which);
        const ProgramRun r = run(QStringLiteral("--simulate=3 --interface %1 --simulate-fault no-encoder --apply '%2'")
                                     .arg(QLatin1String(which), pwm));
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_TRUE(r.err.contains("no encoder answers")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(run(QStringLiteral("--simulate=3 --interface %1 --simulate-fault locked --apply '%2'")
                          .arg(QLatin1String(which), pwm))
                      .exitCode,
                  1);
    }
}

}  // namespace

// What a simulated encoder saved is there in the next run, as with a real encoder switched off
// and on: scripted runs of the real program sharing one XDG_STATE_HOME.
#include "app/simulated_memory.h"
#include "cli/program_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

constexpr const char* kPwmChange =
    "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, \"family\": \"PwmRotary\", \"resolution\": "
    "2048, \"direction\": \"inverted\", \"indexLength\": \"180\", \"maxSpeed\": \"2929rpm (100KHz)\"}";
constexpr const char* kPwmFactory =
    "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, \"family\": \"PwmRotary\", \"resolution\": "
    "1024, \"direction\": \"standard\", \"indexLength\": \"90\", \"maxSpeed\": \"12000rpm (204KHz)\"}";
constexpr const char* kSpiChange =
    "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 0, \"family\": \"SpiRotary\", \"resolution\": "
    "2048, \"direction\": \"inverted\", \"indexLength\": \"90\", \"maxSpeed\": \"9000\", \"outputCircuit\": "
    "\"5V\"}";

class SimulatedMemoryRuns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Every run of a test shares the state folder `state` in the test's folder, unless
    // `assignments` say otherwise; `unset` lists env(1)'s -u options.
    ProgramRun run(const QString& arguments, const QString& unset = {}, const QString& assignments = {})
    {
        return runProgram(dir.path(),
                          QStringLiteral("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR %2 "
                                         "LANG=C LC_ALL=C XDG_DATA_HOME='%1/data' XDG_CONFIG_HOME='%1/config' %3")
                              .arg(dir.path(), unset,
                                   assignments.isEmpty() ? QStringLiteral("XDG_STATE_HOME='%1/state'").arg(dir.path())
                                                         : assignments),
                          arguments, {}, QStringLiteral("cd '%1' &&").arg(dir.path()));
    }

    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = QDir::isAbsolutePath(name) ? name : dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // The resolution and direction --read finds, e.g. "2048 inverted"; the error when it fails.
    QString held(const QString& options = QStringLiteral("--simulate"))
    {
        const ProgramRun r = run(options + QStringLiteral(" --read"));
        if (r.exitCode != 0)
            return QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err);
        const QJsonObject profile = QJsonDocument::fromJson(r.out.toUtf8()).object();
        return QStringLiteral("%1 %2").arg(profile.value("resolution").toInt()).arg(profile.value("direction").toString());
    }

    QString memoryFile(const char* serial = "SIM0001B") const
    {
        return dir.filePath(QStringLiteral("state/encoder-setup/simulated/") + memoryFileName(QLatin1String(serial)));
    }

    QTemporaryDir dir;
};

// A clean apply is saved: the next run's encoder holds it. An apply under a fault leaves what a
// switched-off-and-on encoder holds, whatever the apply printed.
TEST_F(SimulatedMemoryRuns, WhatTheEncoderSavedIsThereInTheNextRun)
{
    const QString change = write("change.json", kPwmChange), factory = write("factory.json", kPwmFactory);
    EXPECT_EQ(held(), "1024 standard");
    EXPECT_FALSE(QFile::exists(memoryFile())) << "a run that saved nothing wrote a file";
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1'").arg(change)).exitCode, 0);
    EXPECT_EQ(held(), "2048 inverted");
    EXPECT_EQ(held(), "2048 inverted");  // reading changes nothing

    // In effect but never saved: gone after the power cycle between runs.
    const ProgramRun busy = run(QStringLiteral("--simulate --simulate-fault busy-after-activate --apply '%1'").arg(factory));
    EXPECT_NE(busy.exitCode, 0) << busy.out.toStdString();
    EXPECT_EQ(held(), "2048 inverted");
    // Taken and kept: nothing changed.
    EXPECT_EQ(run(QStringLiteral("--simulate --simulate-fault locked --apply '%1'").arg(factory)).exitCode, 1);
    EXPECT_EQ(held(), "2048 inverted");
    // A transfer that fails part-way leaves whatever the rows before it saved (which rows that
    // is belongs to the tool's handlers); the next run reads it like any other memory.
    EXPECT_EQ(run(QStringLiteral("--simulate --simulate-fault transfer --apply '%1'").arg(factory)).exitCode, 5);
    EXPECT_FALSE(held().startsWith("exit")) << held().toStdString();

    // The SPI family's stored registers are kept too.
    const QString spi = write("spi.json", kSpiChange);
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1'").arg(spi)).exitCode, 0);
    EXPECT_EQ(held("--simulate --model 0"), "2048 inverted");
}

TEST_F(SimulatedMemoryRuns, ResetForgetsEverySavedEncoder)
{
    const QString change = write("change.json", kPwmChange);
    ASSERT_EQ(run(QStringLiteral("--simulate=2 --interface SIM0002B --apply '%1'").arg(change)).exitCode, 0);
    ASSERT_EQ(run(QStringLiteral("--simulate=2 --interface SIM0001B --apply '%1'").arg(change)).exitCode, 0);
    EXPECT_TRUE(QFile::exists(memoryFile("SIM0002B")));
    EXPECT_EQ(held("--simulate=2 --interface SIM0002B"), "2048 inverted");
    EXPECT_EQ(held("--simulate --simulate-reset"), "1024 standard");
    EXPECT_FALSE(QFile::exists(memoryFile("SIM0001B")));
    EXPECT_FALSE(QFile::exists(memoryFile("SIM0002B")));
    EXPECT_EQ(held("--simulate=2 --interface SIM0002B"), "1024 standard");
    EXPECT_EQ(run("--simulate-reset --read").exitCode, 2);
}

// Each interface has its own memory, by serial number; a serial number is no path.
TEST_F(SimulatedMemoryRuns, EachSerialNumberHasItsOwnFileInsideTheFolder)
{
    const QString change = write("change.json", kPwmChange);
    ASSERT_EQ(run(QStringLiteral("--simulate=A1,../B2 --interface ../B2 --apply '%1'").arg(change)).exitCode, 0);
    EXPECT_EQ(held("--simulate=A1,../B2 --interface A1"), "1024 standard");
    EXPECT_EQ(held("--simulate=A1,../B2 --interface ../B2"), "2048 inverted");
    EXPECT_EQ(QDir(dir.filePath("state/encoder-setup/simulated")).entryList(QDir::Files),
              QStringList{"serial-%2E%2E%2FB2.json"});
    EXPECT_EQ(QDir(dir.filePath("state/encoder-setup")).entryList(QDir::Files), QStringList{});
}

// A damaged or hostile file is refused whole with a message naming it: the encoder starts with
// its factory settings and the file is left as it is, even when the run saves something.
TEST_F(SimulatedMemoryRuns, ADamagedFileIsRefusedWholeAndLeftAsItIs)
{
    const QString change = write("change.json", kPwmChange);
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1'").arg(change)).exitCode, 0);
    const QByteArray good = fileContents(memoryFile());
    ASSERT_FALSE(good.isEmpty());
    QJsonObject object = QJsonDocument::fromJson(good).object();
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = object;
        if (value.isUndefined())
            o.remove(QLatin1String(key));
        else
            o.insert(QLatin1String(key), value);
        return QJsonDocument(o).toJson();
    };
    const QString pulseWidth = object.value("pulseWidth").toString();
    const struct {
        const char* damage;
        QByteArray contents;
        const char* why;
    } cases[] = {
        {"empty", "", "not JSON"},
        {"cut short", good.left(good.size() / 2), "not JSON"},
        {"an array", "[1, 2]", "not a JSON object"},
        {"an unknown key", with("extra", 1), "unknown key \"extra\""},
        {"a key missing", with("spi", QJsonValue::Undefined), "no \"spi\""},
        {"another format", with("format", "encoder-profile"), "\"format\" is not"},
        {"another version", with("version", 2), "\"version\" is not 1"},
        {"a version as text", with("version", "1"), "\"version\" is not 1"},
        {"another serial", with("serial", "SIM0002B"), "\"serial\" is not \"SIM0001B\""},
        {"a short image", with("pulseWidth", pulseWidth.left(510)), "\"pulseWidth\" is not 512 hexadecimal digits"},
        {"a long image", with("pulseWidth", pulseWidth + "00"), "\"pulseWidth\" is not 512"},
        {"no hexadecimal", with("spi", QString(38, QLatin1Char('G'))), "\"spi\" is not 38 hexadecimal digits"},
        {"a blank in the digits", with("spi", " " + QString(37, QLatin1Char('0'))), "\"spi\" is not 38"},
        {"a number for the image", with("spi", 5), "\"spi\" is not 38"},
        {"too large", good + QByteArray(20000, ' '), "larger than 16384 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        write(memoryFile(), c.contents);
        const ProgramRun r = run(QStringLiteral("--simulate --apply '%1'").arg(change));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Refused whole: the apply found the factory settings, not the saved ones.
        EXPECT_TRUE(r.out.contains("resolution 1024 -> 2048 ok")) << r.out.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("encoder-setup: %1: %2").arg(memoryFile(), QLatin1String(c.why))))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("refused whole")) << r.err.toStdString();
        EXPECT_EQ(fileContents(memoryFile()), c.contents) << "the damaged file was replaced";
    }
    // A file written by hand in lower-case digits and other spacing is taken as the tool's own.
    write(memoryFile(), with("pulseWidth", pulseWidth.toLower()).replace("\n", "").replace("    ", "\t"));
    EXPECT_EQ(held(), "2048 inverted");

    // Something other than a plain file is not opened at all (a FIFO would block the run).
    QFile::remove(memoryFile());
    ASSERT_EQ(mkfifo(memoryFile().toLocal8Bit().constData(), 0600), 0);
    const ProgramRun fifo = run("--simulate --read");
    EXPECT_EQ(fifo.exitCode, 0);
    EXPECT_TRUE(fifo.err.contains(memoryFile() + ": not a plain file; refused whole")) << fifo.err.toStdString();
}

// With no usable folder the encoders remember nothing, and the run says so once.
TEST_F(SimulatedMemoryRuns, WithoutAUsableFolderTheRunGoesOnAndSaysSoOnce)
{
    const QString change = write("change.json", kPwmChange);
    write("blocker", "a file where the folder would go");
    const struct {
        const char* unset;
        const char* assignments;
        const char* why;
    } cases[] = {
        {"-u HOME", "XDG_STATE_HOME=relative/state", "neither XDG_STATE_HOME nor HOME names an absolute folder"},
        {"", "XDG_STATE_HOME=\"$PWD/blocker\"", "cannot create or write the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignments);
        const ProgramRun r = run(QStringLiteral("--simulate --apply '%1'").arg(change), QLatin1String(c.unset),
                                 QLatin1String(c.assignments));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("encoder-setup: the simulated encoders remember nothing after "
                                                     "this run: %1").arg(QLatin1String(c.why))))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    // Without XDG_STATE_HOME the folder is in the home's .local/state.
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1'").arg(change), QStringLiteral("-u XDG_STATE_HOME"),
                  QStringLiteral("HOME='%1/home'").arg(dir.path()))
                  .exitCode,
              0);
    EXPECT_TRUE(QFile::exists(dir.filePath("home/.local/state/encoder-setup/simulated/serial-SIM0001B.json")));
}

// What the tool writes, it reads back to the same memory.
TEST(SimulatedMemoryFile, WrittenMemoryReadsBackTheSame)
{
    SimulatedMemory memory;
    for (std::size_t i = 0; i < memory.pulseWidth.size(); ++i)
        memory.pulseWidth[i] = std::uint8_t(i * 7);
    for (std::size_t i = 0; i < memory.spi.size(); ++i)
        memory.spi[i] = std::uint8_t(0xF0 - i);
    for (const QString serial : {QStringLiteral("SIM0001B"), QString(), QStringLiteral("a\"b\\c")}) {
        const MemoryReading back = readMemory(writeMemory(memory, serial), serial, QStringLiteral("f"));
        ASSERT_TRUE(back.memory) << back.error.toStdString();
        EXPECT_EQ(*back.memory, memory);
    }
    EXPECT_EQ(memoryFileName(""), "serial-.json");
    EXPECT_EQ(memoryFileName("A-1.b/%"), "serial-A%2D1%2Eb%2F%25.json");
}

}  // namespace

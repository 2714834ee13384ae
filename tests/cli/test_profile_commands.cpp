// --read and --apply as a script runs them: the real program in a subprocess with no display,
// on the simulated interface; its standard output, standard error, exit code and report file.
#include "profiles/profile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/wait.h>

namespace {

struct CommandRun {
    int exitCode;
    QString out;
    QString err;
};

class ProfileCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    CommandRun run(const QString& arguments)
    {
        const QString out = dir.filePath("out"), err = dir.filePath("err");
        const QString command = QStringLiteral("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANG=C "
                                               "LC_ALL=C XDG_RUNTIME_DIR='%1' '%2' %3 >'%4' 2>'%5'")
                                    .arg(dir.path(), QStringLiteral(ENCODER_SETUP_BINARY), arguments, out, err);
        const int status = std::system(command.toLocal8Bit().constData());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(contents(out)),
                QString::fromUtf8(contents(err))};
    }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString write(const char* name, const QByteArray& text)
    {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(ProfileCommands, ReadThenApplyAnEditedProfileVerifiesAndReports)
{
    const CommandRun read_ = run("--simulate --read");
    ASSERT_EQ(read_.exitCode, 0) << read_.err.toStdString();
    EXPECT_EQ(read_.out.toStdString(),
              "{\n    \"direction\": \"standard\",\n    \"family\": \"PwmRotary\",\n"
              "    \"format\": \"encoder-profile\",\n    \"indexLength\": \"90\",\n"
              "    \"maxSpeed\": \"12000rpm (204KHz)\",\n    \"model\": 1,\n    \"resolution\": 1024,\n"
              "    \"version\": 1\n}\n");
    // Progress goes to a terminal only; a script's standard error stays empty.
    EXPECT_TRUE(read_.err.isEmpty()) << read_.err.toStdString();

    // Another encoder of the batch is to get other settings: edit the profile as a script would.
    QJsonObject o = QJsonDocument::fromJson(read_.out.toUtf8()).object();
    o["resolution"] = 2048;
    o["direction"] = "inverted";
    o["maxSpeed"] = "8789rpm (300KHz)";
    const QString profile = write("profile.json", QJsonDocument(o).toJson());
    const QString report = dir.filePath("report.csv");
    for (int encoder = 0; encoder < 2; ++encoder) {
        // Each run starts a fresh simulated encoder holding 1024 pulses.
        const CommandRun apply = run(QStringLiteral("--simulate --apply '%1' --report '%2'").arg(profile, report));
        EXPECT_EQ(apply.exitCode, 0) << apply.err.toStdString();
        EXPECT_EQ(apply.out.toStdString(),
                  "resolution 1024 -> 2048 ok\n"
                  "direction standard -> inverted ok\n"
                  "indexLength 90 -> 90 ok\n"
                  "maxSpeed \"12000rpm (204KHz)\" -> \"8789rpm (300KHz)\" ok\n");
    }
    // One header, then one line per encoder.
    const QStringList lines = QString::fromUtf8(contents(report)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "time,model,family,resolution,interpolation,direction,indexLength,outputCircuit,maxSpeed,verdict");
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(lines[i].endsWith(",1,PwmRotary,2048,,inverted,90,,8789rpm (300KHz),equal")) << lines[i].toStdString();
        EXPECT_TRUE(QDateTime::fromString(lines[i].section(',', 0, 0), "yyyy-MM-dd HH:mm:ss").isValid());
    }

    // The profile as it was read applies to an encoder that already holds it: nothing to do, verified.
    const CommandRun same = run(QStringLiteral("--simulate --apply '%1'").arg(write("same.json", read_.out.toUtf8())));
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.startsWith("resolution 1024 -> 1024 ok\n")) << same.out.toStdString();
}

TEST_F(ProfileCommands, ReadOfAnotherModelEntry)
{
    const CommandRun read_ = run("--simulate --read --model 0");
    ASSERT_EQ(read_.exitCode, 0) << read_.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(read_.out.toUtf8()).object();
    EXPECT_EQ(o["family"].toString(), "SpiRotary");
    EXPECT_EQ(o["model"].toInt(), 0);
    EXPECT_TRUE(o.contains("outputCircuit"));
}

TEST_F(ProfileCommands, RefusalsAndMissingHardwareHaveTheirExitCodes)
{
    const QString bad = write("bad.json", "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, "
                                          "\"family\": \"PwmRotary\", \"resolution\": 99999, \"direction\": "
                                          "\"standard\", \"indexLength\": \"90\", \"maxSpeed\": \"x\"}");
    const QString report = dir.filePath("never.csv");
    struct Case {
        QString arguments;
        int exitCode;
        const char* onStderr;
    };
    const Case cases[] = {
        {QStringLiteral("--simulate --apply '%1' --report '%2'").arg(bad, report), 2,
         "Profile refused: \"resolution\": expected a whole number of pulses per revolution, 1 to 16384, found 99999."},
        {QStringLiteral("--simulate --apply '%1'").arg(dir.filePath("missing.json")), 2, "Cannot open the profile"},
        {"--simulate --read --model 7", 2, "--model: expected a model entry 0 to"},
        {"--simulate --read --apply x.json", 2, "--read and --apply exclude each other."},
        {"--simulate --model 1", 2, "--model goes with --read or --apply."},
        {"--simulate --read --report r.csv", 2, "--report goes with --apply."},
        // No --simulate: the real USB backend, and no interface on this machine.
        {"--read", 3, "no programming interface found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        const CommandRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.onStderr))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(QFile::exists(report)) << "a refused profile still wrote a report";
}

TEST_F(ProfileCommands, HelpListsTheProfileOptionsAndExitCodes)
{
    const CommandRun help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"--read", "--apply FILE", "--model N", "--report CSV", "--simulate-fault NAME",
                             "no-encoder", "never-ready", "Exit status:",
                             "3  --read, --apply: no programming interface.", "5  --read, --apply: a transfer failed."})
        EXPECT_TRUE(help.out.contains(QLatin1String(text))) << text;
}

// --simulate-fault: each fault gives a script the exit code and message the real fault gives,
// on --read and on --apply of a profile that changes every row; without a fault the same
// profile verifies.
TEST_F(ProfileCommands, SimulatedFaultsGiveTheExitCodesOfRealFaults)
{
    const QString profile = write("change.json", "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, "
                                                 "\"family\": \"PwmRotary\", \"resolution\": 2048, \"direction\": "
                                                 "\"inverted\", \"indexLength\": \"180\", \"maxSpeed\": "
                                                 "\"2929rpm (100KHz)\"}");
    struct Case {
        const char* fault;
        int read, apply;
        const char* onStderr;  // of --apply
        const char* onStdout;  // of --apply: a line it holds
    };
    const Case cases[] = {
        {"", 0, 0, "", "direction standard -> inverted ok"},
        {"no-interface", 3, 3, "no programming interface found.", nullptr},
        {"no-encoder", 4, 4, "no encoder answers (model entry 1).", nullptr},
        // The first store goes through; the transfer after it fails, so --read (which stores
        // nothing) is untouched.
        {"transfer", 0, 5, "A transfer failed; see the log.", "resolution 1024 -> 2048"},
        {"differs", 0, 1, "", "direction standard -> inverted differs (read back standard)"},
        {"never-ready", 0, 1, "", "resolution 1024 -> 2048 differs (read back 1024)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QString fault = *c.fault ? QStringLiteral(" --simulate-fault %1").arg(QLatin1String(c.fault)) : QString();
        EXPECT_EQ(run("--simulate --read" + fault).exitCode, c.read);
        const CommandRun apply = run(QStringLiteral("--simulate --apply '%1'").arg(profile) + fault);
        EXPECT_EQ(apply.exitCode, c.apply);
        EXPECT_TRUE(apply.err.contains(QLatin1String(c.onStderr))) << apply.err.toStdString();
        if (c.onStdout)
            EXPECT_TRUE(apply.out.contains(QLatin1String(c.onStdout))) << apply.out.toStdString();
        else
            EXPECT_TRUE(apply.out.isEmpty()) << apply.out.toStdString();
    }
    // A fault needs the simulated interface, and a name the tool knows.
    EXPECT_EQ(run("--read --simulate-fault no-encoder").exitCode, 2);
    const CommandRun unknown = run("--simulate --read --simulate-fault unplugged");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("--simulate-fault: unknown fault 'unplugged'.")) << unknown.err.toStdString();
}

// --read and --apply as a script runs them: the real program in a subprocess with no display,
// on the simulated interface; its standard output, standard error, exit code and report file.
#include "cli/program_run.h"
#include "profiles/profile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CommandRun = ProgramRun;

class ProfileCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // As cron starts a script: no display and no XDG_RUNTIME_DIR. `after` adds redirections
    // (a later one of the same stream wins), `before` a pipeline's first commands.
    CommandRun run(const QString& arguments, const QString& after = {}, const QString& before = {})
    {
        // The records go to this test's own store.
        return runProgram(dir.path(),
                          QStringLiteral("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR "
                                         "LANG=C LC_ALL=C XDG_DATA_HOME='%1/data' XDG_CONFIG_HOME='%1/config'")
                              .arg(dir.path()),
                          arguments, after, before);
    }

    // The same, with every file the program writes limited to `bytes` (a full disk for the
    // report); its standard output and error go through pipes, which the limit does not reach.
    CommandRun runWithFileSizeLimit(const QStringList& arguments, rlim_t bytes)
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return {-1, {}, {}};
        const pid_t child = fork();
        if (child == 0) {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead of killing
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
                unsetenv(name);
            setenv("LC_ALL", "C", 1);
            setenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit().constData(), 1);
            setenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit().constData(), 1);
            setenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit().constData(), 1);
            std::vector<QByteArray> args{QByteArray(ENCODER_SETUP_BINARY)};
            for (const QString& a : arguments)
                args.push_back(a.toLocal8Bit());
            std::vector<char*> argv;
            for (QByteArray& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        auto drain = [](int fd) {
            QByteArray data;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                data.append(buffer, n);
            close(fd);
            return data;
        };
        // Both are a few lines: the pipes never fill, so draining one after the other is safe.
        const QByteArray o = drain(out[0]), e = drain(err[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(o), QString::fromUtf8(e)};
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
        const CommandRun apply = run(
            QStringLiteral("--simulate --apply '%1' --report '%2' --serial SN-%3").arg(profile, report).arg(encoder));
        EXPECT_EQ(apply.exitCode, 0) << apply.err.toStdString();
        EXPECT_EQ(apply.out.toStdString(),
                  "resolution 1024 -> 2048 ok\n"
                  "direction standard -> inverted ok\n"
                  "indexLength 90 -> 90 ok\n"
                  "maxSpeed \"12000rpm (204KHz)\" -> \"8789rpm (300KHz)\" ok\n");
    }
    // One header, then one line per encoder.
    const QStringList lines = QString::fromUtf8(contents(report)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "time,model,family,resolution,interpolation,direction,indexLength,outputCircuit,maxSpeed,verdict,"
                        "serial,station,interface,interfaceSerial,timeUtc");
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(lines[i].contains(QStringLiteral(",1,PwmRotary,2048,,inverted,90,,8789rpm (300KHz),equal,SN-%1,").arg(i - 1)))
            << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(",KIT_TR/MV40 B,SIM0001B,")) << lines[i].toStdString();
        EXPECT_TRUE(QDateTime::fromString(lines[i].section(',', 0, 0), "yyyy-MM-dd HH:mm:ss").isValid());
        // UTC to the millisecond: rows of one second still tell their order.
        EXPECT_TRUE(QDateTime::fromString(lines[i].section(',', -1), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(lines[i].endsWith('Z')) << lines[i].toStdString();
    }
    EXPECT_LT(lines[1].section(',', -1), lines[2].section(',', -1));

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
        {"--simulate --serial 1", 2, "--serial goes with --read or --apply."},
        {"--history --read", 2, "--history excludes --read and --apply."},
        {"--since 2026-01-01", 2, "--since and --format go with --history."},
        {"--history --format xml", 2, "--format: expected table, csv or json"},
        {"--history --since soon", 2, "--since: expected a date"},
        {"--history --records postgresql://me:secret@db/x", 2, "a password does not go into the location"},
        // No --simulate: the real USB backend, and no interface on this machine.
        {"--read", 3, "no programming interface found.\n  No interface found: the driver lists no FTDI device.\n"},
        // An empty value names no file: refused before anything else.
        {"--simulate --apply ''", 2, "--apply: the value is empty; expected FILE."},
        {QStringLiteral("--simulate --apply '%1' --report ''").arg(bad), 2, "--report: the value is empty; expected CSV."},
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
                             "3  --read, --apply: no programming interface", "5  --read, --apply: a transfer failed."})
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
        // The failed row is named with why and what the encoder now holds (here the counts,
        // whose nested speed store was the transfer that failed), and the log's reason follows.
        {"transfer", 0, 5,
         "encoder-setup: Resolution FAILED (a transfer failed); the encoder holds 2048.\n"
         "  Error: I/O error using SPI_WriteBytes\n",
         "resolution 1024 -> 2048 FAILED: a transfer failed; holds 2048\ndirection standard -> inverted ok\n"},
        // The rows' own read-back finds every value kept: each row failed, not just different.
        {"differs", 0, 1, "Resolution FAILED (not confirmed by the encoder); the encoder holds 1024.",
         "direction standard -> inverted FAILED: not confirmed by the encoder; holds standard"},
        {"never-ready", 0, 1,
         "Count direction FAILED (encoder never ready); the encoder holds standard.",
         "resolution 1024 -> 2048 FAILED: encoder never ready; holds 1024\n"
         "direction standard -> inverted FAILED: encoder never ready; holds standard\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QString fault = *c.fault ? QStringLiteral(" --simulate-fault %1").arg(QLatin1String(c.fault)) : QString();
        EXPECT_EQ(run("--simulate --read" + fault).exitCode, c.read);
        const CommandRun apply = run(QStringLiteral("--simulate --apply '%1'").arg(profile) + fault);
        EXPECT_EQ(apply.exitCode, c.apply);
        EXPECT_TRUE(apply.err.contains(QLatin1String(c.onStderr))) << apply.err.toStdString();
        EXPECT_FALSE(apply.err.contains("see the log")) << apply.err.toStdString();
        // The reason the window's log would give, once.
        if (QLatin1String(c.fault) == QLatin1String("never-ready"))
            EXPECT_EQ(apply.err.count("  The encoder never became ready for a command"), 1) << apply.err.toStdString();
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

// A failed apply's one record says failed, names the row, why and what the encoder holds, and is
// committed before any verdict is printed: with a store that cannot take it, the note that it
// waits in the spool comes before the first result line (both streams into one file).
TEST_F(ProfileCommands, FailedAppliesAreRecordedFailedBeforeTheirVerdictIsPrinted)
{
    const QString profile = write("change.json", "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, "
                                                 "\"family\": \"PwmRotary\", \"resolution\": 1024, \"direction\": "
                                                 "\"inverted\", \"indexLength\": \"90\", \"maxSpeed\": "
                                                 "\"12000rpm (204KHz)\"}");
    struct Case {
        const char* fault;
        int exitCode;
        const char* verdict;
        const char* detail;
    };
    const Case cases[] = {
        {"", 0, "ok", ""},
        // The write that fails is a ready poll after the direction's store, which is polled
        // again: the row is stored, and the record says where the transfer failed.
        {"transfer", 5, "failed", "a transfer failed during direction (stored; holds inverted)"},
        {"never-ready", 1, "failed", "direction: encoder never ready; holds standard"},
        {"differs", 1, "failed", "direction: not confirmed by the encoder; holds standard"},
    };
    const QString notes = write("notes.sqlite", "not a database");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QString fault = *c.fault ? QStringLiteral(" --simulate-fault %1").arg(QLatin1String(c.fault)) : QString();
        const CommandRun applied =
            run(QStringLiteral("--simulate --apply '%1' --serial 'F-%2'").arg(profile, QLatin1String(c.fault)) + fault);
        EXPECT_EQ(applied.exitCode, c.exitCode) << applied.err.toStdString();
        const CommandRun history = run(QStringLiteral("--history 'F-%1' --format json").arg(QLatin1String(c.fault)));
        const QJsonArray found = QJsonDocument::fromJson(history.out.toUtf8()).array();
        ASSERT_EQ(found.size(), 2) << history.out.toStdString();  // the apply and its direction row
        const QJsonObject apply = found[0].toObject();
        EXPECT_EQ(apply["operation"].toString(), "apply");
        EXPECT_EQ(apply["verdict"].toString(), c.verdict);
        EXPECT_EQ(apply["verdictDetail"].toString(), c.detail);
        EXPECT_EQ(found[1].toObject()["operation"].toString(), "direction");

        const CommandRun spooled = run(QStringLiteral("--simulate --apply '%1' --records '%2'").arg(profile, notes) + fault,
                                       QStringLiteral("2>&1"));
        // The direction row's record waits first; the apply's is the last one.
        const qsizetype committed = spooled.out.lastIndexOf("the record waits in the spool");
        ASSERT_GE(committed, 0) << spooled.out.toStdString();
        EXPECT_LT(committed, spooled.out.indexOf("resolution 1024 -> 1024")) << spooled.out.toStdString();
        if (*c.fault)
            EXPECT_GT(spooled.out.lastIndexOf("encoder-setup: "), committed) << spooled.out.toStdString();
    }
}

// The records of --apply and --read, asked back with --history on the station's own store.
TEST_F(ProfileCommands, EveryRunIsRecordedAndHistoryAnswersBySerial)
{
    const QString profile = write("p.json", run("--simulate --read").out.toUtf8());
    const QString sqlLike = QStringLiteral("'; DROP TABLE records; --");
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1' --serial 12345678").arg(profile)).exitCode, 0);
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1' --serial \"%2\"").arg(profile, sqlLike)).exitCode, 0);
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1' --serial 12345678 --model 0").arg(profile)).exitCode, 2);

    const CommandRun history = run("--history 12345678 --format json");
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonArray found = QJsonDocument::fromJson(history.out.toUtf8()).array();
    ASSERT_EQ(found.size(), 2);
    // Newest first: the refused run, then the verified one.
    const QJsonObject refused = found[0].toObject(), applied = found[1].toObject();
    EXPECT_EQ(refused["verdict"].toString(), "refused");
    EXPECT_TRUE(refused["verdictDetail"].toString().startsWith("--model: entry 0 is a SpiRotary encoder"));
    EXPECT_EQ(applied["verdict"].toString(), "ok");
    EXPECT_EQ(applied["operation"].toString(), "apply");
    EXPECT_EQ(applied["serial"].toString(), "12345678");
    EXPECT_EQ(applied["interface"].toString(), "KIT_TR/MV40 B");
    EXPECT_EQ(applied["interfaceSerial"].toString(), "SIM0001B");
    EXPECT_EQ(applied["model"].toInt(), 1);
    EXPECT_EQ(applied["family"].toString(), "PwmRotary");
    EXPECT_EQ(applied["profile"].toString(), "p.json");
    EXPECT_EQ(applied["profileSha256"].toString().size(), 64);
    EXPECT_EQ(applied["before"].toObject()["resolution"].toInt(), 1024);
    EXPECT_EQ(applied["after"].toObject()["resolution"].toInt(), 1024);
    EXPECT_FALSE(applied["station"].toString().isEmpty());
    EXPECT_FALSE(applied["operator"].toString().isEmpty());
    EXPECT_EQ(applied["toolVersion"].toString(), ENCODER_VERSION_FOR_TEST);
    EXPECT_TRUE(applied["time"].toString().endsWith('Z'));
    EXPECT_GE(applied["durationMs"].toInt(), 0);

    // The SQL-looking serial is a serial like any other; the table is still there.
    const CommandRun odd = run(QStringLiteral("--history \"%1\" --format csv").arg(sqlLike));
    EXPECT_EQ(odd.exitCode, 0) << odd.err.toStdString();
    EXPECT_EQ(odd.out.count('\n'), 2) << odd.out.toStdString();
    const CommandRun all = run("--history");
    EXPECT_EQ(all.out.count('\n'), 5) << all.out.toStdString();  // header, three applies, one read
    EXPECT_TRUE(all.out.startsWith("time (UTC)")) << all.out.toStdString();
}

TEST_F(ProfileCommands, SerialsThatCannotBeRecordedAreRefusedBeforeTheWire)
{
    const QString profile = write("p.json", run("--simulate --read").out.toUtf8());
    for (const QString& serial : {QString(10240, QLatin1Char('7')), QStringLiteral("12\t34")}) {
        const CommandRun r = run(QStringLiteral("--simulate --apply '%1' --serial '%2' --trace '%3'")
                                     .arg(profile, serial, dir.filePath("trace")));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("--serial: a serial number")) << r.err.toStdString();
        EXPECT_EQ(contents(dir.filePath("trace")).count("FT_Write"), 0);
    }
}

TEST_F(ProfileCommands, AStoreThatCannotBeWrittenSpoolsAndNowhereToWriteHasItsOwnExitCode)
{
    const QString profile = write("p.json", run("--simulate --read").out.toUtf8());
    // The configured store is not a database: the record waits in the spool, the run is verified.
    const QString notes = write("notes.sqlite", "not a database");
    const CommandRun spooled = run(QStringLiteral("--simulate --apply '%1' --records '%2'").arg(profile, notes));
    EXPECT_EQ(spooled.exitCode, 0) << spooled.err.toStdString();
    EXPECT_TRUE(spooled.err.contains("the record waits in the spool (1 waiting)")) << spooled.err.toStdString();
    EXPECT_EQ(contents(notes), "not a database");
    const CommandRun unreadable = run(QStringLiteral("--history --records '%1'").arg(notes));
    EXPECT_EQ(unreadable.exitCode, 6);
    EXPECT_TRUE(unreadable.err.contains("not a database")) << unreadable.err.toStdString();

    // Neither the store nor the spool can take a record: nothing reaches the encoder.
    const QString refusing = dir.filePath("refusing.sqlite");
    ASSERT_EQ(run(QStringLiteral("--simulate --apply '%1' --records '%2'").arg(profile, refusing)).exitCode, 0);
    ASSERT_TRUE(QDir(dir.filePath("data")).removeRecursively());
    write("data", "a file where the data folder belongs");
    const CommandRun nowhere = run(QStringLiteral("--simulate --apply '%1' --serial 42 --trace '%2'").arg(profile, dir.filePath("t1")));
    EXPECT_EQ(nowhere.exitCode, 6);
    EXPECT_TRUE(nowhere.err.contains("nothing programmed")) << nowhere.err.toStdString();
    EXPECT_EQ(contents(dir.filePath("t1")).count("FT_Write"), 0);
    EXPECT_TRUE(nowhere.out.isEmpty()) << nowhere.out.toStdString();

    // The store takes connections but refuses the record, and the spool cannot keep it: the whole
    // record is on standard error.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "refusing");
        db.setDatabaseName(refusing);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TRIGGER audit BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'closed'); END"));
        db.close();
    }
    QSqlDatabase::removeDatabase("refusing");
    const CommandRun lost = run(QStringLiteral("--simulate --apply '%1' --serial 42 --records '%2'").arg(profile, refusing));
    EXPECT_EQ(lost.exitCode, 6);
    EXPECT_TRUE(lost.err.contains("record NOT saved")) << lost.err.toStdString();
    EXPECT_TRUE(lost.err.contains("\"serial\":\"42\"")) << lost.err.toStdString();
    EXPECT_FALSE(lost.err.contains("\"station\":\"\"")) << lost.err.toStdString();
    EXPECT_TRUE(lost.err.contains("\"toolVersion\":\"" ENCODER_VERSION_FOR_TEST "\"")) << lost.err.toStdString();
    EXPECT_TRUE(lost.out.contains("resolution 1024 -> 1024 ok")) << lost.out.toStdString();
}

// A script takes the result from standard output: a result that never got there is no success.
TEST_F(ProfileCommands, ResultThatDoesNotReachStandardOutputFailsTheRun)
{
    const QString profile = write("profile.json", run("--simulate --read").out.toUtf8());
    struct Case {
        QString arguments;
        const char* redirect;
        const char* onStderr;
    };
    const Case cases[] = {
        {"--simulate --read", ">/dev/full", "cannot write to standard output: No space left on device."},
        {QStringLiteral("--simulate --apply '%1'").arg(profile), ">/dev/full",
         "cannot write to standard output: No space left on device."},
        {"--simulate --read", ">&-", "standard output is closed"},
        {QStringLiteral("--simulate --apply '%1'").arg(profile), ">&-", "standard output is closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.arguments + " " + c.redirect).toStdString());
        const CommandRun r = run(c.arguments, QLatin1String(c.redirect));
        EXPECT_EQ(r.exitCode, 7);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.onStderr))) << r.err.toStdString();
    }
}

TEST_F(ProfileCommands, ProfileFromStandardInputAndItsSizeLimit)
{
    const QString profile = write("profile.json", run("--simulate --read").out.toUtf8());
    const CommandRun piped = run("--simulate --apply -", QStringLiteral("<'%1'").arg(profile));
    EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
    EXPECT_TRUE(piped.out.startsWith("resolution 1024 -> 1024 ok\n")) << piped.out.toStdString();

    // Endless input is refused after the limit, not read until memory runs out.
    struct Case {
        const char* arguments;
        const char* after;
        const char* before;
        const char* onStderr;
    };
    const Case cases[] = {
        {"--simulate --apply /dev/zero", "", "", "Profile refused: /dev/zero holds more than 65536 bytes"},
        {"--simulate --apply -", "", "yes |", "Profile refused: standard input holds more than 65536 bytes"},
        {"--simulate --apply -", "</dev/zero", "", "Profile refused: standard input holds more than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun r = run(QLatin1String(c.arguments), QLatin1String(c.after), QLatin1String(c.before));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.onStderr))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// The encoder is programmed and verified, but its report line could not be written: its own
// exit code (not "a transfer failed"), and the report keeps its old lines and nothing more. The
// file size limit sits below the report's end and far above what the record store needs.
TEST_F(ProfileCommands, ReportThatCannotBeWrittenAfterAVerifiedEncoder)
{
    const QString profile = write("profile.json", run("--simulate --read").out.toUtf8());
    const QByteArray oldLines = "time,model,family,resolution,interpolation,direction,indexLength,outputCircuit,"
                                "maxSpeed,verdict\n" + QByteArray(1 << 20, 'x') + '\n';
    const QString report = write("report.csv", oldLines);
    const CommandRun r = runWithFileSizeLimit({"--simulate", "--apply", profile, "--report", report}, 1 << 20);
    EXPECT_EQ(r.exitCode, 7) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Cannot write the report")) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("resolution 1024 -> 1024 ok\n")) << r.out.toStdString();
    EXPECT_EQ(contents(report), oldLines) << "a partial line was left in the report";
}

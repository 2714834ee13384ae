// Record store figures: what recording adds to an operation on SQLite (the station's store),
// and how fast `--history SERIAL` answers with 1,000,000 records on SQLite and on a PostgreSQL
// 15 server started for the run; `--history --format json` over all of them (time and peak
// memory) beside the store's own client; a frozen server and a held lock against the timeout.
// Prints the figures against their targets.
//
//   records_bench [--rows N] [--no-postgres]
#include "records/recorder.h"
#include "records/sql_store.h"
#include "bench_records.h"
#include "support/postgres_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace records;

namespace {

constexpr int kSerials = 200000;  // five records per serial at 1,000,000 rows

// Builds one committed-operation record that differs from the others only in its encoder serial,
// S<i>, plus whatever newRecord fills in. The before and after objects, verdict and duration are
// fixed, so every commit writes the same amount.
Record sample(int i)
{
    Record r = newRecord();
    r.interfaceDescription = "KIT_TR/MV40 B";
    r.interfaceSerial = "SIM0001B";
    r.modelEntry = 1;
    r.family = "PwmRotary";
    r.encoderSerial = QStringLiteral("S%1").arg(i);
    r.operation = "apply";
    r.before = QJsonObject{{"resolution", 1024}, {"direction", "standard"}};
    r.after = QJsonObject{{"resolution", 2048}, {"direction", "inverted"}};
    r.profileName = "batch.json";
    r.profileSha256 = QString(64, 'a');
    r.verdict = Verdict::Ok;
    r.durationMs = 412;
    return r;
}

void recordingOverhead(const QString& folder)
{
    Recorder::Options o;
    o.store.sqlitePath = folder + "/records.sqlite";
    o.spoolPath = folder + "/spool.sqlite";
    o.station = thisStation("bench", "1.0.0", "OEM");
    Recorder recorder(o);
    // The timer wraps only the commit call, so building the sample record is not counted.
    recorder.commit(sample(0));  // the store and its schema exist before the clock runs
    std::vector<double> ms;
    for (int i = 1; i <= 300; ++i) {
        QElapsedTimer t;
        t.start();
        const CommitResult r = recorder.commit(sample(i));
        ms.push_back(t.nsecsElapsed() / 1e6);
        // Any commit that ends anywhere but the store stops the run and prints no figures, so the
        // median never mixes store commits with other outcomes.
        if (r.where != CommitResult::Where::Store) {
            std::printf("commit failed: %s\n", qPrintable(r.reason));
            return;
        }
    }
    const Figures f = figures(ms);
    std::printf("recording one operation on SQLite (300 commits): median %.2f ms, worst %.2f ms (target <= 5 ms)\n",
                f.median, f.worst);
}

bool fill(SqlStore& store, int rows)
{
    // The seed record's serial is S-1, which none of the generated serials ('S' followed by a
    // non-negative remainder) can take, so it never joins a history the benchmark asks for.
    if (!store.initialise() || !store.append(sample(-1)))  // the schema, as the owner makes it
        return false;
    // Each generated row here is an 'ok' apply with an empty reason and duration 400. Unlike the
    // verified/differs/failed mix elsewhere, only the count of rows per serial and the time order
    // vary.
    const QString values =
        "%4, %1, 0, 'station-' || (i % 7), 'op', '1.0.0', 'OEM', 'KIT_TR/MV40 B', 'SIM0001B', 1, "
        "'PwmRotary', 'S' || (i % %2), 'apply', '{\"resolution\":1024}', '{\"resolution\":2048}', 'batch.json', "
        "'%3', 'ok', '', 400, false";
    // Both time expressions step one second per row from the same starting second, so time_utc
    // order follows i on SQLite and on PostgreSQL alike.
    return fillRecords(store, rows, values, kSerials,
                       "strftime('%Y-%m-%dT%H:%M:%S', 1767225600 + i, 'unixepoch') || '.000Z'",
                       "(timestamp '2026-01-01' + i * interval '1 second') AT TIME ZONE 'UTC'");
}

// Fills the store once, then times the history query in-process 50 times, then the whole command
// 10 times, so the two medians show what starting the program and connecting add.
void history(const char* name, const StoreLocation& location, int rows, const QString& dataHome)
{
    SqlStore store(location, 5000);
    if (!fillAndReport(name, store, rows, fill))
        return;
    QElapsedTimer t;

    std::vector<double> query;
    for (int i = 0; i < 50; ++i) {
        // S1 ... S(kSerials - 1) hold records at any count; S0 only from kSerials rows on.
        const QString serial = QStringLiteral("S%1").arg(1 + (i * 3989) % (std::min(rows, kSerials) - 1));
        t.restart();
        const auto found = store.history(serial, std::nullopt);
        query.push_back(t.nsecsElapsed() / 1e6);
        // A failed query (no value) and an empty result both abort; the failure prints -1 as the
        // count.
        if (!found || found->empty()) {
            std::printf("%s: history of %s gave %d records\n", name, qPrintable(serial), found ? int(found->size()) : -1);
            return;
        }
    }
    // The whole command, as a person or a script runs it: start, connect, ask, print, exit.
    std::vector<double> command;
    for (int i = 0; i < 10; ++i) {
        QProcess p;
        // Each child gets XDG_DATA_HOME pointed at the run's temporary folder, so the command's
        // data-home lookups stay inside it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        p.setProcessEnvironment(env);
        t.restart();
        // Serials S0, S7 … S63 are asked for. Their results are not checked here, so only the
        // elapsed time is recorded.
        p.start(ENCODER_SETUP_BINARY, {"--history", QStringLiteral("S%1").arg(i * 7), "--records",
                                        location.kind == StoreLocation::Kind::Sqlite ? location.sqlitePath
                                                                                      : location.shown()});
        // A run that hangs is recorded at about the 30 s wait, not skipped.
        p.waitForFinished(30000);
        command.push_back(t.nsecsElapsed() / 1e6);
    }
    const Figures q = figures(query), c = figures(command);
    std::printf("%s: --history SERIAL among %d records: query median %.2f ms, worst %.2f ms; whole command median "
                "%.1f ms, worst %.1f ms (target <= 50 ms)\n",
                name, rows, q.median, q.worst, c.median, c.worst);
}

// Results of one child run. rc stays -1 when the child did not exit normally, for example when it
// was killed by a signal.
struct Measured {
    double seconds = 0;
    long peakKb = 0;
    int rc = -1;
};

// Runs `program` with its standard output to /dev/null: wall time and peak resident memory.
Measured measure(const QString& program, const QStringList& arguments)
{
    Measured m;
    QElapsedTimer t;
    t.start();
    // The timer starts before fork, so wall time includes process creation and exec.
    const pid_t child = fork();
    if (child == 0) {
        // Output goes to /dev/null so the measurement covers producing the output, not a terminal
        // or pipe reading it.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // The byte arrays are kept in a vector so the char pointers handed to execvp stay valid
        // until the exec.
        std::vector<QByteArray> bytes{program.toLocal8Bit()};
        for (const QString& a : arguments)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // 127 is the exit code seen when execvp fails, for example when the program is not found
        // on PATH.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of this one child. On Linux ru_maxrss is in kilobytes,
    // which the callers divide by 1024 for MB.
    wait4(child, &status, 0, &usage);
    m.seconds = t.nsecsElapsed() / 1e9;
    m.peakKb = usage.ru_maxrss;
    m.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

// --history --format json over every record, beside the store's own client writing the same rows.
void wholeDump(const char* name, const StoreLocation& location, const QString& dataHome, const QStringList& client)
{
    // Set in this process's environment because measure forks, and the children inherit it.
    setenv("XDG_DATA_HOME", dataHome.toLocal8Bit().constData(), 1);
    const QString where = location.kind == StoreLocation::Kind::Sqlite ? location.sqlitePath : location.shown();
    const Measured tool = measure(ENCODER_SETUP_BINARY, {"--history", "--format", "json", "--records", where});
    // The client list holds the program first and its arguments after.
    const Measured own = measure(client.first(), client.mid(1));
    std::printf("%s: --history --format json over every record: %.1f s, peak RSS %.0f MB (exit %d); %s: %.1f s, "
                "peak RSS %.0f MB (exit %d); ratio %.2f (target <= 2, RSS <= 100 MB)\n",
                name, tool.seconds, tool.peakKb / 1024.0, tool.rc, qPrintable(QFileInfo(client.first()).fileName()),
                own.seconds, own.peakKb / 1024.0, own.rc, tool.seconds / own.seconds);
}

// %1 takes the column list. The order is newest first, with seq breaking ties among rows with the
// same time.
const char* kDumpQuery = "SELECT %1 FROM records ORDER BY time_utc DESC, seq DESC";

// `--history SERIAL` as a whole command beside `psql -c` of the same query; then a frozen server
// (SIGSTOP) and a held ACCESS EXCLUSIVE lock, each costing a run at most the timeout (5 s) + 1 s.
void lineServerRuns(PostgresServer& server, const StoreLocation& pg, const QString& dataHome)
{
    setenv("XDG_DATA_HOME", dataHome.toLocal8Bit().constData(), 1);
    const QString psql = "/usr/lib/postgresql/15/bin/psql";
    std::vector<double> tool, client;
    for (int i = 0; i < 10; ++i) {
        const QString serial = QStringLiteral("S%1").arg(i * 11);
        tool.push_back(measure(ENCODER_SETUP_BINARY, {"--history", serial, "--records", pg.shown()}).seconds * 1000);
        // The psql query repeats the benchmark tool's filter and order, so both sides return the
        // same rows for each serial.
        client.push_back(measure(psql, {"-X", "-q", "-h", server.socketFolder(), "-U", "recorder", "-d", "encoders", "-c",
                                        QStringLiteral("SELECT %1 FROM records WHERE encoder_serial = '%2' ORDER BY "
                                                       "time_utc DESC, seq DESC")
                                            .arg(selectedColumns(false), serial)})
                             .seconds *
                         1000);
    }
    const Figures t = figures(tool), c = figures(client);
    std::printf("PostgreSQL: --history SERIAL whole command median %.1f ms; psql -c the same query median %.1f ms; "
                "ratio %.2f (target <= 1.2)\n",
                t.median, c.median, t.median / c.median);

    // A profile read from the simulated encoder, saved for the --apply runs below.
    QProcess read;
    read.start(ENCODER_SETUP_BINARY, {"--simulate", "--read"});
    read.waitForFinished(30000);
    const QString profile = dataHome + "/bench-profile.json";
    QFile f(profile);
    if (f.open(QIODevice::WriteOnly))
        f.write(read.readAllStandardOutput());
    f.close();
    const QStringList apply{"--simulate", "--apply", profile, "--serial", "FROZEN", "--records", pg.shown()};
    const QStringList history{"--history", "--records", pg.shown()};
    // Both measured runs hit a stopped server. The thaw must come before the lock step, since the
    // lock needs a running server.
    server.freeze();
    const Measured frozenApply = measure(ENCODER_SETUP_BINARY, apply);
    const Measured frozenHistory = measure(ENCODER_SETUP_BINARY, history);
    server.thaw();
    QProcess lock;
    lock.start(psql, {"-X", "-q", "-h", server.socketFolder(), "-U", "postgres", "-d", "encoders", "-c",
                      "BEGIN; LOCK TABLE records IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(30); COMMIT;"});
    // psql sleeps 30 s inside the transaction, so this wait returns after about 1 s with the lock
    // held.
    lock.waitForFinished(1000);  // the lock is taken meanwhile
    const Measured lockedApply = measure(ENCODER_SETUP_BINARY, apply);
    const Measured lockedHistory = measure(ENCODER_SETUP_BINARY, history);
    // Killing psql ends the 30 s sleep early instead of waiting for it.
    lock.kill();
    lock.waitForFinished(5000);
    std::printf("PostgreSQL, timeout 5 s: frozen server: --apply %.2f s (exit %d), --history %.2f s (exit %d); held lock: "
                "--apply %.2f s (exit %d), --history %.2f s (exit %d) (target <= 6 s each)\n",
                frozenApply.seconds, frozenApply.rc, frozenHistory.seconds, frozenHistory.rc, lockedApply.seconds,
                lockedApply.rc, lockedHistory.seconds, lockedHistory.rc);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto [rows, postgres] = recordsBenchArgs(app.arguments());
    // The folder and every store in it are removed when dir goes out of scope, unless BENCH_KEEP
    // is set.
    QTemporaryDir dir;
    // BENCH_KEEP=1 leaves the stores behind, to profile a run on them.
    if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("stores kept in %s\n", qPrintable(dir.path()));
    }
    // Uses its own records.sqlite and spool in the folder, apart from the million-row store filled
    // next.
    recordingOverhead(dir.path());

    StoreLocation sqlite;
    sqlite.sqlitePath = dir.filePath("million.sqlite");
    history("SQLite", sqlite, rows, dir.path());
    wholeDump("SQLite", sqlite, dir.path(),
              {"sqlite3", "-json", sqlite.sqlitePath, QString::fromLatin1(kDumpQuery).arg(selectedColumns(true))});

    if (postgres) {
        PostgresServer server;
        if (!server.error().isEmpty()) {
            std::printf("PostgreSQL: %s\n", qPrintable(server.error()));
            return 1;
        }
        // Set before the PostgreSQL runs so this process and every child it starts (the benchmark
        // tool, psql) find the server's password file.
        setenv("PGPASSFILE", server.passwordFile().toLocal8Bit().constData(), 1);
        // The location the server reports is taken as always parseable; its value is dereferenced
        // without a check.
        const StoreLocation pg = *parseStoreLocation(server.location()).location;
        history("PostgreSQL", pg, rows, dir.path());
        wholeDump("PostgreSQL", pg, dir.path(),
                  {"/usr/lib/postgresql/15/bin/psql", "-X", "-q", "-A", "-t", "-h", server.socketFolder(), "-U",
                   "recorder", "-d", "encoders", "-c",
                   QStringLiteral("COPY (SELECT row_to_json(r) FROM (%1) r) TO STDOUT")
                       .arg(QString::fromLatin1(kDumpQuery).arg(selectedColumns(false)))});
        lineServerRuns(server, pg, dir.path());
    }
    return 0;
}

// Record store figures: what recording adds to an operation on SQLite (the station's store),
// and how fast `--history SERIAL` answers with 1,000,000 records on SQLite and on a PostgreSQL
// 15 server started for the run. Prints the figures against their targets (5 ms, 50 ms).
//
//   records_bench [--rows N] [--no-postgres]
#include "records/recorder.h"
#include "records/sql_store.h"
#include "support/postgres_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace records;

namespace {

constexpr int kSerials = 200000;  // five records per serial at 1,000,000 rows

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

struct Figures {
    double median;
    double worst;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void recordingOverhead(const QString& folder)
{
    Recorder::Options o;
    o.store.sqlitePath = folder + "/records.sqlite";
    o.spoolPath = folder + "/spool.sqlite";
    o.station = thisStation("bench", "1.0.0", "OEM");
    Recorder recorder(o);
    recorder.commit(sample(0));  // the store and its schema exist before the clock runs
    std::vector<double> ms;
    for (int i = 1; i <= 300; ++i) {
        QElapsedTimer t;
        t.start();
        const CommitResult r = recorder.commit(sample(i));
        ms.push_back(t.nsecsElapsed() / 1e6);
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
    if (!store.append(sample(-1)))  // creates the schema
        return false;
    QSqlQuery q(store.database());
    const QString values =
        "'bench-' || i, %1, 0, 'station-' || (i % 7), 'op', '1.0.0', 'OEM', 'KIT_TR/MV40 B', 'SIM0001B', 1, "
        "'PwmRotary', 'S' || (i % %2), 'apply', '{\"resolution\":1024}', '{\"resolution\":2048}', 'batch.json', "
        "'%3', 'ok', '', 400";
    const QString columns = recordColumns().join(", ");
    QString sql;
    if (store.isSqlite())
        sql = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO records (%2) SELECT %3 FROM n")
                  .arg(rows)
                  .arg(columns, values.arg("strftime('%Y-%m-%dT%H:%M:%S', 1767225600 + i, 'unixepoch') || '.000Z'")
                                    .arg(kSerials)
                                    .arg(QString(64, 'a')));
    else
        sql = QStringLiteral("INSERT INTO records (%2) SELECT %3 FROM generate_series(1, %1) i")
                  .arg(rows)
                  .arg(columns, values.arg("to_char(timestamp '2026-01-01' + i * interval '1 second', "
                                           "'YYYY-MM-DD\"T\"HH24:MI:SS') || '.000Z'")
                                    .arg(kSerials)
                                    .arg(QString(64, 'a')));
    if (!q.exec(sql)) {
        std::printf("filling failed: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    if (!store.isSqlite())
        q.exec("ANALYZE records");
    return true;
}

void history(const char* name, const StoreLocation& location, int rows, const QString& dataHome)
{
    SqlStore store(location, 5);
    QElapsedTimer t;
    t.start();
    if (!fill(store, rows)) {
        std::printf("%s: %s\n", name, qPrintable(store.error()));
        return;
    }
    std::printf("%s: %d records written in %.1f s\n", name, rows, t.elapsed() / 1000.0);

    std::vector<double> query;
    for (int i = 0; i < 50; ++i) {
        const QString serial = QStringLiteral("S%1").arg((i * 3989) % kSerials);
        t.restart();
        const auto found = store.history(serial, std::nullopt);
        query.push_back(t.nsecsElapsed() / 1e6);
        if (!found || found->empty()) {
            std::printf("%s: history of %s gave %d records\n", name, qPrintable(serial), found ? int(found->size()) : -1);
            return;
        }
    }
    // The whole command, as a person or a script runs it: start, connect, ask, print, exit.
    std::vector<double> command;
    for (int i = 0; i < 10; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        p.setProcessEnvironment(env);
        t.restart();
        p.start(ENCODER_SETUP_BINARY, {"--history", QStringLiteral("S%1").arg(i * 7), "--records",
                                        location.kind == StoreLocation::Kind::Sqlite ? location.sqlitePath
                                                                                      : location.shown()});
        p.waitForFinished(30000);
        command.push_back(t.nsecsElapsed() / 1e6);
    }
    const Figures q = figures(query), c = figures(command);
    std::printf("%s: --history SERIAL among %d records: query median %.2f ms, worst %.2f ms; whole command median "
                "%.1f ms, worst %.1f ms (target <= 50 ms)\n",
                name, rows, q.median, q.worst, c.median, c.worst);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = 1000000;
    bool postgres = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--rows" && i + 1 < args.size())
            rows = args[++i].toInt();
        else if (args[i] == "--no-postgres")
            postgres = false;
    }
    QTemporaryDir dir;
    recordingOverhead(dir.path());

    StoreLocation sqlite;
    sqlite.sqlitePath = dir.filePath("million.sqlite");
    history("SQLite", sqlite, rows, dir.path());

    if (postgres) {
        PostgresServer server;
        if (!server.error().isEmpty()) {
            std::printf("PostgreSQL: %s\n", qPrintable(server.error()));
            return 1;
        }
        setenv("PGPASSFILE", server.passwordFile().toLocal8Bit().constData(), 1);
        history("PostgreSQL", *parseStoreLocation(server.location()).location, rows, dir.path());
    }
    return 0;
}

// The window's record views over 1,000,000 records, on SQLite and on a PostgreSQL 15 server
// started for the run: the Line view's two aggregate queries for one day, the History table of
// one serial, and the records behind one bar (a station's hour). Prints median and worst against
// the targets (Line view <= 200 ms, History <= 50 ms).
//
//   line_bench [--rows N] [--no-postgres]
#include "records/line_summary.h"
#include "records/record_filter.h"
#include "records/sql_store.h"
#include "bench_records.h"
#include "support/postgres_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace records;

namespace {

constexpr int kSerials = 200000;      // five records per serial at 1,000,000 rows
constexpr int kSecondsApart = 31;     // 1,000,000 records over a year: about 2,800 a day
constexpr qint64 kFirst = 1767225600; // 2026-01-01T00:00:00Z

// Seven stations; mostly verified, some differing, failed and refused with a dozen reasons.
bool fill(SqlStore& store, int rows)
{
    if (!store.initialise())
        return false;
    const QString values =
        "%4, %1, 3600, 'station-' || (i % 7), 'op', '1.0.0', 'standard', 'KIT_TR/MV40 B', 'SIM0001B', 1, "
        "'PwmRotary', 'S' || (i % %2), CASE WHEN i % 17 = 0 THEN 'read' ELSE 'apply' END, "
        "'{\"resolution\":1024}', '{\"resolution\":2048}', 'batch.json', '%3', "
        "CASE WHEN i % 101 = 0 THEN 'refused' WHEN i % 37 = 0 THEN 'failed' WHEN i % 23 = 0 THEN 'differs' ELSE 'ok' END, "
        "CASE WHEN i % 101 = 0 THEN 'another family' WHEN i % 37 = 0 THEN 'reason ' || (i % 13) "
        "WHEN i % 23 = 0 THEN 'direction' ELSE '' END, 400, false";
    return fillRecords(store, rows, values, kSerials,
                       QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S', %1 + i * %2, 'unixepoch') || '.000Z'")
                           .arg(kFirst)
                           .arg(kSecondsApart),
                       QStringLiteral("to_timestamp(%1 + i * %2)").arg(kFirst).arg(kSecondsApart));
}

void measure(const char* name, const StoreLocation& location, int rows)
{
    SqlStore store(location, 5000);
    if (!fillAndReport(name, store, rows, fill))
        return;
    QElapsedTimer t;
    const int days = int(qint64(rows) * kSecondsApart / 86400);

    // The Line view: both queries of one day, as the view's worker runs them.
    std::vector<double> line;
    int counted = 0;
    for (int i = 0; i < 30; ++i) {
        const QDate day = QDateTime::fromSecsSinceEpoch(kFirst, Qt::UTC).date().addDays(1 + (i * 37) % std::max(1, days - 2));
        t.restart();
        const LineSummary s = lineSummary(store, day);
        line.push_back(t.nsecsElapsed() / 1e6);
        if (!s.error.isEmpty()) {
            std::printf("%s: %s\n", name, qPrintable(s.error));
            return;
        }
        for (const StationYield& y : s.stations)
            counted += y.total();
    }
    // The History table: one serial's records, newest first.
    std::vector<double> history;
    for (int i = 0; i < 50; ++i) {
        RecordFilter f;
        f.serial = QStringLiteral("S%1").arg((i * 3989) % kSerials);
        int found = 0;
        t.restart();
        store.records(f, [&found](Record&&) { return ++found, true; });
        history.push_back(t.nsecsElapsed() / 1e6);
        if (found == 0) {
            std::printf("%s: no records for %s\n", name, qPrintable(*f.serial));
            return;
        }
    }
    // A bar clicked: one station's hour, one outcome, reads left out.
    std::vector<double> bar;
    for (int i = 0; i < 30; ++i) {
        RecordFilter f;
        f.station = QStringLiteral("station-%1").arg(i % 7);
        f.sinceUtc = QDateTime::fromSecsSinceEpoch(kFirst + qint64(86400) * (1 + (i * 37) % std::max(1, days - 2)) + 3600 * (i % 24), Qt::UTC);
        f.untilUtc = f.sinceUtc->addSecs(3600);
        f.verdicts = verdictsOf(LineOutcome::Verified);
        f.exceptOperations = QStringList{kNotCounted};
        t.restart();
        store.records(f, [](Record&&) { return true; });
        bar.push_back(t.nsecsElapsed() / 1e6);
    }
    const Figures l = figures(line), h = figures(history), b = figures(bar);
    std::printf("%s: among %d records (%d a day): Line view's day median %.2f ms, worst %.2f ms (target <= 200 ms; "
                "%d records counted over 30 days); History of one serial median %.2f ms, worst %.2f ms (target <= 50 ms); "
                "a bar's records median %.2f ms, worst %.2f ms\n",
                name, rows, rows / std::max(1, days), l.median, l.worst, counted, h.median, h.worst, b.median, b.worst);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto [rows, postgres] = recordsBenchArgs(app.arguments());
    QTemporaryDir dir;
    StoreLocation sqlite;
    sqlite.sqlitePath = dir.filePath("million.sqlite");
    measure("SQLite", sqlite, rows);
    if (postgres) {
        PostgresServer server;
        if (!server.error().isEmpty()) {
            std::printf("PostgreSQL: %s\n", qPrintable(server.error()));
            return 1;
        }
        setenv("PGPASSFILE", server.passwordFile().toLocal8Bit().constData(), 1);
        measure("PostgreSQL", *parseStoreLocation(server.location()).location, rows);
    }
    return 0;
}

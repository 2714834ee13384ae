// What the record store benches share: their command line, median and worst of a run of
// timings, and filling a store with a million generated records in one statement.
#pragma once

#include "records/sql_store.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

struct RecordsBenchArgs {
    int rows = 1000000;
    bool postgres = true;
};

// [--rows N] [--no-postgres]
inline RecordsBenchArgs recordsBenchArgs(const QStringList& args)
{
    RecordsBenchArgs a;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--rows" && i + 1 < args.size())
            a.rows = args[++i].toInt();
        else if (args[i] == "--no-postgres")
            a.postgres = false;
    }
    return a;
}

struct Figures {
    double median;
    double worst;
};

inline Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Inserts `rows` records, i = 1..rows, in one statement on the store's own engine. `values` is
// the SELECT list in the store's column order over i, with %1 the time, %2 the number of
// serials, %3 the profile hash and %4 the id; `sqliteTime` and `postgresTime` give the time on
// each engine.
inline bool fillRecords(records::SqlStore& store, int rows, const QString& values, int serials,
                        const QString& sqliteTime, const QString& postgresTime)
{
    QSqlQuery q(store.database());
    // A million rows in one statement outlasts the station's statement timeout: this session
    // fills the store as its owner would, without one.
    if (!store.isSqlite() && !q.exec(QStringLiteral("SET statement_timeout = 0")))
        std::printf("statement timeout kept: %s\n", qPrintable(q.lastError().text()));
    const QString columns = records::recordColumns().join(", ");
    const QString sql =
        store.isSqlite()
            ? QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO records (%2) SELECT %3 FROM n")
                  .arg(rows)
                  .arg(columns, values.arg(sqliteTime).arg(serials).arg(QString(64, 'a')).arg("'bench-' || i"))
            : QStringLiteral("INSERT INTO records (%2) SELECT %3 FROM generate_series(1, %1) i")
                  .arg(rows)
                  .arg(columns, values.arg(postgresTime).arg(serials).arg(QString(64, 'a')).arg("md5(i::text)::uuid"));
    if (!q.exec(sql)) {
        std::printf("filling failed: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    q.exec(store.isSqlite() ? "ANALYZE" : "ANALYZE records");
    return true;
}

// Fills the store with `fill(store, rows)` and says how long that took, or why it failed.
template <class Fill>
bool fillAndReport(const char* name, records::SqlStore& store, int rows, Fill fill)
{
    QElapsedTimer t;
    t.start();
    if (!fill(store, rows)) {
        std::printf("%s: %s\n", name, qPrintable(store.error()));
        return false;
    }
    std::printf("%s: %d records written in %.1f s\n", name, rows, t.elapsed() / 1000.0);
    return true;
}

/*
 * Builds the Line view's day summary from two aggregate queries on the record store, each bound to
 * the local day's UTC range. The first counts records by station, UTC hour and verdict; those
 * counts are folded into per-station local hours and per-station yields. The second lists the most
 * frequent reasons among records not verified. A failure to open, prepare, execute or step a query
 * copies the store's error into the summary and returns what was filled so far. The location
 * overload builds a store of its own on the calling thread.
 */
#include "records/line_summary.h"

#include "records/sql_store.h"

#include <QMap>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

namespace records {

namespace {

// The UTC hour a record falls in, as text ("2026-12-13T07"): SQLite's stored time starts with
// it; PostgreSQL writes it from its timestamptz.
QString hourColumn(bool sqlite)
{
    // SQLite's stored text "2026-12-13T07:15:…" gives its first 13 characters, "2026-12-13T07";
    // PostgreSQL converts to UTC and formats the same shape, so both parse alike later.
    return sqlite ? QStringLiteral("substr(time_utc, 1, 13)")
                  : QStringLiteral("to_char(time_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24')");
}

// The day's range and the records that count: the time index serves the range.
const QString kCounted = QStringLiteral("time_utc >= ? AND time_utc < ? AND operation <> '%1'").arg(kNotCounted);

// Binds fromUtc then untilUtc, matching the order of kCounted's two placeholders. On failure
// store.fail keeps the error and its result is returned; forward-only because rows are read once
// in order.
bool run(SqlStore& store, QSqlQuery& q, const QString& sql, const LineSummary& s)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return store.fail(QStringLiteral("cannot read the record store"), q.lastError());
    q.addBindValue(storedTime(s.fromUtc));
    q.addBindValue(storedTime(s.untilUtc));
    if (!q.exec())
        return store.fail(QStringLiteral("cannot read the record store"), q.lastError());
    return true;
}

// Adds count to the tally outcome names, through references so StationHour and StationYield share
// one routine.
void add(int& verified, int& differs, int& failed, LineOutcome outcome, int count)
{
    switch (outcome) {
    case LineOutcome::Verified: verified += count; break;
    case LineOutcome::Differs: differs += count; break;
    case LineOutcome::Failed: failed += count; break;
    }
}

}  // namespace

QStringList lineSummaryQueries(bool sqlite)
{
    // Ties in a fixed order on both stores: byte order, whatever the server's collation.
    const QString collate = sqlite ? QStringLiteral("BINARY") : QStringLiteral("\"C\"");
    // The first query has no ORDER BY: the QMaps in lineSummary set the order. The second breaks
    // equal counts by byte order and stops at kTopReasons rows.
    return {QStringLiteral("SELECT station, %1 AS hour_utc, verdict, count(*) FROM records WHERE %2 "
                           "GROUP BY station, hour_utc, verdict")
                .arg(hourColumn(sqlite), kCounted),
            QStringLiteral("SELECT verdict, verdict_detail, count(*) AS n FROM records WHERE %1 "
                           "AND verdict <> 'ok' GROUP BY verdict, verdict_detail "
                           "ORDER BY n DESC, verdict COLLATE %2, verdict_detail COLLATE %2 LIMIT %3")
                .arg(kCounted, collate)
                .arg(kTopReasons)};
}

std::optional<LineOutcome> lineOutcome(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok: return LineOutcome::Verified;
    case Verdict::Differs: return LineOutcome::Differs;
    case Verdict::Failed:
    case Verdict::Refused: return LineOutcome::Failed;
    }
    return std::nullopt;
}

// The inverse of lineOutcome: Failed maps back to both Failed and Refused.
QList<Verdict> verdictsOf(LineOutcome outcome)
{
    switch (outcome) {
    case LineOutcome::Verified: return {Verdict::Ok};
    case LineOutcome::Differs: return {Verdict::Differs};
    case LineOutcome::Failed: return {Verdict::Failed, Verdict::Refused};
    }
    return {};
}

QString FailureReason::text() const
{
    const QString name = verdictName(verdict);
    return detail.isEmpty() ? name : name + QStringLiteral(": ") + detail;
}

std::pair<QDateTime, QDateTime> localDayUtc(const QDate& day)
{
    // The end is the next day's local midnight, so the range is half-open like kCounted's "<"
    // bound.
    return {day.startOfDay().toUTC(), day.addDays(1).startOfDay().toUTC()};
}

LineSummary lineSummary(SqlStore& store, const QDate& day)
{
    LineSummary s;
    s.day = day;
    std::tie(s.fromUtc, s.untilUtc) = localDayUtc(day);
    if (!store.open(SqlStore::Purpose::Read)) {
        s.error = store.error();
        return s;
    }
    const bool sqlite = store.isSqlite();
    QSqlDatabase db = store.database();
    {
        QSqlQuery q(db);
        const QString sql = lineSummaryQueries(sqlite)[0];
        if (!run(store, q, sql, s)) {
            s.error = store.error();
            return s;
        }
        // Keyed by station and local hour: the hour repeated when the clocks go back is one bar.
        QMap<QPair<QString, int>, StationHour> hours;
        QMap<QString, StationYield> stations;
        while (q.next()) {
            const std::optional<Verdict> verdict = verdictFromName(q.value(2).toString());
            const std::optional<LineOutcome> outcome = verdict ? lineOutcome(*verdict) : std::nullopt;
            if (!outcome)
                continue;
            const QString station = q.value(0).toString();
            // fromString yields a local time, so the date and time are restamped as UTC on the
            // next line.
            const QDateTime utc = QDateTime::fromString(q.value(1).toString(), QStringLiteral("yyyy-MM-dd'T'HH"));
            const QDateTime hourUtc(utc.date(), utc.time(), Qt::UTC);
            // After the clocks go back, two UTC hours share one local hour and thus one map entry.
            const int hour = hourUtc.toLocalTime().time().hour();
            const int count = q.value(3).toInt();
            StationHour& h = hours[{station, hour}];
            // Only the first row for a key fills it, so hourStartUtc keeps the first UTC hour seen
            // for that local hour.
            if (h.station.isEmpty()) {
                h.station = station;
                h.hour = hour;
                h.hourStartUtc = hourUtc;
            }
            add(h.verified, h.differs, h.failed, *outcome, count);
            StationYield& y = stations[station];
            y.station = station;
            add(y.verified, y.differs, y.failed, *outcome, count);
        }
        // next() returns false both at the end and on an error; lastError tells them apart.
        if (q.lastError().isValid()) {
            store.fail(QStringLiteral("cannot read the record store"), q.lastError());
            s.error = store.error();
            return s;
        }
        // QMap iterates in key order, so hours come out by station then local hour, and stations
        // by name.
        for (const StationHour& h : hours)
            s.hours.push_back(h);
        for (const StationYield& y : stations)
            s.stations.push_back(y);
    }
    {
        QSqlQuery q(db);
        const QString sql = lineSummaryQueries(sqlite)[1];
        if (!run(store, q, sql, s)) {
            s.error = store.error();
            return s;
        }
        while (q.next()) {
            FailureReason r;
            // A verdict name that cannot be parsed is counted as Failed.
            r.verdict = verdictFromName(q.value(0).toString()).value_or(Verdict::Failed);
            r.detail = q.value(1).toString();
            r.count = q.value(2).toInt();
            s.reasons.push_back(r);
        }
        // Here hours and stations are already filled; the summary is returned with them and the
        // error.
        if (q.lastError().isValid()) {
            store.fail(QStringLiteral("cannot read the record store"), q.lastError());
            s.error = store.error();
        }
    }
    return s;
}

LineSummary lineSummary(const StoreLocation& location, int timeoutMs, const QDate& day)
{
    SqlStore store(location, timeoutMs);
    return lineSummary(store, day);
}

}  // namespace records

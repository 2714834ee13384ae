// The line at a glance: for one local day, how many encoders each station programmed in each
// hour (verified, differs, failed), each station's yield and the most common failure reasons.
// Every figure comes from an aggregate query on the store over the day's time range (the time
// index); no record is fetched whole.
#pragma once

#include "records/record.h"
#include "records/store_location.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace records {

class SqlStore;

// What the Line view counts as one encoder programmed: every record but a plain read, which
// programs nothing. Refused attempts count as failed: the encoder left the station unprogrammed.
enum class LineOutcome { Verified, Differs, Failed };
std::optional<LineOutcome> lineOutcome(Verdict verdict);
QList<Verdict> verdictsOf(LineOutcome outcome);
inline const QString kNotCounted = QStringLiteral("read");

struct StationHour {
    QString station;
    QDateTime hourStartUtc;  // the UTC hour the records fall in
    int hour = 0;            // its local hour, 0..23, as the view labels it
    int verified = 0;
    int differs = 0;
    int failed = 0;
    int total() const { return verified + differs + failed; }
};

struct StationYield {
    QString station;
    int verified = 0;
    int differs = 0;
    int failed = 0;
    int total() const { return verified + differs + failed; }
    // Verified out of all programmed, 0..100; 0 when none was programmed.
    double yieldPercent() const { return total() == 0 ? 0.0 : 100.0 * verified / total(); }
};

struct FailureReason {
    Verdict verdict = Verdict::Failed;
    QString detail;
    int count = 0;
    // As the History table shows it: "failed: <reason>", "differs: <keys>".
    QString text() const;
};

struct LineSummary {
    QDate day;
    QDateTime fromUtc, untilUtc;          // the local day's bounds
    std::vector<StationHour> hours;       // by station, then hour
    std::vector<StationYield> stations;   // by station name
    std::vector<FailureReason> reasons;   // most common first, at most kTopReasons
    QString error;                        // the store could not be read: why
};

inline constexpr int kTopReasons = 10;

// The local day's bounds in UTC (a day across a clock change is 23 or 25 hours long).
std::pair<QDateTime, QDateTime> localDayUtc(const QDate& day);

// The two queries, each with the day's bounds (UTC, as stored) as its two parameters.
QStringList lineSummaryQueries(bool sqlite);

// Two aggregate queries on `store`: counts by station, UTC hour and verdict; the ten most common
// reasons of every record not verified.
LineSummary lineSummary(SqlStore& store, const QDate& day);
// The same on a connection of its own, made and dropped on the calling thread (a worker's).
LineSummary lineSummary(const StoreLocation& location, int timeoutMs, const QDate& day);

}  // namespace records

// Which records a view asks the store for: one encoder, a time range, one station, some verdicts.
// Every part left unset matches every record.
#pragma once

#include "records/record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace records {

struct RecordFilter {
    std::optional<QString> serial;     // "" asks for the records without a serial
    std::optional<QDateTime> sinceUtc; // from this time on
    std::optional<QDateTime> untilUtc; // before this time
    std::optional<QString> station;
    QList<Verdict> verdicts;           // empty: any verdict
    QStringList exceptOperations;      // operations left out (the Line view's bars leave out reads)

    // The same test as the store's query, for records that are not in the store (the spool).
    bool matches(const Record& record) const
    {
        if (serial && record.encoderSerial != *serial)
            return false;
        if (sinceUtc && record.timeUtc < *sinceUtc)
            return false;
        if (untilUtc && record.timeUtc >= *untilUtc)
            return false;
        if (station && record.station.station != *station)
            return false;
        if (exceptOperations.contains(record.operation))
            return false;
        return verdicts.isEmpty() || verdicts.contains(record.verdict);
    }
};

}  // namespace records

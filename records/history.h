// --history [SERIAL] [--since DATE] [--format table|csv|json]: the records of one encoder (or
// all), newest first, from whichever store --records or the configuration selects. Rows are
// written as they are read: memory stays the same whatever the count.
#pragma once

#include "records/record.h"
#include "records/store_location.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace records {

enum class HistoryFormat { Table, Csv, Json };
std::optional<HistoryFormat> historyFormatFromName(const QString& name);

// "2026-12-13" (the local day's start), "2026-12-13T07:30" or with seconds, in local time unless
// it ends in Z or an offset.
std::optional<QDateTime> parseSince(const QString& text);

// The whole output for `records`, as --history writes it; the table's head in `languageCode`.
QString formatHistory(const std::vector<Record>& records, HistoryFormat format,
                      const QString& languageCode = QStringLiteral("en"));

struct HistoryRequest {
    StoreLocation store;
    std::optional<QString> serial;
    std::optional<QDateTime> sinceUtc;
    HistoryFormat format = HistoryFormat::Table;
    int timeoutMs = 5000;
    QString languageCode = QStringLiteral("en");  // the table's head
};
struct HistoryAnswer {
    QString error;              // the store could not be read
    bool outputFailed = false;  // `out` did not take the rows
};
// Writes the records to `out` as they come from the store.
HistoryAnswer writeHistory(const HistoryRequest& request, std::FILE* out);

}  // namespace records

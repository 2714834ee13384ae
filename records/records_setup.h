// Which store this run records into, and --history: what main() composes from the command line
// and the configuration file.
#pragma once

#include "records/recorder.h"
#include "records/store_location.h"

#include <memory>
#include <optional>

namespace records {

struct RecordsSetup {
    StoreLocation store;
    QString station;  // from the configuration; empty: the host name
    int timeoutMs = 5000;
    QString error;    // a location or configuration that cannot be used
};
// --records (when given) beats the configuration file, which beats the default SQLite file.
RecordsSetup resolveRecordsSetup(const std::optional<QString>& recordsOption);

// The recorder of a run, installed as the process's recorder.
std::unique_ptr<Recorder> startRecorder(const RecordsSetup& setup, const QString& toolVersion, const QString& edition);

// --history [SERIAL] [--since DATE] [--format F]: prints on standard output, returns the exit
// code (2 for a bad date or format, 6 when the store cannot be read).
int runHistoryCommand(const RecordsSetup& setup, const QString& serial, const std::optional<QString>& since,
                      const std::optional<QString>& format);

}  // namespace records

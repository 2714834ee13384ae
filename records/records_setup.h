// Which store this run records into, and --history: what main() composes from the command line
// and the configuration file.
#pragma once

#include "app/command_line.h"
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
// The run's: from its --records, else the configuration; none, once it has said on standard
// error why the one given cannot be used.
std::optional<RecordsSetup> recordsSetupOf(const CommandLine& commandLine);

// --records-init and --history, which need Qt Core and the record store only: their exit code;
// none for any other command.
std::optional<int> runRecordCommand(const CommandLine& commandLine, const RecordsSetup& setup, int& argc, char** argv);

// The recorder of a run, installed as the process's recorder. A headless run gives up on the
// store for the rest of the run once it has timed out.
std::unique_ptr<Recorder> startRecorder(const RecordsSetup& setup, const QString& toolVersion, const QString& edition,
                                        bool headless = false);

// --records LOCATION --records-init: creates or migrates the store's schema and prints the GRANT
// a station's role needs; returns the exit code (6 when the store cannot be set up).
int runRecordsInit(const RecordsSetup& setup);

// --history [SERIAL] [--since DATE] [--format F]: prints on standard output, returns the exit
// code (2 for a bad date or format, 6 when the store cannot be read within the timeout). Says on
// standard error how many records wait in the spool, for which store, and how many are set aside.
int runHistoryCommand(const RecordsSetup& setup, const QString& serial, const std::optional<QString>& since,
                      const std::optional<QString>& format);

}  // namespace records

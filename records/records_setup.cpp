/*
 * Decides which record store a run writes to, and runs the two commands that need only Qt Core and
 * that store: --records-init and --history. resolveRecordsSetup reads the configuration file
 * first, then takes --records, the configuration's records key or the default SQLite file, in that
 * order. recordsSetupOf is the command-line wrapper that reports any failure. runRecordCommand
 * creates the QCoreApplication only for those two commands. startRecorder builds the run's
 * Recorder from the same setup and installs it. All diagnostics go to standard error through
 * printError, translated into the terminal's language.
 */
#include "records/records_setup.h"

#include "app/terminal_language.h"
#include "records/history.h"
#include "app/command_line.h"
#include "records/records_language.h"
#include "records/spool.h"
#include "records/sql_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>

#include <cstdio>

namespace records {

namespace {
// Every diagnostic here passes through this function with its English text as composed, so
// recordsText can match it against the table. The text is then prefixed with "encoder-setup:" and
// converted to the local 8-bit encoding for the terminal.
void printError(const QString& text)
{
    std::fprintf(stderr, "encoder-setup: %s\n", recordsText(text, terminalLanguage()).toLocal8Bit().constData());
}

// What waits in the station's spool, and what is set aside there: an asker sees at once that
// the store does not hold everything yet.
void reportSpool(const StoreLocation& asked)
{
    // This reads the spool file directly, with a 1000 ms busy timeout, and does not construct a
    // Spool. A missing file gives zero counts. A failed read returns nothing, and the history
    // answer is then left without a spool note.
    const std::optional<SpoolCounts> counts = spoolCountsAt(spoolPath(), 1000);
    if (!counts)
        return;
    for (auto it = counts->waiting.begin(); it != counts->waiting.end(); ++it) {
        // Stripping 7 characters removes the "sqlite:" prefix of a SQLite store's key. For
        // example, "sqlite:/var/rec.db" is shown as "/var/rec.db". Keys without that prefix are
        // shown whole.
        const QString store = it.key().startsWith(QLatin1String("sqlite:")) ? it.key().mid(7) : it.key();
        // Only the store that was asked about gets "not in this answer yet". Its spooled records
        // are missing from what --history just printed.
        printError((it.key() == asked.key() ? QStringLiteral("%1 record(s) wait in the spool %2 for %3 (not in this answer yet).")
                                            : QStringLiteral("%1 record(s) wait in the spool %2 for %3."))
                       .arg(QString::number(it.value()), spoolPath(), store));
    }
    // Set-aside records are counted across all stores, and the line names only the latest reason.
    if (counts->refused > 0)
        printError(QStringLiteral("%1 record(s) refused by their store are set aside in the spool %2; the last: %3")
                       .arg(QString::number(counts->refused), spoolPath(), counts->lastRefusal));
}
}  // namespace

// The configuration file is read before --records is looked at. An unreadable or invalid
// configuration therefore fails the setup even when --records is given.
RecordsSetup resolveRecordsSetup(const std::optional<QString>& recordsOption)
{
    RecordsSetup setup;
    const RecordsConfig config = readRecordsConfig();
    if (!config.error.isEmpty()) {
        setup.error = config.error;
        return setup;
    }
    setup.station = config.station;
    // The 5000 ms default in RecordsSetup stays in place unless the configuration sets a timeout.
    if (config.timeoutMs)
        setup.timeoutMs = *config.timeoutMs;
    // An explicit --records with an empty value counts as given. Its empty text then selects the
    // default SQLite file, not the configuration's records key.
    const QString text = recordsOption ? *recordsOption : config.records;
    if (text.isEmpty()) {
        setup.store.sqlitePath = defaultStorePath();
        return setup;
    }
    const LocationResult parsed = parseStoreLocation(text);
    if (!parsed.location) {
        // A location taken from the configuration file gets that file's path added, in a wrapper
        // that has its own table entry.
        setup.error = recordsOption ? parsed.error
                                    : QStringLiteral("%1 (records in %2)").arg(parsed.error, configPath());
        return setup;
    }
    setup.store = *parsed.location;
    return setup;
}

std::optional<RecordsSetup> recordsSetupOf(const CommandLine& commandLine)
{
    const QString option = QStringLiteral("records");
    RecordsSetup setup =
        resolveRecordsSetup(commandLine.isSet(option) ? std::optional(commandLine.value(option)) : std::nullopt);
    if (!setup.error.isEmpty()) {
        printError(setup.error);
        return std::nullopt;
    }
    return setup;
}

// For any other command this returns before creating a QCoreApplication, leaving the caller free
// to build its own application object. If both flags are set, --records-init wins and --history is
// ignored.
std::optional<int> runRecordCommand(const CommandLine& commandLine, const RecordsSetup& setup, int& argc, char** argv)
{
    const bool init = commandLine.isSet(QStringLiteral("records-init"));
    if (!init && !commandLine.isSet(QStringLiteral("history")))
        return std::nullopt;
    QCoreApplication core(argc, argv);
    if (init)
        return runRecordsInit(setup);
    // An option's value is passed on only when the option was actually given. Otherwise
    // std::nullopt tells runHistoryCommand to keep its defaults.
    auto optionValue = [&commandLine](const char* name) {
        const QString n = QLatin1String(name);
        return commandLine.isSet(n) ? std::optional(commandLine.value(n)) : std::nullopt;
    };
    // --history may be given without a serial. The empty value then leaves the request's serial
    // unset.
    return runHistoryCommand(setup, commandLine.value(QStringLiteral("history")), optionValue("since"),
                             optionValue("format"));
}

// The returned pointer owns the recorder, and the same object is installed for currentRecorder.
// The caller must keep it alive for as long as the installed recorder may be used, for example by
// the window's labels.
std::unique_ptr<Recorder> startRecorder(const RecordsSetup& setup, const QString& toolVersion, const QString& edition,
                                        bool headless)
{
    Recorder::Options o;
    o.store = setup.store;
    o.spoolPath = spoolPath();
    o.station = thisStation(setup.station, toolVersion, edition);
    o.timeoutMs = setup.timeoutMs;
    // Only headless runs stop trying the store for the rest of the run after one timeout.
    o.giveUpAfterTimeout = headless;
    auto recorder = std::make_unique<Recorder>(o);
    installRecorder(recorder.get());
    return recorder;
}

int runHistoryCommand(const RecordsSetup& setup, const QString& serial, const std::optional<QString>& since,
                      const std::optional<QString>& format)
{
    HistoryRequest request;
    request.store = setup.store;
    request.timeoutMs = setup.timeoutMs;
    // The history output itself is rendered in the terminal's language, just as printError's
    // messages are.
    request.languageCode = terminalLanguage();
    if (!serial.isEmpty())
        request.serial = serial;
    if (since) {
        request.sinceUtc = parseSince(*since);
        if (!request.sinceUtc) {
            printError(QStringLiteral("--since: expected a date such as 2026-12-13 or 2026-12-13T07:30, found \"%1\".")
                           .arg(*since));
            // Exit code 2 is returned before the store is touched. The same holds for a bad
            // --format below.
            return 2;
        }
    }
    if (format) {
        const auto f = historyFormatFromName(*format);
        if (!f) {
            printError(QStringLiteral("--format: expected table, csv or json, found \"%1\".").arg(*format));
            return 2;
        }
        request.format = *f;
    }
    const HistoryAnswer answer = writeHistory(request, stdout);
    // The spool report follows the answer even when reading the store failed. An asker still
    // learns what is waiting locally.
    reportSpool(setup.store);
    // A store error takes precedence over a failed write to standard output when deciding the exit
    // code.
    if (!answer.error.isEmpty()) {
        printError(answer.error);
        return kExitRecordNotSaved;
    }
    if (answer.outputFailed) {
        printError(QStringLiteral("the records could not be written to standard output."));
        return kExitOutputFailed;
    }
    return 0;
}

int runRecordsInit(const RecordsSetup& setup)
{
    // `initialise` creates or migrates the schema. On failure, its error text is already a table
    // message such as "cannot update the schema of the record store %1: %2".
    SqlStore store(setup.store, setup.timeoutMs);
    if (!store.initialise()) {
        printError(store.error());
        return kExitRecordNotSaved;
    }
    if (store.isSqlite()) {
        std::printf("The record store %s is ready (schema version %d).\n", setup.store.shown().toLocal8Bit().constData(),
                    SqlStore::kSchemaVersion);
        return 0;
    }
    QSqlQuery q(store.database());
    // The database name shown in the grants is the one the server reports. If that query fails,
    // the name falls back to the database given in the location.
    const QString database = q.exec(QStringLiteral("SELECT current_database()")) && q.next() ? q.value(0).toString()
                                                                                             : setup.store.database;
    // The leading lines start with "--", which SQL reads as comments. The printed text therefore
    // stays readable as SQL beside the grants that stationGrants appends for the role named
    // "station".
    const QString text =
        QStringLiteral("-- The record store %1 is ready (schema version %2).\n"
                       "-- A station's role reads and appends, nothing more. As the database's owner, for each\n"
                       "-- station role (here \"station\"):\n")
            .arg(setup.store.shown(), QString::number(SqlStore::kSchemaVersion)) +
        stationGrants(database, QStringLiteral("station"));
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}

}  // namespace records

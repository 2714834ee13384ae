#include "records/records_setup.h"

#include "records/history.h"
#include "records/operation_record.h"

#include <cstdio>

namespace records {

namespace {
void printError(const QString& text) { std::fprintf(stderr, "encoder-setup: %s\n", text.toLocal8Bit().constData()); }
}  // namespace

RecordsSetup resolveRecordsSetup(const std::optional<QString>& recordsOption)
{
    RecordsSetup setup;
    const RecordsConfig config = readRecordsConfig();
    if (!config.error.isEmpty()) {
        setup.error = config.error;
        return setup;
    }
    setup.station = config.station;
    const QString text = recordsOption ? *recordsOption : config.records;
    if (text.isEmpty()) {
        setup.store.sqlitePath = defaultStorePath();
        return setup;
    }
    const LocationResult parsed = parseStoreLocation(text);
    if (!parsed.location) {
        setup.error = recordsOption ? parsed.error
                                    : QStringLiteral("%1 (records in %2)").arg(parsed.error, configPath());
        return setup;
    }
    setup.store = *parsed.location;
    return setup;
}

std::unique_ptr<Recorder> startRecorder(const RecordsSetup& setup, const QString& toolVersion, const QString& edition)
{
    Recorder::Options o;
    o.store = setup.store;
    o.spoolPath = spoolPath();
    o.station = thisStation(setup.station, toolVersion, edition);
    o.timeoutMs = setup.timeoutMs;
    auto recorder = std::make_unique<Recorder>(o);
    installRecorder(recorder.get());
    return recorder;
}

int runHistoryCommand(const RecordsSetup& setup, const QString& serial, const std::optional<QString>& since,
                      const std::optional<QString>& format)
{
    HistoryRequest request;
    request.store = setup.store;
    request.timeoutSeconds = std::max(1, setup.timeoutMs / 1000);
    if (!serial.isEmpty())
        request.serial = serial;
    if (since) {
        request.sinceUtc = parseSince(*since);
        if (!request.sinceUtc) {
            printError(QStringLiteral("--since: expected a date such as 2026-12-13 or 2026-12-13T07:30, found \"%1\".")
                           .arg(*since));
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
    const HistoryAnswer answer = readHistory(request);
    if (!answer.error.isEmpty()) {
        printError(answer.error);
        return kExitRecordNotSaved;
    }
    const QByteArray out = answer.text.toUtf8();
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return 0;
}

}  // namespace records

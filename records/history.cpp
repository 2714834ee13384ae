#include "records/history.h"

#include "records/sql_store.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace records {

namespace {

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// One line of a table cell: a serial or reason with a line break stays on its row.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

QString offsetText(int seconds)
{
    const int m = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3").arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString table(const std::vector<Record>& records)
{
    const QStringList head{"time (UTC)", "serial", "operation", "verdict", "station", "operator",
                           "interface", "model", "profile", "ms"};
    std::vector<QStringList> rows{head};
    for (const Record& r : records) {
        const QString iface = r.interfaceSerial.isEmpty() ? r.interfaceDescription
                                                          : r.interfaceDescription + QLatin1Char(' ') + r.interfaceSerial;
        rows.push_back({storedTime(r.timeUtc), r.encoderSerial, r.operation, verdictText(r), r.station.station,
                        r.station.operatorName, iface,
                        r.modelEntry < 0 ? r.family : QStringLiteral("%1 %2").arg(r.modelEntry).arg(r.family),
                        r.profileName, QString::number(r.durationMs)});
    }
    std::vector<qsizetype> width(head.size(), 0);
    for (QStringList& row : rows)
        for (int i = 0; i < row.size(); ++i) {
            row[i] = oneLine(row[i]);
            width[i] = std::max(width[i], row[i].size());
        }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += (i ? QStringLiteral("  ") : QString()) + (i + 1 < row.size() ? row[i].leftJustified(width[i]) : row[i]);
        text += line.trimmed().isEmpty() ? QString() : line + QLatin1Char('\n');
    }
    return text;
}

QString csv(const std::vector<Record>& records)
{
    QString text = QStringLiteral(
        "id,time_utc,utc_offset,station,operator,tool_version,edition,interface,interface_serial,model,family,"
        "serial,operation,values_before,values_after,profile,profile_sha256,verdict,verdict_detail,duration_ms\n");
    for (const Record& r : records) {
        const QStringList fields{r.id, storedTime(r.timeUtc), offsetText(r.utcOffsetSeconds), r.station.station,
                                 r.station.operatorName, r.station.toolVersion, r.station.edition,
                                 r.interfaceDescription, r.interfaceSerial, QString::number(r.modelEntry), r.family,
                                 r.encoderSerial, r.operation, compact(r.before), compact(r.after), r.profileName,
                                 r.profileSha256, verdictName(r.verdict), r.verdictDetail,
                                 QString::number(r.durationMs)};
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        text += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace

std::optional<HistoryFormat> historyFormatFromName(const QString& name)
{
    if (name == QLatin1String("table"))
        return HistoryFormat::Table;
    if (name == QLatin1String("csv"))
        return HistoryFormat::Csv;
    if (name == QLatin1String("json"))
        return HistoryFormat::Json;
    return std::nullopt;
}

std::optional<QDateTime> parseSince(const QString& text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10)
        return day.startOfDay().toUTC();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

QString formatHistory(const std::vector<Record>& records, HistoryFormat format)
{
    switch (format) {
    case HistoryFormat::Table:
        return table(records);
    case HistoryFormat::Csv:
        return csv(records);
    case HistoryFormat::Json: {
        QJsonArray array;
        for (const Record& r : records)
            array.append(toJson(r));
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    }
    return QString();
}

HistoryAnswer readHistory(const HistoryRequest& request)
{
    HistoryAnswer answer;
    // Asking creates nothing: a station that never recorded has an empty history.
    if (request.store.kind == StoreLocation::Kind::Sqlite && !QFileInfo::exists(request.store.sqlitePath)) {
        answer.text = formatHistory({}, request.format);
        return answer;
    }
    SqlStore store(request.store, request.timeoutSeconds);
    const auto found = store.history(request.serial, request.sinceUtc);
    if (!found)
        answer.error = store.error();
    else
        answer.text = formatHistory(*found, request.format);
    return answer;
}

}  // namespace records

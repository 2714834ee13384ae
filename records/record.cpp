#include "records/record.h"

#include <cstdio>

#include <QSysInfo>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace records {

namespace {
constexpr const char* kVerdictNames[] = {"ok", "differs", "failed", "refused"};

QString loginName()
{
    // The account the tool runs as; $USER can be anything the caller set.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}
}  // namespace

QString verdictName(Verdict verdict) { return QLatin1String(kVerdictNames[static_cast<int>(verdict)]); }

std::optional<Verdict> verdictFromName(const QString& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kVerdictNames[i]))
            return static_cast<Verdict>(i);
    return std::nullopt;
}

Station thisStation(const QString& configuredName, const QString& toolVersion, const QString& edition)
{
    Station s;
    s.station = configuredName.isEmpty() ? QSysInfo::machineHostName() : configuredName;
    s.operatorName = loginName();
    s.toolVersion = toolVersion;
    s.edition = edition;
    return s;
}

Record newRecord()
{
    Record r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDateTime now = QDateTime::currentDateTime();
    r.timeUtc = now.toUTC();
    r.utcOffsetSeconds = now.offsetFromUtc();
    return r;
}

QString storedTime(const QDateTime& utc)
{
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    // Written by hand: --history writes two a record, and the formatter was a tenth of its time.
    if (!t.isValid() || d.year() < 0 || d.year() > 9999)
        return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const QTime h = t.time();
    char text[25];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(), h.hour(),
                  h.minute(), h.second(), h.msec());
    return QString::fromLatin1(text, 24);
}

QDateTime timeFromStored(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return t.toUTC();
}

QJsonObject toJson(const Record& r)
{
    QJsonObject o{
        {"id", r.id},
        {"time", storedTime(r.timeUtc)},
        {"utcOffset", r.utcOffsetSeconds},
        {"station", r.station.station},
        {"operator", r.station.operatorName},
        {"toolVersion", r.station.toolVersion},
        {"edition", r.station.edition},
        {"interface", r.interfaceDescription},
        {"interfaceSerial", r.interfaceSerial},
        {"model", r.modelEntry},
        {"family", r.family},
        {"serial", r.encoderSerial},
        {"serialCut", r.serialCut},
        {"operation", r.operation},
        {"before", r.before},
        {"after", r.after},
        {"profile", r.profileName},
        {"profileSha256", r.profileSha256},
        {"verdict", verdictName(r.verdict)},
        {"verdictDetail", r.verdictDetail},
        {"durationMs", r.durationMs},
    };
    if (r.received.isValid())
        o.insert(QStringLiteral("received"), storedTime(r.received));
    if (!r.sourceId.isEmpty())
        o.insert(QStringLiteral("sourceId"), r.sourceId);
    return o;
}

void cutSerial(Record& r)
{
    if (r.encoderSerial.size() <= kRecordedSerialLength)
        return;
    r.encoderSerial.truncate(kRecordedSerialLength);
    // Not half of a surrogate pair.
    if (r.encoderSerial.back().isHighSurrogate())
        r.encoderSerial.chop(1);
    r.serialCut = true;
}

Record fromJson(const QJsonObject& o)
{
    Record r;
    r.id = o.value("id").toString();
    r.timeUtc = timeFromStored(o.value("time").toString());
    r.utcOffsetSeconds = o.value("utcOffset").toInt();
    r.station.station = o.value("station").toString();
    r.station.operatorName = o.value("operator").toString();
    r.station.toolVersion = o.value("toolVersion").toString();
    r.station.edition = o.value("edition").toString();
    r.interfaceDescription = o.value("interface").toString();
    r.interfaceSerial = o.value("interfaceSerial").toString();
    r.modelEntry = o.value("model").toInt(-1);
    r.family = o.value("family").toString();
    r.encoderSerial = o.value("serial").toString();
    r.serialCut = o.value("serialCut").toBool();
    r.operation = o.value("operation").toString();
    r.before = o.value("before").toObject();
    r.after = o.value("after").toObject();
    r.profileName = o.value("profile").toString();
    r.profileSha256 = o.value("profileSha256").toString();
    r.verdict = verdictFromName(o.value("verdict").toString()).value_or(Verdict::Failed);
    r.verdictDetail = o.value("verdictDetail").toString();
    r.durationMs = o.value("durationMs").toInteger();
    if (o.contains(QLatin1String("received")))
        r.received = timeFromStored(o.value("received").toString());
    r.sourceId = o.value("sourceId").toString();
    return r;
}

QString verdictText(const Record& r)
{
    const QString name = verdictName(r.verdict);
    return r.verdictDetail.isEmpty() ? name : name + QStringLiteral(": ") + r.verdictDetail;
}

}  // namespace records

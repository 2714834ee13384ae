/*
 * Converts records to and from JSON and fills their identity fields. newRecord gives a fresh UUID
 * and the local time with its UTC offset. toJson and fromJson map each field to a fixed key and
 * write received and sourceId only when set. storedTime and timeFromStored write and read a
 * 24-character UTC form by hand, with Qt's ISO handling for anything else. Verdicts are stored by
 * name, with the enum's value used as the index into the name table.
 */
#include "records/record.h"

#include <QSysInfo>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace records {

namespace {
// The order must match Verdict's enumerator values, which index this array in both directions.
constexpr const char* kVerdictNames[] = {"ok", "differs", "failed", "refused"};

// Takes the name from the effective uid's password entry; $USER is used only when there is no
// entry.
QString loginName()
{
    // The account the tool runs as; $USER can be anything the caller set.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}
}  // namespace

// The verdict must be one of the four values; there is no range check.
QString verdictName(Verdict verdict) { return QLatin1String(kVerdictNames[static_cast<int>(verdict)]); }

// An unknown name gives nullopt, which fromJson turns into Failed.
std::optional<Verdict> verdictFromName(const QString& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kVerdictNames[i]))
            return static_cast<Verdict>(i);
    return std::nullopt;
}

// An empty configured name falls back to the host name.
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

// Converts to UTC first, so a local time is written with its UTC clock fields.
QString storedTime(const QDateTime& utc)
{
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    // Written by hand: --history writes two a record, and Qt's formatter was a tenth of its time.
    if (!t.isValid() || d.year() < 0 || d.year() > 9999)
        return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const QTime h = t.time();
    // Zeros mark digit slots that put fills; the separators are already in place.
    char16_t text[24] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0, 0, 'Z'};
    // Writes digits right to left and pads with zeros: put(20, 3, 7) writes "007", and a month of
    // 3 becomes "03".
    auto put = [&text](int at, int digits, int value) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = char16_t('0' + value % 10);
    };
    put(0, 4, d.year());
    put(5, 2, d.month());
    put(8, 2, d.day());
    put(11, 2, h.hour());
    put(14, 2, h.minute());
    put(17, 2, h.second());
    put(20, 3, h.msec());
    return QString(reinterpret_cast<const QChar*>(text), 24);
}

// kForm works as a template: '0' means a digit, and any other character must match exactly.
QDateTime timeFromStored(const QString& text)
{
    // The form storedTime() writes is read by hand (Qt's ISO parser was a tenth of a long
    // history's time); anything else, and any date or time that is not one, goes to Qt's.
    static constexpr char kForm[] = "0000-00-00T00:00:00.000Z";
    bool stored = text.size() == 24;
    int fields[7] = {};
    for (int i = 0, field = 0; stored && i < 24; ++i) {
        const char16_t c = text[i].unicode();
        if (kForm[i] != '0') {
            stored = c == char16_t(kForm[i]);
            // Each separator except the final Z moves to the next field, so six separators spread
            // the digits over fields 0 to 6. Example: "12:34:56.789" gives hour 12, minute 34,
            // second 56 and msec 789.
            field += kForm[i] == 'Z' ? 0 : 1;
        } else if (c >= '0' && c <= '9') {
            fields[field] = fields[field] * 10 + (c - '0');
        } else {
            stored = false;
        }
    }
    // A well-formed text holding an impossible value, such as month 13, fails here and falls to
    // Qt's parser.
    if (stored && QDate::isValid(fields[0], fields[1], fields[2]) &&
        QTime::isValid(fields[3], fields[4], fields[5], fields[6]))
        return QDateTime(QDate(fields[0], fields[1], fields[2]), QTime(fields[3], fields[4], fields[5], fields[6]), Qt::UTC);
    // If Qt cannot parse the text either, the result is an invalid QDateTime.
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
    // received and sourceId are left out when unset, so a record without them has no such keys.
    if (r.received.isValid())
        o.insert(QStringLiteral("received"), storedTime(r.received));
    if (!r.sourceId.isEmpty())
        o.insert(QStringLiteral("sourceId"), r.sourceId);
    return o;
}

// The length counts UTF-16 units. If the cut leaves a lone high surrogate at the end, it is
// dropped too, so the serial can end one unit short of kRecordedSerialLength.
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

// Missing keys give defaults: model -1, verdict Failed, and empty, zero or false for the rest.
// received stays unset unless the key is present.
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
    // toInteger keeps a 64-bit duration.
    r.durationMs = o.value("durationMs").toInteger();
    if (o.contains(QLatin1String("received")))
        r.received = timeFromStored(o.value("received").toString());
    r.sourceId = o.value("sourceId").toString();
    return r;
}

// Example: a Differs record with detail "a b" gives "differs: a b"; without a detail, only the
// name.
QString verdictText(const Record& r)
{
    const QString name = verdictName(r.verdict);
    return r.verdictDetail.isEmpty() ? name : name + QStringLiteral(": ") + r.verdictDetail;
}

}  // namespace records

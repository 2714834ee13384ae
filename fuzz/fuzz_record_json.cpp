// --history's JSON writer and the stored time's reader, both written by hand for speed, against
// the Qt code they stand in for: a string is escaped as Qt's JSON writer escapes it, a record
// element is Qt's indented form of toJson() one level deeper, and a time text reads as Qt's ISO
// parser reads it (and one that reads back as the time written).
//
// Input: the bytes as UTF-16 units (a string with any surrogates), as UTF-8 (a time text, the
// record's strings) and, when they parse, as the JSON object of the record's values.
#include "records/record.h"
#include "records/record_json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray qtString(const QString& s)
{
    const QByteArray text = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QByteArray qtElement(const records::Record& r)
{
    QByteArray text = QJsonDocument(records::toJson(r)).toJson(QJsonDocument::Indented);
    text.chop(1);
    return text.replace("\n", "\n    ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString units(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    std::string out;
    records::appendJsonString(out, units);
    check(QByteArray::fromStdString(out) == qtString(units));

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QDateTime ours = records::timeFromStored(text);
    const QDateTime qt = QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
    check(ours.isValid() == qt.isValid() && ours == qt);
    if (ours.isValid())
        check(records::timeFromStored(records::storedTime(ours)) == ours || ours.date().year() > 9999 ||
              ours.date().year() < 0);

    records::Record r;
    r.id = text.left(36);
    r.timeUtc = ours.isValid() ? ours : QDateTime::currentDateTimeUtc();
    r.station = {text, units, text.right(3), QString()};
    r.encoderSerial = units.left(64);
    r.verdictDetail = text;
    r.durationMs = qint64(size) * 1000003;
    r.utcOffsetSeconds = -int(size);
    r.after = QJsonDocument::fromJson(bytes).object();
    r.before = QJsonObject{{text, units}};
    if (size % 2)
        r.sourceId = text;
    if (size % 3)
        r.received = r.timeUtc;
    out.clear();
    records::appendRecordElement(out, r);
    check(QByteArray::fromStdString(out) == qtElement(r));
    return 0;
}

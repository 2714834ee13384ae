// --history's JSON is written by hand for speed: it must be byte for byte what Qt's indented
// writer makes of toJson(record), for every string (each UTF-16 unit, broken surrogates), for
// every optional key, and for nested values of every kind.
#include "records/history.h"
#include "records/record_json.h"
#include "record_samples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using records::Record;

namespace {

// Qt has no call that escapes a lone string, so the string is wrapped in a one-element compact
// array and the brackets are cut off. For example, "ab" gives ["ab"], and mid(1, size - 2) leaves
// "ab" with its quotes, which is what appendJsonString must produce.
QByteArray qtString(const QString& s)
{
    QByteArray text = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QByteArray ours(const QString& s)
{
    // A call that replaced the buffer instead of appending would lose the leading x; substr(1)
    // removes it again, so only what appendJsonString added is compared.
    std::string out("x");  // appends, keeping what is there
    records::appendJsonString(out, s);
    return QByteArray::fromStdString(out.substr(1));
}

// The array as Qt's indented writer lays it out.
QString qtHistory(const std::vector<Record>& records)
{
    // Each record goes through toJson and Qt's own writer, so this is the reference that
    // formatHistory must match character for character.
    QJsonArray array;
    for (const Record& r : records)
        array.append(records::toJson(r));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

}  // namespace

TEST(RecordJson, EveryUtf16UnitAndBrokenSurrogatesAreWrittenAsQtWritesThem)
{
    // Each 16-bit value is tried alone, lone surrogate halves included, between 'a' and 'b' so its
    // escape is checked next to plain text; ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const QString s = QStringLiteral("a") + QChar(char16_t(u)) + QStringLiteral("b");
        ASSERT_EQ(ours(s), qtString(s)) << "unit " << std::hex << unsigned(u);
    }
    // The cases are a valid pair, lone halves in each order and position, doubled halves, the
    // empty string, and the units on each side of the one-, two- and three-byte UTF-8 limits.
    const char16_t hi = 0xD83D, lo = 0xDE00;
    const std::u16string cases[] = {
        {hi, lo}, {hi}, {lo}, {lo, hi}, {hi, hi, lo}, {hi, u'x'}, {u'x', lo, lo}, {hi, lo, hi, lo}, {}, {0x7F, 0x80, 0x7FF, 0x800},
    };
    for (const std::u16string& c : cases) {
        const QString s = QString::fromUtf16(c.data(), qsizetype(c.size()));
        EXPECT_EQ(ours(s), qtString(s)) << s.toStdString();
    }
}

TEST(RecordJson, HistoryArrayIsWhatQtsIndentedWriterMakesOfEachRecord)
{
    Record plain = sampleRecord("SN-1");
    // The serial holds non-ASCII letters, a quote, a backslash, a tab and control character 0x01,
    // each of which the writer must escape as Qt does.
    Record full = sampleRecord("ünï\"cø\\de\t\x01", "restore");
    full.received = records::timeFromStored("2026-12-13T07:05:01.123Z");
    full.sourceId = records::newRecord().id;
    // -19800 seconds is an offset of minus five and a half hours.
    full.utcOffsetSeconds = -19800;
    full.modelEntry = -1;
    full.durationMs = std::numeric_limits<qint64>::max();
    full.serialCut = true;
    full.verdictDetail = QStringLiteral("line\nbreak \U0001F600 /slash");
    // The empty before object and the nested after object cover empty arrays and objects, -0.0,
    // 1e300, null, 2^60, a non-ASCII key and an empty key.
    full.before = QJsonObject{};
    full.after = QJsonObject{{"settings", QJsonObject{{"resolution", "?"}, {"z", QJsonArray{}}, {"e", QJsonObject{}}}},
                             {"list", QJsonArray{1, 2.5, -0.0, 1e300, true, QJsonValue::Null, "x", QJsonArray{QJsonObject{}}}},
                             {"big", qint64(1) << 60},
                             {"K\u00e9y", 3.0012},
                             {"", 0}};
    Record empty = records::newRecord();  // every text empty, the time as made
    // The lists cover an empty array, a single element, and several records with and without the
    // optional keys.
    for (const std::vector<Record>& list : {std::vector<Record>{}, {plain}, {plain, full, empty}}) {
        SCOPED_TRACE(list.size());
        EXPECT_EQ(records::formatHistory(list, records::HistoryFormat::Json), qtHistory(list));
    }
}

TEST(RecordJson, StoredTimeIsReadAsQtsIsoParserReadsIt)
{
    // These cover invalid calendar days (2026 is no leap year), hour 24, second 60, year 0, month
    // 13, an offset instead of Z, missing milliseconds, a space instead of T, a bad digit, an
    // empty string, and junk of the same 24-character length as a stored time.
    const char* const texts[] = {
        "2026-12-13T07:05:01.123Z", "1999-01-01T00:00:00.000Z", "2024-02-29T23:59:59.999Z", "2026-02-29T10:00:00.000Z",
        "2026-12-13T24:00:00.000Z", "2026-12-13T07:05:60.000Z", "0000-01-01T00:00:00.000Z", "2026-13-01T00:00:00.000Z",
        "2026-12-13T07:05:01.123+01:00", "2026-12-13T07:05:01Z", "2026-12-13 07:05:01.123Z", "2026-12-13T07:05:01.12aZ",
        "", "not a time at all, 24 ch",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QDateTime qt = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
        const QDateTime ours = records::timeFromStored(QString::fromLatin1(text));
        EXPECT_EQ(ours.isValid(), qt.isValid());
        EXPECT_EQ(ours, qt);
        EXPECT_EQ(ours.timeSpec(), qt.timeSpec());
        // storedTime is also compared for the invalid results, so both paths must give the same
        // text even when parsing fails.
        EXPECT_EQ(records::storedTime(ours), records::storedTime(qt));
    }
}

TEST(RecordJson, StoredTimeIsTheQtFormatForEveryYearAndOffset)
{
    // The inputs cover an offset of +05:30 that must be converted to UTC, years 1, 9999, 10000 and
    // -44, and a null QDateTime.
    const QDateTime times[] = {
        QDateTime(QDate(2026, 12, 13), QTime(7, 5, 1, 123), Qt::UTC),
        QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone(3600 * 5 + 1800)),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
        QDateTime(),
    };
    for (const QDateTime& t : times)
        EXPECT_EQ(records::storedTime(t), t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")))
            << t.toString().toStdString();
}

// The SQLite store as the station uses it: every field kept, newest first, bound values only,
// a store that is not ours or is newer than the tool left untouched, two writers at once.
#include "record_samples.h"
#include "records/history.h"
#include "records/sql_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <thread>

using namespace records;

namespace {

StoreLocation sqliteAt(const QString& path)
{
    StoreLocation l;
    l.sqlitePath = path;
    return l;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SqliteStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("records.sqlite"); }
};

}  // namespace

TEST_F(SqliteStore, KeepsEveryFieldAndAnswersOneSerialNewestFirst)
{
    SqlStore store(sqliteAt(path()), 1);
    Record first = sampleRecord("12345678");
    Record other = sampleRecord("87654321");
    Record second = sampleRecord("12345678", "resolution");
    second.timeUtc = first.timeUtc.addMSecs(1);  // same second: the milliseconds order them
    other.timeUtc = first.timeUtc;
    for (const Record& r : {first, other, second})
        ASSERT_TRUE(store.append(r)) << store.error().toStdString();
    // Forwarding the same record again (its id) adds nothing.
    ASSERT_TRUE(store.append(first));

    const auto found = store.history(QStringLiteral("12345678"), std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(toJson((*found)[0]), toJson(second));
    EXPECT_EQ(toJson((*found)[1]), toJson(first));
    EXPECT_EQ(store.history(std::nullopt, std::nullopt)->size(), 3u);
    EXPECT_EQ(store.history(std::nullopt, second.timeUtc)->size(), 1u);

    QSqlQuery q(store.database());
    ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
    EXPECT_EQ(q.value(0).toString(), "wal");
}

TEST_F(SqliteStore, SerialsThatLookLikeSqlOrHoldOddBytesAreStoredAsTyped)
{
    SqlStore store(sqliteAt(path()), 1);
    const QStringList serials{"'; DROP TABLE records; --", "a\"b,c\nd", QString(10240, QLatin1Char('9')),
                              QString::fromUtf8("Seriennummer-\xc3\x9f")};
    for (const QString& s : serials)
        ASSERT_TRUE(store.append(sampleRecord(s))) << store.error().toStdString();
    for (const QString& s : serials) {
        const auto found = store.history(s, std::nullopt);
        ASSERT_TRUE(found) << store.error().toStdString();
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ((*found)[0].encoderSerial, s);
    }
    EXPECT_EQ(store.history(std::nullopt, std::nullopt)->size(), std::size_t(serials.size()));
}

TEST_F(SqliteStore, FileThatIsNotADatabaseIsRefusedAndLeftAsItWas)
{
    const QByteArray text = "station notes, not a database\n";
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    {
        SqlStore store(sqliteAt(path()), 1);
        EXPECT_FALSE(store.append(sampleRecord("12345678")));
        EXPECT_TRUE(store.error().contains(path())) << store.error().toStdString();
        EXPECT_TRUE(store.error().contains("not a database")) << store.error().toStdString();
    }
    EXPECT_EQ(bytesOf(path()), text);
}

TEST_F(SqliteStore, SchemaNewerThanTheToolIsRefusedAndLeftAsItWas)
{
    {
        SqlStore store(sqliteAt(path()), 1);
        ASSERT_TRUE(store.append(sampleRecord("1")));
        QSqlQuery q(store.database());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version VALUES (%1)").arg(SqlStore::kSchemaVersion + 1)));
    }
    SqlStore store(sqliteAt(path()), 1);
    EXPECT_FALSE(store.append(sampleRecord("2")));
    EXPECT_TRUE(store.error().contains("newer than this tool")) << store.error().toStdString();
    EXPECT_FALSE(store.history(std::nullopt, std::nullopt));
    // Nothing was added: the one record of the older tool is all there is.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
    db.setDatabaseName(path());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM records") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(SqliteStore, TwoToolsWritingAtOnceLoseNothing)
{
    constexpr int kEach = 150;
    auto writer = [this](const QString& serial, bool* ok) {
        SqlStore store(sqliteAt(path()), 1);
        for (int i = 0; i < kEach; ++i)
            *ok = store.append(sampleRecord(serial)) && *ok;
    };
    bool okA = true, okB = true;
    std::thread a(writer, QStringLiteral("A"), &okA);
    std::thread b(writer, QStringLiteral("B"), &okB);
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    SqlStore store(sqliteAt(path()), 1);
    EXPECT_EQ(store.history(QStringLiteral("A"), std::nullopt)->size(), std::size_t(kEach));
    EXPECT_EQ(store.history(QStringLiteral("B"), std::nullopt)->size(), std::size_t(kEach));
}

TEST(StoreLocation, ReadsALineServerWithoutEverTakingAPassword)
{
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        int port;
        const char* database;
    };
    const Case cases[] = {
        {"postgresql://db.line/encoders", "", "db.line", 0, "encoders"},
        {"postgresql://recorder@db.line:6543/encoders", "recorder", "db.line", 6543, "encoders"},
        {"postgres://%2Frun%2Fpg/encoders", "", "/run/pg", 0, "encoders"},
    };
    for (const Case& c : cases) {
        const LocationResult r = parseStoreLocation(QLatin1String(c.text));
        ASSERT_TRUE(r.location) << c.text << ": " << r.error.toStdString();
        EXPECT_EQ(r.location->kind, StoreLocation::Kind::Postgresql);
        EXPECT_EQ(r.location->user, QLatin1String(c.user));
        EXPECT_EQ(r.location->host, QLatin1String(c.host));
        EXPECT_EQ(r.location->port, c.port);
        EXPECT_EQ(r.location->database, QLatin1String(c.database));
    }
    const LocationResult secret = parseStoreLocation("postgresql://recorder:hunter2@db.line/encoders");
    EXPECT_FALSE(secret.location);
    EXPECT_FALSE(secret.error.contains("hunter2"));
    EXPECT_TRUE(secret.error.contains(".pgpass"));
    for (const char* bad : {"postgresql://db.line", "postgresql://db.line:99999/x", "mysql://db/x", ""})
        EXPECT_FALSE(parseStoreLocation(QLatin1String(bad)).location) << bad;
    EXPECT_EQ(parseStoreLocation("/var/lib/x.sqlite").location->kind, StoreLocation::Kind::Sqlite);
}

TEST(HistoryFormats, CsvAndJsonCarryEveryFieldAndTableKeepsOneRowPerRecord)
{
    Record r = sampleRecord("12\n34");
    r.utcOffsetSeconds = 3600;
    const QString csv = formatHistory({r}, HistoryFormat::Csv);
    EXPECT_TRUE(csv.startsWith("id,time_utc,utc_offset,station,operator,"));
    EXPECT_TRUE(csv.contains(QStringLiteral("%1,%2,+01:00,station-3,alice,1.0.0,OEM,KIT_TR/MV40 B,SIM0001B,1,PwmRotary,"
                                            "\"12\n34\",apply,")
                                 .arg(r.id, storedTime(r.timeUtc))))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains("\"batch, 7.json\"")) << csv.toStdString();
    const QString json = formatHistory({r}, HistoryFormat::Json);
    EXPECT_EQ(fromJson(QJsonDocument::fromJson(json.toUtf8()).array()[0].toObject()).encoderSerial, r.encoderSerial);
    EXPECT_EQ(formatHistory({r}, HistoryFormat::Table).count('\n'), 2);
    EXPECT_EQ(parseSince("2026-12-13")->toString(Qt::ISODate),
              QDate(2026, 12, 13).startOfDay().toUTC().toString(Qt::ISODate));
    EXPECT_EQ(parseSince("2026-12-13T07:30:00Z")->toString(Qt::ISODate), "2026-12-13T07:30:00Z");
    EXPECT_FALSE(parseSince("yesterday"));
}

// The SQLite store as the station uses it: every field kept, newest first, bound values only,
// a store that is not ours or is newer than the tool left untouched, two writers at once.
#include "record_samples.h"
#include "records/history.h"
#include "records/records_language.h"
#include "records/sql_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSqlError>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <latch>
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
    SqlStore store(sqliteAt(path()), 1000);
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
    SqlStore store(sqliteAt(path()), 1000);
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
        SqlStore store(sqliteAt(path()), 1000);
        EXPECT_FALSE(store.append(sampleRecord("12345678")));
        EXPECT_TRUE(store.error().contains(path())) << store.error().toStdString();
        EXPECT_TRUE(store.error().contains("not a database")) << store.error().toStdString();
    }
    EXPECT_EQ(bytesOf(path()), text);
}

TEST_F(SqliteStore, SchemaNewerThanTheToolIsRefusedAndLeftAsItWas)
{
    {
        SqlStore store(sqliteAt(path()), 1000);
        ASSERT_TRUE(store.append(sampleRecord("1")));
        QSqlQuery q(store.database());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version VALUES (%1)").arg(SqlStore::kSchemaVersion + 1)));
    }
    SqlStore store(sqliteAt(path()), 1000);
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
        SqlStore store(sqliteAt(path()), 5000);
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
    SqlStore store(sqliteAt(path()), 1000);
    EXPECT_EQ(store.history(QStringLiteral("A"), std::nullopt)->size(), std::size_t(kEach));
    EXPECT_EQ(store.history(QStringLiteral("B"), std::nullopt)->size(), std::size_t(kEach));
}

// Tools that open a store that does not exist yet all switch it to WAL at once: one that read
// first is told "database is locked" without waiting, and asks again rather than failing its
// record. Four tools on each of forty new stores, so the race comes up in almost every run.
TEST_F(SqliteStore, ToolsOpeningANewStoreAtOnceAllWrite)
{
    constexpr int kTools = 4;
    for (int n = 0; n < 40; ++n) {
        const QString file = dir.filePath(QStringLiteral("new-%1.sqlite").arg(n));
        QString errors[kTools];
        std::latch ready(kTools);  // all at the first append together
        std::vector<std::thread> tools;
        for (int t = 0; t < kTools; ++t)
            tools.emplace_back([&file, &ready, &error = errors[t], t] {
                SqlStore store(sqliteAt(file), 5000);
                ready.arrive_and_wait();
                for (int i = 0; i < 3 && error.isEmpty(); ++i)
                    if (!store.append(sampleRecord(QString::number(t))))
                        error = store.error();
            });
        for (std::thread& t : tools)
            t.join();
        for (const QString& error : errors)
            ASSERT_EQ(error, "") << "store " << n;
        SqlStore store(sqliteAt(file), 1000);
        EXPECT_EQ(store.history(std::nullopt, std::nullopt)->size(), std::size_t(3 * kTools));
    }
}

TEST(StoreLocation, TakesLibpqUriGrammarWholeAndNeverAPassword)
{
    using Params = QList<QPair<QString, QString>>;
    struct Case {
        const char* text;
        const char* user;
        const char* host;
        int port;
        const char* database;
        Params parameters;
    };
    const Case cases[] = {
        {"postgresql://db.line/encoders", "", "db.line", 0, "encoders", {}},
        {"postgresql://recorder@db.line:6543/encoders", "recorder", "db.line", 6543, "encoders", {}},
        {"postgres://%2Frun%2Fpg/encoders", "", "/run/pg", 0, "encoders", {}},
        // A socket directory as a parameter, the host part left empty.
        {"postgresql://station@/line?host=/run/postgresql", "station", "/run/postgresql", 0, "line", {}},
        {"postgresql://[::1]:5433/x", "", "::1", 5433, "x", {}},
        {"postgresql://[2001:db8::7]/x", "", "2001:db8::7", 0, "x", {}},
        {"postgresql://a:5432,b:5433/x", "", "a,b", 0, "x", {{"port", "5432,5433"}}},
        {"postgresql://db.line", "", "db.line", 0, "", {}},
        {"postgresql://", "", "", 0, "", {}},
        {"postgresql://db/x?sslmode=verify-full&sslrootcert=/etc/ca%20root.crt&application_name=st%2D3&connect_timeout=2",
         "", "db", 0, "x",
         {{"sslmode", "verify-full"}, {"sslrootcert", "/etc/ca root.crt"}, {"application_name", "st-3"},
          {"connect_timeout", "2"}}},
        {"postgresql://db/x?ssl=true", "", "db", 0, "x", {{"sslmode", "require"}}},
        // A later parameter wins over the URI's own part, as in libpq.
        {"postgresql://u@db:1/x?port=2&dbname=y&user=v", "v", "db", 2, "y", {}},
    };
    for (const Case& c : cases) {
        const LocationResult r = parseStoreLocation(QLatin1String(c.text));
        ASSERT_TRUE(r.location) << c.text << ": " << r.error.toStdString();
        EXPECT_EQ(r.location->kind, StoreLocation::Kind::Postgresql) << c.text;
        EXPECT_EQ(r.location->user, QLatin1String(c.user)) << c.text;
        EXPECT_EQ(r.location->host, QLatin1String(c.host)) << c.text;
        EXPECT_EQ(r.location->port, c.port) << c.text;
        EXPECT_EQ(r.location->database, QLatin1String(c.database)) << c.text;
        EXPECT_EQ(r.location->parameters, c.parameters) << c.text;
        // Messages show it as typed: "%2F" stays "%2F".
        EXPECT_EQ(r.location->shown(), QLatin1String(c.text));
    }

    struct Refused {
        const char* text;
        const char* says;
    };
    const Refused refused[] = {
        {"postgresql://recorder:hunter2@db.line/encoders", ".pgpass"},
        {"postgresql://db.line/encoders?password=hunter2", ".pgpass"},
        {"postgresql://db.line/encoders?sslpassword=hunter2", ".pgpass"},
        {"postgresql://db.line/encoders?colour=blue", "\"colour\""},
        {"postgresql://db.line/encoders?sslmode", "no \"=\""},
        {"postgresql://db.line:99999/x", "a port 1 to 65535"},
        {"postgresql://db.line/x?port=0", "a port 1 to 65535"},
        {"postgresql://[::1/x", "no closing"},
        {"postgresql://db%zz/x", "two hexadecimal digits"},
        {"postgresql://db%00/x", "%00"},
        {"postgresql:/host/db", "expected postgresql://"},
        {"mysql://db/x", "expected postgresql://"},
        // Whatever the form, a password typed into a refused location is not echoed.
        {"mysql://recorder:hunter2@db/x", "starts \"mysql:\""},
        {"postgresql:/recorder:hunter2@db/x", "starts \"postgresql:\""},
        {"mysql://db/x?password=hunter2", "starts \"mysql:\""},
        {"postgresql://db/x?password=hunter2=x", ".pgpass"},
        {"postgresql://db/x?password%3Dhunter2", "no \"=\""},
        {"postgresql://db/x?sslmode=hunter2=x", "(\"sslmode\") has more than one \"=\""},
        {"postgresql://recorder:hunter2/x@db/x", "a port that is not a number"},
        {"file:records.sqlite", "./file:records.sqlite"},
        {"", "expected postgresql://"},
    };
    for (const Refused& c : refused) {
        const LocationResult r = parseStoreLocation(QLatin1String(c.text));
        EXPECT_FALSE(r.location) << c.text;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << c.text << ": " << r.error.toStdString();
        EXPECT_FALSE(r.error.contains("hunter2")) << c.text;
    }
    // A NUL ends the C string the driver is handed: the file or server used would not be the one shown.
    for (const QString& text : {QStringLiteral("records") + QChar(0) + QStringLiteral(".sqlite"),
                                QStringLiteral("postgresql://db") + QChar(0) + QStringLiteral("other/x")}) {
        const LocationResult r = parseStoreLocation(text);
        EXPECT_FALSE(r.location) << r.location->shown().toStdString();
        EXPECT_TRUE(r.error.contains("NUL character")) << r.error.toStdString();
    }
    const LocationResult file = parseStoreLocation("./file:records.sqlite");
    ASSERT_TRUE(file.location);
    EXPECT_EQ(file.location->kind, StoreLocation::Kind::Sqlite);
    EXPECT_TRUE(file.location->sqlitePath.endsWith("/file:records.sqlite"));
}

// The configuration file as a station's owner writes it: a value with commas (several hosts, as
// libpq writes them) is read whole, quoted or not; what cannot be read whole is refused by name.
TEST(RecordsConfigFile, ValuesWithCommasAreReadWholeOrRefused)
{
    struct Case {
        const char* file;
        const char* records;
        const char* station;
        const char* error;  // empty: read
    };
    const Case cases[] = {
        {"records = postgresql://db1,db2:5433/encoders\n", "postgresql://db1,db2:5433/encoders", "", ""},
        {"records = postgresql://db1, db2/x ; two hosts\r\nstation = line 3, bay 2\r\n", "postgresql://db1, db2/x",
         "line 3, bay 2", ""},
        {"records = \"postgresql://db1,db2/x\"\n", "postgresql://db1,db2/x", "", ""},
        {"records = \"/var/lib/encoder setup/records.sqlite\"\nstation = station-3\n",
         "/var/lib/encoder setup/records.sqlite", "station-3", ""},
        {"records = old,one\n[General]\nrecords = db1,db2\n[other]\nrecords = x,y\n", "db1,db2", "", ""},
        // An item that starts with "@" is a variant to QSettings: the value must still be whole.
        {"records = olrds/lin0,@2:\n", "olrds/lin0,@2:", "", ""},
        {"records = \"db1\",db2\n", "", "", "records in "},
        {"records = a\\,b,c\n", "", "", "records in "},
        {"timeout = 5,5\n", "", "", "timeout in "},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(QDir().mkpath(home.filePath("encoder-setup")));
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        QFile file(configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        file.close();
        const RecordsConfig config = readRecordsConfig();
        if (*c.error) {
            EXPECT_TRUE(config.error.startsWith(QLatin1String(c.error)) && config.error.contains(configPath()))
                << c.file << ": " << config.error.toStdString();
            continue;
        }
        EXPECT_EQ(config.error, QString()) << c.file;
        EXPECT_EQ(config.records, QLatin1String(c.records)) << c.file;
        EXPECT_EQ(config.station, QLatin1String(c.station)) << c.file;
    }
}

// A store's reason inside a message is in the reader's language too; the driver's own words stay.
TEST(RecordsLanguage, MessagesAndTheReasonsInsideThemInItalian)
{
    const struct {
        const char* english;
        const char* italian;
    } cases[] = {
        {"cannot write to the record store /srv/r.sqlite: database is locked: try later; cannot open the spool "
         "/var/s.sqlite: unable to open database file",
         "impossibile scrivere nell'archivio dei record /srv/r.sqlite: database is locked: try later; impossibile "
         "aprire lo spool /var/s.sqlite: unable to open database file"},
        {"cannot open the record store postgresql://db/x: cannot load PostgreSQL's client library libpq.so.5 "
         "(Debian package libpq5): libpq.so.5: cannot open shared object file: No such file or directory",
         "impossibile aprire l'archivio dei record postgresql://db/x: impossibile caricare la libreria client di "
         "PostgreSQL libpq.so.5 (pacchetto Debian libpq5): libpq.so.5: cannot open shared object file: No such file "
         "or directory"},
        {"the record store postgresql://db/x did not answer within 5000 ms",
         "l'archivio dei record postgresql://db/x non ha risposto entro 5000 ms"},
        {"--records: a query parameter (\"sslmode\") has no \"=\". (records in /h/encoder-setup.conf)",
         "--records: un parametro della query (\"sslmode\") non ha \"=\". (records in /h/encoder-setup.conf)"},
        {"--records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] or the path of a "
         "SQLite file (a port 1 to 65535, found a port that is not a number).",
         "--records: atteso postgresql://[utente@][host][:porta][/database][?parola=valore&...] o il percorso di "
         "un file SQLite (una porta da 1 a 65535, trovato una porta che non è un numero)."},
        {"records in /h/encoder-setup.conf: a value with commas and quotes or escapes; write it whole in double "
         "quotes (records = \"...\").",
         "records in /h/encoder-setup.conf: un valore con virgole e virgolette o sequenze di escape; scriverlo tutto "
         "tra virgolette doppie (records = \"...\")."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordsText(QString::fromUtf8(c.english), "it"), QString::fromUtf8(c.italian));
        EXPECT_EQ(recordsText(QString::fromUtf8(c.english), "en"), QString::fromUtf8(c.english));
    }
}

TEST(HistoryFormats, CsvAndJsonCarryEveryFieldAndTableKeepsOneRowPerRecord)
{
    Record r = sampleRecord("12\n34");
    r.utcOffsetSeconds = 3600;
    const QString csv = formatHistory({r}, HistoryFormat::Csv);
    EXPECT_TRUE(csv.startsWith("id,time_utc,utc_offset,station,operator,"));
    // An offset starts with "+": a spreadsheet takes it as text, not a formula.
    EXPECT_TRUE(csv.contains(QStringLiteral("%1,%2,'+01:00,station-3,alice,1.0.0,OEM,KIT_TR/MV40 B,SIM0001B,1,PwmRotary,"
                                            "\"12\n34\",false,apply,")
                                 .arg(r.id, storedTime(r.timeUtc))))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains("\"batch, 7.json\"")) << csv.toStdString();
    const QString json = formatHistory({r}, HistoryFormat::Json);
    EXPECT_EQ(toJson(fromJson(QJsonDocument::fromJson(json.toUtf8()).array()[0].toObject())), toJson(r));
    EXPECT_EQ(formatHistory({r}, HistoryFormat::Table).count('\n'), 2);
    EXPECT_EQ(parseSince("2026-12-13")->toString(Qt::ISODate),
              QDate(2026, 12, 13).startOfDay().toUTC().toString(Qt::ISODate));
    EXPECT_EQ(parseSince("2026-12-13T07:30:00Z")->toString(Qt::ISODate), "2026-12-13T07:30:00Z");
    EXPECT_FALSE(parseSince("yesterday"));
}

TEST(HistoryFormats, CsvCellsNeverRunAsFormulasAndLinesEndInCrLfWhileJsonStaysExact)
{
    struct Case {
        QString serial;
        QString cell;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+41", "'+41"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "\"'\rCR\""},
        {"A=1", "A=1"},
        {"a,b", "\"a,b\""},
    };
    std::vector<Record> rows;
    for (const Case& c : cases)
        rows.push_back(sampleRecord(c.serial));
    const QString csv = formatHistory(rows, HistoryFormat::Csv);
    // Every line ends in CR LF, the header's too; no LF stands alone outside a quoted cell.
    EXPECT_TRUE(csv.endsWith("\r\n"));
    EXPECT_EQ(csv.count("\r\n"), int(rows.size()) + 1) << csv.toStdString();
    for (const Case& c : cases)
        EXPECT_TRUE(csv.contains(",PwmRotary," + c.cell + ",false,apply,")) << c.serial.toStdString() << "\n"
                                                                             << csv.toStdString();
    const QJsonArray json = QJsonDocument::fromJson(formatHistory(rows, HistoryFormat::Json).toUtf8()).array();
    ASSERT_EQ(json.size(), qsizetype(rows.size()));
    for (qsizetype i = 0; i < json.size(); ++i)
        EXPECT_EQ(json[i].toObject()["serial"].toString(), cases[i].serial);
}

TEST_F(SqliteStore, SchemaOneIsMigratedToTwoWithEveryRecordKeptAndSinceUsesTheTimeIndex)
{
    // A store as the first schema left it, with one record.
    Record old = sampleRecord("OLD-1");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
        ASSERT_TRUE(q.exec("INSERT INTO schema_version VALUES (1)"));
        ASSERT_TRUE(q.exec(
            "CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, time_utc TEXT NOT NULL, "
            "utc_offset INTEGER NOT NULL, station TEXT NOT NULL, operator TEXT NOT NULL, tool_version TEXT NOT NULL, "
            "edition TEXT NOT NULL, interface TEXT NOT NULL, interface_serial TEXT NOT NULL, model_entry INTEGER NOT NULL, "
            "family TEXT NOT NULL, encoder_serial TEXT NOT NULL, operation TEXT NOT NULL, values_before TEXT NOT NULL, "
            "values_after TEXT NOT NULL, profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, verdict TEXT NOT NULL, "
            "verdict_detail TEXT NOT NULL, duration_ms BIGINT NOT NULL)"));
        ASSERT_TRUE(q.exec("CREATE INDEX records_by_serial ON records (encoder_serial, time_utc)"));
        ASSERT_TRUE(insertFirstSchemaRecord(q, old)) << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("v1");

    SqlStore store(sqliteAt(path()), 1000);
    Record cut = sampleRecord(QString(100, QLatin1Char('7')));
    cutSerial(cut);
    ASSERT_TRUE(store.append(cut)) << store.error().toStdString();
    const auto found = store.history(std::nullopt, std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(toJson(found->back()), toJson(old));
    EXPECT_EQ(found->front().encoderSerial, QString(64, QLatin1Char('7')));
    EXPECT_TRUE(found->front().serialCut);

    QSqlQuery q(store.database());
    ASSERT_TRUE(q.exec("SELECT MAX(version) FROM schema_version") && q.next());
    EXPECT_EQ(q.value(0).toInt(), SqlStore::kSchemaVersion);
    ASSERT_TRUE(q.exec("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"));
    QStringList indexes;
    while (q.next())
        indexes << q.value(0).toString();
    EXPECT_TRUE(indexes.contains("records_by_time") && indexes.contains("records_by_station") &&
                indexes.contains("records_by_serial"))
        << indexes.join(' ').toStdString();
    // --history --since: the time index, not a scan of every record.
    ASSERT_TRUE(q.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT %1 FROM records WHERE time_utc >= '2026' "
                                      "ORDER BY time_utc DESC, seq DESC")
                           .arg(selectedColumns(true))));
    QString plan;
    while (q.next())
        plan += q.value(3).toString() + '\n';
    EXPECT_TRUE(plan.contains("records_by_time")) << plan.toStdString();
}

TEST_F(SqliteStore, SchemaTwoGainsTheRestoresSourceWithEveryRecordKept)
{
    // A store as schema 2 left it: today's, less what version 3 added.
    Record old = sampleRecord("OLD-2");
    {
        SqlStore current(sqliteAt(path()), 1000);
        ASSERT_TRUE(current.open()) << current.error().toStdString();
        QSqlQuery q(current.database());
        ASSERT_TRUE(q.exec("ALTER TABLE records DROP COLUMN source_id")) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec("DELETE FROM schema_version WHERE version = 3"));
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                                  .arg(recordColumns().join(", "), QStringList(recordColumns().size(), "?").join(", "))));
        bindRecord(q, old);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    SqlStore store(sqliteAt(path()), 1000);
    Record restore = sampleRecord("OLD-2", "restore");
    restore.sourceId = old.id;
    ASSERT_TRUE(store.append(restore)) << store.error().toStdString();
    const auto found = store.history(QString("OLD-2"), std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(found->front().sourceId, old.id);
    EXPECT_EQ(toJson(found->back()), toJson(old));  // no source invented for the old one
    EXPECT_FALSE(toJson(found->back()).contains("sourceId"));
    EXPECT_EQ(fromJson(toJson(found->front())).sourceId, old.id);
    const QString csv = records::formatHistory(*found, records::HistoryFormat::Csv);
    EXPECT_TRUE(csv.section("\r\n", 0, 0).endsWith(",received,source_id")) << csv.toStdString();
    EXPECT_TRUE(csv.section("\r\n", 1, 1).endsWith("," + old.id)) << csv.toStdString();
}

// --history's table measures its columns before it writes: one encoder's few records are read
// once and kept, a long history is read twice within one snapshot. Either way the output is the
// table of what the store holds, newest first, as formatHistory lays out the same records.
TEST_F(SqliteStore, HistoryTableIsTheSameReadOnceOrTwice)
{
    {
        SqlStore store(sqliteAt(path()), 1000);
        ASSERT_TRUE(store.open()) << store.error().toStdString();
        QSqlQuery q(store.database());
        ASSERT_TRUE(q.exec("BEGIN"));
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                                  .arg(recordColumns().join(", "), QStringList(recordColumns().size(), "?").join(", "))));
        for (int i = 0; i < 2100; ++i) {
            Record r = sampleRecord(i % 700 == 0 ? QStringLiteral("FEW") : QStringLiteral("SN-%1").arg(i));
            r.timeUtc = timeFromStored("2026-12-01T08:00:00.000Z").addSecs(i);
            r.station.station = QStringLiteral("station-%1").arg(i % 13);  // columns of varying width
            bindRecord(q, r);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        ASSERT_TRUE(q.exec("COMMIT"));
    }
    for (const std::optional<QString>& serial : {std::optional<QString>("FEW"), std::optional<QString>()}) {
        SCOPED_TRACE(serial.value_or("all").toStdString());
        SqlStore store(sqliteAt(path()), 1000);
        const auto records = store.history(serial, std::nullopt);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), serial ? 3u : 2100u);
        HistoryRequest request;
        request.store = sqliteAt(path());
        request.serial = serial;
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const HistoryAnswer answer = writeHistory(request, out);
        EXPECT_TRUE(answer.error.isEmpty()) << answer.error.toStdString();
        std::rewind(out);
        QFile written;
        ASSERT_TRUE(written.open(out, QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(written.readAll()), formatHistory(*records, HistoryFormat::Table));
        written.close();
        std::fclose(out);
    }
}

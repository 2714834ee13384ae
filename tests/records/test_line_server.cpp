// A line's PostgreSQL 15 server as the stations meet it, through the real program: a station
// role that can only read and append, the schema made and migrated by its owner, a record the
// server refuses for good, a frozen server and a held lock costing at most the timeout, and
// libpq's own location forms.
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "record_samples.h"
#include "records/history.h"
#include "records/recorder.h"
#include "records/spool.h"
#include "records/sql_store.h"
#include "support/postgres_server.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace profile_test;
using records::CommitResult;
using records::Record;

namespace {

struct Outcome {
    int rc = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

class LineServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<PostgresServer>();
        ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
        setenv("PGPASSFILE", server->passwordFile().toLocal8Bit().constData(), 1);
        unsetenv("PGPASSWORD");
        profile = dir.filePath("batch.json");
        ASSERT_EQ(writeProfileFile(profile, make(1, EncoderFamily::PwmRotary, 2048, false, true, 2), ProfileLanguage::English),
                  "");
    }

    void initialise()
    {
        const Outcome init = program({"--records", server->location(), "--records-init"});
        ASSERT_EQ(init.rc, 0) << init.err.toStdString();
        grants = init.out;
    }

    // The timeout a station's configuration sets, in seconds.
    void setTimeout(const QString& seconds)
    {
        QDir().mkpath(dir.filePath("config/encoder-setup"));
        QFile conf(dir.filePath("config/encoder-setup/encoder-setup.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(("timeout = " + seconds + "\n").toUtf8());
    }

    Outcome program(const QStringList& arguments, const QString& passFile = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        // The simulated encoder remembers what it saved: never in the home other tests share.
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        if (!passFile.isEmpty())
            env.insert("PGPASSFILE", passFile);
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        p.start(ENCODER_SETUP_BINARY, arguments);
        p.waitForFinished(60000);
        Outcome r;
        r.ms = took.elapsed();
        r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_FALSE(r.out.contains(PostgresServer::kPassword) || r.err.contains(PostgresServer::kPassword));
        return r;
    }

    Outcome apply(const QString& serial, const QString& location, const QString& passFile = QString())
    {
        return program({"--simulate", "--apply", profile, "--serial", serial, "--records", location}, passFile);
    }

    // The serials of the apply records (each parameter row written has its own record too), in
    // the order the server took them.
    QStringList serials() const
    {
        return server->sql("SELECT encoder_serial FROM records WHERE operation = 'apply' ORDER BY seq")
            .split('\n', Qt::SkipEmptyParts);
    }

    int spooled()
    {
        records::Spool spool(dir.filePath("data/encoder-setup/spool.sqlite"));
        const auto counts = spool.counts();
        int n = 0;
        for (int c : counts ? counts->waiting.values() : QList<int>{})
            n += c;
        return n;
    }

    QTemporaryDir dir;
    std::unique_ptr<PostgresServer> server;
    QString profile;
    QString grants;
};

// A second session that holds ACCESS EXCLUSIVE on the records for at most 30 s.
class HeldLock {
public:
    explicit HeldLock(const PostgresServer& server) : server_(server)
    {
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.start("/usr/lib/postgresql/15/bin/psql",
                 {"-X", "-q", "-h", server.socketFolder(), "-U", "postgres", "-d", "encoders", "-c",
                  "BEGIN; LOCK TABLE records IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(30); COMMIT;"});
        // Held once the server lists the lock as granted.
        for (int i = 0; i < 200; ++i) {
            if (server.sql("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                           "WHERE c.relname = 'records' AND l.mode = 'AccessExclusiveLock' AND l.granted") == "1") {
                held_ = true;
                break;
            }
            p_.waitForFinished(50);
        }
    }
    ~HeldLock()
    {
        // The backend sleeps on when its client goes: it is ended on the server's side.
        server_.sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(30)%' "
                    "AND pid <> pg_backend_pid()");
        p_.kill();
        p_.waitForFinished(5000);
    }
    bool held() const { return held_; }

private:
    const PostgresServer& server_;
    QProcess p_;
    bool held_ = false;
};

}  // namespace

TEST_F(LineServer, StationRoleThatMayOnlyReadAndAppendRecordsWithoutANotice)
{
    // Before the owner has set the store up, a station cannot create it: its record waits.
    const Outcome early = apply("EARLY", server->location());
    EXPECT_EQ(early.rc, 0) << early.err.toStdString();
    EXPECT_TRUE(early.err.contains("--records-init")) << early.err.toStdString();
    const int early_records = spooled();  // the apply and each row it wrote
    EXPECT_GT(early_records, 0);

    initialise();
    EXPECT_TRUE(grants.contains("GRANT SELECT, INSERT ON records TO station;")) << grants.toStdString();
    bool ok = false;
    server->sql("CREATE ROLE station LOGIN PASSWORD 'st-secret'", &ok);
    ASSERT_TRUE(ok);
    // The owner runs what --records-init printed, as it printed it.
    server->sql(grants, &ok);
    ASSERT_TRUE(ok) << grants.toStdString();
    EXPECT_EQ(server->sql("SELECT has_schema_privilege('station', 'public', 'CREATE')"), "f");
    EXPECT_EQ(server->sql("SELECT has_table_privilege('station', 'records', 'UPDATE') OR "
                          "has_table_privilege('station', 'records', 'DELETE')"),
              "f");

    const QString passFile = dir.filePath("station.pgpass");
    {
        QFile f(passFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("*:*:encoders:station:st-secret\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString asStation =
        "postgresql://station@" + QString::fromLatin1(QUrl::toPercentEncoding(server->socketFolder())) + "/encoders";
    // Each run appends and reads, and prints nothing but its own report.
    for (const char* serial : {"ST-1", "ST-2"}) {
        const Outcome r = apply(serial, asStation, passFile);
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("NOTICE")) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    EXPECT_EQ(serials(), (QStringList{"ST-1", "ST-2"}));
    // The early records wait for the store they were meant for, and go there with its next run.
    EXPECT_EQ(spooled(), early_records);
    EXPECT_EQ(apply("OWNER", server->location()).rc, 0);
    EXPECT_EQ(serials(), (QStringList{"ST-1", "ST-2", "EARLY", "OWNER"}));
    EXPECT_EQ(spooled(), 0);
    const Outcome history = program({"--history", "ST-2", "--format", "json", "--records", asStation}, passFile);
    ASSERT_EQ(history.rc, 0) << history.err.toStdString();
    EXPECT_FALSE(history.err.contains("NOTICE"));
    const QJsonArray found = QJsonDocument::fromJson(history.out.toUtf8()).array();
    ASSERT_FALSE(found.isEmpty()) << history.out.toStdString();
    const QJsonObject newest = found[0].toObject();  // the apply's verdict comes last, so it is first
    EXPECT_EQ(newest["operation"].toString(), "apply");
    EXPECT_EQ(newest["station"].toString(), QSysInfo::machineHostName());
    // The server's own clock says when it took the record.
    EXPECT_TRUE(newest["received"].toString().endsWith('Z')) << history.out.toStdString();
}

TEST_F(LineServer, SchemaOneIsMigratedByItsOwnerWithEveryRecordKept)
{
    // The first schema as an earlier tool created it, with one record.
    const Record old = sampleRecord("OLD-1");
    bool ok = false;
    server->sql("SET ROLE recorder;"
                "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
                "CREATE TABLE records (seq BIGSERIAL PRIMARY KEY, id TEXT NOT NULL UNIQUE, time_utc TEXT NOT NULL, "
                "utc_offset INTEGER NOT NULL, station TEXT NOT NULL, operator TEXT NOT NULL, tool_version TEXT NOT NULL, "
                "edition TEXT NOT NULL, interface TEXT NOT NULL, interface_serial TEXT NOT NULL, model_entry INTEGER NOT NULL, "
                "family TEXT NOT NULL, encoder_serial TEXT NOT NULL, operation TEXT NOT NULL, values_before TEXT NOT NULL, "
                "values_after TEXT NOT NULL, profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, verdict TEXT NOT NULL, "
                "verdict_detail TEXT NOT NULL, duration_ms BIGINT NOT NULL);"
                "CREATE INDEX records_by_serial ON records (encoder_serial, time_utc)",
                &ok);
    ASSERT_TRUE(ok);
    const QJsonObject o = records::toJson(old);
    server->sql(QStringLiteral("INSERT INTO records (id, time_utc, utc_offset, station, operator, tool_version, edition, "
                               "interface, interface_serial, model_entry, family, encoder_serial, operation, values_before, "
                               "values_after, profile_name, profile_sha256, verdict, verdict_detail, duration_ms) VALUES "
                               "('%1', '%2', %6, 'station-3', 'alice', '1.0.0', 'OEM', 'KIT_TR/MV40 B', 'SIM0001B', 1, "
                               "'PwmRotary', 'OLD-1', 'apply', '%3', '%4', 'batch, 7.json', '%5', 'differs', 'direction', 1234)")
                    .arg(old.id, o["time"].toString(), QString::fromUtf8(QJsonDocument(old.before).toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(QJsonDocument(old.after).toJson(QJsonDocument::Compact)), old.profileSha256,
                         QString::number(old.utcOffsetSeconds)),
                &ok);
    ASSERT_TRUE(ok);

    // A station does not migrate: it is told who does.
    records::StoreLocation location = *records::parseStoreLocation(server->location()).location;
    {
        records::SqlStore station(location, 3000);
        EXPECT_FALSE(station.append(sampleRecord("NEW")));
        EXPECT_TRUE(station.error().contains("--records-init")) << station.error().toStdString();
        // Nor does it read the old schema's rows as if they were the new one's.
        EXPECT_FALSE(station.history(std::nullopt, std::nullopt));
        EXPECT_TRUE(station.error().contains("its schema version 1 is older")) << station.error().toStdString();
    }
    initialise();
    EXPECT_EQ(server->sql("SELECT string_agg(column_name || ':' || data_type, ' ' ORDER BY column_name) FROM "
                          "information_schema.columns WHERE table_name = 'records' AND column_name IN "
                          "('id', 'time_utc', 'values_before', 'values_after', 'received', 'serial_cut')"),
              "id:uuid received:timestamp with time zone serial_cut:boolean time_utc:timestamp with time zone "
              "values_after:jsonb values_before:jsonb");
    records::SqlStore store(location, 3000);
    ASSERT_TRUE(store.append(sampleRecord("NEW"))) << store.error().toStdString();
    const auto found = store.history(std::nullopt, std::nullopt);
    ASSERT_TRUE(found) << store.error().toStdString();
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(records::toJson(found->back()), o);  // every field as it was, no receipt time invented
    EXPECT_TRUE(found->front().received.isValid());
    // The verdict is checked by the server; a CHECK refusal is for good.
    server->sql("INSERT INTO records (id, time_utc, utc_offset, station, operator, tool_version, edition, interface, "
                "interface_serial, model_entry, family, encoder_serial, operation, values_before, values_after, "
                "profile_name, profile_sha256, verdict, verdict_detail, duration_ms) VALUES (gen_random_uuid(), now(), 0, "
                "'', '', '', '', '', '', 0, '', '', '', '{}', '{}', '', '', 'fine', '', 0)",
                &ok);
    EXPECT_FALSE(ok);
    // --since and one station's day use their indexes.
    EXPECT_TRUE(server->sql("SET enable_seqscan = off; EXPLAIN SELECT id FROM records WHERE time_utc >= '2026-01-01' "
                            "ORDER BY time_utc DESC")
                    .contains("records_by_time"));
    EXPECT_TRUE(server->sql("SET enable_seqscan = off; EXPLAIN SELECT id FROM records WHERE station = 'station-3' AND "
                            "time_utc >= '2026-01-01'")
                    .contains("records_by_station"));
}

// Reads come over libpq row by row. The table of a long history is read twice in one snapshot,
// a short one once, and both give what the rows give; a reader that stops early (the History
// view's limit) leaves the store able to read again.
TEST_F(LineServer, HistoryTableIsTheSameReadOnceOrTwiceAndAReaderMayStopEarly)
{
    initialise();
    const records::StoreLocation location = *records::parseStoreLocation(server->location()).location;
    Record cut = sampleRecord(QStringLiteral("FEW"));
    cut.serialCut = true;
    {
        records::SqlStore store(location, 3000);
        ASSERT_TRUE(store.append(cut)) << store.error().toStdString();
    }
    bool ok = false;
    server->sql("INSERT INTO records (id, time_utc, utc_offset, station, operator, tool_version, edition, interface, "
                "interface_serial, model_entry, family, encoder_serial, operation, values_before, values_after, "
                "profile_name, profile_sha256, verdict, verdict_detail, duration_ms, serial_cut) "
                "SELECT gen_random_uuid(), time_utc + g * interval '1 second', utc_offset, 'station-' || (g % 13), "
                "operator, tool_version, edition, interface, interface_serial, model_entry, family, "
                "CASE WHEN g % 700 = 0 THEN 'FEW' ELSE 'SN-' || g END, operation, values_before, values_after, "
                "profile_name, profile_sha256, verdict, verdict_detail, duration_ms, false "
                "FROM records, generate_series(1, 2100) g",
                &ok);
    ASSERT_TRUE(ok);
    for (const std::optional<QString>& serial : {std::optional<QString>("FEW"), std::optional<QString>()}) {
        SCOPED_TRACE(serial.value_or("all").toStdString());
        records::SqlStore store(location, 3000);
        const auto found = store.history(serial, std::nullopt);
        ASSERT_TRUE(found) << store.error().toStdString();
        ASSERT_EQ(found->size(), serial ? 4u : 2101u);
        // Every field as written, the cut too, and the server's time of receipt.
        QJsonObject oldest = records::toJson(found->back());
        EXPECT_TRUE(oldest.take("received").toString().endsWith('Z'));
        EXPECT_EQ(oldest, records::toJson(cut));
        records::HistoryRequest request;
        request.store = location;
        request.serial = serial;
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const records::HistoryAnswer answer = records::writeHistory(request, out);
        EXPECT_TRUE(answer.error.isEmpty()) << answer.error.toStdString();
        std::rewind(out);
        QFile written;
        ASSERT_TRUE(written.open(out, QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(written.readAll()), records::formatHistory(*found, records::HistoryFormat::Table));
        written.close();
        std::fclose(out);
    }
    records::SqlStore store(location, 3000);
    int taken = 0;
    ASSERT_TRUE(store.records({}, [&taken](Record&&) { return ++taken < 5; }));
    EXPECT_EQ(taken, 5);
    const auto again = store.history(QStringLiteral("FEW"), std::nullopt);
    ASSERT_TRUE(again) << store.error().toStdString();
    EXPECT_EQ(again->size(), 4u);
}

// The server's statement timeout bounds each batch of a read, not the whole read: a history that
// takes longer than the timeout to go through is read whole.
TEST_F(LineServer, HistoryLongerThanTheTimeoutIsReadWhole)
{
    initialise();
    const records::StoreLocation location = *records::parseStoreLocation(server->location()).location;
    {
        records::SqlStore store(location, 3000);
        ASSERT_TRUE(store.append(sampleRecord(QStringLiteral("LONG")))) << store.error().toStdString();
    }
    bool ok = false;
    server->sql("INSERT INTO records (id, time_utc, utc_offset, station, operator, tool_version, edition, interface, "
                "interface_serial, model_entry, family, encoder_serial, operation, values_before, values_after, "
                "profile_name, profile_sha256, verdict, verdict_detail, duration_ms, serial_cut) "
                "SELECT gen_random_uuid(), time_utc + g * interval '1 second', utc_offset, station, operator, "
                "tool_version, edition, interface, interface_serial, model_entry, family, encoder_serial, operation, "
                "values_before, values_after, profile_name, profile_sha256, verdict, verdict_detail, duration_ms, "
                "false FROM records, generate_series(1, 199999) g",
                &ok);
    ASSERT_TRUE(ok);
    // Going through 200,000 records takes over a second here, three times the timeout, while one
    // batch takes a few milliseconds (under the sanitizers some tens).
    records::SqlStore store(location, 400);
    int read = 0;
    EXPECT_TRUE(store.records({}, [&read](Record&&) { return ++read, true; })) << store.error().toStdString();
    EXPECT_EQ(read, 200000);
}

// --history says what waits in the station's spool and for which store, the asked one marked as
// not in the answer yet; it reads the spool and leaves it as it was.
TEST_F(LineServer, HistorySaysWhatWaitsInTheSpoolAndForWhichStore)
{
    initialise();
    const QString spoolFile = dir.filePath("data/encoder-setup/spool.sqlite");
    {
        records::Spool spool(spoolFile);
        ASSERT_TRUE(spool.append(sampleRecord("W-1"), server->location()));
        ASSERT_TRUE(spool.append(sampleRecord("W-2"), server->location()));
        ASSERT_TRUE(spool.append(sampleRecord("W-3"), "sqlite:/srv/other.sqlite"));
    }
    QFile file(spoolFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const Outcome history = program({"--history", "--records", server->location()});
    EXPECT_EQ(history.rc, 0) << history.err.toStdString();
    EXPECT_EQ(history.out.count('\n'), 1) << history.out.toStdString();  // the head: nothing stored yet
    EXPECT_TRUE(history.err.contains(QStringLiteral("2 record(s) wait in the spool %1 for %2 (not in this answer yet).")
                                         .arg(spoolFile, server->location())))
        << history.err.toStdString();
    EXPECT_TRUE(history.err.contains(
        QStringLiteral("1 record(s) wait in the spool %1 for /srv/other.sqlite.\n").arg(spoolFile)))
        << history.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(LineServer, RecordRefusedForGoodIsSetAsideWithItsOwnExitCodeAndTheNextGoesOn)
{
    initialise();
    bool ok = false;
    server->sql("ALTER TABLE records ADD CONSTRAINT line_rule CHECK (encoder_serial <> 'REFUSED')", &ok);
    ASSERT_TRUE(ok);
    const Outcome refused = apply("REFUSED", server->location());
    EXPECT_EQ(refused.rc, 9) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("record(s) for good")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("line_rule")) << refused.err.toStdString();

    const Outcome next = apply("NEXT", server->location());
    EXPECT_EQ(next.rc, 0) << next.err.toStdString();
    EXPECT_EQ(serials(), QStringList{"NEXT"});
    const Outcome history = program({"--history", "--records", server->location()});
    EXPECT_EQ(history.rc, 0);
    EXPECT_TRUE(history.err.contains("record(s) refused by their store are set aside")) << history.err.toStdString();
    // A serial over the index's limit is recorded cut, never refused.
    const Outcome longSerial = program({"--simulate", "--apply", profile, "--records", server->location(), "--serial",
                                    QString(64, 'L')});
    EXPECT_EQ(longSerial.rc, 0) << longSerial.err.toStdString();
}

TEST_F(LineServer, FrozenServerAndHeldLockCostOneTimeoutAndTheRunSpools)
{
    initialise();
    setTimeout("2");
    ASSERT_EQ(apply("WARM", server->location()).rc, 0);

    server->freeze();
    const Outcome frozen = apply("FROZEN", server->location());
    const Outcome frozenHistory = program({"--history", "--records", server->location()});
    server->thaw();
    EXPECT_EQ(frozen.rc, 0) << frozen.err.toStdString();
    EXPECT_TRUE(frozen.err.contains("waits in the spool")) << frozen.err.toStdString();
    EXPECT_EQ(frozenHistory.rc, 6) << frozenHistory.err.toStdString();
    EXPECT_TRUE(frozenHistory.err.contains("timeout expired")) << frozenHistory.err.toStdString();
    // Start-up and the simulated encoder take their share: the server's is the timeout, once.
    EXPECT_LT(frozen.ms, 2000 + 3000);
    EXPECT_LT(frozenHistory.ms, 2000 + 3000);

    {
        HeldLock lock(*server);
        ASSERT_TRUE(lock.held());
        const Outcome locked = apply("LOCKED", server->location());
        EXPECT_EQ(locked.rc, 0) << locked.err.toStdString();
        EXPECT_TRUE(locked.err.contains("lock timeout")) << locked.err.toStdString();
        EXPECT_LT(locked.ms, 2000 + 3000);
        const Outcome lockedHistory = program({"--history", "--records", server->location()});
        EXPECT_EQ(lockedHistory.rc, 6) << lockedHistory.err.toStdString();
        EXPECT_TRUE(lockedHistory.err.contains("lock timeout")) << lockedHistory.err.toStdString();
        EXPECT_LT(lockedHistory.ms, 2000 + 3000);

        // Within one run the first timeout is the only one: the next record goes straight to the spool.
        records::Recorder::Options o;
        o.store = *records::parseStoreLocation(server->location()).location;
        o.spoolPath = dir.filePath("in-process-spool.sqlite");
        o.station = records::thisStation("station-9", "1.0.0", "OEM");
        o.timeoutMs = 1000;
        o.giveUpAfterTimeout = true;
        records::Recorder recorder(o);
        const CommitResult first = recorder.commit(sampleRecord("IN-1"));
        EXPECT_EQ(first.where, CommitResult::Where::Spool);
        EXPECT_TRUE(first.reason.contains("lock timeout")) << first.reason.toStdString();
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(recorder.commit(sampleRecord("IN-2")).where, CommitResult::Where::Spool);
        EXPECT_LT(took.elapsed(), 500);
    }
    // Once the server answers again, the spooled records go first, in order.
    const Outcome after = apply("AFTER", server->location());
    EXPECT_EQ(after.rc, 0) << after.err.toStdString();
    EXPECT_EQ(serials(), (QStringList{"WARM", "FROZEN", "LOCKED", "AFTER"}));
    EXPECT_EQ(spooled(), 0);
}

TEST_F(LineServer, SocketDirectoryAsAQueryParameter)
{
    initialise();
    const QString location = "postgresql://recorder@/encoders?host=" + server->socketFolder() + "&application_name=st-9";
    const Outcome r = apply("BY-PARAM", location);
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(serials(), QStringList{"BY-PARAM"});
    // Asking by a serial that looks like SQL reads it as a serial, on the server too.
    for (const QString& odd : {QStringLiteral("x'; DROP TABLE records; --"), QStringLiteral("a\\'b")}) {
        const Outcome asked = program({"--history", odd, "--format", "csv", "--records", location});
        EXPECT_EQ(asked.rc, 0) << asked.err.toStdString();
        EXPECT_EQ(asked.out.count("\r\n"), 1) << asked.out.toStdString();  // the header only
    }
    EXPECT_EQ(serials(), QStringList{"BY-PARAM"});
    const Outcome unknown = apply("X", "postgresql://recorder@/encoders?colour=blue");
    EXPECT_EQ(unknown.rc, 2);
    EXPECT_TRUE(unknown.err.contains("\"colour\"")) << unknown.err.toStdString();
    const Outcome oneSlash = apply("X", "postgresql:/host/encoders");
    EXPECT_EQ(oneSlash.rc, 2) << oneSlash.err.toStdString();
    EXPECT_FALSE(QFile::exists("postgresql:/host/encoders"));
}

namespace {

bool openssl(const QStringList& arguments, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", arguments);
    const bool done = p.waitForFinished(60000);
    *output += QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A loopback port nobody listens on now.
int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

}  // namespace

TEST_F(LineServer, TlsWithVerifyFullTrustsOnlyTheNamedAuthorityAndName)
{
    initialise();
    // The test's own certificate authority, a server certificate for "localhost", and a stranger.
    QString log;
    const QString ca = dir.filePath("ca"), srv = dir.filePath("server"), other = dir.filePath("other");
    QFile ext(dir.filePath("server.ext"));
    ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=DNS:localhost\n");
    ext.close();
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".crt",
                         "-days", "2", "-subj", "/CN=line test authority"},
                        &log) &&
                openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", srv + ".key", "-out", srv + ".csr", "-subj",
                         "/CN=localhost"},
                        &log) &&
                openssl({"x509", "-req", "-in", srv + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                         "-CAcreateserial", "-out", srv + ".crt", "-days", "2", "-extfile", ext.fileName()},
                        &log) &&
                openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", other + ".key", "-out",
                         other + ".crt", "-days", "2", "-subj", "/CN=someone else"},
                        &log))
        << log.toStdString();
    const int port = freePort();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server->startWithTls(port, srv + ".crt", srv + ".key")) << server->error().toStdString();

    auto over = [&](const QString& host, const QString& rootCertificate) {
        return QStringLiteral("postgresql://recorder@%1:%2/encoders?sslmode=verify-full&sslrootcert=%3")
            .arg(host, QString::number(port), rootCertificate);
    };
    {
        records::SqlStore store(*records::parseStoreLocation(over("localhost", ca + ".crt")).location, 5000);
        ASSERT_TRUE(store.append(sampleRecord("TLS-1"))) << store.error().toStdString();
        // The connection that took it is encrypted.
        EXPECT_EQ(server->sql("SELECT bool_or(s.ssl) FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) "
                              "WHERE a.usename = 'recorder'"),
                  "t");
    }
    const Outcome byProgram = apply("TLS-2", over("localhost", ca + ".crt"));
    EXPECT_EQ(byProgram.rc, 0) << byProgram.err.toStdString();
    EXPECT_TRUE(byProgram.err.isEmpty()) << byProgram.err.toStdString();
    EXPECT_EQ(serials(), (QStringList{"TLS-1", "TLS-2"}));

    // Another authority, or another name than the certificate's: no connection, nothing stored.
    for (const QString& location : {over("localhost", other + ".crt"), over("127.0.0.1", ca + ".crt")}) {
        records::SqlStore store(*records::parseStoreLocation(location).location, 5000);
        EXPECT_FALSE(store.append(sampleRecord("MITM")));
        EXPECT_TRUE(store.error().contains("certificate")) << store.error().toStdString();
    }
    EXPECT_EQ(serials(), (QStringList{"TLS-1", "TLS-2"}));
}

TEST_F(LineServer, FourStationsApplyTwentyFiveEachThroughAServerStoppedAndStartedMidBatch)
{
    initialise();
    constexpr int kStations = 4, kEach = 25;
    // Each station: its own name, data folder (store and spool) and a loop of applies, as a line runs it.
    std::vector<std::unique_ptr<QProcess>> stations;
    for (int s = 1; s <= kStations; ++s) {
        const QString home = dir.filePath(QStringLiteral("station-%1").arg(s));
        QDir().mkpath(home + "/config/encoder-setup");
        QFile conf(home + "/config/encoder-setup/encoder-setup.conf");
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("station = station-%1\nrecords = %2\n").arg(s).arg(server->location()).toUtf8());
        conf.close();
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_STATE_HOME", home + "/state");
        env.remove("DISPLAY");
        p->setProcessEnvironment(env);
        // Each run's standard error is kept, to show why a run that should have passed did not.
        p->start("bash", {"-c", QStringLiteral("for i in $(seq 1 %1); do \"$0\" --simulate --apply \"$1\" --serial S%2-$i "
                                               ">/dev/null 2>\"$2/err-$i\"; echo \"$? %2 $i\"; done")
                                    .arg(kEach)
                                    .arg(s),
                          ENCODER_SETUP_BINARY, profile, home});
        stations.push_back(std::move(p));
    }
    // Runs finished so far, and their exit codes.
    QStringList finished;
    auto collect = [&](int wantAtLeast) {
        QDeadlineTimer deadline(120000);
        while (finished.size() < wantAtLeast && !deadline.hasExpired()) {
            for (auto& p : stations) {
                p->waitForReadyRead(20);
                while (p->canReadLine())
                    finished << QString::fromLatin1(p->readLine()).trimmed();
            }
        }
    };
    collect(kStations * kEach / 4);
    ASSERT_TRUE(server->stop());
    collect(kStations * kEach / 2);
    ASSERT_TRUE(server->start());
    for (auto& p : stations) {
        ASSERT_TRUE(p->waitForFinished(180000));
        while (p->canReadLine())
            finished << QString::fromLatin1(p->readLine()).trimmed();
    }
    ASSERT_EQ(finished.size(), kStations * kEach);
    for (const QString& line : finished) {  // "exit station run": verified, the record stored or spooled
        const QStringList f = line.split(' ');
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        QFile err(dir.filePath(QStringLiteral("station-%1/err-%2").arg(f[1], f[2])));
        EXPECT_EQ(f[0], "0") << line.toStdString() << "\n"
                             << (err.open(QIODevice::ReadOnly) ? err.readAll().toStdString() : std::string());
    }

    // Every apply record there exactly once, in order per station; no spool holds anything.
    EXPECT_EQ(server->sql("SELECT COUNT(*), COUNT(DISTINCT id) FROM records WHERE operation = 'apply'"), "100|100");
    for (int s = 1; s <= kStations; ++s) {
        QStringList expected;
        for (int i = 1; i <= kEach; ++i)
            expected << QStringLiteral("S%1-%2").arg(s).arg(i);
        EXPECT_EQ(server->sql(QStringLiteral("SELECT encoder_serial FROM records WHERE operation = 'apply' AND "
                                             "station = 'station-%1' ORDER BY seq")
                                  .arg(s))
                      .split('\n', Qt::SkipEmptyParts),
                  expected)
            << "station-" << s;
        records::Spool spool(dir.filePath(QStringLiteral("station-%1/data/encoder-setup/spool.sqlite").arg(s)));
        const auto counts = spool.counts();
        ASSERT_TRUE(counts);
        EXPECT_TRUE(counts->waiting.isEmpty() && counts->refused == 0) << "station-" << s;
    }
}

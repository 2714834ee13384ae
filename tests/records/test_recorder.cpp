// The recorder on SQLite: a store that cannot be written sends records to the spool, they
// reach the store in order once it can be written again, and nothing is reported as committed
// that was not.
#include "record_samples.h"
#include "records/recorder.h"
#include "records/spool.h"
#include "records/sql_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace records;

namespace {

StoreLocation sqliteAt(const QString& path)
{
    StoreLocation l;
    l.sqlitePath = path;
    return l;
}

class RecorderOnSqlite : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    Recorder::Options options() const
    {
        Recorder::Options o;
        o.store.sqlitePath = dir.filePath("store/records.sqlite");
        o.spoolPath = dir.filePath("spool.sqlite");
        o.station = {"station-3", "alice", "1.0.0", "OEM"};
        o.timeoutMs = 2000;
        return o;
    }
    // The store's folder is a file: the store cannot be created.
    void breakStore() { QFile f(dir.filePath("store")); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    void mendStore() { ASSERT_TRUE(QFile::remove(dir.filePath("store"))); }

    QStringList serialsInStore() const
    {
        QStringList serials;
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(options().store.sqlitePath);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("SELECT encoder_serial FROM records ORDER BY seq");
            while (q.next())
                serials << q.value(0).toString();
        }
        db = {};
        QSqlDatabase::removeDatabase("check");
        return serials;
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(RecorderOnSqlite, StoreOutageSpoolsThenForwardsInOrderExactlyOnce)
{
    breakStore();
    Recorder recorder(options());
    std::vector<int> counts;
    recorder.onWaitingChanged = [&counts](int n) { counts.push_back(n); };

    CommitResult r1 = recorder.commit(sampleRecord("1"));
    EXPECT_EQ(r1.where, CommitResult::Where::Spool);
    EXPECT_TRUE(r1.reason.contains(options().store.sqlitePath)) << r1.reason.toStdString();
    EXPECT_EQ(r1.waiting, 1);
    EXPECT_EQ(recorder.commit(sampleRecord("2")).waiting, 2);

    mendStore();
    const CommitResult r3 = recorder.commit(sampleRecord("3"));
    EXPECT_EQ(r3.where, CommitResult::Where::Store) << r3.reason.toStdString();
    EXPECT_EQ(r3.waiting, 0);
    EXPECT_EQ(recorder.waiting(), 0);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(serialsInStore(), (QStringList{"1", "2", "3"}));
    // The station of the run is in every record.
    SqlStore store(options().store, 1000);
    const auto second = store.history(QStringLiteral("2"), std::nullopt);
    ASSERT_TRUE(second && second->size() == 1u);
    EXPECT_EQ(second->front().station.operatorName, "alice");
}

TEST_F(RecorderOnSqlite, SpoolLeftByAnEarlierRunIsForwardedAtStart)
{
    breakStore();
    {
        Recorder recorder(options());
        ASSERT_EQ(recorder.commit(sampleRecord("1")).where, CommitResult::Where::Spool);
    }
    mendStore();
    Recorder recorder(options());
    bool emptied = false;
    recorder.onWaitingChanged = [&emptied](int n) { emptied = n == 0; };
    // The count of waiting records starts at 0 in memory; the spool's own answer comes from the
    // worker, so wait for the store to hold the record.
    const QDeadlineTimer deadline(5000);
    while (serialsInStore().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(serialsInStore(), QStringList{"1"});
}

TEST_F(RecorderOnSqlite, NeitherStoreNorSpoolWritableIsNeverCalledCommitted)
{
    breakStore();
    Recorder::Options o = options();
    o.spoolPath = dir.filePath("store/spool.sqlite");  // under the same file
    Recorder recorder(o);
    const CommitResult r = recorder.commit(sampleRecord("1"));
    EXPECT_EQ(r.where, CommitResult::Where::Nowhere);
    EXPECT_FALSE(r.committed());
    EXPECT_TRUE(r.reason.contains(o.spoolPath)) << r.reason.toStdString();
}

namespace {

// A store that refuses one serial for good, as a server's constraint would.
void refuseSerial(const QString& storePath, const QString& serial)
{
    SqlStore store(sqliteAt(storePath), 1000);
    ASSERT_TRUE(store.open()) << store.error().toStdString();
    QSqlQuery q(store.database());
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON records WHEN NEW.encoder_serial = '%1' "
                                      "BEGIN SELECT RAISE(ABORT, 'serial refused by the line'); END")
                           .arg(serial)));
}

QStringList serialsOf(const std::vector<Record>& records)
{
    QStringList serials;
    for (const Record& r : records)
        serials << r.encoderSerial;
    return serials;
}

}  // namespace

TEST_F(RecorderOnSqlite, SpooledRecordIsKeptForItsOwnStoreAndForwardedOnlyThere)
{
    breakStore();
    {
        Recorder recorder(options());
        ASSERT_EQ(recorder.commit(sampleRecord("FOR-A")).where, CommitResult::Where::Spool);
    }
    mendStore();
    const QString keyA = options().store.key();
    {
        Spool spool(options().spoolPath);
        // Kept whole, with the store it was meant for.
        const auto waiting = spool.pending(keyA);
        ASSERT_TRUE(waiting);
        ASSERT_EQ(waiting->size(), 1u);
        EXPECT_EQ(waiting->front().encoderSerial, "FOR-A");
        EXPECT_EQ(waiting->front().station.operatorName, "alice");
        EXPECT_EQ(spool.counts()->waitingFor(keyA), 1);
    }

    // A run on another store takes its own records only.
    Recorder::Options b = options();
    b.store.sqlitePath = dir.filePath("other/records.sqlite");
    {
        Recorder recorder(b);
        EXPECT_EQ(recorder.commit(sampleRecord("FOR-B")).where, CommitResult::Where::Store);
        EXPECT_EQ(recorder.waiting(), 0);
        EXPECT_EQ(recorder.waitingElsewhere().value(options().store.sqlitePath), 1);
    }
    EXPECT_EQ(serialsOf(*SqlStore(b.store, 1000).history(std::nullopt, std::nullopt)), QStringList{"FOR-B"});
    EXPECT_EQ(Spool(options().spoolPath).counts()->waitingFor(keyA), 1);

    // Its own store's next run forwards it, and it leaves the spool.
    {
        Recorder recorder(options());
        EXPECT_EQ(recorder.commit(sampleRecord("A-2")).where, CommitResult::Where::Store);
    }
    EXPECT_EQ(serialsInStore(), (QStringList{"FOR-A", "A-2"}));
    EXPECT_TRUE(Spool(options().spoolPath).counts()->waiting.isEmpty());
}

TEST_F(RecorderOnSqlite, RecordRefusedForGoodIsSetAsideAndTheRecordsBehindItGoOn)
{
    refuseSerial(options().store.sqlitePath, "BAD");
    {
        // Three records that waited for this store (an outage of an earlier run).
        Spool spool(options().spoolPath);
        for (const char* serial : {"1", "BAD", "3"}) {
            Record r = sampleRecord(serial);
            r.station.station = "station-3";
            ASSERT_TRUE(spool.append(r, options().store.key()));
        }
    }
    Recorder recorder(options());
    std::vector<int> refusedCounts;
    recorder.onRefusedChanged = [&refusedCounts](int n, const QString&) { refusedCounts.push_back(n); };

    // Forwarding meets the refusal: that one is set aside, the others reach the store in order.
    const CommitResult next = recorder.commit(sampleRecord("4"));
    EXPECT_EQ(next.where, CommitResult::Where::Store) << next.reason.toStdString();
    EXPECT_EQ(next.setAside, 1);
    EXPECT_TRUE(next.setAsideReason.contains("serial refused by the line")) << next.setAsideReason.toStdString();
    EXPECT_EQ(next.waiting, 0);
    EXPECT_EQ(serialsInStore(), (QStringList{"1", "3", "4"}));
    EXPECT_EQ(recorder.refused(), 1);
    EXPECT_EQ(refusedCounts, std::vector<int>{1});

    // A new record the store refuses is set aside at once; it never blocks the next.
    const CommitResult bad = recorder.commit(sampleRecord("BAD"));
    EXPECT_EQ(bad.where, CommitResult::Where::SetAside) << bad.reason.toStdString();
    EXPECT_TRUE(bad.committed());
    EXPECT_EQ(bad.setAside, 2);  // in this run
    EXPECT_EQ(recorder.commit(sampleRecord("6")).where, CommitResult::Where::Store);
    EXPECT_EQ(serialsInStore(), (QStringList{"1", "3", "4", "6"}));

    // Both are kept whole, with the store's reason.
    const auto refused = Spool(options().spoolPath).refused();
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->size(), 2u);
    for (const auto& [record, reason] : *refused) {
        EXPECT_EQ(record.encoderSerial, "BAD");
        EXPECT_EQ(record.station.station, "station-3");
        EXPECT_TRUE(reason.contains("serial refused by the line")) << reason.toStdString();
    }
    EXPECT_EQ(recorder.refused(), 2);
}

TEST_F(RecorderOnSqlite, SerialTooLongIsRecordedCutAndMarked)
{
    Recorder recorder(options());
    const QString scanned = QString(10240, QLatin1Char('9'));
    ASSERT_EQ(recorder.commit(sampleRecord(scanned)).where, CommitResult::Where::Store);
    ASSERT_EQ(recorder.commit(sampleRecord(QString(64, QLatin1Char('8')))).where, CommitResult::Where::Store);
    const auto found = SqlStore(options().store, 1000).history(std::nullopt, std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(found->back().encoderSerial, QString(64, QLatin1Char('9')));
    EXPECT_TRUE(found->back().serialCut);
    EXPECT_EQ(found->front().encoderSerial.size(), 64);
    EXPECT_FALSE(found->front().serialCut);
}

TEST_F(RecorderOnSqlite, EarlierVersionsSpoolIsAdoptedByTheNextRunsStoreInOrder)
{
    // The spool as the first schema wrote it: a records table without a store.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "oldspool");
        db.setDatabaseName(options().spoolPath);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, "
                           "time_utc TEXT NOT NULL, utc_offset INTEGER NOT NULL, station TEXT NOT NULL, operator TEXT NOT NULL, "
                           "tool_version TEXT NOT NULL, edition TEXT NOT NULL, interface TEXT NOT NULL, interface_serial TEXT "
                           "NOT NULL, model_entry INTEGER NOT NULL, family TEXT NOT NULL, encoder_serial TEXT NOT NULL, "
                           "operation TEXT NOT NULL, values_before TEXT NOT NULL, values_after TEXT NOT NULL, profile_name "
                           "TEXT NOT NULL, profile_sha256 TEXT NOT NULL, verdict TEXT NOT NULL, verdict_detail TEXT NOT NULL, "
                           "duration_ms BIGINT NOT NULL)"));
        for (const char* serial : {"OLD-1", "OLD-2"}) {
            ASSERT_TRUE(insertFirstSchemaRecord(q, sampleRecord(serial)));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("oldspool");
    Recorder recorder(options());
    EXPECT_EQ(recorder.commit(sampleRecord("NEW")).where, CommitResult::Where::Store);
    EXPECT_EQ(serialsInStore(), (QStringList{"OLD-1", "OLD-2", "NEW"}));
}

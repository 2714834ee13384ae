// The recorder on SQLite: a store that cannot be written sends records to the spool, they
// reach the store in order once it can be written again, and nothing is reported as committed
// that was not.
#include "record_samples.h"
#include "records/recorder.h"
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
    SqlStore store(options().store, 1);
    EXPECT_EQ((*store.history(QStringLiteral("2"), std::nullopt))[0].station.operatorName, "alice");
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

// The record store on a real PostgreSQL 15 server that the test starts itself: a batch in the
// window and by --apply, the server stopped in the middle of a batch, a frozen server, a refused
// login, a schema newer than the tool.
#include "app/session_state.h"
#include "profiles/apply_dialog.h"
#include "profiles/apply_serial_field.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "record_samples.h"
#include "records/operation_record.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "support/postgres_server.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <cstdlib>

using namespace profile_test;
using records::CommitResult;
using records::Record;

namespace {

class OnPostgres : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(spoolDir.isValid());
        server = std::make_unique<PostgresServer>();
        ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
        // The password comes from libpq's own password file, never from the tool.
        setenv("PGPASSFILE", server->passwordFile().toLocal8Bit().constData(), 1);
        unsetenv("PGPASSWORD");
        // The line's owner sets the store up once; stations only read and append.
        records::SqlStore owner(location(), 5000);
        ASSERT_TRUE(owner.initialise()) << owner.error().toStdString();
        device = addInterface();
    }
    void TearDown() override
    {
        form.reset();
        recorder.reset();
        server.reset();
        WindowFixture::TearDown();
    }

    records::StoreLocation location() const { return *records::parseStoreLocation(server->location()).location; }

    void startRecorder(int timeoutMs = 3000)
    {
        records::Recorder::Options o;
        o.store = location();
        o.spoolPath = spoolDir.filePath("spool.sqlite");
        o.station = records::thisStation("line-station-1", "1.0.0", "OEM");
        o.timeoutMs = timeoutMs;
        recorder = std::make_unique<records::Recorder>(o);
        records::installRecorder(recorder.get());
    }

    // The apply records' serials as the server holds them, in the order it took them.
    QStringList appliedSerials() const
    {
        return server->sql("SELECT encoder_serial FROM records WHERE operation = 'apply' ORDER BY seq")
            .split('\n', Qt::SkipEmptyParts);
    }

    void encoderHolding1024()
    {
        auto e = std::make_shared<sim::PwmEncoder>();
        hold(*e, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
        attachEncoder(device, e);
    }

    ApplyDialog* openBatch(TForm1& f)
    {
        const QString path = spoolDir.filePath("batch.json");
        EXPECT_EQ(writeProfileFile(path, make(1, EncoderFamily::PwmRotary, 2048, false, true, 2), ProfileLanguage::English),
                  "");
        f.Button2->click();
        return f.openApplyDialog(path, false);
    }

    std::unique_ptr<PostgresServer> server;
    std::unique_ptr<records::Recorder> recorder;
    QTemporaryDir spoolDir;
    int device = 0;
};

}  // namespace

TEST_F(OnPostgres, BatchInTheWindowAndByApplyShowsUpInHistory)
{
    startRecorder();
    encoderHolding1024();
    TForm1& f = createWindow(options(true, false, "en"));
    ApplyDialog* d = openBatch(f);
    ASSERT_NE(d, nullptr);
    d->serial->edit->setText("W-1");
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified());
    EXPECT_EQ(recorder->waiting(), 0);

    // The real program, on the same server, from a script.
    const QString profile = spoolDir.filePath("batch.json");
    auto program = [&](const QString& arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", spoolDir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", spoolDir.filePath("config"));
        // Each run's simulated encoder starts from the factory, as before it kept a memory.
        static int runs = 0;
        env.insert("XDG_STATE_HOME", spoolDir.filePath(QStringLiteral("state-%1").arg(++runs)));
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(ENCODER_SETUP_BINARY, QProcess::splitCommand(arguments));
        p.waitForFinished(60000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_FALSE(out.contains(PostgresServer::kPassword) || err.contains(PostgresServer::kPassword));
        return std::pair(p.exitCode(), p.exitCode() == 0 ? out : err);
    };
    const auto [applied, applyOutput] =
        program(QStringLiteral("--simulate --apply %1 --serial S-2 --records %2").arg(profile, server->location()));
    EXPECT_EQ(applied, 0) << applyOutput.toStdString();
    EXPECT_FALSE(applyOutput.contains(server->kPassword));

    for (const char* serial : {"W-1", "S-2"}) {
        const auto [rc, out] = program(QStringLiteral("--history %1 --format json --records %2").arg(serial, server->location()));
        ASSERT_EQ(rc, 0) << out.toStdString();
        const QJsonArray found = QJsonDocument::fromJson(out.toUtf8()).array();
        ASSERT_FALSE(found.isEmpty()) << out.toStdString();
        const QJsonObject apply = found[0].toObject();
        EXPECT_EQ(apply["operation"].toString(), "apply");
        EXPECT_EQ(apply["verdict"].toString(), "ok");
        EXPECT_EQ(apply["serial"].toString(), serial);
        EXPECT_EQ(apply["interface"].toString(), "KIT_TR/MV40 B");
        EXPECT_EQ(apply["family"].toString(), "PwmRotary");
        EXPECT_EQ(apply["profile"].toString(), "batch.json");
        EXPECT_EQ(apply["profileSha256"].toString().size(), 64);
        EXPECT_EQ(apply["after"].toObject()["resolution"].toInt(), 2048);
        EXPECT_FALSE(apply["station"].toString().isEmpty());
    }
    EXPECT_EQ(appliedSerials(), (QStringList{"W-1", "S-2"}));
}

TEST_F(OnPostgres, ServerStoppedInTheMiddleOfABatchOfThreeLosesNothing)
{
    startRecorder();
    encoderHolding1024();
    TForm1& f = createWindow(options(true, false, "en"));
    ApplyDialog* d = openBatch(f);
    ASSERT_NE(d, nullptr);

    d->serial->edit->setText("B-1");
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified());
    EXPECT_EQ(recorder->waiting(), 0);

    ASSERT_TRUE(server->stop());
    encoderHolding1024();
    d->serial->edit->setText("B-2");
    d->nextEncoder();
    // Still verified; its records wait, and the window says how many.
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_GT(recorder->waiting(), 0);
    EXPECT_FALSE(f.LabelRecordsWaiting->isHidden());

    ASSERT_TRUE(server->start());
    encoderHolding1024();
    d->serial->edit->setText("B-3");
    d->nextEncoder();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified());
    EXPECT_EQ(recorder->waiting(), 0);
    EXPECT_TRUE(f.LabelRecordsWaiting->isHidden());

    EXPECT_EQ(appliedSerials(), (QStringList{"B-1", "B-2", "B-3"}));
    EXPECT_EQ(server->sql("SELECT COUNT(*) - COUNT(DISTINCT id) FROM records"), "0");
    EXPECT_TRUE(f.findChildren<QMessageBox*>("recordNotStoredBox").isEmpty());
    EXPECT_FALSE(records::recordLost());
}

TEST_F(OnPostgres, FrozenServerDoesNotFreezeTheWindow)
{
    startRecorder(800);
    ASSERT_EQ(recorder->commit(sampleRecord("F-1")).where, CommitResult::Where::Store);

    server->freeze();
    // The window keeps painting while the record waits for the server: its timers run.
    int ticks = 0;
    QTimer paint;
    QObject::connect(&paint, &QTimer::timeout, [&ticks] { ++ticks; });
    paint.start(20);
    QElapsedTimer took;
    took.start();
    const CommitResult held = recorder->commit(sampleRecord("F-2"));
    EXPECT_EQ(held.where, CommitResult::Where::Spool) << held.reason.toStdString();
    EXPECT_TRUE(held.reason.contains("did not answer within 800 ms")) << held.reason.toStdString();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_GE(ticks, 10);
    // While the worker is still held, the next record goes straight to the spool.
    took.restart();
    EXPECT_EQ(recorder->commit(sampleRecord("F-3")).where, CommitResult::Where::Spool);
    EXPECT_LT(took.elapsed(), 500);

    server->thaw();
    // The worker finishes the record it was held on (its spooled copy is then skipped by id).
    const QDeadlineTimer deadline(10000);
    while (recorder->held() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const CommitResult after = recorder->commit(sampleRecord("F-4"));
    EXPECT_EQ(after.where, CommitResult::Where::Store) << after.reason.toStdString();
    EXPECT_EQ(after.waiting, 0);
    EXPECT_EQ(server->sql("SELECT string_agg(encoder_serial, ' ' ORDER BY seq) FROM records"), "F-1 F-2 F-3 F-4");
}

TEST_F(OnPostgres, RefusedLoginAndNewerSchemaSpoolWithAClearMessage)
{
    // A wrong password in the password file: the server refuses the login.
    setenv("PGPASSFILE", server->passwordFile("not-the-password").toLocal8Bit().constData(), 1);
    startRecorder();
    const CommitResult refused = recorder->commit(sampleRecord("L-1"));
    EXPECT_EQ(refused.where, CommitResult::Where::Spool);
    EXPECT_TRUE(refused.reason.contains("password authentication failed")) << refused.reason.toStdString();
    EXPECT_TRUE(refused.reason.contains(server->location())) << refused.reason.toStdString();
    EXPECT_FALSE(refused.reason.contains("not-the-password"));
    recorder.reset();

    setenv("PGPASSFILE", server->passwordFile().toLocal8Bit().constData(), 1);
    startRecorder();
    ASSERT_EQ(recorder->commit(sampleRecord("L-2")).where, CommitResult::Where::Store);  // L-1 forwarded first
    EXPECT_EQ(server->sql("SELECT string_agg(encoder_serial, ' ' ORDER BY seq) FROM records"), "L-1 L-2");
    recorder.reset();

    server->sql(QStringLiteral("INSERT INTO schema_version VALUES (%1)").arg(records::SqlStore::kSchemaVersion + 1));
    startRecorder();
    const CommitResult newer = recorder->commit(sampleRecord("L-3"));
    EXPECT_EQ(newer.where, CommitResult::Where::Spool);
    EXPECT_TRUE(newer.reason.contains("newer than this tool")) << newer.reason.toStdString();
    EXPECT_EQ(server->sql("SELECT COUNT(*) FROM records"), "2");
    recorder.reset();

    // A read is refused the same way, before a row of the newer schema reaches the reader: the
    // check travels with the statements that read, and its answer comes first.
    records::SqlStore reader(*records::parseStoreLocation(server->location()).location, 5000);
    int rows = 0;
    EXPECT_FALSE(reader.history(std::nullopt, std::nullopt, [&rows](records::Record&&) { return ++rows > 0; }));
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(reader.error().contains("newer than this tool")) << reader.error().toStdString();
}

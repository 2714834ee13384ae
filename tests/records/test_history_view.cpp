// The History view of the real window: the records of a scanned serial, newest first, with the
// values as the window shows them and the spool's records marked waiting; the date range and the
// whole-line switch; export as the command line writes it; a store that cannot be read. On the
// station's SQLite file and on a real PostgreSQL server the test starts.
#include "profiles/profile_encoders.h"
#include "records/history_view.h"
#include "records/profile_run.h"
#include "records/recorder.h"
#include "records/spool.h"
#include "records/sql_store.h"
#include "profiles/profile_apply.h"
#include "support/postgres_server.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QUrl>

#include <cstdlib>

using namespace profile_test;
using records::Record;
using records::Verdict;

namespace {

enum Col { Time, Serial, Station, Operator, Operation, Interface, Values, VerdictCol, ProfileCol };

class HistoryViewTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        addInterface();
    }
    void TearDown() override
    {
        form.reset();
        recorder.reset();
        server.reset();
        WindowFixture::TearDown();
    }

    void startRecorder(const records::StoreLocation& store, const QString& station = "station-3", int timeoutMs = 3000)
    {
        records::Recorder::Options o;
        o.store = store;
        o.spoolPath = dir.filePath("spool.sqlite");
        o.station = records::thisStation(station, "1.0.0", "standard");
        o.timeoutMs = timeoutMs;
        recorder = std::make_unique<records::Recorder>(o);
        records::installRecorder(recorder.get());
    }
    records::StoreLocation sqlite() const
    {
        records::StoreLocation s;
        s.sqlitePath = dir.filePath("records.sqlite");
        return s;
    }
    void startPostgres()
    {
        server = std::make_unique<PostgresServer>();
        ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
        setenv("PGPASSFILE", server->passwordFile().toLocal8Bit().constData(), 1);
        unsetenv("PGPASSWORD");
        records::SqlStore owner(postgres(), 5000);
        ASSERT_TRUE(owner.initialise()) << owner.error().toStdString();
    }
    records::StoreLocation postgres() const { return *records::parseStoreLocation(server->location()).location; }

    // An apply's record as the window writes it: the profile's values before and after.
    static Record applyRecord(const QString& serial, const QString& time, const Profile& before, const Profile& after,
                              Verdict verdict = Verdict::Ok, const QString& station = "station-3")
    {
        Record r = records::newRecord();
        r.timeUtc = records::timeFromStored(time);
        r.utcOffsetSeconds = 3600;
        r.station = {station, "alice", "1.0.0", "standard"};
        r.interfaceDescription = "KIT_TR/MV40 B";
        r.interfaceSerial = "SIM0001B";
        r.modelEntry = after.model;
        r.family = familyName(after.family);
        r.encoderSerial = serial;
        r.operation = "apply";
        Reading b;
        b.profile = before;
        Reading a;
        a.profile = after;
        r.before = records::readingValues(b);
        r.after = records::readingValues(a);
        r.profileName = "batch.json";
        r.verdict = verdict;
        if (verdict != Verdict::Ok)
            r.verdictDetail = "direction";
        r.durationMs = 900;
        return r;
    }
    void store(const records::StoreLocation& location, const Record& r)
    {
        records::SqlStore s(location, 3000);
        ASSERT_TRUE(s.append(r)) << s.error().toStdString();
    }

    records::HistoryView& openHistory(const QString& language = "en")
    {
        TForm1& f = createWindow(options(false, false, language));
        f.ButtonHistory->click();
        records::HistoryView* view = f.historyView();
        EXPECT_TRUE(view->isVisible());
        return *view;
    }
    // The read runs on its own thread: the events are processed until it has answered.
    static void waitForRead(records::HistoryView& view)
    {
        QDeadlineTimer deadline(20000);
        while (view.reading() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(view.reading()) << "the read did not end";
    }
    // A barcode scanner: the serial, then Enter.
    static void scan(records::HistoryView& view, const QString& serial)
    {
        view.serialEdit->clear();
        view.serialEdit->insert(serial);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(view.serialEdit, &enter);
        waitForRead(view);
    }
    static QStringList column(const records::HistoryView& view, int c)
    {
        QStringList cells;
        for (int i = 0; i < view.table->rowCount(); ++i)
            cells << view.table->item(i, c)->text();
        return cells;
    }

    QTemporaryDir dir;
    std::unique_ptr<records::Recorder> recorder;
    std::unique_ptr<PostgresServer> server;
};

const Profile k1024 = make(1, EncoderFamily::PwmRotary, 1024, true, true, 0);
const Profile k2048 = make(1, EncoderFamily::PwmRotary, 2048, false, true, 0);

}  // namespace

TEST_F(HistoryViewTest, ScannedSerialListsItsRecordsNewestFirstWithTheSpooledOneWaiting)
{
    startRecorder(sqlite());
    store(sqlite(), applyRecord("SN-7", "2026-12-01T08:00:00.000Z", k1024, k2048));
    store(sqlite(), applyRecord("SN-7", "2026-12-03T09:30:00.000Z", k2048, k1024, Verdict::Differs));
    store(sqlite(), applyRecord("SN-8", "2026-12-02T08:00:00.000Z", k1024, k2048));
    // One the store has not had yet.
    {
        records::Spool spool(dir.filePath("spool.sqlite"));
        ASSERT_TRUE(spool.append(applyRecord("SN-7", "2026-12-04T10:00:00.000Z", k1024, k2048), sqlite().key()));
    }
    records::HistoryView& view = openHistory();
    scan(view, "SN-7");

    EXPECT_EQ(view.filter().serial, QString("SN-7"));
    ASSERT_EQ(view.table->rowCount(), 3);
    // Local time by the station's offset (+01:00), newest first, only this serial.
    EXPECT_EQ(column(view, Time), QStringList({"2026-12-04 11:00:00", "2026-12-03 10:30:00", "2026-12-01 09:00:00"}));
    EXPECT_EQ(column(view, Serial), QStringList({"SN-7", "SN-7", "SN-7"}));
    EXPECT_EQ(view.table->item(1, Station)->text(), "station-3");
    EXPECT_EQ(view.table->item(1, Operator)->text(), "alice");
    EXPECT_EQ(view.table->item(1, Operation)->text(), "apply");
    EXPECT_EQ(view.table->item(1, Interface)->text(), "KIT_TR/MV40 B SIM0001B");
    EXPECT_EQ(view.table->item(1, ProfileCol)->text(), "batch.json");
    // The values in the window's own texts, not the record's JSON.
    const QString values = view.table->item(2, Values)->text();
    EXPECT_TRUE(values.startsWith("Resolution 1024 → 2048; Count direction ")) << values.toStdString();
    EXPECT_FALSE(values.contains('{'));
    EXPECT_EQ(column(view, VerdictCol), QStringList({"waiting to be sent: ok", "differs: direction", "ok"}));
    EXPECT_EQ(view.rows()[0].where, records::HistoryView::Where::Spool);
    EXPECT_EQ(view.status->text(), "3 records; 1 waiting in the spool to be sent");
    // SQLite is the station's own: no whole-line switch.
    EXPECT_FALSE(view.wholeLine->isEnabled());

    // Another scan replaces the list; an unknown serial lists nothing.
    scan(view, "SN-8");
    EXPECT_EQ(view.table->rowCount(), 1);
    scan(view, "SN-9");
    EXPECT_EQ(view.table->rowCount(), 0);
    EXPECT_EQ(view.status->text(), "0 records");
}

TEST_F(HistoryViewTest, DateRangeBoundsTheListAndExportWritesWhatIsShownAsTheCommandLineDoes)
{
    startRecorder(sqlite());
    // A serial a spreadsheet would run as a formula.
    const QString serial = "=HYPERLINK(\"x\")";
    store(sqlite(), applyRecord(serial, "2026-11-30T12:00:00.000Z", k1024, k2048));
    store(sqlite(), applyRecord(serial, "2026-12-02T12:00:00.000Z", k2048, k1024));
    store(sqlite(), applyRecord(serial, "2026-12-05T12:00:00.000Z", k1024, k2048));
    records::HistoryView& view = openHistory();
    view.fromEdit->setDate(QDate(2026, 12, 1));
    view.toEdit->setDate(QDate(2026, 12, 4));
    scan(view, serial);
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(records::storedTime(view.rows()[0].record.timeUtc), "2026-12-02T12:00:00.000Z");

    const QString csvPath = dir.filePath("out.csv");
    const QString jsonPath = dir.filePath("out.json");
    ASSERT_EQ(view.exportTo(csvPath, records::HistoryFormat::Csv), "");
    ASSERT_EQ(view.exportTo(jsonPath, records::HistoryFormat::Json), "");
    QFile csv(csvPath);
    QFile json(jsonPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly) && json.open(QIODevice::ReadOnly));
    const std::vector<Record> shown{view.rows()[0].record};
    const QByteArray csvText = csv.readAll();
    EXPECT_EQ(csvText, records::formatHistory(shown, records::HistoryFormat::Csv).toUtf8());
    EXPECT_TRUE(csvText.contains(",\"'=HYPERLINK(\"\"x\"\")\",")) << csvText.toStdString();
    EXPECT_EQ(json.readAll(), records::formatHistory(shown, records::HistoryFormat::Json).toUtf8());

    // An export that cannot be written says why.
    EXPECT_NE(view.exportTo(dir.filePath("no-such-folder/out.csv"), records::HistoryFormat::Csv), "");
}

TEST_F(HistoryViewTest, UnreachableServerShowsWhyWithinTheTimeoutAndTheWindowKeepsWorking)
{
    // A server that is not there: a socket folder nobody listens in.
    records::StoreLocation nowhere = *records::parseStoreLocation(
        QStringLiteral("postgresql://recorder@%1/encoders").arg(QUrl::toPercentEncoding(dir.filePath("no-server")))).location;
    startRecorder(nowhere, "station-3", 1000);
    {
        records::Spool spool(dir.filePath("spool.sqlite"));
        ASSERT_TRUE(spool.append(applyRecord("SN-7", "2026-12-04T10:00:00.000Z", k1024, k2048), nowhere.key()));
    }
    records::HistoryView& view = openHistory("it");
    view.serialEdit->setText("SN-7");
    view.search();
    // The read runs elsewhere: the window answers meanwhile.
    EXPECT_TRUE(view.reading());
    EXPECT_EQ(view.status->text(), "Lettura dei record...");
    waitForRead(view);
    EXPECT_TRUE(view.status->text().startsWith("Impossibile leggere l'archivio dei record: impossibile aprire l'archivio dei record "))
        << view.status->text().toStdString();
    EXPECT_TRUE(view.status->text().contains("no-server"));
    // What waits in the spool is still listed, as waiting.
    ASSERT_EQ(view.table->rowCount(), 1);
    EXPECT_EQ(view.table->item(0, VerdictCol)->text(), "in attesa di invio: ok");
    EXPECT_EQ(view.table->horizontalHeaderItem(Values)->text(), "Valori prima → dopo");
    EXPECT_EQ(view.windowTitle(), "Storico");
    EXPECT_EQ(form->ButtonHistory->text(), "Storico...");
}

TEST_F(HistoryViewTest, OnTheLineServerTheSwitchChoosesThisStationOrTheWholeLine)
{
    startPostgres();
    startRecorder(postgres(), "station-3");
    store(postgres(), applyRecord("SN-7", "2026-12-01T08:00:00.000Z", k1024, k2048, Verdict::Ok, "station-3"));
    store(postgres(), applyRecord("SN-7", "2026-12-02T08:00:00.000Z", k2048, k1024, Verdict::Failed, "station-5"));
    records::HistoryView& view = openHistory();
    ASSERT_TRUE(view.wholeLine->isEnabled());
    view.wholeLine->setChecked(false);
    scan(view, "SN-7");
    EXPECT_EQ(column(view, Station), QStringList({"station-3"}));
    view.wholeLine->setChecked(true);
    scan(view, "SN-7");
    EXPECT_EQ(column(view, Station), QStringList({"station-5", "station-3"}));
    EXPECT_EQ(view.table->item(0, VerdictCol)->text(), "failed: direction");

    // A frozen server: the view says so within the store's timeout, and the window goes on.
    server->freeze();
    view.search();
    EXPECT_TRUE(view.reading());
    form->Image15Click(nullptr);  // the window answers meanwhile
    waitForRead(view);
    server->thaw();
    EXPECT_TRUE(view.status->text().startsWith("Impossibile leggere l'archivio dei record: ")) << view.status->text().toStdString();
    form->Image1Click(nullptr);
    // A read the view gave up on ends once the server answers again.
    QDeadlineTimer deadline(20000);
    while (records::HistoryView::readsRunning() > 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(records::HistoryView::readsRunning(), 0);

    // The Line view's bar: one station, one hour, the failed ones.
    records::RecordFilter bar;
    bar.station = "station-5";
    bar.sinceUtc = records::timeFromStored("2026-12-02T08:00:00.000Z");
    bar.untilUtc = records::timeFromStored("2026-12-02T09:00:00.000Z");
    bar.verdicts = {Verdict::Failed, Verdict::Refused};
    form->showRecords(bar);
    waitForRead(view);
    EXPECT_EQ(column(view, Station), QStringList({"station-5"}));
    bar.verdicts = {Verdict::Ok};
    form->showRecords(bar);
    waitForRead(view);
    EXPECT_EQ(view.table->rowCount(), 0);
}

// Records of the window: a batch programmed through the Apply dialog with a serial per encoder
// (typed as a barcode scanner types it: the serial, then Enter), rows changed by hand, and what
// the window shows when the store cannot take a record.
#include "app/session_state.h"
#include "profiles/apply_dialog.h"
#include "profiles/apply_serial_field.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "records/operation_record.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "records/window_records.h"
#include "sim/wire_log.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace profile_test;
using records::Record;
using records::Verdict;

namespace {

class WindowRecords : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        device = addInterface();
    }
    void TearDown() override
    {
        form.reset();
        recorder.reset();
        WindowFixture::TearDown();
    }

    void startRecorder(bool storeWritable = true, bool spoolWritable = true)
    {
        if (!storeWritable || !spoolWritable) {
            QFile blocker(dir.filePath("blocked"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        records::Recorder::Options o;
        o.store.sqlitePath = dir.filePath(storeWritable ? "records.sqlite" : "blocked/records.sqlite");
        o.spoolPath = dir.filePath(spoolWritable ? "spool.sqlite" : "blocked/spool.sqlite");
        o.station = records::thisStation("station-3", "1.0.0", "standard");
        o.timeoutMs = 3000;
        recorder = std::make_unique<records::Recorder>(o);
        records::installRecorder(recorder.get());
    }

    std::shared_ptr<sim::PwmEncoder> encoderHolding(const Profile& p)
    {
        auto e = std::make_shared<sim::PwmEncoder>();
        hold(*e, p);
        attachEncoder(device, e);
        return e;
    }

    std::vector<Record> history(const std::optional<QString>& serial)
    {
        records::SqlStore store(recorder->options().store, 1000);
        return store.history(serial, std::nullopt).value_or(std::vector<Record>{});
    }

    // A scanner: the serial's characters, then Enter, into the field that has the focus.
    static void scan(ApplyDialog& d, const QString& serial)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_EQ(target, d.serial->edit) << "the serial field does not have the focus";
        d.serial->edit->insert(serial);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
    }

    QString writeProfile(const Profile& p)
    {
        const QString path = dir.filePath("batch.json");
        EXPECT_EQ(writeProfileFile(path, p, ProfileLanguage::English), "");
        return path;
    }

    static QByteArray sha256Of(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                           : QByteArray();
    }

    QTemporaryDir dir;
    int device = 0;
    std::unique_ptr<records::Recorder> recorder;
};

}  // namespace

TEST_F(WindowRecords, BatchScannedSerialByScannedSerialIsRecordedWithEveryField)
{
    startRecorder();
    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(true, false, "en"));
    f.show();
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    const QString path = writeProfile(make(1, EncoderFamily::PwmRotary, 2048, false, true, 2));

    ApplyDialog* d = f.openApplyDialog(path, false);
    ASSERT_NE(d, nullptr);
    QApplication::setActiveWindow(d);
    scan(*d, "SN-0001");  // Enter presses Program
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    // The verdict is shown and the field is ready for the next scan, its text to be replaced.
    EXPECT_EQ(QApplication::focusWidget(), d->serial->edit);
    EXPECT_EQ(d->serial->edit->selectedText(), "SN-0001");

    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    scan(*d, "SN-0002");  // Enter now presses Next encoder
    ASSERT_EQ(d->encodersProgrammed(), 2);
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), d->serial->edit);

    for (const QString serial : {"SN-0001", "SN-0002"}) {
        SCOPED_TRACE(serial.toStdString());
        const std::vector<Record> found = history(serial);
        ASSERT_FALSE(found.empty());
        const Record& apply = found.front();  // newest: the apply, committed after its rows
        EXPECT_EQ(apply.operation, "apply");
        EXPECT_EQ(apply.verdict, Verdict::Ok);
        EXPECT_EQ(apply.encoderSerial, serial);
        EXPECT_EQ(apply.interfaceDescription, "KIT_TR/MV40 B");
        EXPECT_EQ(apply.interfaceSerial, "SIM0001B");
        EXPECT_EQ(apply.modelEntry, 1);
        EXPECT_EQ(apply.family, "PwmRotary");
        EXPECT_EQ(apply.profileName, "batch.json");
        EXPECT_EQ(apply.profileSha256.toLatin1(), sha256Of(path));
        EXPECT_EQ(apply.before.value("resolution").toInt(), 1024);
        EXPECT_EQ(apply.after.value("resolution").toInt(), 2048);
        EXPECT_EQ(apply.after.value("direction").toString(), "inverted");
        EXPECT_EQ(apply.station.station, "station-3");
        EXPECT_EQ(apply.station.edition, "standard");
        // Each row the apply programmed has its own record, of the same encoder.
        QStringList rows;
        for (const Record& r : found)
            if (r.operation != "apply")
                rows << r.operation + ":" + records::verdictName(r.verdict);
        EXPECT_TRUE(rows.contains("resolution:ok")) << rows.join(' ').toStdString();
        EXPECT_TRUE(rows.contains("direction:ok")) << rows.join(' ').toStdString();
    }

    // A row changed by hand is recorded too, with the values read back before and after.
    d->close();
    f.ComboBox3->setItemIndex(0);
    const Record byHand = history("SN-0002").front();
    EXPECT_EQ(byHand.operation, "direction");
    EXPECT_EQ(byHand.verdict, Verdict::Ok);
    EXPECT_EQ(byHand.before.value("direction").toString(), "inverted");
    EXPECT_EQ(byHand.after.value("direction").toString(), "standard");

    // Connecting another encoder by hand: its serial is not known until it is given.
    f.Button2->click();
    f.ComboBox3->setItemIndex(1);
    const std::vector<Record> unknown = history(QString());
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown.front().operation, "direction");
}

TEST_F(WindowRecords, SerialsThatCannotBeRecordedAreRefusedBeforeTheWire)
{
    startRecorder();
    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    ApplyDialog* d = f.openApplyDialog(writeProfile(make(1, EncoderFamily::PwmRotary, 2048, true, true, 2)), false);
    ASSERT_NE(d, nullptr);
    for (const QString& serial : {QString::fromUtf8("12\0" "34", 5), QString(10240, QLatin1Char('9'))}) {
        sim::clearWireLog();
        d->serial->edit->setText(serial);
        d->program();
        EXPECT_FALSE(d->outcome());
        EXPECT_TRUE(d->status->text().startsWith("Serial refused: a serial number")) << d->status->text().toStdString();
        EXPECT_TRUE(sim::wireEvents().empty());
    }
    EXPECT_TRUE(history(std::nullopt).empty());
}

TEST_F(WindowRecords, RecordThatCannotBeSavedAnywhereIsShownAndTheVerdictStands)
{
    startRecorder(false, false);
    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    ApplyDialog* d = f.openApplyDialog(writeProfile(make(1, EncoderFamily::PwmRotary, 2048, true, true, 2)), false);
    ASSERT_NE(d, nullptr);
    d->serial->edit->setText("SN-77");
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified());
    QMessageBox* box = nullptr;
    for (QMessageBox* b : f.findChildren<QMessageBox*>("recordNotStoredBox"))
        if (b->text().contains("\"operation\": \"apply\""))
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("Record NOT saved:")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("\"serial\": \"SN-77\"")) << box->text().toStdString();
    // The whole record as it would have been stored: who, where, which tool.
    for (const char* field : {"\"station\": \"station-3\"", "\"toolVersion\": \"1.0.0\"", "\"edition\": \"standard\""})
        EXPECT_TRUE(box->text().contains(field)) << field << "\n" << box->text().toStdString();
    EXPECT_FALSE(box->text().contains("\"operator\": \"\"")) << box->text().toStdString();
    EXPECT_TRUE(records::recordLost());
}

TEST_F(WindowRecords, RecordsWaitingInTheSpoolAreCountedInTheWindow)
{
    startRecorder(false, true);
    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    EXPECT_TRUE(f.LabelRecordsWaiting->isHidden());
    f.ComboBox3->setItemIndex(1);
    EXPECT_FALSE(f.LabelRecordsWaiting->isHidden());
    EXPECT_EQ(f.LabelRecordsWaiting->text(), "1 record waits for the store");
    f.ComboBox3->setItemIndex(0);
    EXPECT_EQ(f.LabelRecordsWaiting->text(), "2 records wait for the store");
    EXPECT_FALSE(records::recordLost());
}

// A row's record says what the encoder holds after the handler: its verdict and values come from
// the encoder picture, not from the row's tick or from what the handler meant to write.
TEST_F(WindowRecords, RowRecordsSayWhatTheEncoderHolds)
{
    startRecorder();
    // A counts register that takes the write and keeps its value: the resolution is not held.
    auto pwm = encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    pwm->setStuckRegister(reg::PWM_COUNTS);
    pwm->setStuckRegister(reg::PWM_COUNTS + 1);  // both bytes of the word
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);
    std::vector<Record> found = history(QString());
    ASSERT_FALSE(found.empty());
    const Record& resolution = found.front();
    ASSERT_EQ(resolution.operation, "resolution");
    EXPECT_EQ(resolution.verdict, Verdict::Failed) << resolution.verdictDetail.toStdString();
    EXPECT_EQ(resolution.before.value("countsPerPeriod").toInt(), 4096);
    EXPECT_EQ(resolution.after.value("countsPerPeriod").toInt(), 4096);

    // SPI: the direction the record gives is the one the encoder holds, before and after.
    form.reset();
    auto spi = std::make_shared<sim::SpiEncoder>();
    hold(*spi, make(0, EncoderFamily::SpiRotary, 1024, true, true, 0));
    attachEncoder(device, spi);
    TForm1& g = createWindow(options(true, false, "en"));
    g.ComboBox1->setItemIndex(0);
    ASSERT_TRUE(session.encoderConnected);
    ASSERT_EQ(session.encoderFamily, EncoderFamily::SpiRotary);
    g.ComboBox3->setItemIndex(1);
    found = history(QString());
    ASSERT_FALSE(found.empty());
    const Record& direction = found.front();
    ASSERT_EQ(direction.operation, "direction");
    EXPECT_EQ(direction.verdict, Verdict::Ok) << direction.verdictDetail.toStdString();
    EXPECT_EQ(direction.before.value("direction").toString(), "standard");
    EXPECT_EQ(direction.after.value("direction").toString(), "inverted");
    EXPECT_EQ(spi->savedReg(reg::SPI_DIRECTION) & 0x20, 0);

    // SPI index position: nothing to read it back by; both mode pulses taken are the verdict,
    // and the record gives the same one as the tick.
    spi->setShaft(1000);
    g.Button3->click();
    ASSERT_EQ(g.Image13->pictureKey(), g.successPicture()->pictureKey());
    found = history(QString());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().operation, "index-position");
    EXPECT_EQ(found.front().verdict, Verdict::Ok) << found.front().verdictDetail.toStdString();
    EXPECT_EQ(spi->indexPosition(), 1000);
}

// The row record's own rule, apart from any handler: a finish with the tick is still a failed
// record while the encoder picture does not know the setting saved.
TEST_F(WindowRecords, RowRecordFinishedWithTheTickIsFailedWhileTheSettingIsNotSaved)
{
    startRecorder();
    auto pwm = encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    pwm->setBusyAfterActivate(true);  // code 2 takes effect, the store never comes
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);
    {
        records::RowRecord row(f, f.Image10);
        row.finish(true);
    }
    const std::vector<Record> found = history(QString());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().operation, "resolution");
    EXPECT_EQ(found.front().verdict, Verdict::Failed);
    EXPECT_EQ(found.front().verdictDetail.toStdString(), "not known to be saved");
}

TEST_F(WindowRecords, RecordsTheStoreRefusesForGoodAreCountedInRedWithTheReason)
{
    {
        records::StoreLocation l;
        l.sqlitePath = dir.filePath("records.sqlite");
        records::SqlStore store(l, 1000);
        ASSERT_TRUE(store.open());
        QSqlQuery q(store.database());
        ASSERT_TRUE(q.exec("CREATE TRIGGER audit BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'closed for audit'); END"));
    }
    startRecorder(true, true);
    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(true, false, "en"));
    f.Button2->click();
    EXPECT_TRUE(f.LabelRecordsRefused->isHidden());
    f.ComboBox3->setItemIndex(1);
    EXPECT_FALSE(f.LabelRecordsRefused->isHidden());
    EXPECT_EQ(f.LabelRecordsRefused->text(), "1 record(s) refused by the store");
    EXPECT_TRUE(f.LabelRecordsRefused->toolTip().contains("closed for audit")) << f.LabelRecordsRefused->toolTip().toStdString();
    EXPECT_EQ(f.LabelRecordsRefused->fontColor(), 0xFFD00000u);
    // Set aside, not waiting: the spool does not hold it up for the store.
    EXPECT_TRUE(f.LabelRecordsWaiting->isHidden());
    EXPECT_FALSE(records::recordLost());
}

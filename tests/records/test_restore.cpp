// "Restore as shipped": from the History view through the Apply dialog (the change list from the
// encoder now to the record's values, Program, a "restore" record naming its source), its
// refusals (another family or model entry, incomplete values, a verdict other than ok, a serial
// other than the record's unless confirmed), and --restore SERIAL on the real program.
#include "profiles/apply_dialog.h"
#include "profiles/apply_serial_field.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "profiles/restore.h"
#include "records/history_view.h"
#include "records/operation_record.h"
#include "records/profile_run.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "sim/wire_log.h"
#include "support/postgres_server.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <tuple>

using namespace profile_test;
using records::Record;
using records::Verdict;

namespace {

// Both profiles are model entry 1 of the PwmRotary family and differ in resolution and in the
// fourth argument. The encoder starts out holding k1024, and the shipped records carry k2048.
const Profile k1024 = make(1, EncoderFamily::PwmRotary, 1024, true, true, 0);
const Profile k2048 = make(1, EncoderFamily::PwmRotary, 2048, false, true, 0);

// The profile is wrapped in a Reading so that readingValues gives the same JSON a read from a real
// encoder stores in a record.
QJsonObject valuesOf(const Profile& p)
{
    Reading r;
    r.profile = p;
    return records::readingValues(r);
}

// Builds a record as a finished apply leaves it. Its before values are always k1024, since that is
// what the fixture's encoder holds, and its after values come from the profile passed in.
Record shipped(const QString& serial, const Profile& after, Verdict verdict = Verdict::Ok, const QString& operation = "apply")
{
    Record r = records::newRecord();
    r.timeUtc = records::timeFromStored("2026-12-01T08:00:00.000Z");
    r.station = {"station-3", "alice", "1.0.0", "standard"};
    r.interfaceDescription = "KIT_TR/MV40 B";
    // The model entry and family are taken from the after profile, so a record of another family
    // or model is made just by passing that profile, as the refusal cases do.
    r.modelEntry = after.model;
    r.family = familyName(after.family);
    r.encoderSerial = serial;
    r.operation = operation;
    r.before = valuesOf(k1024);
    r.after = valuesOf(after);
    r.profileName = "line-a.json";
    r.verdict = verdict;
    return r;
}

// The fixture is a main window with a simulated PWM encoder holding k1024 on an added interface,
// plus a recorder on a temporary SQLite store that is installed as the one the window records
// through.
class RestoreInWindow : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        device = addInterface();
        records::Recorder::Options o;
        o.store.sqlitePath = dir.filePath("records.sqlite");
        o.spoolPath = dir.filePath("spool.sqlite");
        o.station = records::thisStation("station-3", "1.0.0", "standard");
        o.timeoutMs = 3000;
        recorder = std::make_unique<records::Recorder>(o);
        records::installRecorder(recorder.get());
        encoder = std::make_shared<sim::PwmEncoder>();
        hold(*encoder, k1024);
        attachEncoder(device, encoder);
    }
    void TearDown() override
    {
        // The window is destroyed before the recorder that was installed for it.
        form.reset();
        recorder.reset();
        WindowFixture::TearDown();
    }
    void store(const Record& r)
    {
        // This SqlStore opens the recorder's own file directly, so stored records need no commit
        // and are visible to the History view's search.
        records::SqlStore s(recorder->options().store, 3000);
        ASSERT_TRUE(s.append(r)) << s.error().toStdString();
    }
    std::vector<Record> restores()
    {
        records::SqlStore s(recorder->options().store, 3000);
        std::vector<Record> found;
        // The whole history is read, and only the records whose operation is "restore" are kept; a
        // failed read counts as none.
        for (Record& r : s.history(std::nullopt, std::nullopt).value_or(std::vector<Record>{}))
            if (r.operation == "restore")
                found.push_back(r);
        return found;
    }
    // The History view on `serial`, its row `index` (newest first) selected, "Restore these
    // settings" pressed.
    records::HistoryView& restoreFirstRow(const QString& serial, int index = 0)
    {
        // An existing window is reused so a test can restore twice in one session. Button2
        // connects the encoder only when no session is connected yet.
        TForm1& f = form ? *form : createWindow(options(false, false, "en"));
        if (!session.encoderConnected)
            f.Button2->click();
        f.ButtonHistory->click();
        records::HistoryView& view = *f.historyView();
        view.serialEdit->setText(serial);
        view.search();
        // The search runs in the background, so events are processed until the view stops reading
        // or 20 seconds pass.
        QDeadlineTimer deadline(20000);
        while (view.reading() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(view.reading());
        // Row 0 is the newest record.
        view.table->selectRow(index);
        EXPECT_TRUE(view.restoreButton->isEnabled());
        view.restoreButton->click();
        return view;
    }
    // (ApplyDialog has no meta-object of its own: found by its name.)
    ApplyDialog* openDialog() const { return static_cast<ApplyDialog*>(form->findChild<QDialog*>("ApplyDialog")); }

    // The temporary folder holds both the store and the spool, so each test starts with neither.
    QTemporaryDir dir;
    int device = 0;
    std::unique_ptr<records::Recorder> recorder;
    std::shared_ptr<sim::PwmEncoder> encoder;
};

}  // namespace

TEST_F(RestoreInWindow, RecordsSettingsGoBackThroughTheApplyDialogAndTheRestoreNamesItsSource)
{
    // The source ships k2048 while the encoder holds k1024, so the dialog must list a resolution
    // change.
    const Record source = shipped("SN-7", k2048);
    store(source);
    restoreFirstRow("SN-7");
    ApplyDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    // The usual change list: the encoder now → the record's values.
    EXPECT_EQ(d->table->item(0, 0)->text(), "Resolution");
    // Column 1 shows the encoder's value now, and column 2 shows the value that will be written.
    EXPECT_EQ(d->table->item(0, 1)->text(), "1024");
    EXPECT_EQ(d->table->item(0, 2)->text(), "→ 2048");
    EXPECT_TRUE(d->windowTitle().contains("Restore"));
    EXPECT_FALSE(d->findChild<QLabel*>("heading")->text().isEmpty());
    EXPECT_TRUE(d->findChild<QLabel*>("heading")->text().contains("SN-7"));

    d->program();
    ASSERT_TRUE(d->outcome());
    EXPECT_TRUE(d->outcome()->verified()) << d->status->text().toStdString();
    // The encoder holds the record's settings, saved.
    EXPECT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4 * 2048);
    EXPECT_FALSE(d->nextButton->isVisible());  // a restore is of this one encoder

    const std::vector<Record> done = restores();
    ASSERT_EQ(done.size(), 1u);
    // sourceId links the restore to the record it was taken from.
    EXPECT_EQ(done[0].sourceId, source.id);
    EXPECT_EQ(done[0].encoderSerial, "SN-7");  // the record's encoder: none was scanned
    EXPECT_EQ(done[0].verdict, Verdict::Ok);
    EXPECT_EQ(done[0].after.value("resolution").toInt(), 2048);
    EXPECT_EQ(done[0].before.value("resolution").toInt(), 1024);
    EXPECT_TRUE(done[0].profileName.startsWith("restore of SN-7 ")) << done[0].profileName.toStdString();
}

TEST_F(RestoreInWindow, RefusedWithTheReasonAndNothingReachesTheWire)
{
    // Each record below fails exactly one of the restore's checks, and the reason each must
    // produce is listed in cases.
    Record spi = shipped("SN-SPI", make(0, EncoderFamily::SpiRotary, 1024, true, true, 0));
    Record otherModel = shipped("SN-MV25", make(2, EncoderFamily::PwmRotary, 1024, true, true, 0));
    Record incomplete = shipped("SN-Q", k2048);
    // "?" marks a value that was not read back.
    incomplete.after["maxSpeed"] = "?";
    Record missing = shipped("SN-M", k2048);
    missing.after.remove("direction");
    Record differs = shipped("SN-D", k2048, Verdict::Differs);
    // The operation is a parameter row's name, and after holds the plain values with no settings
    // object.
    Record row = shipped("SN-R", k2048, Verdict::Ok, "resolution");  // as rows were recorded before
    Record clear = shipped("SN-C", k2048, Verdict::Ok, "clear-errors");
    Record rowNotKept = shipped("SN-K", k2048, Verdict::Ok, "direction");
    QJsonObject settings = valuesOf(k2048);
    settings["resolution"] = "?";
    // This row record has the settings form (countsPerPeriod plus a settings object), but one of
    // its settings is "?".
    rowNotKept.after = QJsonObject{{"countsPerPeriod", 8192}, {"settings", settings}};
    // Each reason must follow "Not restored: " at the start of the status text. The missing case
    // checks only the start of its reason.
    const struct {
        Record record;
        const char* reason;
    } cases[] = {
        {spi, "the connected encoder is PwmRotary; the record is of a SpiRotary encoder"},
        {otherModel, "the connected encoder is model entry 1; the record is of model entry 2"},
        {incomplete, "the record's values are incomplete: maxSpeed was not read back"},
        {missing, "the record's values are incomplete: "},
        {differs, "only a record whose verdict is \"ok\" can be restored"},
        {row, "the record holds the row's setting only, not every setting"},
        {rowNotKept, "the record's values are incomplete: resolution was not read back"},
        {clear, "only an apply's, a restore's or a parameter row's record holds every setting (this one is \"clear-errors\")"},
    };
    for (const auto& c : cases)
        store(c.record);
    createWindow(options(false, false, "en")).Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.encoderSerial.toStdString());
        // The wire events are counted before each try, so any register access during a refused
        // restore would show up.
        const std::size_t wire = sim::wireEvents().size();
        records::HistoryView& view = restoreFirstRow(c.record.encoderSerial);
        EXPECT_EQ(openDialog(), nullptr);
        EXPECT_TRUE(view.status->text().startsWith(QStringLiteral("Not restored: ") + c.reason))
            << view.status->text().toStdString();
        EXPECT_EQ(sim::wireEvents().size(), wire);
    }
    // The encoder still holds its starting k1024, and no refusal left a restore record.
    EXPECT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4 * 1024);
    EXPECT_TRUE(restores().empty());
}

// A session at the encoder, row by row: what it left is in its last ok row record; an earlier
// one of the same session is refused and names it.
TEST_F(RestoreInWindow, RowSessionIsRestoredFromItsLastOkRecordOnly)
{
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);
    // Each row record made below carries this serial, which is why the History search on SN-9
    // finds them.
    records::setEncoderSerial("SN-9");
    f.Edit2->setText("2048");
    // Edit2Exit commits the new resolution the way leaving the field does.
    f.Edit2Exit(f.Edit2);
    // This flips the combo box between items 0 and 1; the rows below record it as a direction
    // change.
    f.ComboBox3->setItemIndex(1 - f.ComboBox3->itemIndex());
    ASSERT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4 * 2048);
    // Later someone else puts other settings on it.
    hold(*encoder, k1024);

    // An earlier row of the session: not what the session left. (The new resolution took the
    // maximum speed along, in a handler of its own.)
    std::size_t wire = sim::wireEvents().size();
    // Index 1 picks the resolution row, which is older than the direction row of the same session.
    records::HistoryView& view = restoreFirstRow("SN-9", 1);
    ASSERT_EQ(view.rows().size(), 3u);
    EXPECT_EQ(view.rows()[0].record.operation, "direction");
    EXPECT_EQ(view.rows()[1].record.operation, "resolution");
    EXPECT_EQ(view.rows()[2].record.operation, "max-speed");
    // Shown as the window shows its rows, from the settings each record carries.
    EXPECT_EQ(view.table->item(0, 6)->text(), "Count direction Standard → Inverted");
    EXPECT_TRUE(view.table->item(1, 6)->text().startsWith("Resolution 1024 → 2048"))
        << view.table->item(1, 6)->text().toStdString();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(view.status->text().startsWith("Not restored: a later record of the same session ("))
        << view.status->text().toStdString();
    EXPECT_TRUE(view.status->text().contains("\"direction\") holds the settings the session left"));
    // The tooltip is the status text without its 14-character "Not restored: " prefix and its last
    // character.
    EXPECT_EQ(view.restoreButton->toolTip(), view.status->text().mid(14).chopped(1));
    EXPECT_EQ(sim::wireEvents().size(), wire);

    // Its last: every setting as the session left them.
    restoreFirstRow("SN-9", 0);
    ApplyDialog* d = openDialog();
    ASSERT_NE(d, nullptr) << view.status->text().toStdString();
    EXPECT_EQ(d->table->item(0, 0)->text(), "Resolution");
    EXPECT_EQ(d->table->item(0, 2)->text(), "→ 2048");
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4 * 2048);
    const std::vector<Record> done = restores();
    ASSERT_EQ(done.size(), 1u);
    // The source is the session's newest row record.
    EXPECT_EQ(done[0].sourceId, view.rows()[0].record.id);
    EXPECT_EQ(done[0].after.value("direction"), "inverted");
    // The row record keeps its values under "settings", while the restore record stores them flat.
    EXPECT_EQ(view.rows()[0].record.after.value("settings").toObject().value("direction"), "inverted");

    // A session that another operation ended: its last row record stands on its own again.
    const Record otherStation = [&] {
        // A copy of the newest row record is made, a minute later and from another station, so it
        // does not belong to the session of the earlier row.
        Record r = view.rows()[0].record;
        r.id = records::newRecord().id;
        r.timeUtc = r.timeUtc.addSecs(60);
        r.station.station = "station-4";
        return r;
    }();
    // An empty result means no problem: a later record from another station does not mark the
    // earlier row as superseded.
    EXPECT_EQ(restoreSessionProblem(view.rows()[1].record, {&otherStation}, ProfileLanguage::English), "");
    Record failedLater = otherStation;
    failedLater.station = view.rows()[1].record.station;
    failedLater.verdict = Verdict::Failed;
    // A later record of the same station that failed does not supersede the earlier row either.
    EXPECT_EQ(restoreSessionProblem(view.rows()[1].record, {&failedLater}, ProfileLanguage::English), "");
}

TEST_F(RestoreInWindow, AnotherSerialInTheFieldIsRestoredOnlyOnceTheOperatorConfirms)
{
    const Record source = shipped("SN-7", k2048);
    store(source);
    restoreFirstRow("SN-7");
    ApplyDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    QStringList asked;
    bool answer = false;
    // The hook replaces the operator's question; it logs "entered/recorded" and returns whatever
    // answer holds.
    d->confirmOtherSerial = [&](const QString& entered, const QString& recorded) {
        asked << entered + "/" + recorded;
        return answer;
    };
    d->serial->edit->setText("SN-8");
    const std::size_t wire = sim::wireEvents().size();
    d->program();
    EXPECT_EQ(asked, QStringList{"SN-8/SN-7"});
    // A declined confirmation stops before programming, so there is no outcome, no wire traffic
    // and no restore record.
    EXPECT_FALSE(d->outcome());
    EXPECT_EQ(d->status->text(), "Not restored: this encoder's serial SN-8 is not the record's SN-7.");
    EXPECT_EQ(sim::wireEvents().size(), wire);
    EXPECT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4 * 1024);
    EXPECT_TRUE(restores().empty());

    // The same serial as the record's asks nothing.
    d->serial->edit->setText("SN-7");
    // answer stays false to show that an equal serial never reaches the hook.
    answer = false;
    asked.clear();
    d->program();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(d->outcome() && d->outcome()->verified());
    ASSERT_EQ(restores().size(), 1u);
    EXPECT_EQ(restores()[0].encoderSerial, "SN-7");
}

TEST_F(RestoreInWindow, ConfirmedOtherSerialIsRecordedAsThatEncoder)
{
    store(shipped("SN-7", k2048));
    restoreFirstRow("SN-7");
    ApplyDialog* d = openDialog();
    ASSERT_NE(d, nullptr);
    // Confirming means the restore is recorded under the entered serial, not under the source
    // record's.
    d->confirmOtherSerial = [](const QString&, const QString&) { return true; };
    d->serial->edit->setText("SN-8");
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified());
    EXPECT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4 * 2048);
    ASSERT_EQ(restores().size(), 1u);
    EXPECT_EQ(restores()[0].encoderSerial, "SN-8");
}

// ---- --restore SERIAL on the real program ----

namespace {

struct RunOutcome {
    // rc stays -1 when the process did not exit normally, for example after a crash.
    int rc = -1;
    QString out;
    QString err;
};

class RestoreCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    RunOutcome program(QStringList arguments)
    {
        // An empty location leaves out --records, so the program uses the station's own SQLite
        // file under XDG_DATA_HOME.
        if (!location.isEmpty())
            arguments << "--records" << location;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The data and config folders sit in the temporary folder, so runs within one test share
        // the store and the simulated encoder but nothing outside the test. A fixed locale and no
        // DISPLAY make the program run the same way each time.
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("LANG", "C.UTF-8");
        env.remove("LANGUAGE");
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(ENCODER_SETUP_BINARY, arguments);
        p.waitForFinished(60000);
        RunOutcome r;
        r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString profileFile(const QString& name, const Profile& p)
    {
        const QString path = dir.filePath(name);
        // writeProfileFile returns an error text, which is empty on success.
        EXPECT_EQ(writeProfileFile(path, p, ProfileLanguage::English), "");
        return path;
    }
    records::StoreLocation store() const
    {
        if (!location.isEmpty())
            return *records::parseStoreLocation(location).location;
        records::StoreLocation s;
        // This is the default store path inside the XDG data folder that program sets.
        s.sqlitePath = dir.filePath("data/encoder-setup/records.sqlite");
        return s;
    }
    std::vector<Record> records(const QString& operation)
    {
        records::SqlStore s(store(), 3000);
        std::vector<Record> found;
        for (Record& r : s.history(std::nullopt, std::nullopt).value_or(std::vector<Record>{}))
            if (r.operation == operation)
                found.push_back(r);
        return found;
    }
    // The simulated encoder as it is now (its settings are kept between runs).
    QString held()
    {
        // --read prints the simulated encoder's settings as profile text, which the tests compare
        // with writeProfile.
        const RunOutcome read = program({"--simulate", "--read"});
        EXPECT_EQ(read.rc, 0) << read.err.toStdString();
        return read.out;
    }
    // SN-7 was given 1024, then shipped with 2048 inverted; the (one simulated) encoder then got
    // 1024 again as SN-8.
    void shipThenChange()
    {
        // Three applies are made: SN-7 at 1024, SN-7 at 2048, then SN-8 at 1024. Newest first,
        // SN-7's shipped apply is therefore the second.
        for (const auto& [file, p, serial] : {std::tuple{"first.json", k1024, "SN-7"}, std::tuple{"ship.json", k2048, "SN-7"},
                                              std::tuple{"other.json", k1024, "SN-8"}}) {
            const RunOutcome r = program({"--simulate", "--apply", profileFile(file, p), "--serial", serial});
            ASSERT_EQ(r.rc, 0) << r.err.toStdString();
        }
    }

    QTemporaryDir dir;
    QString location;  // empty: the station's own SQLite file
};

}  // namespace

TEST_F(RestoreCommand, PutsTheNewestOkApplyBackAndRecordsARestoreOfIt)
{
    shipThenChange();
    const std::vector<Record> applies = records("apply");  // newest first
    ASSERT_EQ(applies.size(), 3u);
    // No profile is given: the program must find SN-7's newest ok apply itself.
    const RunOutcome restore = program({"--simulate", "--restore", "SN-7"});
    EXPECT_EQ(restore.rc, 0) << restore.err.toStdString();
    // --apply's lines.
    EXPECT_TRUE(restore.out.contains("resolution 1024 -> 2048 ok")) << restore.out.toStdString();
    // The restored settings match the shipped profile's text exactly.
    EXPECT_EQ(held(), QString::fromUtf8(writeProfile(k2048)));

    const std::vector<Record> done = records("restore");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].sourceId, applies[1].id);  // SN-7's newest ok apply: as shipped
    EXPECT_EQ(done[0].encoderSerial, "SN-7");
    EXPECT_EQ(done[0].verdict, Verdict::Ok);
}

TEST_F(RestoreCommand, RefusalsProgramNothingAndSayWhy)
{
    shipThenChange();
    // An apply that differed is no source.
    const RunOutcome differs = program({"--simulate", "--simulate-fault", "differs", "--apply", profileFile("d.json", k2048),
                                 "--serial", "SN-D"});
    ASSERT_EQ(differs.rc, 1) << differs.err.toStdString();
    // This snapshot is compared at the end, so no refused case may change the encoder.
    const QString before = held();
    // Every refusal exits with 2, says why on stderr and prints nothing on stdout.
    const struct {
        QStringList arguments;
        int rc;
        const char* message;
    } cases[] = {
        {{"--restore", "SN-7", "--model", "0"}, 2, "--model: entry 0 is a SpiRotary encoder; the record is of a PwmRotary encoder."},
        {{"--restore", "SN-9"}, 2, "no \"ok\" apply of encoder SN-9 is recorded in "},
        {{"--restore", "SN-D"}, 2, "no \"ok\" apply of encoder SN-D is recorded in "},
        {{"--restore", "SN-7", "--serial", "SN-8"}, 2,
         "--serial SN-8 is not the encoder SN-7 whose settings are restored; nothing was programmed."},
        {{"--restore", "SN-7", "--apply", "x.json"}, 2, "--apply and --restore exclude each other."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const RunOutcome r = program(QStringList{"--simulate"} + c.arguments);
        EXPECT_EQ(r.rc, c.rc) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(held(), before);
    // Each refused restore that got as far as the run left a refused record.
    for (const Record& r : records("restore"))
        EXPECT_EQ(r.verdict, Verdict::Refused);
    // There are five cases but four refused records, so one of the cases ends before any record is
    // made.
    EXPECT_EQ(records("restore").size(), 4u);
}

TEST_F(RestoreCommand, StoreThatCannotBeReadEndsWithItsExitCode)
{
    // 4096 bytes of 'x' are not an SQLite file, so the store cannot be read.
    QFile notADatabase(dir.filePath("junk.sqlite"));
    ASSERT_TRUE(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write(QByteArray(4096, 'x'));
    notADatabase.close();
    location = dir.filePath("junk.sqlite");
    const RunOutcome r = program({"--simulate", "--restore", "SN-7"});
    // An unreadable store has exit code 6, unlike the refusals' 2, and the message names the
    // store.
    EXPECT_EQ(r.rc, 6) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("the record store " + location)) << r.err.toStdString();
}

TEST_F(RestoreCommand, OnTheLineServer)
{
    PostgresServer server;
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    // libpq reads the password from this file; PGPASSWORD is removed so it cannot be used instead.
    setenv("PGPASSFILE", server.passwordFile().toLocal8Bit().constData(), 1);
    unsetenv("PGPASSWORD");
    location = server.location();
    // --records-init creates the tables on the new server before any run writes to it.
    ASSERT_EQ(program({"--records-init"}).rc, 0);
    shipThenChange();
    const std::vector<Record> applies = records("apply");
    ASSERT_EQ(applies.size(), 3u);
    const RunOutcome restore = program({"--simulate", "--restore", "SN-7"});
    EXPECT_EQ(restore.rc, 0) << restore.err.toStdString();
    EXPECT_EQ(held(), QString::fromUtf8(writeProfile(k2048)));
    const std::vector<Record> done = records("restore");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].sourceId, applies[1].id);
    // The applies have no source, and the restore's source_id column holds the shipped apply's id.
    EXPECT_EQ(server.sql("SELECT count(*) FROM records WHERE source_id IS NULL AND operation = 'apply'"), "3");
    EXPECT_EQ(server.sql("SELECT source_id FROM records WHERE operation = 'restore'"), applies[1].id);
}

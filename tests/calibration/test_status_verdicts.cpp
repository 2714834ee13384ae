// The end of a calibration run and the end of the configure sequence clear the status words;
// success (the line and Image26, an "ok" record) only when the clearing read them back clear.
// One table of status faults, played at both ends.
#include "config_page_fixture.h"
#include "support/local_recorder.h"

#include "encoder/picture.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "sim/sim_interface.h"

#include <QMessageBox>

#include <functional>
#include <string>

using records::Record;
using records::Verdict;

namespace {

const std::array<std::uint16_t, 7> kSettled = {30000, 12, 65530, 200, 100, 5, 250};
const QString kNotCompleted = "Taratura non conclusa, ripetere l'operazione ";

enum class StatusFault {
    Transient,       // a status bit that clears at the first try
    StickyWord1,     // SP_0 never clears: six tries, the last one not read back
    StickyWord2,     // EE_3 never clears
    StickyUnflagged, // bit 12 of word 1 never clears, but flags nothing
    Unread,          // the first status read fails, the words last read were 0
};

struct StatusCase {
    const char* id;
    StatusFault fault;
    bool success;
    QStringList lines;  // the log's lines when not
    const char* reason; // the record's
};

const StatusCase kCases[] = {
    {"Transient", StatusFault::Transient, true, {}, ""},
    {"StickyWord1", StatusFault::StickyWord1, false, {"Errori non cancellati: 0001 0000 "},
     "the status words are not clear: 0001 0000"},
    {"StickyWord2", StatusFault::StickyWord2, false, {"Errori non cancellati: 0000 0008 "},
     "the status words are not clear: 0000 0008"},
    {"StickyUnflagged", StatusFault::StickyUnflagged, true, {}, ""},
    {"Unread", StatusFault::Unread, false,
     {"Error: I/O error using SPI_ReadBytes", "Stato encoder non letto, errori non cancellati "},
     "the status words could not be read back"},
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.id; }

// The configuration page with a record store of its own.
class RecordedPage : public ConfigPage {
protected:
    void SetUp() override
    {
        ConfigPage::SetUp();
        recorder = installLocalRecorder(dir, "station-3", "standard+service");
    }
    void TearDown() override
    {
        form.reset();
        records::installRecorder(nullptr);
        recorder.reset();
        ConfigPage::TearDown();
    }

    std::vector<Record> recordsOf(const QString& operation)
    {
        records::SqlStore store(recorder->options().store, 1);
        std::vector<Record> out;
        for (const Record& r : store.history(std::nullopt, std::nullopt).value_or(std::vector<Record>{}))
            if (r.operation == operation)
                out.push_back(r);
        return out;
    }

    // Just before the clearing; `queriesBefore` status-less queries come first in its tick.
    void inject(StatusFault fault, int queriesBefore)
    {
        switch (fault) {
        case StatusFault::Transient: pwm->raiseStatus(reg::PWM_STATUS_1, 0x0004); break;
        case StatusFault::StickyWord1: pwm->raiseStatus(reg::PWM_STATUS_1, 0x0001, true); break;
        case StatusFault::StickyWord2: pwm->raiseStatus(reg::PWM_STATUS_2, 0x0008, true); break;
        case StatusFault::StickyUnflagged: pwm->raiseStatus(reg::PWM_STATUS_1, 0x1000, true); break;
        case StatusFault::Unread: sim::failCall("FT_Read", queriesBefore + 1, FT_IO_ERROR); break;
        }
    }

    std::unique_ptr<records::Recorder> recorder;
};

class StatusVerdicts : public RecordedPage, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusVerdicts, CalibrationEndsInSuccessOnlyWithTheStatusReadBackClear)
{
    const StatusCase& c = GetParam();
    TForm1& f = openPage();
    writeFile("earlier");
    holdCalibration(kSettled);
    f.Button13Click(f.Button13);
    for (int i = 0; i < 34; ++i)
        tick2();
    ASSERT_EQ(stableTicks, 20);
    inject(c.fault, 7);  // the tick reads the seven values first
    tick2();

    EXPECT_FALSE(pwm->auxLow());
    EXPECT_EQ(f.Button13->text(), "Start taratura");
    EXPECT_EQ(f.Image26->isVisibleTo(&f), c.success);
    EXPECT_EQ(f.Panel7->isVisibleTo(&f), c.success);
    EXPECT_EQ(f.Timer2->isActive(), c.success);
    if (c.success) {
        EXPECT_EQ(f.Memo3->lines(), QStringList({kCalibrating, kCalibrated}));
        EXPECT_TRUE(recordsOf("calibration").empty()) << "the record waits for the serial";
        f.Edit5->setText("12345678");
        f.Button17Click(f.Button17);
        tick2();
        EXPECT_TRUE(fileBytes().startsWith("earlier\r\n"));
    } else {
        EXPECT_EQ(f.Memo3->lines(), QStringList{kCalibrating} + c.lines + QStringList{kNotCompleted});
        EXPECT_EQ(fileBytes(), "earlier");
    }
    const std::vector<Record> recorded = recordsOf("calibration");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, c.success ? Verdict::Ok : Verdict::Failed);
    EXPECT_EQ(recorded.front().verdictDetail.toStdString(), c.reason);
    // The words as the clearing last read them; none when it could not read them.
    EXPECT_EQ(recorded.front().after.contains("statusWord1"), c.fault != StatusFault::Unread);
    if (c.fault != StatusFault::Unread)
        EXPECT_EQ(recorded.front().after.value("statusWord1").toInt(), pwm->wordAt(reg::PWM_STATUS_1));
}

TEST_P(StatusVerdicts, ConfigureEndsInSuccessOnlyWithTheStatusReadBackClear)
{
    const StatusCase& c = GetParam();
    TForm1& f = openPage();
    f.CheckBox1->setChecked(false);
    f.Button12Click(f.Button12);
    int ticks = 0;
    while (session.configStep != 9 && ticks++ < 500) {
        tick3();
        if (session.configStep == 4 && f.Panel4->isVisibleTo(&f)) {
            pwm->powerCycle();
            f.Button16Click(f.Button16);
        }
    }
    ASSERT_EQ(session.configStep, 9);
    inject(c.fault, 0);
    runSequence();

    const QStringList verified = {kConfiguring, kSaved, kSaved, kVerifying, kVerifyingAgain};
    EXPECT_EQ(f.Memo3->lines(), c.success ? verified : verified + c.lines + QStringList{kWrong});
    EXPECT_FALSE(f.Timer2->isActive());
    const std::vector<Record> recorded = recordsOf("configure");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, c.success ? Verdict::Ok : Verdict::Failed);
    EXPECT_EQ(recorded.front().verdictDetail.toStdString(), c.reason);
    EXPECT_EQ(recorded.front().after.contains("statusWord2"), c.fault != StatusFault::Unread);
}

class ConfigureRecords : public RecordedPage {
protected:
    // Ticks (the operator switching the encoder off and on at the prompt) until the next tick
    // handles `address` in `step`; `afterPowerCycle` runs at the prompt.
    void tickUntil(int step, int address, const std::function<void()>& afterPowerCycle = {})
    {
        int ticks = 0;
        while (!(session.configStep == step && configAddress == address) && ticks++ < 500) {
            tick3();
            if (session.configStep == 4 && form->Panel4->isVisibleTo(form.get())) {
                pwm->powerCycle();
                if (afterPowerCycle)
                    afterPowerCycle();
                form->Button16Click(form->Button16);
            }
        }
        ASSERT_LT(ticks, 500);
    }
};

// A rewrite never activated, whose register cannot then be read to write the value in effect
// back over it: the operator is told, and the record says the encoder was left pending.
TEST_F(ConfigureRecords, RewriteThatCannotBeUndoneIsRecordedLeftPending)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    tickUntil(6, 0x8050, [this] { pwm->setByte(0x8050, 0x21); });
    pwm->setNeverReady(true);
    sim::failCall("FT_Read", 1 + 11 + 1, FT_IO_ERROR);  // the query, 11 polls, then the restore's
    tick3();
    pwm->setNeverReady(false);
    runSequence();

    EXPECT_EQ(f.Memo3->lines().last(), "Configurazione errata, ripetere l'operazione ");
    auto* box = f.findChild<QMessageBox*>("leftPendingBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "The encoder holds unsaved changes: switch it off and on.");
    EXPECT_EQ(picture::storesRefused(), "The encoder holds unsaved changes: switch it off and on.");
    const std::vector<Record> recorded = recordsOf("configure");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, Verdict::Failed);
    EXPECT_EQ(records::verdictText(recorded.front()), "failed: left pending");
    EXPECT_FALSE(f.Timer2->isActive());
}

// A register that keeps its value fails the verification: no clearing runs, so the record
// carries no status words, not those read before the encoder was switched off and on.
TEST_F(ConfigureRecords, FailedVerificationRecordsNoStatusItDidNotRead)
{
    TForm1& f = openPage();
    pwm->setByte(reg::PWM_FILTER, 55);  // in effect only: the image's 26 is written and saved
    pwm->setLocked(true);
    f.Button12Click(f.Button12);
    runSequence([this] { pwm->raiseStatus(reg::PWM_STATUS_1, 0x0004); });

    EXPECT_EQ(f.Memo3->lines().last(), "Configurazione errata, ripetere l'operazione ");
    const std::vector<Record> recorded = recordsOf("configure");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, Verdict::Failed);
    EXPECT_EQ(recorded.front().verdictDetail, "a register stays wrong after the second verification");
    EXPECT_FALSE(recorded.front().after.contains("statusWord1"));
    EXPECT_FALSE(recorded.front().after.contains("statusWord2"));
}

// Configure pressed again during a run: the first run wrote to the encoder and is recorded.
TEST_F(ConfigureRecords, RunStartedAgainIsRecordedAsInterrupted)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    tickUntil(1, 0x10);
    f.Button12Click(f.Button12);
    runSequence();

    const std::vector<Record> recorded = recordsOf("configure");  // newest first
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].verdict, Verdict::Ok);
    EXPECT_EQ(recorded[1].verdict, Verdict::Failed);
    EXPECT_EQ(recorded[1].verdictDetail, "interrupted: the configure sequence was started again");
}

// A run that ended well but is stopped at the serial prompt appends nothing: one record says so.
TEST_F(ConfigureRecords, CalibrationStoppedAtThePromptIsRecordedOnce)
{
    TForm1& f = openPage();
    writeFile("earlier");
    holdCalibration(kSettled);
    f.Button13Click(f.Button13);
    ASSERT_GT(ticksUntilPrompt(40), 0);
    tick2();
    f.Button13Click(f.Button13);
    f.Button13Click(f.Button13);  // a fresh run, stopped at once: nothing to record
    f.Button13Click(f.Button13);

    EXPECT_EQ(fileBytes(), "earlier");
    const std::vector<Record> recorded = recordsOf("calibration");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, Verdict::Failed);
    EXPECT_EQ(recorded.front().verdictDetail,
              "stopped at the serial number prompt: not appended to the parameter-block file");
}

INSTANTIATE_TEST_SUITE_P(Status, StatusVerdicts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace

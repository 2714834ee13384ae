// Every failure branch of the configure-and-verify sequence, one table row each: the page's
// log, the verdict, whether a calibration run follows, and what the encoder then holds in
// effect and saved; the wire of the rewrite tick where the rewrite goes wrong.
#include "config_page_fixture.h"

#include "calibration/register_image.h"
#include "encoder/picture.h"
#include "protocol/command_sequences.h"
#include "sim/sim_interface.h"
#include "support/timeline.h"

#include <QMessageBox>

#include <string>

namespace {

const QString kWriteFailed = "Error: I/O error using SPI_WriteBytes";
const QString kWrong50 = "reg.0x8050 -> 21";
const QString kWrong51 = "reg.0x8051 -> 33";
const QString kNotSaved50 = "reg.0x8050 -> attiva e salva non riuscito ";
const QString kInEffect50 = "reg.0x8050 -> in vigore fino allo spegnimento, non salvato ";
const QString kReadFailed = "Error: I/O error using SPI_ReadBytes";

// Chip registers 0x10 and 0x11 as the encoder was programmed before (the image holds 0x20
// and 0x00).
constexpr std::uint16_t kReg10 = 0x8050;
constexpr std::uint16_t kReg11 = 0x8051;

enum class Fault {
    NeverReady,       // the command register never reads 0
    ActivatedOnly,    // after code 2 the encoder stays busy past the second wait: no code 4
    RewriteFails,     // the rewrite's frame write fails (query: frame and capture, then it)
    ActivateFails,    // the write of code 2 after it fails (then the ready poll, then it)
    Unreadable,       // the register's query gets no answer
    RestoreUnread,    // never ready, and the read that would restore the value in effect fails
};

struct Injection {
    int step;
    int configAddress;  // as the sequence holds it in that step
    Fault fault;
};

struct Held {
    std::uint8_t inEffect, saved;
};

struct Case {
    const char* id;  // the test's name
    const char* name;
    std::vector<Injection> faults;
    QStringList lines;  // after "Configurazione in corso " and the failed step-1 write
    bool calibrates;
    Held reg10, reg11;
    // The rewrite could not be undone: the encoder holds the image value pending, the operator
    // is told to switch it off and on.
    bool leftPending = false;
};

class ConfigureFailures : public ConfigPage {
protected:
    // The encoder holds other values in two image registers, in effect and saved.
    void programmedBefore()
    {
        pwm->setByte(kReg10, 0x21);
        pwm->setByte(kReg11, 0x33);
        ASSERT_TRUE(runCommand2Then4());
        form->Memo3->clearLines();
        pwm->clearFrames();
    }

    // Runs ticks (the operator switching the encoder off and on at the prompt) until the
    // next one handles `address` in `step`.
    void tickUntil(int step, int address)
    {
        while (!(session.configStep == step && configAddress == address)) {
            ASSERT_TRUE(form->Timer3->isActive()) << "never reached step " << step;
            tick3();
            if (form->Panel4->isVisibleTo(form.get())) {
                pwm->powerCycle();
                form->Button16Click(form->Button16);
            }
        }
    }

    void inject(Fault fault)
    {
        switch (fault) {
        case Fault::NeverReady: pwm->setNeverReady(true); break;
        case Fault::ActivatedOnly: pwm->setBusyPolls(11); break;
        case Fault::RewriteFails: sim::failCall("FT_Write", 3, FT_IO_ERROR); break;
        case Fault::ActivateFails: sim::failCall("FT_Write", 6, FT_IO_ERROR); break;
        case Fault::Unreadable: pwm->setFault(sim::PwmEncoder::Fault::NoAnswer); break;
        case Fault::RestoreUnread:
            pwm->setNeverReady(true);
            sim::failCall("FT_Read", 1 + 11 + 1, FT_IO_ERROR);  // the query, 11 polls, then it
            break;
        }
    }
    void undo()
    {
        pwm->setNeverReady(false);
        pwm->setBusyPolls(0);
        pwm->setFault(sim::PwmEncoder::Fault::None);
    }

    void startWithTheWriteOfRegister10Failing()
    {
        form->Button12Click(form->Button12);
        tickUntil(1, kReg10 - imageBaseAddress);
        sim::failCall("FT_Write", 1, FT_IO_ERROR);
        tick3();
    }

    // From Button12 to the end, with the step-1 write of chip register 0x10 failing, so the
    // register is still wrong after the power cycle, and the row's faults in their ticks.
    void configure(const std::vector<Injection>& faults)
    {
        startWithTheWriteOfRegister10Failing();
        for (const Injection& at : faults) {
            tickUntil(at.step, at.configAddress);
            inject(at.fault);
            tick3();
            undo();
        }
        runSequence();
    }
};

const Case kCases[] = {
    {"Rewritten", "the first pass rewrites what the failed write left",
     {},
     {kSaved, kSaved, kVerifying, kWrong50, kVerifyingAgain, kVerified, kCalibrating},
     true, {0x20, 0x20}, {0x00, 0x00}},
    {"Step1SaveFails", "step 1's activate and save fails: step 3 makes up for it",
     {{1, 0x27, Fault::NeverReady}},
     {kSaved, kVerifying, kWrong50, kVerifyingAgain, kVerified, kCalibrating},
     true, {0x20, 0x20}, {0x00, 0x00}},
    {"Step3SaveFails", "step 3's activate and save fails: step 1's stands",
     {{3, 0x28, Fault::NeverReady}},
     {kSaved, kVerifying, kWrong50, kVerifyingAgain, kVerified, kCalibrating},
     true, {0x20, 0x20}, {0x00, 0x00}},
    {"BothSavesFail", "both fail: the power cycle brings the old values back and the first pass rewrites them",
     {{1, 0x27, Fault::NeverReady}, {3, 0x28, Fault::NeverReady}},
     {kVerifying, kWrong50, kWrong51, kVerifyingAgain, kVerified, kCalibrating},
     true, {0x20, 0x20}, {0x00, 0x00}},
    {"RewriteWriteFails", "the rewrite's write fails",
     {{6, kReg10, Fault::RewriteFails}},
     {kSaved, kSaved, kVerifying, kWrong50, kWriteFailed, kNotSaved50, kVerifyingAgain,
      kWrong50, kWrong},
     false, {0x21, 0x21}, {0x00, 0x00}},
    // Both saves go out, but they store what was in effect: the old value.
    {"RewriteActivateFails", "the rewrite's code 2 fails",
     {{6, kReg10, Fault::ActivateFails}},
     {kSaved, kSaved, kVerifying, kWrong50, kWriteFailed, kNotSaved50, kVerifyingAgain,
      kWrong50, kWrong},
     false, {0x21, 0x21}, {0x00, 0x00}},
    {"NeverReadyForRewrite", "the encoder is never ready for the rewrite's activate and save",
     {{6, kReg10, Fault::NeverReady}},
     {kSaved, kSaved, kVerifying, kWrong50, kNotSaved50, kVerifyingAgain, kWrong50, kWrong},
     false, {0x21, 0x21}, {0x00, 0x00}},
    // The second pass reads the image value, but a power cycle would lose it.
    {"RewriteNeverSaved", "the rewrite takes effect but is never saved",
     {{6, kReg10, Fault::ActivatedOnly}},
     {kSaved, kSaved, kVerifying, kWrong50, kInEffect50, kVerifyingAgain, kWrong},
     false, {0x20, 0x21}, {0x00, 0x00}},
    {"RestoreFails", "never ready for the rewrite, and the value in effect cannot be read to undo it",
     {{6, kReg10, Fault::RestoreUnread}},
     {kSaved, kSaved, kVerifying, kWrong50, kReadFailed, kNotSaved50, kVerifyingAgain, kWrong50, kWrong},
     false, {0x21, 0x21}, {0x00, 0x00}, true},
    {"UnreadableFirstPass", "the register cannot be read in the first pass",
     {{6, kReg10, Fault::Unreadable}},
     {kSaved, kSaved, kVerifying, "reg.0x8050 -> nessuna risposta ", kVerifyingAgain,
      kWrong50, kWrong},
     false, {0x21, 0x21}, {0x00, 0x00}},
    {"UnreadableSecondPass", "the register cannot be read in the second pass",
     {{8, kReg10, Fault::Unreadable}},
     {kSaved, kSaved, kVerifying, kWrong50, kVerifyingAgain,
      "reg.0x8050 -> nessuna risposta ", kWrong},
     false, {0x20, 0x20}, {0x00, 0x00}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfigureBranches : public ConfigureFailures, public ::testing::WithParamInterface<Case> {};

TEST_P(ConfigureBranches, EndInATrueVerdictWithTheEncoderHoldingWhatItSays)
{
    const Case& c = GetParam();
    TForm1& f = openPage();
    programmedBefore();
    configure(c.faults);

    EXPECT_EQ(f.Memo3->lines(), QStringList({kConfiguring, kWriteFailed}) + c.lines);
    EXPECT_EQ(session.configStep, 10);
    EXPECT_FALSE(f.Timer3->isActive());
    // A calibration run follows only a verified configuration.
    EXPECT_EQ(f.Timer2->isActive(), c.calibrates);
    EXPECT_EQ(pwm->auxLow(), c.calibrates);
    EXPECT_EQ(f.Button13->text(), c.calibrates ? "Stop taratura" : "start calibration");
    EXPECT_EQ(f.Image16->isVisibleTo(&f), c.calibrates);
    EXPECT_FALSE(f.Image26->isVisibleTo(&f));
    EXPECT_FALSE(f.Panel4->isVisibleTo(&f));
    // With CheckBox1 checked, neither end clears the status words.
    EXPECT_TRUE(frames(false, reg::PWM_STATUS_1, reg::PWM_STATUS_2 + 2).empty());

    EXPECT_EQ(pwm->byteAt(kReg10), c.reg10.inEffect);
    EXPECT_EQ(pwm->savedByte(kReg10), c.reg10.saved);
    EXPECT_EQ(pwm->byteAt(kReg11), c.reg11.inEffect);
    EXPECT_EQ(pwm->savedByte(kReg11), c.reg11.saved);
    EXPECT_EQ(f.findChild<QMessageBox*>("leftPendingBox") != nullptr, c.leftPending);

    // The tool's picture of the encoder agrees with it, and holds nothing pending that differs
    // from what is in effect unless the restore failed.
    for (std::uint16_t a = reg::PWM_IMAGE_FIRST; a < reg::PWM_IMAGE_END; ++a) {
        const picture::Cell cell = picture::pwm(a);
        if (cell.inEffect)
            EXPECT_EQ(*cell.inEffect, pwm->byteAt(a)) << std::hex << a;
        EXPECT_EQ(cell.pendingDiffers(), c.leftPending && a == kReg10) << std::hex << a;
    }

    // The next activation by any action (a row's store, Clear error) changes nothing the
    // sequence left pending; where it could not be undone, no activation goes out at all.
    EXPECT_EQ(picture::storesRefused().has_value(), c.leftPending);
    EXPECT_EQ(runCommand2Then4(), !c.leftPending);
    EXPECT_EQ(pwm->byteAt(kReg10), c.reg10.inEffect);
    EXPECT_EQ(pwm->byteAt(kReg11), c.reg11.inEffect);
}

INSTANTIATE_TEST_SUITE_P(Faults, ConfigureBranches, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.id); });

// With CheckBox1 off, a wrong configuration leaves the status words alone.
TEST_F(ConfigureFailures, WrongConfigurationDoesNotClearTheStatusWords)
{
    TForm1& f = openPage();
    programmedBefore();
    f.CheckBox1->setChecked(false);
    configure({{6, kReg10, Fault::ActivatedOnly}});
    EXPECT_EQ(f.Memo3->lines().last(), kWrong);
    EXPECT_EQ(queriesOf(reg::PWM_STATUS_1), 0);
    EXPECT_TRUE(frames(false, reg::PWM_STATUS_1, reg::PWM_STATUS_2 + 2).empty());
}

// Switched off and on at the prompt: what was written but never activated is gone from the
// encoder, so the picture holds nothing pending either.
TEST_F(ConfigureFailures, PowerCycleLeavesNothingPendingInThePicture)
{
    TForm1& f = openPage();
    fillRegisterImage();
    for (int r = imageFirstRegister; r <= imageLastRegister; ++r)
        pwm->setByte(std::uint16_t(imageBaseAddress + r), registerImage[std::size_t(r)]);
    ASSERT_TRUE(runCommand2Then4());
    f.Button12Click(f.Button12);
    tickUntil(1, imageLastRegister);
    pwm->setNeverReady(true);  // neither activate and save of steps 1 and 3 gets through
    tick3();
    tick3();
    tick3();
    ASSERT_EQ(session.configStep, 4);
    EXPECT_TRUE(picture::pwm(kReg10).pending);
    undo();
    runSequence();

    EXPECT_EQ(f.Memo3->lines(), QStringList({kConfiguring, kVerifying, kVerifyingAgain, kCalibrating}));
    for (std::uint16_t a = reg::PWM_IMAGE_FIRST; a < reg::PWM_IMAGE_END; ++a)
        EXPECT_FALSE(picture::pwm(a).pending) << std::hex << a;
}

// An encoder whose stores are refused (left pending by an earlier action) stays refused
// through the power-cycle prompt: only connecting it again lifts that.
TEST_F(ConfigureFailures, RefusedStoresStayRefusedThroughThePowerCyclePrompt)
{
    TForm1& f = openPage();
    fillRegisterImage();
    for (int r = imageFirstRegister; r <= imageLastRegister; ++r)
        pwm->setByte(std::uint16_t(imageBaseAddress + r), registerImage[std::size_t(r)]);
    picture::leavePending("left pending by the direction row");
    f.Button12Click(f.Button12);
    runSequence();
    EXPECT_EQ(picture::storesRefused(), "left pending by the direction row");
    EXPECT_EQ(pwm->commandsReceived(2) + pwm->commandsReceived(4), 0);
}

class RewriteTimelines : public ConfigureFailures {
protected:
    // Up to the first-pass tick of chip register 0x10, which reads 0x21.
    void beforeTheRewrite()
    {
        openPage();
        programmedBefore();
        startWithTheWriteOfRegister10Failing();
        tickUntil(6, kReg10);
    }

    const Timeline readAndRewrite = {{0, "Q E0 8050"}, {0, "W A0 8050 0020"}};
    const Timeline tenMorePolls = repeat(10, {{100, "Q E0 80B0"}});
    // After a rewrite that was not saved: the value in effect read and written back over
    // whatever the rewrite left pending.
    static Timeline restore(const char* writeBack, double gap = 300)
    {
        return {{gap, "Q E0 8050"}, {0, writeBack}, {100, "end"}};
    }
};

TEST_F(RewriteTimelines, NeverReadyPollsElevenTimesAndWritesNoCommand)
{
    beforeTheRewrite();
    pwm->setNeverReady(true);
    WireTimeline wire;
    tick3();
    EXPECT_TRUE(wire.matches(readAndRewrite + Timeline{{100 + 100, "Q E0 80B0"}} + tenMorePolls +
                             restore("W A0 8050 0021")))
        << wire.table();
    EXPECT_EQ(form->Memo3->lines().last(), kNotSaved50);
    EXPECT_TRUE(rewriteNotSaved);
    EXPECT_FALSE(rewriteLeftPending);
}

TEST_F(RewriteTimelines, BusyAfterActivateEndsWithoutSaveCommands)
{
    beforeTheRewrite();
    pwm->setBusyPolls(11);
    WireTimeline wire;
    tick3();
    EXPECT_TRUE(wire.matches(readAndRewrite +
                             Timeline{{100 + 100, "Q E0 80B0"}, {100, "W A0 80B0 0002"},
                                      {100 + 100, "Q E0 80B0"}} +
                             tenMorePolls + restore("W A0 8050 0020")))
        << wire.table();
    EXPECT_EQ(form->Memo3->lines().last(), kInEffect50);
    EXPECT_EQ(pwm->byteAt(kReg10), 0x20);
    EXPECT_EQ(pwm->savedByte(kReg10), 0x21);
}

// A failed code 2 is followed by both saves with no poll between, as on every other row.
TEST_F(RewriteTimelines, FailedActivateGoesStraightToBothSavesAndIsFlagged)
{
    beforeTheRewrite();
    sim::failCall("FT_Write", 6, FT_IO_ERROR);
    WireTimeline wire;
    tick3();
    EXPECT_TRUE(wire.matches(readAndRewrite + Timeline{{100 + 100, "Q E0 80B0"},
                                                       {100 + 100 + 100, "W A0 80B0 0004"},
                                                       {100 + 100, "W A0 80B0 0004"}} +
                             restore("W A0 8050 0021", 100 + 300)))
        << wire.table();
    EXPECT_EQ(form->Memo3->lines().last(), kNotSaved50);
    EXPECT_EQ(pwm->savedByte(kReg10), 0x21);
}

// A rewrite that went through is not flagged: the same tick, saved.
TEST_F(RewriteTimelines, SavedRewriteLeavesNoFlag)
{
    beforeTheRewrite();
    tick3();
    EXPECT_FALSE(rewriteNotSaved);
    EXPECT_EQ(form->Memo3->lines().last(), kWrong50);
    EXPECT_EQ(pwm->savedByte(kReg10), 0x20);
}

}  // namespace

// The configure-and-verify sequence and the register dump, through the window against the
// simulated encoder, checked in the log memo and on the wire.
#include "config_page_fixture.h"

#include "calibration/register_image.h"
#include "link/aux_line.h"
#include "protocol/pwm_codec.h"

namespace {

TEST(RegisterLine, AddressAndValueInUpperCaseHexNeverCut)
{
    const struct {
        int address, value;
        const char* line;
    } cases[] = {
        {0x8044, 0x0A, "reg.0x8044 -> 0A"},
        {0x8067, 0x00, "reg.0x8067 -> 00"},
        {0x42, 0xFF, "reg.0x0042 -> FF"},
        {0x1ABCD, 0x1FF, "reg.0x1ABCD -> 1FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registerLine(c.address, c.value), QString::fromLatin1(c.line)) << c.line;
}

TEST(RegisterImage, HoldsTheChipRegistersFourToThirtyNine)
{
    registerImage.fill(0xEE);
    fillRegisterImage();
    const std::uint8_t expected[] = {
        0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87, 0x00, 0x00, 0x00,
        0x20, 0x00, 0x26, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24,
        0x00, 0x00, 0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int r = 4; r <= 0x27; ++r)
        EXPECT_EQ(registerImage[std::size_t(r)], expected[r - 4]) << r;
}

class ConfigureSequence : public ConfigPage {
protected:
    // Every image write of step 1, in order, with its value.
    void expectImageWritten()
    {
        const auto writes = frames(false, reg::PWM_IMAGE_FIRST, reg::PWM_IMAGE_END);
        ASSERT_EQ(writes.size(), 36u);
        fillRegisterImage();
        for (std::size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].command, PWM_WRITE_BYTE);
            EXPECT_EQ(writes[i].word1, 0x8044 + i);
            EXPECT_EQ(writes[i].word2, registerImage[4 + i]);
        }
    }
};

class ChipHoldingTheImage : public ConfigureSequence, public ::testing::WithParamInterface<bool> {};

// A chip that already holds the image: no register line and no verdict; the first pass reads
// all 36 registers, the second reads none; the end calibrates or clears by CheckBox1.
TEST_P(ChipHoldingTheImage, ChainsIntoCalibrationOrClearing)
{
    const bool calibrate = GetParam();
    TForm1& f = openPage();
    f.CheckBox1->setChecked(calibrate);
    f.Button12Click(f.Button12);
    // Steps 0, 1 (36 registers), 2, 3, 4, 5, 6 (36), 7, 8 (36), 9, 10: one tick each.
    EXPECT_EQ(runSequence(), 1 + 36 + 1 + 1 + 1 + 1 + 36 + 1 + 36 + 1 + 1);

    QStringList expected = {kConfiguring, kSaved, kSaved, kVerifying, kVerifyingAgain};
    if (calibrate)
        expected << kCalibrating;
    EXPECT_EQ(f.Memo3->lines(), expected);
    expectImageWritten();
    EXPECT_EQ(frames(true, reg::PWM_IMAGE_FIRST, reg::PWM_IMAGE_END).size(), 36u);
    EXPECT_EQ(pwm->commandsReceived(2), 2);
    EXPECT_EQ(pwm->commandsReceived(4), 4);
    EXPECT_EQ(f.Timer2->isActive(), calibrate);
    EXPECT_EQ(pwm->auxLow(), calibrate);
    EXPECT_EQ(queriesOf(reg::PWM_STATUS_1) > 0, !calibrate);  // clearStatusWords
    EXPECT_EQ(session.configStep, 10);
    EXPECT_DOUBLE_EQ(f.ProgressBar1->progress(), 0.0);  // the second pass counted nothing
}
INSTANTIATE_TEST_SUITE_P(CheckBox1, ChipHoldingTheImage, ::testing::Bool());

TEST_F(ConfigureSequence, StepsRunOnePerTickAndBothTimersOverlapForOneTick)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    EXPECT_TRUE(f.Timer3->isActive());
    tick3();  // step 0: line 2 low for one second, then high again
    EXPECT_FALSE(pwm->auxLow());
    EXPECT_EQ(highByteValue, 0x04);
    EXPECT_EQ(f.Memo3->lines(), QStringList{kConfiguring});
    EXPECT_EQ(configAddress, 4);

    for (int i = 0; i < 35; ++i)
        tick3();
    EXPECT_EQ(session.configStep, 1);
    EXPECT_EQ(pwm->commandsReceived(2), 0);
    EXPECT_DOUBLE_EQ(f.ProgressBar1->progress(), 35.0);
    tick3();  // the 36th register, then activate and save
    EXPECT_EQ(session.configStep, 2);
    EXPECT_EQ(pwm->commandsReceived(2), 1);
    // 36 increments against a maximum of 35: full, and never drawn beyond.
    EXPECT_DOUBLE_EQ(f.ProgressBar1->progress(), 36.0);
    EXPECT_EQ(f.ProgressBar1->value(), f.ProgressBar1->maximum());

    tick3();  // idle
    tick3();  // activate and save again
    EXPECT_EQ(pwm->commandsReceived(2), 2);
    // The prompt stays, shown again on every tick, until "FATTO"; nothing goes on the wire.
    pwm->clearFrames();
    for (int i = 0; i < 20; ++i) {
        f.Panel4->hide();
        tick3();
        EXPECT_TRUE(f.Panel4->isVisibleTo(&f));
    }
    EXPECT_EQ(session.configStep, 4);
    EXPECT_TRUE(pwm->frames().empty());
    pwm->powerCycle();
    f.Button16Click(f.Button16);
    EXPECT_FALSE(f.Panel4->isVisibleTo(&f));

    while (session.configStep < 9)
        tick3();
    tick3();  // step 9 starts the calibration monitor
    EXPECT_TRUE(f.Timer2->isActive());
    EXPECT_TRUE(f.Timer3->isActive());
    tick3();  // step 10
    EXPECT_FALSE(f.Timer3->isActive());
    EXPECT_TRUE(f.Timer2->isActive());
    EXPECT_EQ(session.configStep, 10);
}

TEST_F(ConfigureSequence, OneRegisterWrongIsRewrittenAndVerified)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    // The chip lost one register over the power cycle.
    runSequence([&] { pwm->setByte(0x8050, 0x21); });

    EXPECT_EQ(f.Memo3->lines(), (QStringList{kConfiguring, kSaved, kSaved, kVerifying,
                                             "reg.0x8050 -> 21", kVerifyingAgain, kVerified,
                                             kCalibrating}));
    EXPECT_EQ(pwm->byteAt(0x8050), 0x20);
    EXPECT_EQ(pwm->savedByte(0x8050), 0x20);
    // The rewrite follows the read of that register at once, then activate and save.
    const auto& all = pwm->frames();
    const auto read = std::find_if(all.begin(), all.end(),
                                   [](const auto& fr) { return fr.query && fr.word1 == 0x8050; });
    ASSERT_NE(read, all.end());
    ASSERT_LT(read + 2, all.end());
    EXPECT_FALSE(read[1].query);
    EXPECT_EQ(read[1].word1, 0x8050);
    EXPECT_EQ(read[1].word2, 0x20);
    EXPECT_EQ(read[2].word1, reg::PWM_COMMAND);  // readiness poll
    // The second pass reads all 36 again and counts them on the bar.
    EXPECT_EQ(queriesOf(0x8050), 2);
    EXPECT_EQ(queriesOf(0x8067), 2);
    EXPECT_DOUBLE_EQ(f.ProgressBar1->progress(), 36.0);
}

TEST_F(ConfigureSequence, RegisterThatWillNotTakeTheImageEndsWithTheWrongConfigurationLine)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    runSequence([&] {
        pwm->setByte(0x8050, 0x21);
        pwm->setStuckRegister(0x8050);
    });
    EXPECT_EQ(f.Memo3->lines(), (QStringList{kConfiguring, kSaved, kSaved, kVerifying,
                                             "reg.0x8050 -> 21", kVerifyingAgain,
                                             "reg.0x8050 -> 21", kWrong}));
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_EQ(queriesOf(reg::PWM_STATUS_1), 0);
}

// A register that cannot be read is not verified: it counts as a difference in either pass.
TEST_F(ConfigureSequence, RegisterThatCannotBeReadIsNeverTakenAsVerified)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    while (!(session.configStep == 6 && configAddress == 0x8050)) {
        tick3();
        if (f.Panel4->isVisibleTo(&f))
            f.Button16Click(f.Button16);
    }
    pwm->setFault(sim::PwmEncoder::Fault::NoAnswer);
    tick3();
    pwm->setFault(sim::PwmEncoder::Fault::None);
    runSequence();
    EXPECT_EQ(f.Memo3->lines(), (QStringList{kConfiguring, kSaved, kSaved, kVerifying,
                                             "reg.0x8050 -> nessuna risposta ", kVerifyingAgain,
                                             kVerified, kCalibrating}));
    EXPECT_EQ(queriesOf(0x8067), 2);  // the second pass read everything
}

TEST_F(ConfigureSequence, EncoderSilentAfterThePowerCycleEndsWithTheWrongConfigurationLine)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    runSequence([&] { pwm->setFault(sim::PwmEncoder::Fault::NoAnswer); });
    const QStringList lines = f.Memo3->lines();
    ASSERT_EQ(lines.size(), 3 + 1 + 36 + 1 + 36 + 1);
    EXPECT_EQ(lines[4], "reg.0x8044 -> nessuna risposta ");
    EXPECT_EQ(lines[40], kVerifyingAgain);
    EXPECT_EQ(lines[41], "reg.0x8044 -> nessuna risposta ");
    EXPECT_EQ(lines.last(), kWrong);
    // Neither calibration nor clearing.
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_EQ(queriesOf(reg::PWM_STATUS_1), 0);
}

TEST_F(ConfigureSequence, Button12RestartsFromAFreshImageAndAnEmptyLog)
{
    TForm1& f = openPage();
    f.CheckBox1->setChecked(false);
    f.Button12Click(f.Button12);
    runSequence();  // a first run to the end, to fill the log
    f.Button12Click(f.Button12);
    while (!(session.configStep == 6 && configAddress == 0x8050)) {
        tick3();
        if (f.Panel4->isVisibleTo(&f))
            f.Button16Click(f.Button16);
    }
    registerImage[0x10] = 0x55;  // nothing but fillRegisterImage writes it; a restart reloads it

    f.Button12Click(f.Button12);
    EXPECT_TRUE(f.Memo3->lines().isEmpty());
    EXPECT_EQ(session.configStep, 0);
    pwm->clearFrames();
    runSequence();
    EXPECT_EQ(f.Memo3->lines(),
              (QStringList{kConfiguring, kSaved, kSaved, kVerifying, kVerifyingAgain}));
    expectImageWritten();
}

// A prompt left open by an interrupted run must not let "FATTO" skip steps of the new one.
TEST_F(ConfigureSequence, RestartAtThePowerCyclePromptHidesIt)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    while (session.configStep != 4 || !f.Panel4->isVisibleTo(&f))
        tick3();
    f.Button12Click(f.Button12);
    EXPECT_FALSE(f.Panel4->isVisibleTo(&f));
    EXPECT_EQ(session.configStep, 0);
}

TEST_F(ConfigureSequence, DumpListsThirtyEightRegistersAndClearsTheLogBetweenTicks)
{
    TForm1& f = openPage();
    pwm->setByte(0x8042, 0x5A);
    f.Button10Click(f.Button10);
    QStringList lines = f.Memo3->lines();
    ASSERT_EQ(lines.size(), 38);
    EXPECT_EQ(lines.first(), "reg.0x8042 -> 5A");
    EXPECT_EQ(lines[2], "reg.0x8044 -> 01");
    EXPECT_EQ(lines.last(), "reg.0x8067 -> 00");

    // During a sequence: the dump runs whole between two ticks and the sequence goes on.
    f.Button12Click(f.Button12);
    for (int i = 0; i < 3; ++i)
        tick3();
    f.Button10Click(f.Button10);
    EXPECT_EQ(f.Memo3->lines().size(), 38);
    runSequence();
    lines = f.Memo3->lines();
    EXPECT_EQ(lines.size(), 38 + 5);
    EXPECT_EQ(lines.mid(38), (QStringList{kSaved, kSaved, kVerifying, kVerifyingAgain, kCalibrating}));

    // An unreadable register leaves no line in a dump.
    pwm->setFault(sim::PwmEncoder::Fault::NoAnswer);
    f.Button10Click(f.Button10);
    EXPECT_TRUE(f.Memo3->lines().isEmpty());
}

}  // namespace

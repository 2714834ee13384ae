// The calibration run: the stability rule, the end of a run, stopping it, and an encoder that
// stops answering; through the window against the simulated encoder.
#include "config_page_fixture.h"

#include "calibration/calibration_monitor.h"
#include "calibration/tick_guard.h"
#include "link/aux_line.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>

namespace {

TEST(TickGuard, ANestedTickReturnsAndTheOuterOneEndsTheRunEvenByAnException)
{
    bool running = false;
    {
        const TickGuard outer(running);
        EXPECT_TRUE(outer.entered());
        {
            const TickGuard nested(running);  // from a message box's event loop
            EXPECT_FALSE(nested.entered());
        }
        EXPECT_TRUE(running) << "the nested tick ended the outer one";
    }
    EXPECT_FALSE(running);
    try {
        const TickGuard tick(running);
        throw std::runtime_error("driver gone");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(running) << "a tick that threw keeps every later tick out";
}

TEST(WithinTolerance, DirectSideStopsAtFourWrapSideAcceptsFive)
{
    const struct {
        std::uint16_t a, b;
        bool close;
    } cases[] = {
        {1000, 1000, true},  {1000, 1004, true},  {1004, 1000, true},   {1000, 1005, false},
        {1005, 1000, false}, {1, 65532, true},    {65532, 1, true},     {1, 65531, false},
        {0, 65535, true},    {0, 65531, true},    {0, 65530, false},    {65535, 4, true},
        {0, 32768, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withinTolerance(c.a, c.b), c.close) << c.a << " " << c.b;
}

class CalibrationRun : public ConfigPage {
protected:
    bool iconShows(const TImage* icon, const TImage* picture) const
    {
        return icon->pictureKey() == picture->pictureKey();
    }
};

TEST_F(CalibrationRun, StartShowsPendingIconsAndHoldsLineTwoLow)
{
    TForm1& f = startRun(kSettled);
    EXPECT_EQ(f.Button13->text(), "Stop taratura");
    EXPECT_EQ(f.Memo3->lines(), QStringList{"Taratura attivata"});
    for (TImage* icon : {f.Image16, f.Image19, f.Image20, f.Image21, f.Image22, f.Image23, f.Image24}) {
        EXPECT_TRUE(icon->isVisibleTo(&f));
        EXPECT_TRUE(iconShows(icon, f.pendingPicture()));
    }
    EXPECT_EQ(highByteValue, 0x00);
    EXPECT_TRUE(f.Timer2->isActive());
    for (int i = 0; i < 10; ++i) {
        tick2();
        EXPECT_TRUE(pwm->auxLow());
    }
    EXPECT_EQ(f.Label11->text(), "DGAIN...7530");
    EXPECT_EQ(f.Label25->text(), "AGAIN...0064");
    EXPECT_EQ(f.Label27->text(), "AOFFC...00FA");
}

// Values constant from the first tick: stable from the 15th tick (ages 4 and 14 hold real
// samples), the count reaches 21 on the 35th tick. A value at 255 is close to the starting
// history 256..270 and tests stable from the 11th tick.
TEST_F(CalibrationRun, ConstantValuesEndTheRunOnTheThirtyFifthTick)
{
    std::array<std::uint16_t, 7> values = kSettled;
    values[0] = 255;
    TForm1& f = startRun(values);
    for (int n = 1; n <= 15; ++n) {
        tick2();
        EXPECT_EQ(iconShows(f.Image16, f.successPicture()), n >= 11) << n;
        EXPECT_EQ(iconShows(f.Image19, f.successPicture()), n >= 15) << n;
    }
    EXPECT_EQ(ticksUntilPrompt(100), 35 - 15);
    EXPECT_EQ(stableTicks, 21);
    EXPECT_TRUE(f.Image26->isVisibleTo(&f));
    EXPECT_EQ(f.Memo3->lines().last(), "Taratura conclusa correttamente");
    EXPECT_EQ(f.Button13->text(), "Start taratura");
    EXPECT_FALSE(pwm->auxLow());
    EXPECT_TRUE(session.calibrationFinished);
    EXPECT_TRUE(f.Timer2->isActive());  // still watching while the prompt is open
    EXPECT_EQ(f.focusWidget(), f.Edit5);
    EXPECT_GT(queriesOf(reg::PWM_STATUS_1), 0);  // the status words were cleared
}

TEST_F(CalibrationRun, AValueThatMovesByFiveTakesTheCountDown)
{
    TForm1& f = startRun(kSettled);
    for (int n = 1; n <= 20; ++n)
        tick2();
    EXPECT_EQ(stableTicks, 6);
    pwm->setCalibrationTarget(1, kSettled[1] + 5);  // DOFFS moves by 5
    std::vector<int> counts;
    for (int n = 21; n <= 27; ++n) {
        tick2();
        counts.push_back(stableTicks);
    }
    EXPECT_EQ(counts, (std::vector<int>{5, 4, 3, 2, 1, 0, 0}));
    EXPECT_TRUE(iconShows(f.Image19, f.pendingPicture()));
    EXPECT_TRUE(iconShows(f.Image16, f.successPicture()));
    // Stable again once both compared ages hold the new value: 21 more ticks end the run.
    EXPECT_EQ(ticksUntilPrompt(100), 55 - 27);
}

TEST_F(CalibrationRun, AllSevenAtZeroNeverCountAsSettled)
{
    startRun({0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ticksUntilPrompt(60), 0);
    EXPECT_EQ(stableTicks, 0);
}

// An encoder that stops answering freezes its values; they must not end the run as settled.
TEST_F(CalibrationRun, EncoderThatStopsAnsweringNeverEndsTheRun)
{
    TForm1& f = startRun(kSettled);
    for (int n = 1; n <= 20; ++n)
        tick2();
    ASSERT_EQ(stableTicks, 6);
    pwm->setFault(sim::PwmEncoder::Fault::NoAnswer);
    EXPECT_EQ(ticksUntilPrompt(80), 0);
    EXPECT_EQ(stableTicks, 0);
    for (TImage* icon : {f.Image16, f.Image19, f.Image24})
        EXPECT_TRUE(iconShows(icon, f.pendingPicture()));
    EXPECT_EQ(f.Label11->text(), "DGAIN...7530");  // the last answer stays shown
    EXPECT_TRUE(pwm->auxLow());
    // One value missing is enough to hold the count.
    pwm->setFault(sim::PwmEncoder::Fault::None);
    EXPECT_EQ(ticksUntilPrompt(21), 21);
}

TEST_F(CalibrationRun, Button13WhilePromptIsOpenEndsWithoutARecord)
{
    writeFile("earlier");
    TForm1& f = startRun(kSettled);
    ASSERT_GT(ticksUntilPrompt(40), 0);
    f.Edit5->setText("12345678");
    f.Button13Click(f.Button13);
    EXPECT_FALSE(f.Panel7->isVisibleTo(&f));
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_FALSE(session.calibrationFinished);
    EXPECT_EQ(f.Button13->text(), "Start taratura");
    EXPECT_EQ(highByteValue, 0x04);
    EXPECT_EQ(fileBytes(), "earlier");
    // OK reaching a prompt that is gone changes nothing on disk.
    f.Button17Click(f.Button17);
    tick2();
    EXPECT_EQ(fileBytes(), "earlier");

    // The next start clears the flags set by that stray OK and runs a fresh count.
    f.Button13Click(f.Button13);
    EXPECT_FALSE(session.serialConfirmed);
    EXPECT_TRUE(f.Timer2->isActive());
    EXPECT_EQ(stableTicks, 0);
}

// The whole end of a run: the prompt, Enter in Edit5, the record of the tick that saw it.
TEST_F(CalibrationRun, ConfirmedSerialAppendsTheRecordOfTheConfirmingTick)
{
    writeFile("first line");
    TForm1& f = startRun(kSettled);
    ASSERT_EQ(ticksUntilPrompt(40), 35);
    pwm->setByte(reg::PWM_CAL_AGAIN, 101);  // AGAIN still changes while the prompt is open
    tick2();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(f.Edit5, &other);
    EXPECT_FALSE(session.serialConfirmed);
    EXPECT_TRUE(f.Panel7->isVisibleTo(&f));
    f.Edit5->setText("12345678");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f.Edit5, &enter);
    EXPECT_TRUE(session.serialConfirmed);
    EXPECT_FALSE(f.Panel7->isVisibleTo(&f));
    EXPECT_EQ(fileBytes(), "first line");  // the next tick records

    tick2();
    const QByteArray bytes = fileBytes();
    ASSERT_TRUE(bytes.startsWith("first line\r\n"));
    const QString record = QString::fromLatin1(bytes.mid(12));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{1,2}:\d{1,2};)")
                    .match(record).hasMatch()) << record.toStdString();
    EXPECT_TRUE(record.endsWith(";112345678;30000;12;65530;200;101;5;250;")) << record.toStdString();
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_FALSE(session.calibrationFinished);
    EXPECT_FALSE(session.serialConfirmed);
    // Exactly one record.
    tick2();
    EXPECT_EQ(fileBytes(), bytes);
}

// From Button12 to the record: the chip configured, switched off and on, its calibration
// values moving for ten ticks and settling, the serial typed, the record in the file.
TEST_F(CalibrationRun, ConfigureCalibrateAndRecordEndToEnd)
{
    writeFile("MV40 parameter block");
    TForm1& f = openPage();
    pwm->setSettleReads(10);
    f.Button12Click(f.Button12);
    runSequence();
    ASSERT_TRUE(f.Timer2->isActive());
    // All seven settled on the 10th tick: stable from the 24th (age 14 holds the 10th
    // sample), and the 21st stable tick in a row ends the run.
    EXPECT_EQ(ticksUntilPrompt(100), 44);
    f.Edit5->setText("12345678");
    f.Button17Click(f.Button17);
    tick2();
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.startsWith("MV40 parameter block\r\n"));
    EXPECT_TRUE(bytes.endsWith(";112345678;30000;12;65530;200;100;5;250;")) << bytes.toStdString();
    EXPECT_EQ(f.Memo3->lines().last(), "Taratura conclusa correttamente");
}

TEST_F(CalibrationRun, LeavingThePageStopsNothing)
{
    TForm1& f = startRun(kSettled);
    tick2();
    f.Button15Click(f.Button15);
    EXPECT_TRUE(f.Timer2->isActive());
}

}  // namespace

// The position monitor on the real window against the simulated encoders: start and stop with
// the SPI family's mode register, the ticks of both protocols on the wire, and their failures.
#include "support/window_fixture.h"

#include "app/session_state.h"
#include "link/clock.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "sim/demo_encoder.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"

namespace {

using Transfer = sim::SpiEncoder::Transfer;

class MonitorTest : public WindowFixture {
protected:
    // An SPI encoder, connected and read back; its transfer log starts empty.
    std::shared_ptr<sim::SpiEncoder> connectSpi()
    {
        device = addInterface();
        auto encoder = sim::attachSpiEncoder(device);
        createWindow().ComboBox1->setItemIndex(0);
        EXPECT_TRUE(session.encoderConnected);
        encoder->clearTransfers();
        return encoder;
    }

    std::shared_ptr<sim::PwmEncoder> connectPwm(int modelEntry, std::uint16_t countsWord)
    {
        device = addInterface();
        auto encoder = sim::attachPwmEncoder(device);
        encoder->setWord(reg::PWM_COUNTS, countsWord);
        TForm1& f = createWindow(options(false, true, "en"));
        if (modelEntry != f.ComboBox1->itemIndex())
            f.ComboBox1->setItemIndex(modelEntry);
        else
            f.Button2Click(f.Button2);
        EXPECT_TRUE(session.encoderConnected);
        encoder->clearFrames();
        return encoder;
    }

    void expectRunning(bool running)
    {
        EXPECT_EQ(form->Timer1->isActive(), running);
        EXPECT_EQ(form->Image9->isEnabled(), !running);
        EXPECT_EQ(form->Image28->isEnabled(), running);
    }

    int device = -1;
};

TEST_F(MonitorTest, SpiStartTickAndStopSwitchTheModeRegisterAroundThePoll)
{
    auto encoder = connectSpi();
    TForm1& f = *form;
    encoder->setShaft(4000);  // 1000 pulses into the revolution of 4096 counts

    const Micros before = clockMicros();
    f.Image9Click(f.Image9);
    EXPECT_GE(clockMicros() - before, 600'000);  // 300 ms before and after the mode write
    ASSERT_EQ(encoder->transfers().size(), 1u);
    EXPECT_EQ(encoder->transfers()[0].kind, Transfer::Command);
    EXPECT_EQ(encoder->transfers()[0].address, reg::SPI_MODE);
    EXPECT_EQ(encoder->mode(), reg::SPI_MODE_POSITION_OUTPUT);
    expectRunning(true);

    encoder->clearTransfers();
    f.Timer1Timer(f.Timer1);
    const auto& t = encoder->transfers();
    ASSERT_EQ(t.size(), 6u);
    const std::uint8_t order[] = {19, 19, 20, 20, 21, 21};
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].kind, i % 2 ? Transfer::Read : Transfer::Select) << i;
        EXPECT_EQ(t[i].address, order[i]) << i;
    }
    EXPECT_EQ(f.Edit1->text(), "1000");

    encoder->setShaft(4095);
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Edit1->text(), "1023");

    encoder->clearTransfers();
    f.Image28Click(f.Image28);
    ASSERT_EQ(encoder->transfers().size(), 1u);
    EXPECT_EQ(encoder->transfers()[0].kind, Transfer::Command);
    EXPECT_EQ(encoder->mode(), reg::SPI_MODE_NORMAL);
    expectRunning(false);
    EXPECT_EQ(encoder->rejectedTransfers(), 0);
}

TEST_F(MonitorTest, SpiStartWhoseModeWriteFailsLeavesTheMonitorOff)
{
    auto encoder = connectSpi();
    TForm1& f = *form;
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    f.Image9Click(f.Image9);
    EXPECT_EQ(encoder->mode(), reg::SPI_MODE_NORMAL);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(f.Image9->isEnabled());
    EXPECT_TRUE(f.Image28->isEnabled());  // as Connect encoder left it
    EXPECT_EQ(logLines().back(), "Error: I/O error using SPI_WriteBytes");
}

TEST_F(MonitorTest, StopWhileIdleSendsNothing)
{
    connectSpi();
    TForm1& f = *form;
    sim::clearWrites(device);
    f.Image28Click(f.Image28);
    EXPECT_TRUE(sim::writes(device).empty());
    expectRunning(false);
}

TEST_F(MonitorTest, SpiTickWhoseAddressTransferFailsChangesNothing)
{
    auto encoder = connectSpi();
    TForm1& f = *form;
    f.Image9Click(f.Image9);
    encoder->setShaft(400);
    f.Timer1Timer(f.Timer1);
    ASSERT_EQ(f.Edit1->text(), "100");

    encoder->clearTransfers();
    encoder->setShaft(800);
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Edit1->text(), "100");
    EXPECT_TRUE(encoder->transfers().empty());  // no reads after the failed select
    EXPECT_TRUE(f.Timer1->isActive());
}

TEST_F(MonitorTest, PulseWidthTickReadsBothWordsAndShowsTheReducedPosition)
{
    auto encoder = connectPwm(1, 10000);
    TForm1& f = *form;
    ASSERT_EQ(session.countsPerPeriod, 10000u);
    f.Image9Click(f.Image9);
    expectRunning(true);
    EXPECT_TRUE(encoder->frames().empty());  // starting sends nothing for this family

    encoder->setShaft(-1);
    f.Timer1Timer(f.Timer1);
    const auto& frames = encoder->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].query && frames[1].query);
    EXPECT_EQ(frames[0].command, PWM_READ_WORD);
    EXPECT_EQ(frames[0].word1, reg::PWM_POSITION_LOW);
    EXPECT_EQ(frames[1].command, PWM_READ_WORD);
    EXPECT_EQ(frames[1].word1, reg::PWM_POSITION_HIGH);
    EXPECT_EQ(f.Label29->text(), "0xFFFF   FFFF");
    EXPECT_EQ(f.Label28->text(), "0xFFFF   E37F");
    EXPECT_EQ(session.lastPosition, 9999u);
    // 9999 counts is 2499 pulses; inverted it is the other end of the revolution.
    EXPECT_EQ(f.Edit1->text(), session.directionStandard ? "2499" : "0");

    f.Image28Click(f.Image28);
    expectRunning(false);
    EXPECT_EQ(encoder->frames().size(), 2u);  // stopping sends nothing for this family
}

TEST_F(MonitorTest, LinearTickShowsCounts)
{
    auto encoder = connectPwm(3, 0);  // 0 stands for 65536 counts per pole
    TForm1& f = *form;
    ASSERT_EQ(session.countsPerPeriod, 65536u);
    f.Image9Click(f.Image9);
    encoder->setShaft(0x12345);
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Label29->text(), "0x0001   2345");
    EXPECT_EQ(f.Edit1->text(), session.directionStandard ? "9029" : QString::number(65536 - 0x2345 - 1));
}

TEST_F(MonitorTest, FailedPulseWidthReadShowsQuestionMarksAndKeepsPolling)
{
    auto encoder = connectPwm(1, 10000);
    TForm1& f = *form;
    f.Image9Click(f.Image9);
    encoder->setShaft(8);
    f.Timer1Timer(f.Timer1);
    const QString raw = f.Label29->text();
    const QString corrected = f.Label28->text();
    ASSERT_EQ(raw, "0x0000   0008");

    // The high word's reply is lost: the low word was read, nothing is shown.
    encoder->setShaft(0x10004);
    sim::failCall("FT_Read", 2, FT_IO_ERROR);
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Edit1->text(), "? ? ?");
    EXPECT_EQ(f.Label29->text(), raw);
    EXPECT_EQ(f.Label28->text(), corrected);
    EXPECT_EQ(session.lastPosition, 4u);

    encoder->setFault(sim::PwmEncoder::Fault::NoAnswer);
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Edit1->text(), "? ? ?");
    EXPECT_TRUE(f.Timer1->isActive());

    encoder->setFault(sim::PwmEncoder::Fault::None);
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Label29->text(), "0x0001   0004");
}

// Reconnecting does not stop the poll; it goes on with the family chosen last.
TEST_F(MonitorTest, RunningMonitorSurvivesAModelChange)
{
    device = addInterface();
    auto spi = sim::attachSpiEncoder(device);
    TForm1& f = createWindow();
    f.ComboBox1->setItemIndex(0);
    f.Image9Click(f.Image9);
    ASSERT_TRUE(f.Timer1->isActive());

    f.ComboBox1->setItemIndex(1);  // no pulse-width encoder answers: identification fails
    EXPECT_EQ(session.encoderFamily, EncoderFamily::PwmRotary);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_FALSE(f.Image9->isEnabled());
    EXPECT_FALSE(f.Image28->isEnabled());
    spi->clearTransfers();
    f.Timer1Timer(f.Timer1);
    EXPECT_EQ(f.Edit1->text(), "? ? ?");
}

TEST_F(MonitorTest, TicksBeforeAnyEncoderDoNothing)
{
    device = addInterface();
    TForm1& f = createWindow();
    sim::clearWrites(device);
    f.Timer1Timer(f.Timer1);
    f.Image9Click(f.Image9);
    EXPECT_TRUE(sim::writes(device).empty());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.Edit1->text(), "0");
}

// What a new user sees with --simulate: every model entry connects and the position moves.
TEST_F(MonitorTest, DemoEncoderPositionMovesForEveryModelEntry)
{
    device = addInterface();
    sim::attachDemoEncoder(device);
    TForm1& f = createWindow(options(false, false, "en"));
    for (int entry = 0; entry < 7; ++entry) {
        SCOPED_TRACE(entry);
        f.ComboBox1->setItemIndex(entry);
        ASSERT_TRUE(session.encoderConnected);
        f.Image9Click(f.Image9);
        ASSERT_TRUE(f.Timer1->isActive());
        f.Timer1Timer(f.Timer1);
        const QString first = f.Edit1->text();
        waitMs(2000);
        f.Timer1Timer(f.Timer1);
        EXPECT_NE(f.Edit1->text(), first);
        EXPECT_NE(f.Edit1->text(), "? ? ?");
        f.Image28Click(f.Image28);
    }
}

}  // namespace

// The status read, clearing errors and the diagnostics page, through the window against the
// simulated encoders.
#include "app/session_state.h"
#include "link/clock.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/window_fixture.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kAdvice = QStringLiteral(
    "If you are unable to restore normal operation, use these codes requesting technical support.");

using T = sim::SpiEncoder::Transfer;

class StatusWindow : public WindowFixture {
protected:
    // A standard-edition window connected to a pulse-width rotary encoder.
    TForm1& connectPwm(const QString& language = "en")
    {
        const int dev = addInterface();
        pwm = sim::attachPwmEncoder(dev);
        pwm->setWord(reg::PWM_COUNTS, 4096);
        TForm1& f = createWindow(options(false, false, language));
        f.Button2->click();
        pwm->clearFrames();
        return f;
    }

    TForm1& connectSpi()
    {
        const int dev = addInterface();
        spi = sim::attachSpiEncoder(dev);
        spi->setReg(reg::SPI_IDENTIFICATION, 0x30);
        spi->setReg(reg::SPI_RESOLUTION_0, withParity(0x7F));
        spi->setReg(reg::SPI_RESOLUTION_1, withParity(0x1F));
        spi->setReg(reg::SPI_CHIP_STATUS, 0x01);
        TForm1& f = createWindow(options(false, false, "en"));
        f.ComboBox1->setItemIndex(0);
        spi->clearTransfers();
        return f;
    }

    int framesTo(std::uint16_t word, bool query) const
    {
        return int(std::count_if(pwm->frames().begin(), pwm->frames().end(), [&](const auto& fr) {
            return fr.word1 == word && fr.query == query;
        }));
    }

    std::vector<std::pair<int, int>> spiWrites() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& t : spi->transfers())
            if (t.kind == T::Write || t.kind == T::Command)
                out.emplace_back(t.address, t.value);
        return out;
    }

    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;
};

}  // namespace

TEST_F(StatusWindow, PwmProblemShowsWarningAndCodesInOrder)
{
    TForm1& f = connectPwm();
    pwm->raiseStatus(reg::PWM_STATUS_1, 0x0800);
    f.Button4->click();

    EXPECT_EQ(f.Memo1->lines(), (QStringList{"Warning", "SP_11 - xtal", "   ", kAdvice, "   "}));
    EXPECT_EQ(f.Image14->pictureKey(), f.attentionPicture()->pictureKey());
    EXPECT_EQ(f.Label9->text(), "Warning");
    EXPECT_FALSE(f.Label9->isHidden());
}

TEST_F(StatusWindow, PwmBitsOutsideTheTablesAreHealthyInItalian)
{
    TForm1& f = connectPwm("it");
    pwm->raiseStatus(reg::PWM_STATUS_1, 0x0700);
    pwm->raiseStatus(reg::PWM_STATUS_2, 0xFE00);
    f.Button8->click();  // the diagnostics page's Read shares the handler

    EXPECT_EQ(f.Memo1->lines(), QStringList{"No errori"});
    EXPECT_EQ(f.Label9->text(), "No errori");
    EXPECT_EQ(f.Image14->pictureKey(), f.successPicture()->pictureKey());
}

TEST_F(StatusWindow, PwmSecondQueryFailingKeepsTheOldWordAndShowsFailure)
{
    TForm1& f = connectPwm();
    session.statusWord2 = 0x1234;
    pwm->raiseStatus(reg::PWM_STATUS_1, 0x0001);
    sim::failCall("FT_Read", 2, FT_IO_ERROR);
    f.Button4->click();

    EXPECT_EQ(session.statusWord1, 0x0001);
    EXPECT_EQ(session.statusWord2, 0x1234);
    EXPECT_EQ(f.Image14->pictureKey(), f.failurePicture()->pictureKey());
    EXPECT_FALSE(f.Image14->isHidden());
    EXPECT_TRUE(f.Label9->isHidden());
    EXPECT_TRUE(f.Memo1->lines().isEmpty());
}

TEST_F(StatusWindow, SpiControllerErrorsDecodedInOrder)
{
    TForm1& f = connectSpi();
    spi->raise(reg::SPI_CONTROLLER_ERROR, 0x81);
    f.Button4->click();

    EXPECT_EQ(f.Memo1->lines(), (QStringList{"Warning", "µC_err_0 - SPI", "µC_err_7 - POSOK timeout",
                                             "   ", kAdvice, "   "}));
    EXPECT_EQ(f.Image14->pictureKey(), f.attentionPicture()->pictureKey());
    std::vector<std::pair<int, int>> seen;
    for (const auto& t : spi->transfers())
        seen.emplace_back(t.kind, t.address);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {T::Select, 18}, {T::Read, 18}, {T::Select, 23}, {T::Read, 23},
                        {T::Select, 24}, {T::Read, 24}}));
}

TEST_F(StatusWindow, StatusReadStopsAndRestartsARunningMonitor)
{
    TForm1& f = connectSpi();
    f.startPositionOutput();
    ASSERT_TRUE(f.Timer1->isActive());
    spi->clearTransfers();
    f.Button4Click(nullptr);

    EXPECT_TRUE(f.Timer1->isActive());
    const auto& t = spi->transfers();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(std::make_pair(int(t.front().kind), int(t.front().address)), std::make_pair(int(T::Command), 32));
    EXPECT_EQ(t.front().value, 0);
    EXPECT_EQ(std::make_pair(int(t.back().kind), int(t.back().address)), std::make_pair(int(T::Command), 32));
    EXPECT_EQ(t.back().value, 2);
    EXPECT_EQ(spi->mode(), 2);
}

TEST_F(StatusWindow, StatusReadLeavesAStoppedMonitorStopped)
{
    TForm1& f = connectSpi();
    f.Button4Click(nullptr);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(spiWrites().empty());
}

TEST_F(StatusWindow, PageSwitchTogglesWithAReadbackEachWay)
{
    TForm1& f = connectPwm();
    ASSERT_FALSE(f.Panel1->isHidden());
    f.Button6->click();
    EXPECT_TRUE(f.Panel1->isHidden());
    EXPECT_FALSE(f.Panel2->isHidden());
    EXPECT_EQ(framesTo(reg::PWM_COUNTS, true), 1);
    EXPECT_EQ(framesTo(reg::PWM_STATUS_2, true), 1);

    f.Button7->click();  // "Back to main page" shares the handler
    EXPECT_FALSE(f.Panel1->isHidden());
    EXPECT_TRUE(f.Panel2->isHidden());
    EXPECT_EQ(framesTo(reg::PWM_COUNTS, true), 2);
    EXPECT_EQ(framesTo(reg::PWM_STATUS_2, true), 2);
}

TEST_F(StatusWindow, ClearingAlreadyClearWordsTakesOneTry)
{
    TForm1& f = connectPwm();
    const Micros start = clockMicros();
    f.clearStatusWords();
    const Micros spent = clockMicros() - start;

    EXPECT_EQ(framesTo(reg::PWM_STATUS_1, true), 1);
    EXPECT_EQ(framesTo(reg::PWM_STATUS_2, true), 1);
    EXPECT_EQ(pwm->frames().size(), 2u) << "nothing is written";
    EXPECT_GE(spent, 300000);
    EXPECT_LT(spent, 400000);
}

TEST_F(StatusWindow, ClearedWordNeedsOneMoreReadToBeSeenAtZero)
{
    TForm1& f = connectPwm();
    pwm->raiseStatus(reg::PWM_STATUS_2, 0x0008);
    f.Button5->click();

    EXPECT_EQ(framesTo(reg::PWM_STATUS_2, false), 1);  // one write of 0
    EXPECT_EQ(framesTo(reg::PWM_STATUS_1, false), 0);
    EXPECT_EQ(pwm->commandsReceived(2), 1);
    EXPECT_EQ(pwm->commandsReceived(4), 2);
    // Two tries, then the closing status read.
    EXPECT_EQ(framesTo(reg::PWM_STATUS_1, true), 3);
    EXPECT_EQ(f.Memo1->lines(), QStringList{"No error"});
}

TEST_F(StatusWindow, WordThatNeverClearsGivesUpAfterSixTries)
{
    TForm1& f = connectPwm();
    pwm->raiseStatus(reg::PWM_STATUS_1, 0x0001, /*sticky=*/true);
    f.Button14->click();  // the diagnostics page's Clear error shares the handler

    EXPECT_EQ(framesTo(reg::PWM_STATUS_1, false), 6);
    EXPECT_EQ(framesTo(reg::PWM_STATUS_2, false), 0);
    EXPECT_EQ(framesTo(reg::PWM_STATUS_1, true), 6 + 1);
    EXPECT_EQ(f.Memo1->lines(), (QStringList{"Warning", "SP_0 - adcof", "   ", kAdvice, "   "}));
}

TEST_F(StatusWindow, SpiClearWritesBackTheErrorsFoundEvenAfterTheRefresh)
{
    TForm1& f = connectSpi();
    spi->setReg(reg::SPI_DIRECTION, withParity(0x20));
    spi->raise(reg::SPI_CHIP_STATUS, 0x02);
    spi->raise(reg::SPI_CONTROLLER_ERROR, 0x81);
    spi->raise(reg::SPI_CONTROLLER_STATUS, 0x0A);
    f.Button4->click();
    ASSERT_EQ(f.Image14->pictureKey(), f.attentionPicture()->pictureKey());
    spi->clearTransfers();

    f.Button5->click();

    std::vector<std::pair<int, int>> expected;
    for (int r = 0; r <= 17; ++r)
        expected.emplace_back(r, spi->reg(std::uint8_t(r)));  // the block written back unchanged
    expected.insert(expected.end(), {{23, 0x81}, {24, 0x02}, {32, 1}, {32, 0}});
    EXPECT_EQ(spiWrites(), expected);
    EXPECT_EQ(spi->reg(reg::SPI_CONTROLLER_ERROR), 0);
    EXPECT_EQ(spi->reg(reg::SPI_DIRECTION), withParity(0x20));
}

TEST_F(StatusWindow, SpiRefreshWithAFailedReadWritesNothing)
{
    TForm1& f = connectSpi();
    sim::failCall("FT_Read", 8, FT_IO_ERROR);  // the read of register 7
    EXPECT_FALSE(f.refreshConfigRegisters());
    EXPECT_TRUE(spiWrites().empty());

    EXPECT_TRUE(f.refreshConfigRegisters());
    EXPECT_EQ(spiWrites().size(), 18u);
}

// The wire timeline of the status read, the clearing of errors and the configuration refresh,
// one table per action and family: every transfer in order, every mandated wait as its gap.
#include "app/session_state.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/timeline.h"
#include "support/window_fixture.h"

namespace {

class StatusTimeline : public WindowFixture {
protected:
    TForm1& connectPwm()
    {
        const int dev = addInterface();
        pwm = sim::attachPwmEncoder(dev);
        TForm1& f = createWindow(options(false, false, "en"));
        f.Button2->click();
        return f;
    }

    // Register 18 reads `chipStatus` (0x01 is healthy).
    TForm1& connectSpi(std::uint8_t chipStatus = 0x01)
    {
        const int dev = addInterface();
        spi = sim::attachSpiEncoder(dev);
        spi->setReg(reg::SPI_CHIP_STATUS, chipStatus);
        TForm1& f = createWindow(options(false, false, "en"));
        f.ComboBox1->setItemIndex(0);
        return f;
    }

    // The SPI status read: registers 18, 23 and 24, each selected and read, 2 ms before each.
    static Timeline spiStatusRead(const char* r18, const char* r23, const char* r24)
    {
        return {{2, "select 18"}, {2, r18}, {2, "select 23"}, {2, r23}, {2, "select 24"}, {2, r24}};
    }

    // The status read that ends a clearing comes 300 ms after the mode pulse.
    static Timeline afterClearing(Timeline statusRead)
    {
        statusRead.front().gapMs += 300;
        return statusRead;
    }

    // runCommand2Then4 on a ready encoder, starting `first` ms after the previous event.
    static Timeline activateAndSave(double first)
    {
        return {{first, "Q E0 80B0"},      {100, "W A0 80B0 0002"}, {200, "Q E0 80B0"},
                {100, "W A0 80B0 0004"}, {200, "W A0 80B0 0004"}};
    }

    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;
};

}  // namespace

TEST_F(StatusTimeline, PwmStatusReadWaits300MsThenReadsBothWords)
{
    TForm1& f = connectPwm();
    WireTimeline wire;
    f.Button4Click(nullptr);
    EXPECT_TRUE(wire.matches({{300, "Q C0 809A"}, {0, "Q C0 809C"}, {0, "end"}}));
}

TEST_F(StatusTimeline, SpiStatusReadStopsAtTheFirstFailedTransferAndHidesLabel9)
{
    TForm1& f = connectSpi();
    WireTimeline wire;
    f.Button4Click(nullptr);
    EXPECT_TRUE(wire.matches(spiStatusRead("read 18 = 01", "read 23 = 00", "read 24 = 00") + Timeline{{0, "end"}}));
    ASSERT_EQ(f.Label9->text(), "No error");
    ASSERT_FALSE(f.Label9->isHidden());

    // The select of register 23 fails: nothing more is sent, and the "No error" of the read
    // before does not stay beside the cross.
    spi->raise(reg::SPI_CONTROLLER_ERROR, 0x01);
    sim::failCall("FT_Write", 6, FT_IO_ERROR);  // select 18: 2 writes, read 18: 3, then select 23
    wire.start();
    f.Button4Click(nullptr);
    EXPECT_TRUE(wire.matches({{2, "select 18"}, {2, "read 18 = 01"}, {2, "end"}}));
    EXPECT_TRUE(f.Label9->isHidden());
    EXPECT_EQ(f.Image14->pictureKey(), f.failurePicture()->pictureKey());
}

TEST_F(StatusTimeline, PwmClearingWritesZeroThenActivatesAndSaves)
{
    TForm1& f = connectPwm();
    pwm->raiseStatus(reg::PWM_STATUS_2, 0x0008);
    WireTimeline wire;
    f.Button5Click(nullptr);
    // One try clears word 2: the write of 0, 100 ms, activate and save, 300 ms. The next try,
    // 300 ms later, sees both words at 0; 300 ms; the status read with its own 300 ms.
    EXPECT_TRUE(wire.matches(Timeline{{300, "Q C0 809A"}, {0, "Q C0 809C"}, {0, "W 80 809C 0000"}} +
                             activateAndSave(100 + 100) +
                             Timeline{{100 + 300 + 300, "Q C0 809A"},
                                      {0, "Q C0 809C"},
                                      {300 + 300, "Q C0 809A"},
                                      {0, "Q C0 809C"},
                                      {0, "end"}}));
    EXPECT_EQ(f.Memo1->lines(), QStringList{"No error"});
}

TEST_F(StatusTimeline, PwmClearingGoesOnAfterAFailedQuery)
{
    TForm1& f = connectPwm();
    pwm->raiseStatus(reg::PWM_STATUS_1, 0x0001);
    f.Button4Click(nullptr);  // the words as last read: 0x0001, 0
    sim::failCall("FT_Read", 1, FT_IO_ERROR);
    WireTimeline wire;
    f.clearStatusWords();
    // The failed query ends the try, not the clearing: the words last read are not 0.
    EXPECT_TRUE(wire.matches(Timeline{{300, "Q C0 809A"}, {300, "Q C0 809A"}, {0, "Q C0 809C"}, {0, "W 80 809A 0000"}} +
                             activateAndSave(200) +
                             Timeline{{700, "Q C0 809A"}, {0, "Q C0 809C"}, {0, "end"}}));
}

TEST_F(StatusTimeline, SpiClearingWithoutChipStatusWritesBackTheErrorBitsOnly)
{
    // Register 18 reads 0: no configuration refresh; 23 goes back as a command, 24 as a write.
    TForm1& f = connectSpi(0x00);
    spi->raise(reg::SPI_CONTROLLER_ERROR, 0x81);
    spi->raise(reg::SPI_CONTROLLER_STATUS, 0x0A);
    f.Button4Click(nullptr);
    WireTimeline wire;
    f.Button5Click(nullptr);
    EXPECT_TRUE(wire.matches(Timeline{{2, "command 23 = 81"},
                                      {2, "write 24 = 02"},
                                      {302, "command 32 = 01"},
                                      {302, "command 32 = 00"}} +
                             afterClearing(spiStatusRead("read 18 = 00", "read 23 = 00", "read 24 = 08")) +
                             Timeline{{0, "end"}}));
}

TEST_F(StatusTimeline, SpiClearingRefreshesTheConfigurationBlock)
{
    TForm1& f = connectSpi(0x05);
    f.Button4Click(nullptr);
    WireTimeline wire;
    f.Button5Click(nullptr);
    Timeline expected{{2, "select 0"}};
    for (int r = 0; r <= 17; ++r) {
        const std::string n = std::to_string(r);
        expected = expected + Timeline{{2, "select " + n}, {2, "read " + n + " = *"}};
    }
    for (int r = 0; r <= 17; ++r)
        expected.push_back({2, "write " + std::to_string(r) + " = *"});
    expected = expected + Timeline{{302, "command 32 = 01"}, {302, "command 32 = 00"}} +
               afterClearing(spiStatusRead("read 18 = 05", "read 23 = 00", "read 24 = 00")) + Timeline{{0, "end"}};
    EXPECT_TRUE(wire.matches(expected));
}

TEST_F(StatusTimeline, SpiRefreshReadsAByteWithoutParityAgainAndMendsItWhenItAnswersAlike)
{
    // Register 15 holds 7F (odd: the chip's parity error). The refresh reads it a second time:
    // the same byte again is the register's own, not a reply spoiled on the line, and is written
    // back with its parity mended.
    TForm1& f = connectSpi(0x01);
    spi->setReg(reg::SPI_RESOLUTION_0, 0x7F);
    f.Button4Click(nullptr);
    WireTimeline wire;
    f.Button5Click(nullptr);
    Timeline expected{{2, "select 0"}};
    for (int r = 0; r <= 17; ++r) {
        const std::string n = std::to_string(r);
        expected = expected + Timeline{{2, "select " + n}, {2, "read " + n + " = *"}};
        if (r == 15)
            expected = expected + Timeline{{2, "select 15"}, {2, "read 15 = 7F"}};
    }
    for (int r = 0; r <= 17; ++r)
        expected.push_back({2, r == 15 ? std::string("write 15 = FF") : "write " + std::to_string(r) + " = *"});
    expected = expected + Timeline{{302, "command 32 = 01"}, {302, "command 32 = 00"}} +
               afterClearing(spiStatusRead("read 18 = 01", "read 23 = 00", "read 24 = 00")) + Timeline{{0, "end"}};
    EXPECT_TRUE(wire.matches(expected));
    EXPECT_EQ(spi->reg(reg::SPI_RESOLUTION_0), 0xFF);
}

TEST_F(StatusTimeline, ClearingStopsAndRestartsARunningMonitor)
{
    TForm1& f = connectSpi(0x00);
    f.Button4Click(nullptr);
    f.startPositionOutput();
    WireTimeline wire;
    f.Button5Click(nullptr);
    // The status read inside restarts nothing: the monitor was already stopped by the clearing.
    // Stopping waits 300 ms after its command, the clearing 300 ms before the mode pulse.
    EXPECT_TRUE(wire.matches(Timeline{{2, "command 32 = 00"}, {602, "command 32 = 01"}, {302, "command 32 = 00"}} +
                             afterClearing(spiStatusRead("read 18 = 00", "read 23 = 00", "read 24 = 00")) +
                             Timeline{{302, "command 32 = 02"}, {300, "end"}}));
    EXPECT_TRUE(f.Timer1->isActive());
}

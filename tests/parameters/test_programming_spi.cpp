// Programming the SPI family through the window, checked from the wire: every transfer the
// simulated encoder acted on, in order, with the waits between them, then the result icon and
// the registers the encoder holds. The encoder starts at 1024 pulses per revolution (15..17 =
// FF 9F 90, speed-locked), Standard (7 = A0), 90°el and speed entry 2 (14 = 50).
#include "programming_fixture.h"

#include "link/interface_session.h"

namespace {

class SpiProgramming : public ProgrammingFixture {
protected:
    TForm1& connectSpi()
    {
        spiEncoder();
        return connect(kSpi);
    }
};

TEST_F(SpiProgramming, ResolutionInTwoStagesThenModePulsesReadbackAndTheChosenSpeed)
{
    TForm1& f = connectSpi();
    f.startPositionOutput();
    ASSERT_TRUE(f.Timer1->isActive());
    WireTimeline wire;
    f.Edit2->setText("70000");
    f.Edit2Exit(f.Edit2);

    // 65536 pulses: field 262143 = 7F 7F F; one speed entry, so speed bits 00.
    const Timeline firstStage = {
        {300 + 2, "select 17"}, {2, "read 17 = 90"}, {2, "write 17 = 30"},  // counts unlocked
        {2, "select 17"},       {2, "read 17 = 30"}, {2, "write 15 = FF"},
        {2, "write 16 = FF"},   {2, "write 17 = 3F"}, {2, "select 17"},
        {2, "read 17 = 3F"},    {2, "write 17 = 9F"},  // locked again
    };
    const Timeline secondStage = {
        {2, "select 17"}, {2, "read 17 = 9F"}, {2, "write 17 = 0F"},  // speed unlocked
        {2, "select 14"}, {2, "read 14 = 50"}, {2, "write 14 = 90"},  // speed field 00
        {2, "select 17"}, {2, "read 17 = 0F"}, {2, "write 17 = 9F"},  // speed locked
    };
    // The remembered entry 0 set on the rebuilt list runs the speed handler once more.
    const Timeline speedAgain = {
        {2, "select 17"}, {2, "read 17 = 9F"}, {2, "write 17 = 0F"}, {2, "select 14"}, {2, "read 14 = 90"},
        {2, "write 14 = 90"}, {2, "select 17"}, {2, "read 17 = 0F"}, {2, "write 17 = 9F"},
    };
    // The speed row reads its field and lock back once after its store.
    const Timeline speedReadBack = {{2, "select 14"}, {2, "read 14 = 90"}, {2, "select 17"}, {2, "read 17 = 9F"}};
    EXPECT_TRUE(wire.matches(Timeline{{2, "command 32 = 00"}} + firstStage + secondStage + modePulse(4) +
                             modePulse(1, 300) + spiReadback(300) + speedAgain + modePulse(1) + speedReadBack +
                             Timeline{{100 + 300 + 2, "command 32 = 02"}, {300, "end"}}))
        << wire.table();

    EXPECT_TRUE(showsSuccess(f.Image10));
    EXPECT_FALSE(f.Image10->isHidden());
    EXPECT_TRUE(showsSuccess(f.Image18));
    EXPECT_EQ(f.Edit2->text(), "65536");
    EXPECT_EQ(f.ComboBox6->items(), QStringList{"686"});
    EXPECT_EQ(f.ComboBox6->itemIndex(), 0);
    EXPECT_EQ(session.spiMaxRpm, 686u);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(spi->counts(), 262144u);
    EXPECT_EQ(spi->effectiveCounts(), 262144u);  // mode 4 then 1
    EXPECT_EQ(spi->savedReg(reg::SPI_RESOLUTION_2), 0x9F);

    f.stopPositionOutput();
    spi->powerCycle();
    f.Button2->click();
    EXPECT_EQ(f.Edit2->text(), "65536");
}

TEST_F(SpiProgramming, ResolutionOf1024SetsTheThirdSpeedEntry)
{
    spiEncoder();
    spi->setReg(reg::SPI_RESOLUTION_1, 0xFF);  // 4096 pulses before
    spi->setReg(reg::SPI_INDEX_SPEED, 0x90);   // entry 0, with its parity bit
    TForm1& f = connect(kSpi);
    WireTimeline wire;
    f.Edit2->setText("1024");
    f.Edit2Exit(f.Edit2);

    const auto events = wire.events();
    std::vector<std::string> writes;
    for (const auto& e : events)
        if (e.kind == sim::WireEvent::SpiWrite)
            writes.push_back(sim::describe(e));
    // W15 = 7F with parity, W16 = 1F with parity, low nibble of 17 cleared; speed field 0x40.
    ASSERT_GE(writes.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 8),
              (std::vector<std::string>{"write 17 = 30", "write 15 = FF", "write 16 = 9F", "write 17 = 30",
                                        "write 17 = 90", "write 17 = 00", "write 14 = 50", "write 17 = 90"}));
    EXPECT_EQ(f.Edit2->text(), "1024");
    EXPECT_EQ(f.ComboBox6->items(), (QStringList{"2250", "4500", "9000"}));
    EXPECT_EQ(spi->effectiveCounts(), 4096u);
    EXPECT_TRUE(showsSuccess(f.Image10));
}

TEST_F(SpiProgramming, DirectionUnlocksWritesSevenAndStores)
{
    TForm1& f = connectSpi();
    WireTimeline wire;
    f.ComboBox3->setItemIndex(1);
    EXPECT_TRUE(wire.matches(Timeline{{2, "select 7"}, {2, "read 7 = A0"}, {2, "select 17"}, {2, "read 17 = 90"},
                                      {2, "write 17 = 30"}, {2, "write 7 = 00"}, {2, "select 17"},
                                      {2, "read 17 = 30"}, {2, "write 17 = 90"}} +
                             modePulse(1) + spiReadback(300) + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image11));
    EXPECT_EQ(f.ComboBox3->itemIndex(), 1);
    EXPECT_EQ(spi->savedReg(reg::SPI_DIRECTION), 0x00);
}

TEST_F(SpiProgramming, IndexLengthWritesBitFourOfFourteen)
{
    TForm1& f = connectSpi();
    WireTimeline wire;
    f.ComboBox4->setItemIndex(1);
    EXPECT_TRUE(wire.matches(Timeline{{2, "select 14"}, {2, "read 14 = 50"}, {2, "write 14 = C0"}} + modePulse(1) +
                             spiReadback(300) + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image12));
    EXPECT_EQ(f.ComboBox4->itemIndex(), 1);
    EXPECT_EQ(spi->savedReg(reg::SPI_INDEX_SPEED), 0xC0);
}

TEST_F(SpiProgramming, IndexPositionIsTwoModePulses)
{
    spiEncoder();
    spi->setShaft(1000);
    TForm1& f = connect(kSpi);
    WireTimeline wire;
    f.Button3->click();
    EXPECT_TRUE(wire.matches(modePulse(4) + modePulse(1, 300) + Timeline{{300, "end"}})) << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image13));
    EXPECT_EQ(spi->indexPosition(), 1000);
}

TEST_F(SpiProgramming, OutputCircuitWritesTwentyTwoWithoutParity)
{
    TForm1& f = connectSpi();
    WireTimeline wire;
    f.ComboBox5->setItemIndex(1);
    EXPECT_TRUE(wire.matches(Timeline{{2, "write 22 = 01"}} + modePulse(1) + spiReadback(300) +
                             spiReadRegister(18) + spiReadRegister(23) + spiReadRegister(24) + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image17));
    EXPECT_EQ(spi->savedReg(reg::SPI_OUTPUT_CIRCUIT), 1);
}

TEST_F(SpiProgramming, SpeedEntryRewritesTheSpeedFieldWhileUnlocked)
{
    TForm1& f = connectSpi();
    ASSERT_EQ(f.ComboBox6->itemIndex(), 2);
    WireTimeline wire;
    f.ComboBox6->setItemIndex(1);
    EXPECT_TRUE(wire.matches(Timeline{{2, "select 17"}, {2, "read 17 = 90"}, {2, "write 17 = 00"},
                                      {2, "select 14"}, {2, "read 14 = 50"}, {2, "write 14 = 30"},
                                      {2, "select 17"}, {2, "read 17 = 00"}, {2, "write 17 = 90"}} +
                             modePulse(1) +
                             Timeline{{2, "select 14"}, {2, "read 14 = 30"}, {2, "select 17"}, {2, "read 17 = 90"},
                                      {0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image18));
    EXPECT_EQ(spi->savedReg(reg::SPI_INDEX_SPEED), 0x30);
}

// ---- failures: a failed transfer ends its stage ----

// Driver writes per transfer: select and write two (burst, release), read three (opcode,
// capture, release).
constexpr int kSelect = 2, kRead = 3, kWrite = 2;
// A transfer whose burst fails still spends its 2 ms wait and releases the lines (one period).
constexpr double kFailedTransferMs = 2 + 0.01;

TEST_F(SpiProgramming, FailureInTheFirstStageClosesTheCountsAndStoresNothing)
{
    TForm1& f = connectSpi();
    const int storesBefore = spi->stores();
    WireTimeline wire;
    // The write of register 16 fails: register 15 already holds the new low bits.
    sim::failCall("FT_Write", kSelect + kRead + kWrite + kSelect + kRead + kWrite + 1, FT_IO_ERROR);
    f.Edit2->setText("2000");
    f.Edit2Exit(f.Edit2);

    // 2000 pulses: field 7999, W15 = 3F. After the failure the first stage runs again with the
    // field read before (FF 9F 90) and closes; no speed field, no speed lock, no mode pulse, no
    // speed entry rewritten.
    EXPECT_TRUE(wire.matches(Timeline{{2, "select 17"}, {2, "read 17 = 90"}, {2, "write 17 = 30"}, {2, "select 17"},
                                      {2, "read 17 = 30"}, {2, "write 15 = 3F"},
                                      // write 16 failed
                                      {kFailedTransferMs + 2, "select 17"}, {2, "read 17 = 30"},
                                      {2, "write 17 = 30"}, {2, "select 17"}, {2, "read 17 = 30"},
                                      {2, "write 15 = FF"}, {2, "write 16 = 9F"}, {2, "write 17 = 30"},
                                      {2, "select 17"}, {2, "read 17 = 30"}, {2, "write 17 = 90"}} +
                             spiReadback() + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsFailure(f.Image10));
    EXPECT_FALSE(f.Image10->isHidden());
    EXPECT_TRUE(logLines().contains("Error: I/O error using SPI_WriteBytes"));
    // No half-written field is left for a later store to save; the window and the position
    // scale follow the counts the output uses.
    EXPECT_EQ(spi->counts(), 4096u);
    EXPECT_EQ(f.Edit2->text(), "1024");
    EXPECT_EQ(session.positionShift, 6u);  // 4096 counts
    EXPECT_EQ(spi->effectiveCounts(), 4096u);
    EXPECT_EQ(spi->stores(), storesBefore);
    EXPECT_EQ(spi->reg(reg::SPI_RESOLUTION_2), 0x90);
    EXPECT_EQ(spi->savedReg(reg::SPI_RESOLUTION_0), 0xFF);
    EXPECT_EQ(spi->savedReg(reg::SPI_RESOLUTION_1), 0x9F);
    spi->powerCycle();
    EXPECT_EQ(spi->counts(), 4096u);
}

TEST_F(SpiProgramming, FailureInTheSecondStageSkipsPulsesAndReadback)
{
    TForm1& f = connectSpi();
    WireTimeline wire;
    // The write of register 14 in the second stage fails.
    const int firstStage = kSelect + kRead + kWrite + kSelect + kRead + 3 * kWrite + kSelect + kRead + kWrite;
    sim::failCall("FT_Write", firstStage + kSelect + kRead + kWrite + kSelect + kRead + 1, FT_IO_ERROR);
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);

    // No mode pulse 4; the waits stay; the counts field read before is written back, the speed
    // field locked again and the parameters read back. No speed entry is programmed: its store
    // would save whatever the registers hold.
    const Timeline expected = Timeline{{2, "select 17"}, {2, "read 17 = 90"}, {2, "write 17 = 30"},
                                       {2, "select 17"}, {2, "read 17 = 30"}, {2, "write 15 = FF"},
                                       {2, "write 16 = 3F"}, {2, "write 17 = 30"}, {2, "select 17"},
                                       {2, "read 17 = 30"}, {2, "write 17 = 90"},
                                       {2, "select 17"}, {2, "read 17 = 90"}, {2, "write 17 = 00"},
                                       {2, "select 14"}, {2, "read 14 = 50"},
                                       // write 14 failed
                                       {kFailedTransferMs + 600 + 2, "select 17"}, {2, "read 17 = 00"}, {2, "write 17 = A0"},
                                       {2, "select 17"}, {2, "read 17 = A0"}, {2, "write 15 = FF"},
                                       {2, "write 16 = 9F"}, {2, "write 17 = A0"}, {2, "select 17"},
                                       {2, "read 17 = A0"}, {2, "write 17 = 00"},
                                       {2, "select 17"}, {2, "read 17 = 00"}, {2, "write 17 = 90"}} +
                              spiReadback() + Timeline{{100, "end"}};
    EXPECT_TRUE(wire.matches(expected)) << wire.table();
    EXPECT_TRUE(showsFailure(f.Image10));
    EXPECT_EQ(spi->counts(), 4096u);
    EXPECT_EQ(spi->reg(reg::SPI_RESOLUTION_2), 0x90) << "both write enables closed";
    EXPECT_EQ(f.Edit2->text(), "1024");
    EXPECT_EQ(f.ComboBox6->itemCount(), 3);
    EXPECT_EQ(f.ComboBox6->itemIndex(), 2);
    EXPECT_EQ(spi->effectiveCounts(), 4096u) << "no mode pulse 4 and 1: the old resolution stays in effect";
}

}  // namespace

// The readbacks on the wire, one table per family with every wait as its gap, and the readback
// faults that only show against what an earlier readback or a failed transfer left behind.
#include "app/session_state.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/timeline.h"
#include "support/window_fixture.h"

#include <algorithm>

namespace {

class ReadbackTimeline : public WindowFixture {
protected:
    TForm1& connectSpi()
    {
        spi = sim::attachSpiEncoder(addInterface());
        TForm1& f = createWindow(options(false, false, "en"));
        f.ComboBox1->setItemIndex(0);
        return f;
    }
    std::shared_ptr<sim::SpiEncoder> spi;
};

}  // namespace

TEST_F(ReadbackTimeline, PwmQueriesThenStatusThen500Ms)
{
    attachEncoder(addInterface(), std::make_shared<sim::PwmEncoder>());
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2Click(nullptr);  // the standard edition starts on entry 1
    WireTimeline wire;
    f.readPwmParameters(nullptr);
    EXPECT_TRUE(wire.matches({{0, "Q C0 8046"},
                              {0, "Q E0 8054"},
                              {0, "Q E0 8052"},
                              {0, "Q E0 8055"},
                              {300, "Q C0 809A"},
                              {0, "Q C0 809C"},
                              {500, "end"}}));
}

TEST_F(ReadbackTimeline, SpiReadsTheBlockWithItsTwoMillisecondWaits)
{
    TForm1& f = connectSpi();
    WireTimeline wire;
    f.readSpiParameters(nullptr);
    // Select 0, 2 ms, the table cleared, registers 0..18, 2 ms, the status, register 22.
    Timeline expected{{2, "select 0"}};
    for (int r = 0; r <= 18; ++r) {
        const std::string n = std::to_string(r);
        expected = expected + Timeline{{r == 0 ? 4.0 : 2.0, "select " + n}, {2, "read " + n + " = *"}};
    }
    expected = expected + Timeline{{4, "select 18"}, {2, "read 18 = 01"}, {2, "select 23"}, {2, "read 23 = 00"},
                                   {2, "select 24"}, {2, "read 24 = 00"}, {2, "select 22"}, {2, "read 22 = 00"},
                                   {0, "end"}};
    EXPECT_TRUE(wire.matches(expected));
}

TEST_F(ReadbackTimeline, SpiReadFailuresKeepWhatTheEncoderIsKnownToHold)
{
    TForm1& f = connectSpi();
    ASSERT_EQ(f.Edit2->text(), "1024");
    f.ComboBox5->setItemIndex(1);  // programs the output circuit: the encoder holds 1
    // Writes of a readback: select 0 (2), then per register select (2) and read (3): the read
    // of register 15 is the 16th register; its driver read is read number 16.
    sim::failCall("FT_Read", 16, FT_IO_ERROR);
    // The select of register 22 fails too.
    const int writesBefore22 = 2 + 19 * 5 + 3 * 5;
    sim::failCall("FT_Write", writesBefore22 + 1, FT_IO_ERROR);
    f.readSpiParameters(nullptr);
    // Not a failed read's 0 (992 pulses): what the encoder last answered, which nothing has
    // changed since.
    EXPECT_EQ(f.Edit2->text(), "1024");
    EXPECT_EQ(session.spiResolution, 1024);
    EXPECT_EQ(f.ComboBox5->itemIndex(), 1);
}

TEST_F(ReadbackTimeline, SpiReadbackStartsFromAClearedTable)
{
    TForm1& f = connectSpi();
    // Bytes an earlier connection left: one in a register the readback reads, one it never reads.
    std::fill(std::begin(spiReadTable), std::end(spiReadTable), std::uint8_t{0xA5});
    sim::failCall("FT_Read", 16, FT_IO_ERROR);  // the read of register 15
    f.readSpiParameters(nullptr);
    EXPECT_EQ(spiReadTable[15], 0);
    EXPECT_EQ(spiReadTable[200], 0);
    EXPECT_EQ(spiReadTable[reg::SPI_OUTPUT_CIRCUIT], 0);  // read again: what the encoder holds
    EXPECT_EQ(spiReadTable[18], 0x01);
}

TEST_F(ReadbackTimeline, PwmDirectionCodeOutsideTheColumnIsUnreadable)
{
    auto pwm = sim::attachPwmEncoder(addInterface());
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2Click(nullptr);
    ASSERT_EQ(f.ComboBox3->itemIndex(), 0);  // 0x26 with index length 90°el: Standard
    f.ComboBox3->setItemIndex(1);            // the readback flag is off: this writes 0x27
    ASSERT_EQ(pwm->byteAt(reg::PWM_DIRECTION), 0x27);
    // 0x23 is Standard only with index length 180°el; with 90°el it is in neither entry.
    pwm->setByte(reg::PWM_DIRECTION, 0x23);
    f.readPwmParameters(nullptr);
    // No entry: Save, --read and Apply must not take the last entry for the encoder's direction.
    EXPECT_EQ(f.ComboBox3->itemIndex(), -1);
    EXPECT_TRUE(session.directionStandard);  // set before the query, as the readback does
}

TEST_F(ReadbackTimeline, InterpolationCaptionFollowsTheLanguageBothWays)
{
    auto pwm = sim::attachPwmEncoder(addInterface());
    TForm1& f = createWindow(options(false, false, "en"));
    f.ComboBox1->setItemIndex(3);
    ASSERT_EQ(f.Label33->text(), "interpolation: ");
    // A caption left from an Italian readback is replaced by the English one.
    f.Label33->setText(QStringLiteral("interpolazione: "));
    f.readPwmParameters(nullptr);
    EXPECT_EQ(f.Label33->text(), "interpolation: ");
}

// Programming the pulse-width families through the window, checked from the wire: every frame
// the simulated encoder decoded, in order, with the waits between them, then the result icon and
// the value the encoder holds (in effect, saved, and shown again by a fresh Connect encoder).
#include "programming_fixture.h"

#include "link/interface_session.h"
#include "protocol/command_sequences.h"

namespace {

class PwmProgramming : public ProgrammingFixture {};

TEST_F(PwmProgramming, RotaryResolutionWritesCountsSetsTheTopSpeedAndStores)
{
    pwmEncoder();  // 1024 pulses per revolution
    TForm1& f = connect(kPwmRotary);
    WireTimeline wire;
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);

    // The rebuilt list (2929, 8789, 12000 rpm) gets its top entry selected, and the speed handler
    // runs inside: F = 1.1 x 409600 = 450560, code 6250000 / 450560 - 1 = 12.
    // The nested speed row reads its filter back once after its store.
    EXPECT_TRUE(wire.matches(Timeline{{0, "W 80 8046 2000"}, {100, "W A0 8055 000C"}} + handshake(100) +
                             Timeline{{100, "Q E0 8055"}} + pwmStatusRead(300) +
                             handshake(500) +
                             Timeline{{100 + 300, "Q C0 8046"}} + pwmStatusRead() + Timeline{{0, "end"}}))
        << wire.table();

    EXPECT_TRUE(showsSuccess(f.Image10));
    EXPECT_FALSE(f.Image10->isHidden());
    EXPECT_TRUE(showsSuccess(f.Image18));
    EXPECT_EQ(f.ComboBox6->items(), (QStringList{"2929rpm (100KHz)", "8789rpm (300KHz)", "12000rpm (409KHz)"}));
    EXPECT_EQ(session.countsPerPeriod, 8192u);
    EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), 0x2000);
    EXPECT_EQ(pwm->savedByte(reg::PWM_FILTER), 12);

    pwm->powerCycle();
    f.Button2->click();
    EXPECT_EQ(f.Edit2->text(), "2048");
    EXPECT_EQ(f.ComboBox6->itemIndex(), 2);
}

TEST_F(PwmProgramming, LinearResolutionBecomesInterpolationWithoutTheRotaryWait)
{
    pwmEncoder();
    TForm1& f = connect(kLxm7A);
    WireTimeline wire;
    f.Edit2->setText("3");
    f.Edit2Exit(f.Edit2);

    // 5000 / 3 = 1666.67, sent as 1666; R = 3,332,000 gives four entries, the top one 833 kHz.
    EXPECT_TRUE(wire.matches(Timeline{{0, "W 80 8046 0682"}, {100, "W A0 8055 0006"}} + handshake(100) +
                             Timeline{{100, "Q E0 8055"}} + pwmStatusRead(300) + handshake() +
                             Timeline{{100 + 300, "Q C0 8046"}} + pwmStatusRead() + Timeline{{0, "end"}}))
        << wire.table();

    EXPECT_TRUE(showsSuccess(f.Image10));
    EXPECT_EQ(f.Edit2->text(), "3.0000");
    EXPECT_EQ(f.Edit7->text(), "1666");
    EXPECT_EQ(f.Label33->text(), "interpolation: ");
    EXPECT_EQ(f.ComboBox6->itemCount(), 4);
    EXPECT_DOUBLE_EQ(session.linearInterpolation, 5000.0 / 3.0);
    EXPECT_EQ(session.countsPerPeriod, 1666u);

    pwm->powerCycle();
    f.Button2->click();
    EXPECT_EQ(f.Edit7->text(), "1666");
    EXPECT_EQ(f.ComboBox6->itemIndex(), 3);
}

TEST_F(PwmProgramming, InterpolationAboveTheLimitSendsZeroForFullScale)
{
    pwmEncoder();
    TForm1& f = connect(kLxm3B);
    WireTimeline wire;
    f.Edit7->setText("70000");
    f.Edit7Exit(f.Edit7);

    // 65536 goes out as 0; the LXM3-B list stops at 500 kHz: entry 2, code 11.
    EXPECT_TRUE(wire.matches(Timeline{{0, "W 80 8046 0000"}, {100, "W A0 8055 000B"}} + handshake(100) +
                             Timeline{{100, "Q E0 8055"}} + pwmStatusRead(300) + handshake() +
                             Timeline{{100 + 300, "Q C0 8046"}} + pwmStatusRead() + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_EQ(f.Edit7->text(), "65536");
    EXPECT_EQ(f.Edit2->text(), "0,03052");
    EXPECT_EQ(session.countsPerPeriod, 65536u);  // read back: 0 stands for 65536
    EXPECT_TRUE(showsSuccess(f.Image10));
    EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), 0);
}

// The limits of the table, from the wire: the counts word sent and what the fields show.
TEST_F(PwmProgramming, TypedValuesClampToTheFamilysLimits)
{
    const struct {
        int entry;
        bool interpolationField;
        const char* typed;
        std::uint16_t word;
        const char* edit2;
        const char* edit7;  // linear only
    } cases[] = {
        {kPwmRotary, false, "0", 4, "1", nullptr},
        {kPwmRotary, false, "-12", 4, "1", nullptr},
        {kPwmRotary, false, "16384", 0, "16384", nullptr},
        {kPwmRotary, false, "20000", 0, "16384", nullptr},
        {kPwmRotary, false, "99999999999", 0, "16384", nullptr},
        {kLxm7B, false, "2000", 4, "1250,0000", "4"},
        {kLxm7A, false, "0,05", 0, "0,0763", "65536"},
        {kLxm3B, false, "600", 4, "500,0000", "4"},
        {kLxm3A, true, "2", 4, "500,0000", "4"},
        {kLxm7A, true, "4096", 4096, "1.2207", "4096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in model entry " + std::to_string(c.entry));
        form.reset();
        sim::install();
        dev = addInterface();
        pwmEncoder();
        TForm1& f = connect(c.entry);
        WireTimeline wire;
        TEdit* field = c.interpolationField ? f.Edit7 : f.Edit2;
        field->setText(QString::fromUtf8(c.typed));
        if (c.interpolationField)
            f.Edit7Exit(field);
        else
            f.Edit2Exit(field);
        ASSERT_FALSE(wire.events().empty());
        EXPECT_EQ(sim::describe(wire.events().front()), hexRow("W 80 8046 %04X", c.word));
        EXPECT_EQ(f.Edit2->text(), QString::fromUtf8(c.edit2));
        if (c.edit7) {
            EXPECT_EQ(f.Edit7->text(), QString::fromUtf8(c.edit7));
        }
        EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), c.word);
        EXPECT_TRUE(showsSuccess(f.Image10));
    }
}

// Direction codes by family, index length and choice; each a whole scenario.
TEST_F(PwmProgramming, DirectionCodeFollowsFamilyAndIndexLength)
{
    const struct {
        int entry;
        std::uint8_t indexLength, before;
        int choice;
        std::uint8_t code;
    } cases[] = {
        {kPwmRotary, 1, 0x27, 0, 0x23}, {kPwmRotary, 0, 0x27, 0, 0x26}, {kPwmRotary, 0, 0x26, 1, 0x27},
        {kPwmRotary, 1, 0x23, 1, 0x27}, {kLxm7A, 0, 0x26, 0, 0x27},     {kLxm3B, 1, 0x27, 1, 0x23},
        {kLxm7B, 0, 0x27, 1, 0x26},
        {kLxm7A, 2, 0x27, 1, 0x23},  // an index length code other than 0 counts as 180°el
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + " index length " + std::to_string(c.indexLength) +
                     " choice " + std::to_string(c.choice));
        form.reset();
        sim::install();
        dev = addInterface();
        pwmEncoder();
        pwm->setByte(reg::PWM_INDEX_LENGTH, c.indexLength);
        pwm->setByte(reg::PWM_DIRECTION, c.before);
        TForm1& f = connect(c.entry);
        ASSERT_NE(f.ComboBox3->itemIndex(), c.choice);

        WireTimeline wire;
        f.ComboBox3->setItemIndex(c.choice);
        // The direction read back once after its store.
        EXPECT_TRUE(wire.matches(Timeline{{0, "Q E0 8054"}, {0, hexRow("W A0 8052 %04X", c.code)}} + handshake(100) +
                                 Timeline{{100, "Q E0 8052"}} + pwmStatusRead(300) + Timeline{{0, "end"}}))
            << wire.table();
        EXPECT_TRUE(showsSuccess(f.Image11));
        EXPECT_FALSE(f.Image11->isHidden());
        EXPECT_EQ(session.directionStandard, c.choice == 0);
        EXPECT_EQ(pwm->savedByte(reg::PWM_DIRECTION), c.code);
    }
}

TEST_F(PwmProgramming, IndexLengthWritesTheDirectionAgainAndKeepsTheMonitorAcross)
{
    pwmEncoder();  // 90°el, Standard (0x26)
    TForm1& f = connect(kPwmRotary);
    f.startPositionOutput();
    ASSERT_TRUE(f.Timer1->isActive());
    WireTimeline wire;
    f.ComboBox4->setItemIndex(1);

    // The nested direction handler reads the new length and writes Standard for 180°el.
    // Each store read back once: the index length, then the nested direction.
    EXPECT_TRUE(wire.matches(Timeline{{0, "W A0 8054 0001"}} + handshake(100) +
                             Timeline{{100, "Q E0 8054"}, {300, "Q E0 8054"}, {0, "W A0 8052 0023"}} + handshake(100) +
                             Timeline{{100, "Q E0 8052"}} + pwmStatusRead(300) + pwmStatusRead(300) + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image12));
    EXPECT_FALSE(f.Image12->isHidden());
    EXPECT_TRUE(showsSuccess(f.Image11));
    EXPECT_TRUE(f.Timer1->isActive()) << "the monitor was not restarted";
    EXPECT_EQ(session.indexLengthCode, 1);
    EXPECT_EQ(pwm->savedByte(reg::PWM_INDEX_LENGTH), 1);
    EXPECT_EQ(pwm->savedByte(reg::PWM_DIRECTION), 0x23);
}

TEST_F(PwmProgramming, IndexPositionOfANegativeCountUsesTheCountsJustRead)
{
    pwmEncoder();  // 4096 counts
    pwm->setShaft(-1);
    TForm1& f = connect(kPwmRotary);
    session.countsPerPeriod = 0;  // as after a failed readback
    WireTimeline wire;
    f.Button3->click();

    // -1 reduces to position 4095 of 4096: word 4095 x 16384 / 4096 = 16380.
    const Timeline positionRead = {{0, "Q C0 A18E"}, {0, "Q C0 A190"}};
    EXPECT_TRUE(wire.matches(Timeline{{0, "W 80 804E 0000"}, {200, "Q E0 80B0"}, {100, "W A0 80B0 0002"},
                                      {200, "Q C0 A18E"}, {0, "Q C0 A190"}} +
                             repeat(3, positionRead) + Timeline{{0, "Q C0 8046"}, {0, "W 80 804E 3FFC"}} +
                             handshake(100) + Timeline{{100, "Q C0 804E"}} + pwmStatusRead(300) + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsSuccess(f.Image13));
    EXPECT_EQ(session.countsPerPeriod, 4096u);
    EXPECT_EQ(session.lastPosition, 4095u);
    EXPECT_EQ(pwm->savedWord(reg::PWM_INDEX_POSITION), 0x3FFC);
}

TEST_F(PwmProgramming, SpeedEntryBecomesAFilterCode)
{
    const struct {
        int entry;
        std::uint16_t counts;
        std::uint8_t filterBefore;
        int choice;
        std::uint8_t code;
    } cases[] = {
        // 1024 pulses, two entries: the capped entry 1 uses F = 225280 (code 26), entry 0 110000.
        {kPwmRotary, 4096, 55, 1, 26},
        {kPwmRotary, 4096, 26, 0, 55},
        {kLxm7A, 4096, 48, 4, 3},
        {kLxm7A, 4096, 3, 0, 48},
        {kLxm3A, 4096, 48, 2, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + " choice " + std::to_string(c.choice));
        form.reset();
        sim::install();
        dev = addInterface();
        pwmEncoder();
        pwm->setWord(reg::PWM_COUNTS, c.counts);
        pwm->setByte(reg::PWM_FILTER, c.filterBefore);
        TForm1& f = connect(c.entry);
        ASSERT_NE(f.ComboBox6->itemIndex(), c.choice);

        WireTimeline wire;
        f.ComboBox6->setItemIndex(c.choice);
        EXPECT_TRUE(wire.matches(Timeline{{0, hexRow("W A0 8055 %04X", c.code)}} + handshake(100) +
                                 Timeline{{100, "Q E0 8055"}} + pwmStatusRead(300) + Timeline{{0, "end"}}))
            << wire.table();
        EXPECT_TRUE(showsSuccess(f.Image18));
        EXPECT_EQ(pwm->savedByte(reg::PWM_FILTER), c.code);
    }
}

TEST_F(PwmProgramming, SlowResolutionGetsTheSlowestFilterNotAWrappedCode)
{
    pwmEncoder();
    TForm1& f = connect(kPwmRotary);
    WireTimeline wire;
    f.Edit2->setText("100");
    f.Edit2Exit(f.Edit2);
    // 100 pulses: F = 22000, code 283 does not fit the field; 127 is its slowest filter.
    const auto events = wire.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(sim::describe(events[1]), "W A0 8055 007F");
    EXPECT_EQ(pwm->savedByte(reg::PWM_FILTER), 127);
    EXPECT_TRUE(showsSuccess(f.Image18));
}

TEST_F(PwmProgramming, SpeedWithoutAReferenceFrequencyWritesNothing)
{
    pwmEncoder();
    TForm1& f = connect(kPwmRotary);
    // A list of four entries keeps the reference, which was never read.
    f.ComboBox6->clearItems();
    for (const char* e : {"a", "b", "c", "d"})
        f.ComboBox6->addItemText(e);
    session.referenceFrequency = 0;
    WireTimeline wire;
    f.ComboBox6->setItemIndex(1);
    EXPECT_TRUE(wire.matches(pwmStatusRead() + Timeline{{0, "end"}})) << wire.table();
    EXPECT_TRUE(showsFailure(f.Image18));
    EXPECT_FALSE(f.Image18->isHidden());
    EXPECT_EQ(logLines().filter("Maximum speed").size(), 1);
    EXPECT_TRUE(logLines().contains("Maximum speed: no reference frequency for entry 1; nothing was written."));
}

// ---- failures ----

TEST_F(PwmProgramming, FailedCountsWriteSkipsListAndStoreButReadsTheStatus)
{
    pwmEncoder();
    TForm1& f = connect(kPwmRotary);
    const QStringList speeds = f.ComboBox6->items();
    WireTimeline wire;
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);

    // Nothing reached the encoder; the counts are read once to know what it holds.
    EXPECT_TRUE(wire.matches(Timeline{{0, "Q C0 8046"}} + pwmStatusRead() + Timeline{{0, "end"}})) << wire.table();
    EXPECT_TRUE(showsFailure(f.Image10));
    EXPECT_FALSE(f.Image10->isHidden());
    EXPECT_EQ(f.ComboBox6->items(), speeds);
    EXPECT_TRUE(logLines().contains("Error: I/O error using SPI_WriteBytes")) << logLines().join("\n").toStdString();
    EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), 0x1000);
    EXPECT_EQ(session.countsPerPeriod, 4096u) << "the value before: the write never happened";
}

TEST_F(PwmProgramming, EncoderNeverReadyAsksForTheCountsItHolds)
{
    pwmEncoder();
    TForm1& f = connect(kPwmRotary);
    pwm->setNeverReady(true);
    WireTimeline wire;
    f.Edit2->setText("2048");
    f.Edit2Exit(f.Edit2);

    // Eleven polls and no command, in the nested speed handler and again in the resolution's
    // own store. Each then reads what the encoder holds and writes it back over the value left
    // pending (filter 26, counts 0x1000), so no later code 2 can put the new values in effect.
    const Timeline poll = {{100, "Q E0 80B0"}};
    EXPECT_TRUE(wire.matches(Timeline{{0, "W 80 8046 2000"}, {100, "W A0 8055 000C"}, {200, "Q E0 80B0"}} +
                             repeat(10, poll) + Timeline{{300, "Q E0 8055"}, {0, "W A0 8055 001A"}} +
                             pwmStatusRead() + Timeline{{500 + 100, "Q E0 80B0"}} + repeat(10, poll) +
                             Timeline{{0, "Q C0 8046"}, {0, "W 80 8046 1000"}} + pwmStatusRead() + Timeline{{0, "end"}}))
        << wire.table();
    EXPECT_TRUE(showsFailure(f.Image10));
    EXPECT_TRUE(showsFailure(f.Image18));
    EXPECT_EQ(pwm->commandsReceived(2), 0);
    EXPECT_EQ(session.countsPerPeriod, 4096u) << "what the encoder holds in effect, not the value that was not activated";
    EXPECT_EQ(f.Edit2->text(), "1024");
    EXPECT_EQ(f.ComboBox6->items(), (QStringList{"5859rpm (100KHz)", "12000rpm (204KHz)"}))
        << "the list for the counts in effect";
    EXPECT_EQ(f.ComboBox6->itemIndex(), 1);
    // A later code 2 (any other action) changes nothing.
    pwm->setNeverReady(false);
    EXPECT_TRUE(runCommand2Then4());
    EXPECT_EQ(pwm->wordAt(reg::PWM_COUNTS), 0x1000);
    EXPECT_EQ(pwm->byteAt(reg::PWM_FILTER), 26);
}

// Handlers that do not serve a family show the cross and send nothing.
TEST_F(PwmProgramming, RowsAFamilyLacksOnlyShowTheCross)
{
    pwmEncoder();
    TForm1& f = connect(kLxm7A);
    f.startPositionOutput();
    WireTimeline wire;
    f.ComboBox5Change(f.ComboBox5);
    EXPECT_TRUE(showsFailure(f.Image17));
    EXPECT_FALSE(f.Image17->isHidden());
    f.Button3Click(f.Button3);
    EXPECT_TRUE(showsFailure(f.Image13));
    EXPECT_FALSE(f.Image13->isHidden());
    EXPECT_TRUE(wire.matches({{0, "end"}})) << wire.table();
    EXPECT_TRUE(f.Timer1->isActive());

    form.reset();
    sim::install();
    dev = addInterface();
    pwmEncoder();
    TForm1& g = connect(kPwmRotary);
    WireTimeline again;
    g.Edit7->setText("100");
    g.programInterpolation(g.Edit7);
    EXPECT_TRUE(showsFailure(g.Image10));
    EXPECT_FALSE(g.Image10->isHidden());
    EXPECT_TRUE(again.matches({{0, "end"}})) << again.table();
}

TEST_F(PwmProgramming, ReadbackNeverWrites)
{
    pwmEncoder();
    TForm1& f = connect(kPwmRotary);
    // The encoder changes behind the window: the readback moves every list of the row.
    pwm->setByte(reg::PWM_DIRECTION, 0x27);
    pwm->setByte(reg::PWM_INDEX_LENGTH, 1);
    pwm->setByte(reg::PWM_FILTER, 55);
    WireTimeline wire;
    f.readPwmParameters(nullptr);
    EXPECT_EQ(f.ComboBox3->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox4->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox6->itemIndex(), 0);
    for (const auto& e : wire.events())
        EXPECT_NE(e.kind, sim::WireEvent::PwmWrite) << sim::describe(e);
}

}  // namespace

// How a calibration run ends, one table row per way: Button13 during the run or at the serial
// prompt, the stability rule, the confirmed serial, Configure pressed during the run; and the
// two comparisons of the stability rule, each on its own.
#include "config_page_fixture.h"

#include "link/aux_line.h"
#include "link/clock.h"
#include "protocol/pwm_codec.h"
#include "support/timeline.h"

#include <functional>
#include <string>

namespace {

const std::array<std::uint16_t, 7> kSettled = {30000, 12, 65530, 200, 100, 5, 250};

class CalibrationEnd : public ConfigPage {
protected:
    TForm1& startRun()
    {
        TForm1& f = openPage();
        writeFile("earlier");
        holdCalibration(kSettled);
        f.Button13Click(f.Button13);
        return f;
    }

public:
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick2();
    }

protected:
    std::vector<TImage*> icons() const
    {
        return {form->Image16, form->Image19, form->Image20, form->Image21,
                form->Image22, form->Image23, form->Image24};
    }
    bool allIconsShow(const TImage* picture) const
    {
        for (const TImage* icon : icons())
            if (!icon->isVisibleTo(form.get()) || icon->pictureKey() != picture->pictureKey())
                return false;
        return true;
    }
};

struct EndCase {
    const char* id;
    // After Button13 started the run: what the operator and the encoder do.
    std::function<void(CalibrationEnd&, TForm1&)> act;
    QStringList lines;
    const char* caption;
    bool monitoring;     // Timer2
    bool prompt;         // Panel7
    bool image26;
    bool iconsShown;     // all seven show the tick; else all seven are hidden
    int stableTicks;
    bool recorded;       // a record was appended to the file
    bool statusCleared;  // the encoder's status words were cleared at the end
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.id; }

class CalibrationEnds : public CalibrationEnd, public ::testing::WithParamInterface<EndCase> {};

// Line 2 is high after every one of them: the encoder's calibration is never left running.
TEST_P(CalibrationEnds, LeaveTheWindowTheLineAndTheFileAsStated)
{
    const EndCase& c = GetParam();
    TForm1& f = startRun();
    pwm->raiseStatus(reg::PWM_STATUS_1, 0x0001);
    c.act(*this, f);

    EXPECT_EQ(f.Memo3->lines(), c.lines);
    EXPECT_EQ(f.Button13->text(), c.caption);
    EXPECT_EQ(f.Timer2->isActive(), c.monitoring);
    EXPECT_EQ(f.Panel7->isVisibleTo(&f), c.prompt);
    EXPECT_EQ(f.Image26->isVisibleTo(&f), c.image26);
    if (c.iconsShown)
        EXPECT_TRUE(allIconsShow(f.successPicture()));
    else
        for (const TImage* icon : icons())
            EXPECT_FALSE(icon->isVisibleTo(&f));
    EXPECT_EQ(f.Label11->text(), "DGAIN...7530");  // the labels keep the last reading
    EXPECT_EQ(f.Label27->text(), "AOFFC...00FA");
    EXPECT_EQ(stableTicks, c.stableTicks);
    EXPECT_EQ(fileBytes().startsWith("earlier\r\n"), c.recorded);
    EXPECT_EQ(fileBytes().size() > 7, c.recorded);

    EXPECT_FALSE(pwm->auxLow());
    EXPECT_EQ(highByteValue, 0x04);
    EXPECT_EQ(pwm->wordAt(reg::PWM_STATUS_1), c.statusCleared ? 0x0000 : 0x0001);
}

const EndCase kEndCases[] = {
    {"Button13DuringTheRun",
     [](CalibrationEnd& t, TForm1& f) {
         t.ticks(20);
         f.Button13Click(f.Button13);
     },
     {kCalibrating}, "Start taratura", false, false, false, true, 6, false, false},
    {"StabilityRule",
     [](CalibrationEnd& t, TForm1&) { t.ticks(35); },
     {kCalibrating, kCalibrated}, "Start taratura", true, true, true, true, 21, false, true},
    {"Button13AtThePrompt",
     [](CalibrationEnd& t, TForm1& f) {
         t.ticks(35);
         f.Button13Click(f.Button13);
     },
     {kCalibrating, kCalibrated}, "Start taratura", false, false, false, true, 21, false, true},
    {"SerialConfirmed",
     [](CalibrationEnd& t, TForm1& f) {
         t.ticks(35);
         f.Button17Click(f.Button17);
         t.ticks(1);
     },
     {kCalibrating, kCalibrated}, "Start taratura", false, false, true, true, 22, true, true},
    // Configure stops the run first, then starts its own log and hides the value icons.
    {"Button12DuringTheRun",
     [](CalibrationEnd& t, TForm1& f) {
         t.ticks(20);
         f.Button12Click(f.Button12);
     },
     {}, "Start taratura", false, false, false, false, 6, false, false},
};

INSTANTIATE_TEST_SUITE_P(Ways, CalibrationEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_F(CalibrationEnd, StopRaisesLineTwoAndTheValuesStopMoving)
{
    TForm1& f = startRun();
    pwm->setSettleReads(30);  // still moving
    ticks(10);
    const std::uint16_t dgain = pwm->wordAt(reg::PWM_CAL_DGAIN);
    WireTimeline wire;
    f.Button13Click(f.Button13);
    EXPECT_TRUE(wire.matches({{0, "aux high"}, {0, "end"}})) << wire.table();
    EXPECT_FALSE(f.Timer2->isActive());
    // A second later the encoder still holds the value the run left.
    waitMs(1000);
    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_CAL_DGAIN));
    EXPECT_EQ(pwmReplyWord, dgain);
    EXPECT_NE(dgain, kSettled[0]);
}

// Configure during a run: the run is stopped before step 0 pulses line 2, and the end of the
// sequence starts a fresh run with a fresh history.
TEST_F(CalibrationEnd, ConfigureDuringARunStopsItFirstAndStartsAFreshOneAtTheEnd)
{
    TForm1& f = startRun();
    ticks(20);
    ASSERT_EQ(stableTicks, 6);
    WireTimeline wire;
    f.Button12Click(f.Button12);
    EXPECT_TRUE(wire.matches({{0, "aux high"}, {0, "end"}})) << wire.table();
    EXPECT_FALSE(f.Timer2->isActive());
    wire.start();
    tick3();  // step 0 with no run behind it
    EXPECT_TRUE(wire.matches({{0, "aux low"}, {1000, "aux high"}, {0, "end"}})) << wire.table();
    EXPECT_FALSE(f.Timer2->isActive());

    runSequence();
    EXPECT_TRUE(f.Timer2->isActive());
    EXPECT_EQ(f.Button13->text(), "Stop taratura");
    EXPECT_EQ(f.Memo3->lines().last(), kCalibrating);
    EXPECT_TRUE(pwm->auxLow());
    EXPECT_EQ(stableTicks, 0);
    EXPECT_EQ(calibrationValues[0].history[14], 270);
    EXPECT_TRUE(allIconsShow(f.pendingPicture()));
}

// A run started by hand while the sequence runs is stopped, not restarted, by its end: the
// end toggles the run as Button13 does.
TEST_F(CalibrationEnd, SequenceEndTogglesARunStartedDuringIt)
{
    TForm1& f = openPage();
    holdCalibration(kSettled);
    f.Button12Click(f.Button12);
    while (session.configStep != 5) {
        tick3();
        if (f.Panel4->isVisibleTo(&f)) {
            pwm->powerCycle();
            f.Button16Click(f.Button16);
        }
    }
    f.Button13Click(f.Button13);
    ASSERT_TRUE(f.Timer2->isActive());
    runSequence();
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_FALSE(pwm->auxLow());
    EXPECT_EQ(f.Button13->text(), "Start taratura");
    EXPECT_EQ(f.Memo3->lines().count(kCalibrating), 1);
}

// One value blips once, by `blip` from its steady `base`, on tick 20. Its icon shows the
// comparison with age 4 on tick 24 and the one with age 14 on tick 34, each on its own.
struct BlipCase {
    const char* id;
    std::uint16_t base, blip;
    bool close;  // the blip is within the tolerance of the steady value
};

void PrintTo(const BlipCase& c, std::ostream* os) { *os << c.id; }

class StabilityRule : public CalibrationEnd, public ::testing::WithParamInterface<BlipCase> {};

TEST_P(StabilityRule, EachComparedAgeDecidesOnItsOwn)
{
    const BlipCase& c = GetParam();
    TForm1& f = openPage();
    std::array<std::uint16_t, 7> values = kSettled;
    values[1] = c.base;  // DOFFS, a word value
    holdCalibration(values);
    f.Button13Click(f.Button13);

    // tick, DOFFS read, age 4, age 14: settled?
    const struct {
        int tick;
        bool settled;
        const char* why;
    } rows[] = {
        {15, true, "ages 4 and 14 hold real samples"},
        {19, true, ""},
        {20, c.close, "age 0 is the blip"},
        {21, true, ""},
        {23, true, "age 4 is the tick before the blip"},
        {24, c.close, "only age 4 holds the blip"},
        {25, true, "age 4 is the tick after it"},
        {33, true, "age 14 is the tick before the blip"},
        {34, c.close, "only age 14 holds the blip"},
        {35, true, "age 14 is the tick after it"},
    };
    int tick = 0;
    for (const auto& row : rows) {
        while (tick < row.tick) {
            ++tick;
            pwm->setCalibrationTarget(1, tick == 20 ? c.blip : c.base);
            tick2();
        }
        const bool settled = f.Image19->pictureKey() == f.successPicture()->pictureKey();
        EXPECT_EQ(settled, row.settled) << "tick " << row.tick << ": " << row.why;
        EXPECT_EQ(calibrationValues[1].history[0], tick == 20 ? c.blip : c.base);
    }
}

const BlipCase kBlipCases[] = {
    {"FarAbove", 12, 22, false},
    {"FourAbove", 12, 16, true},
    {"FiveAbove", 12, 17, false},
    {"FourBelow", 12, 8, true},
    {"FiveBelow", 12, 7, false},
    {"AcrossTheWrapByFive", 1, 65532, true},
    {"AcrossTheWrapBySix", 1, 65531, false},
};

INSTANTIATE_TEST_SUITE_P(Blips, StabilityRule, ::testing::ValuesIn(kBlipCases),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace

// Every failure branch of the pulse-width parameter rows, as one table: for each row and each
// stage that can fail (and each way the encoder can misbehave), the row's icon, the log line
// that explains it, the session value the monitor and the speed rows go on with, and what the
// encoder then holds in effect and saved: the truth the icon, the session and the picture must
// agree with. A tick only where the target is in effect and saved; nothing left pending.
// The encoder starts at 1024 pulses (0x8046 = 1000), direction code 26, index length 0, filter
// code 26, index position 0, the shaft at count 1000.
#include "row_faults.h"

#include "encoder/picture.h"
#include "protocol/command_sequences.h"

#include <map>

namespace {

enum class Field { Counts, DirectionStandard, IndexLength, LastPosition, Reference };

std::int64_t sessionValue(Field field)
{
    switch (field) {
    case Field::Counts: return session.countsPerPeriod;
    case Field::DirectionStandard: return session.directionStandard;
    case Field::IndexLength: return session.indexLengthCode;
    case Field::LastPosition: return session.lastPosition;
    case Field::Reference: return session.referenceFrequency;
    }
    return -1;
}

enum EncoderFault { Sound, NeverReady, BusyAfter2, Locked };

struct Row {
    const char* name;
    int model;
    const char* action;  // key of kActions
    std::vector<WireFault> faults;
    EncoderFault encoder;  // how the encoder misbehaves throughout
    bool tick;
    const char* line;  // a line the action must have logged; none at all for a tick
    Field field;
    std::int64_t session;
    std::uint16_t address;
    bool word;
    std::uint16_t effect, saved;
    double ms;  // the action's length on the virtual clock: a wait moved or dropped shows here
};

class PwmRowFailures : public RowFaults {};

// Model entries.
constexpr int kPwmRotary = 1, kLinear = 3, kLxm3B = 6;

void typeInto(TEdit* field, const char* text, void (TForm1::*exit)(QObject*), TForm1& f)
{
    field->setText(text);
    (f.*exit)(field);
}

const std::map<std::string, std::pair<std::function<void(TForm1&)>, TImage* TForm1::*>> kActions = {
    // 2048 pulses: counts 0x2000, a list of three entries whose top is written first.
    {"resolution", {[](TForm1& f) { typeInto(f.Edit2, "2048", &TForm1::Edit2Exit, f); }, &TForm1::Image10}},
    // 5000 / 3 µm: 1666 counts per pole.
    {"linear resolution", {[](TForm1& f) { typeInto(f.Edit2, "3", &TForm1::Edit2Exit, f); }, &TForm1::Image10}},
    {"interpolation", {[](TForm1& f) { typeInto(f.Edit7, "2048", &TForm1::Edit7Exit, f); }, &TForm1::Image10}},
    {"direction", {[](TForm1& f) { f.ComboBox3->setItemIndex(1); }, &TForm1::Image11}},  // code 27
    {"index length", {[](TForm1& f) { f.ComboBox4->setItemIndex(1); }, &TForm1::Image12}},
    // The shaft at 1000 of 4096 counts: word 4000.
    {"index position", {[](TForm1& f) { f.Button3->click(); }, &TForm1::Image13}},
    // Entry 0 of the two-entry list (the encoder's filter 26 shows as entry 1): code 55.
    {"speed", {[](TForm1& f) { f.ComboBox6->setItemIndex(0); }, &TForm1::Image18}},
    // Entry 4 of a linear list: code 3.
    {"linear speed", {[](TForm1& f) { f.ComboBox6->setItemIndex(4); }, &TForm1::Image18}},
};

constexpr std::uint16_t kCounts = reg::PWM_COUNTS, kDirection = reg::PWM_DIRECTION,
                        kIndexLength = reg::PWM_INDEX_LENGTH, kIndexPosition = reg::PWM_INDEX_POSITION,
                        kFilter = reg::PWM_FILTER;
const char* const kCode2 = "W A0 80B0 0002";
const char* const kCode4 = "W A0 80B0 0004";

// "every code 2": the speed row's nested store first, then the row's own.
const std::vector<WireFault> kEveryCode2 = {{kCode2, 1}, {kCode2, 1}};
const std::vector<WireFault> kEveryCode4 = {{kCode4, 1}, {kCode4, 1}, {kCode4, 1}, {kCode4, 1}};
const std::vector<WireFault> kLastCode4Pair = {{kCode4, -1}, {kCode4, -1}};

const Row kRows[] = {
    // name, model, action, faults, never ready, tick, line, session value, register, in effect, saved, ms
    {"resolution stored", kPwmRotary, "resolution", {}, Sound, true, nullptr, Field::Counts, 8192, kCounts, true, 0x2000, 0x2000, 4238.67},
    {"resolution write fails", kPwmRotary, "resolution", {{"W 80 8046"}}, Sound, false, kWriteFailed, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 423.78},
    {"resolution never ready", kPwmRotary, "resolution", {}, NeverReady, false, kNeverReady, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 5118.30},
    // The nested speed row's own code 2 already made the counts take effect, and saved them.
    {"resolution code 2 fails", kPwmRotary, "resolution", {{kCode2, -1}}, Sound, false, kWriteFailed, Field::Counts, 8192, kCounts, true, 0x2000, 0x2000, 3756.65},
    {"resolution every code 2 fails", kPwmRotary, "resolution", kEveryCode2, Sound, false, kWriteFailed, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 3656.15},
    {"resolution both code 4 fail", kPwmRotary, "resolution", kLastCode4Pair, Sound, false, kWriteFailed, Field::Counts, 8192, kCounts, true, 0x2000, 0x2000, 3857.15},
    {"resolution every code 4 fails", kPwmRotary, "resolution", kEveryCode4, Sound, false, kInEffectNotSaved, Field::Counts, 8192, kCounts, true, 0x2000, 0x1000, 3775.63},
    // Busy after the nested speed row's code 2: counts and filter in effect, never saved.
    {"resolution busy after code 2", kPwmRotary, "resolution", {}, BusyAfter2, false, kInEffectNotSaved, Field::Counts, 8192, kCounts, true, 0x2000, 0x1000, 5418.80},
    // Registers that take the write and keep their value: the read-back refuses the tick.
    {"resolution locked", kPwmRotary, "resolution", {}, Locked, false, kValueNotTaken, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 4238.67},

    {"linear resolution stored", kLinear, "linear resolution", {}, Sound, true, nullptr, Field::Counts, 1666, kCounts, true, 1666, 1666, 3738.67},
    {"linear resolution write fails", kLinear, "linear resolution", {{"W 80 8046"}}, Sound, false, kWriteFailed, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 423.78},
    {"linear resolution never ready", kLinear, "linear resolution", {}, NeverReady, false, kNeverReady, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 4618.30},
    {"linear resolution every code 2 fails", kLinear, "linear resolution", kEveryCode2, Sound, false, kWriteFailed, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 3156.15},
    {"linear resolution every code 4 fails", kLinear, "linear resolution", kEveryCode4, Sound, false, kInEffectNotSaved, Field::Counts, 1666, kCounts, true, 1666, 0x1000, 3275.63},
    {"interpolation write fails", kLxm3B, "interpolation", {{"W 80 8046"}}, Sound, false, kWriteFailed, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 423.78},
    {"interpolation every code 2 fails", kLxm3B, "interpolation", kEveryCode2, Sound, false, kWriteFailed, Field::Counts, 4096, kCounts, true, 0x1000, 0x1000, 3156.15},

    {"direction stored", kPwmRotary, "direction", {}, Sound, true, nullptr, Field::DirectionStandard, 0, kDirection, false, 0x27, 0x27, 1910.59},
    {"direction index length read fails", kPwmRotary, "direction", {{"Q E0 8054"}}, Sound, false, kWriteFailed, Field::DirectionStandard, 1, kDirection, false, 0x26, 0x26, 382.52},
    {"direction write fails", kPwmRotary, "direction", {{"W A0 8052"}}, Sound, false, kWriteFailed, Field::DirectionStandard, 1, kDirection, false, 0x26, 0x26, 465.04},
    {"direction never ready", kPwmRotary, "direction", {}, NeverReady, false, kNeverReady, Field::DirectionStandard, 1, kDirection, false, 0x26, 0x26, 2500.41},
    {"direction code 2 fails", kPwmRotary, "direction", {{kCode2}}, Sound, false, kWriteFailed, Field::DirectionStandard, 1, kDirection, false, 0x26, 0x26, 1769.34},
    // In effect but not saved: the monitor counts the way the encoder does until switched off.
    {"direction both code 4 fail", kPwmRotary, "direction", kLastCode4Pair, Sound, false, kInEffectNotSaved, Field::DirectionStandard, 0, kDirection, false, 0x27, 0x26, 1829.08},
    {"direction busy after code 2", kPwmRotary, "direction", {}, BusyAfter2, false, kInEffectNotSaved, Field::DirectionStandard, 0, kDirection, false, 0x27, 0x26, 2841.67},
    {"direction locked", kPwmRotary, "direction", {}, Locked, false, kValueNotTaken, Field::DirectionStandard, 1, kDirection, false, 0x26, 0x26, 1910.59},

    // The direction row runs nested afterwards and reads the index length the encoder holds.
    {"index length stored", kPwmRotary, "index length", {}, Sound, true, nullptr, Field::IndexLength, 1, kIndexLength, false, 1, 1, 4079.93},
    {"index length write fails", kPwmRotary, "index length", {{"W A0 8054"}}, Sound, false, kWriteFailed, Field::IndexLength, 0, kIndexLength, false, 0, 0, 2934.37},
    {"index length never ready", kPwmRotary, "index length", {}, NeverReady, false, kNeverReady, Field::IndexLength, 0, kIndexLength, false, 0, 0, 5218.80},
    // The pending index length is overwritten with the one in effect (0) before the nested
    // direction row, whose store would otherwise activate and save 1 beside the code for 0.
    {"index length code 2 fails", kPwmRotary, "index length", {{kCode2, 1}}, Sound, false, kWriteFailed, Field::IndexLength, 0, kIndexLength, false, 0, 0, 3938.67},
    {"index length both code 4 fail", kPwmRotary, "index length", {{kCode4, 1}, {kCode4, 1}}, Sound, false, kWriteFailed, Field::IndexLength, 1, kIndexLength, false, 1, 1, 3998.41},
    {"index length locked", kPwmRotary, "index length", {}, Locked, false, kValueNotTaken, Field::IndexLength, 0, kIndexLength, false, 0, 0, 4079.93},

    {"index position stored", kPwmRotary, "index position", {}, Sound, true, nullptr, Field::LastPosition, 1000, kIndexPosition, true, 4000, 4000, 2863.45},
    {"index position write fails", kPwmRotary, "index position", {{"W 80 804E", 2}}, Sound, false, kWriteFailed, Field::LastPosition, 1000, kIndexPosition, true, 0, 0, 1417.89},
    {"index position counts read fails", kPwmRotary, "index position", {{"Q C0 8046"}}, Sound, false, kWriteFailed, Field::LastPosition, 1000, kIndexPosition, true, 0, 0, 1376.63},
    {"index position never ready", kPwmRotary, "index position", {}, NeverReady, false, kNeverReady, Field::LastPosition, 1000, kIndexPosition, true, 0, 0, 4625.09},
    {"index position code 2 fails", kPwmRotary, "index position", {{kCode2, -1}}, Sound, false, kWriteFailed, Field::LastPosition, 1000, kIndexPosition, true, 0, 0, 2722.19},
    {"index position both code 4 fail", kPwmRotary, "index position", kLastCode4Pair, Sound, false, kInEffectNotSaved, Field::LastPosition, 1000, kIndexPosition, true, 4000, 0, 2781.93},
    {"index position locked", kPwmRotary, "index position", {}, Locked, false, kValueNotTaken, Field::LastPosition, 1000, kIndexPosition, true, 0, 0, 2863.45},

    {"speed stored", kPwmRotary, "speed", {}, Sound, true, nullptr, Field::Reference, 110000, kFilter, false, 55, 55, 1869.34},
    {"speed write fails", kPwmRotary, "speed", {{"W A0 8055"}}, Sound, false, kWriteFailed, Field::Reference, 110000, kFilter, false, 26, 26, 423.78},
    {"speed never ready", kPwmRotary, "speed", {}, NeverReady, false, kNeverReady, Field::Reference, 110000, kFilter, false, 26, 26, 2459.15},
    {"speed code 2 fails", kPwmRotary, "speed", {{kCode2}}, Sound, false, kWriteFailed, Field::Reference, 110000, kFilter, false, 26, 26, 1728.08},
    {"speed both code 4 fail", kPwmRotary, "speed", kLastCode4Pair, Sound, false, kInEffectNotSaved, Field::Reference, 110000, kFilter, false, 55, 26, 1787.82},
    {"speed busy after code 2", kPwmRotary, "speed", {}, BusyAfter2, false, kInEffectNotSaved, Field::Reference, 110000, kFilter, false, 55, 26, 2800.41},
    {"speed locked", kPwmRotary, "speed", {}, Locked, false, kValueNotTaken, Field::Reference, 110000, kFilter, false, 26, 26, 1869.34},
    {"linear speed stored", kLinear, "linear speed", {}, Sound, true, nullptr, Field::Counts, 4096, kFilter, false, 3, 3, 1869.33},
    {"linear speed write fails", kLinear, "linear speed", {{"W A0 8055"}}, Sound, false, kWriteFailed, Field::Counts, 4096, kFilter, false, 26, 26, 423.78},
    {"linear speed code 2 fails", kLinear, "linear speed", {{kCode2}}, Sound, false, kWriteFailed, Field::Counts, 4096, kFilter, false, 26, 26, 1728.08},
};

TEST_F(PwmRowFailures, EveryStageEndsWithATrueIconALineAndWhatTheEncoderHolds)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto& [act, icon] = kActions.at(row.action);
        const Prepare prepare = [this, &row] {
            pwmEncoder();
            pwm->setShaft(1000);
        };
        runWithFaults(row.model, prepare, [&](TForm1& f) {
            pwm->setNeverReady(row.encoder == NeverReady);
            pwm->setBusyAfterActivate(row.encoder == BusyAfter2);
            pwm->setLocked(row.encoder == Locked);
            act(f);
        }, row.faults, false);
        TForm1& f = *form;

        EXPECT_EQ(showsSuccess(f.*icon), row.tick);
        EXPECT_FALSE((f.*icon)->isHidden());
        if (row.line)
            EXPECT_TRUE(newLines().contains(row.line)) << newLines().join('\n').toStdString();
        else
            EXPECT_EQ(newLines(), QStringList{});
        EXPECT_EQ(sessionValue(row.field), row.session);
        EXPECT_EQ(row.word ? pwm->wordAt(row.address) : pwm->byteAt(row.address), row.effect) << "in effect";
        EXPECT_EQ(row.word ? pwm->savedWord(row.address) : pwm->savedByte(row.address), row.saved) << "saved";
        EXPECT_NEAR(actionMs, row.ms, 0.1);

        // The picture agrees with the encoder wherever it claims to know.
        for (int b = 0; b < (row.word ? 2 : 1); ++b) {
            const auto address = std::uint16_t(row.address + b);
            const picture::Cell c = picture::pwm(address);
            if (c.inEffect) {
                EXPECT_EQ(*c.inEffect, pwm->byteAt(address)) << "picture in effect";
            }
            if (c.saved) {
                EXPECT_EQ(*c.saved, pwm->savedByte(address)) << "picture saved";
            }
        }
        // Nothing is left pending that differs: a later code 2 and 4 of any action (an encoder
        // now ready) change nothing the encoder works with.
        if (row.encoder != BusyAfter2) {
            pwm->setNeverReady(false);
            EXPECT_TRUE(runCommand2Then4());
            EXPECT_EQ(row.word ? pwm->wordAt(row.address) : pwm->byteAt(row.address), row.effect)
                << "a later code 2 put a pending value in effect";
        }
    }
}

}  // namespace

namespace {

// A restore that fails too: the encoder may hold a pending direction that any later code 2
// would put in effect and save. The warning box says so, and every store is refused, with that
// reason, until the encoder is connected again.
TEST_F(PwmRowFailures, FailedRestoreLeavesTheEncoderPendingUntilConnectedAgain)
{
    // Never ready, and the write of the value in effect back (the second direction write) fails.
    runWithFaults(kPwmRotary, [this] { pwmEncoder(); }, [this](TForm1& f) {
        pwm->setNeverReady(true);
        f.ComboBox3->setItemIndex(1);
    }, {{"W A0 8052", 2}}, false);
    TForm1& f = *form;
    EXPECT_TRUE(showsFailure(f.Image11));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front(), kLeftPending);
    EXPECT_TRUE(pwm->pending(reg::PWM_DIRECTION));
    EXPECT_EQ(f.ComboBox3->itemIndex(), 0) << "the list shows what is in effect";

    // Another row's store is refused before anything reaches the encoder's settings.
    pwm->setNeverReady(false);
    WireTimeline wire;
    f.ComboBox6->setItemIndex(0);
    for (const auto& e : wire.events())
        EXPECT_NE(e.kind, sim::WireEvent::PwmWrite) << sim::describe(e);
    EXPECT_TRUE(showsFailure(f.Image18));
    EXPECT_TRUE(logLines().contains(kLeftPending));
    EXPECT_EQ(pwm->commandsReceived(2), 0);
    EXPECT_EQ(pwm->byteAt(reg::PWM_DIRECTION), 0x26);

    // Connected again (after the encoder was switched off and on): stores go through.
    pwm->powerCycle();
    f.Button2->click();
    f.ComboBox3->setItemIndex(1);
    EXPECT_TRUE(showsSuccess(f.Image11));
    EXPECT_EQ(pwm->savedByte(reg::PWM_DIRECTION), 0x27);
}

}  // namespace

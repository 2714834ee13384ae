// Every failure branch of the SPI parameter rows, as one table: for each row and each step that
// can fail (a transfer of each stage, each mode pulse), the row's icon, the log line, what the
// row's control shows, and what the encoder holds in effect and stored.
//
// The encoder's registers carry bits the rows must keep: 7 = 6F (Standard, bits 0-3 and 6 set),
// 14 = 5A (90°el, speed entry 2, bits 1 and 3 set), 17 = 50 (speed-locked, bit 6 set), so a
// register mask that is one bit wider or narrower changes a byte the table checks.
#include "row_faults.h"

#include "encoder/picture.h"

#include <map>

namespace {

class SpiRowFailures : public RowFaults {};

constexpr int kSpiModel = 0;

struct Row {
    const char* name;
    const char* action;  // key of kActions
    std::vector<WireFault> faults;
    bool tick;
    const char* line;  // a line the action must have logged; none at all for a tick
    const char* shown;  // the row's control afterwards
    std::uint8_t address;
    std::uint8_t effect, saved;
    std::uint8_t r17, r17saved;  // register 17's write enables, left as they should be?
    std::uint32_t counts, effectiveCounts;  // counts field as written, and as the position uses
    double ms;  // the action's length on the virtual clock: a wait moved or dropped shows here
};

struct Action {
    std::function<void(TForm1&)> act;
    TImage* TForm1::* icon;
    std::function<QString(TForm1&)> shown;
};

QString entryOf(const TComboBox* list) { return QString::number(list->itemIndex()); }

const std::map<std::string, Action> kActions = {
    // 2000 pulses: field 7999, W15 = 3F, W16 = BE; speed field of the last entry (entry 2).
    {"resolution", {[](TForm1& f) { f.Edit2->setText("2000"); f.Edit2Exit(f.Edit2); }, &TForm1::Image10,
                    [](TForm1& f) { return f.Edit2->text(); }}},
    // Inverted: W7 = CF.
    {"direction", {[](TForm1& f) { f.ComboBox3->setItemIndex(1); }, &TForm1::Image11,
                   [](TForm1& f) { return entryOf(f.ComboBox3); }}},
    // 180°el: W14 = CA.
    {"index length", {[](TForm1& f) { f.ComboBox4->setItemIndex(1); }, &TForm1::Image12,
                      [](TForm1& f) { return entryOf(f.ComboBox4); }}},
    {"output circuit", {[](TForm1& f) { f.ComboBox5->setItemIndex(1); }, &TForm1::Image17,
                        [](TForm1& f) { return entryOf(f.ComboBox5); }}},
    // Entry 1: W14 = 3A while 17 reads C0.
    {"speed", {[](TForm1& f) { f.ComboBox6->setItemIndex(1); }, &TForm1::Image18,
               [](TForm1& f) { return entryOf(f.ComboBox6); }}},
};

constexpr std::uint8_t R7 = reg::SPI_DIRECTION, R14 = reg::SPI_INDEX_SPEED, R15 = reg::SPI_RESOLUTION_0,
                       R22 = reg::SPI_OUTPUT_CIRCUIT;

const Row kRows[] = {
    // name, action, faults, tick, line, shown, register, in effect, stored, 17, 17 stored, counts, in use, ms
    {"resolution stored", "resolution", {}, true, nullptr, "2000", R15, 0x3F, 0x3F, 0x50, 0x50, 8000, 8000, 2331.91},
    // First stage: the first stage runs again with the field read before and closes the counts
    // write enable; nothing stored, nothing pulsed, no half-written field left for a later store.
    {"resolution first select fails", "resolution", {{"select 17", 1}}, false, kWriteFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 499.34},
    {"resolution unlock fails", "resolution", {{"write 17", 1}}, false, kWriteFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 516.52},
    {"resolution counts write fails", "resolution", {{"write 16", 1}}, false, kWriteFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 549.52},
    {"resolution relock read fails", "resolution", {{"read 17", 3}}, false, kReadFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 580.51},
    // Second stage: the field read before is put back and both enables closed; no speed entry
    // programmed, whose store would save a field the output does not use.
    {"resolution speed write fails", "resolution", {{"write 14", 1}}, false, kWriteFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 1357.79},
    {"resolution mode 4 fails", "resolution", {{"command 32 = 04", 1}}, false, kWriteFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 1390.79},
    {"resolution mode 1 fails", "resolution", {{"command 32 = 01", 1}}, false, kWriteFailed, "1024", R15, 0xFF, 0xFF, 0x50, 0x50, 4096, 4096, 1707.35},

    {"direction stored", "direction", {}, true, nullptr, "1", R7, 0xCF, 0xCF, 0x50, 0x50, 4096, 4096, 1098.07},
    {"direction read fails", "direction", {{"read 7", 1}}, false, kReadFailed, "0", R7, 0x6F, 0x6F, 0x50, 0x50, 4096, 4096, 359.45},
    // Cut between the unlock and the relock: a fresh chain closes 17's counts write enable.
    {"direction write fails", "direction", {{"write 7", 1}}, false, kWriteFailed, "0", R7, 0x6F, 0x6F, 0x50, 0x50, 4096, 4096, 386.55},
    {"direction store fails", "direction", {{"command 32 = 01", 1}}, false, kInEffectNotSaved, "1", R7, 0xCF, 0x6F, 0x50, 0x50, 4096, 4096, 394.46},
    // The store's burst went out, its release did not: the encoder never took it.
    {"direction store not released", "direction", {{"command 32 = 01", 1, true}}, false, kInEffectNotSaved, "1", R7, 0xCF, 0x6F, 0x50, 0x50, 4096, 4096, 400.72},
    // The readback cut at its first select: the rows still show what the encoder took.
    {"direction readback not begun", "direction", {{"select 0", 1}}, false, kWriteFailed, "1", R7, 0xCF, 0xCF, 0x50, 0x50, 4096, 4096, 693.84},

    {"index length stored", "index length", {}, true, nullptr, "1", R14, 0xCA, 0xCA, 0x50, 0x50, 4096, 4096, 1047.89},
    {"index length read fails", "index length", {{"read 14", 1}}, false, kReadFailed, "0", R14, 0x5A, 0x5A, 0x50, 0x50, 4096, 4096, 334.36},
    {"index length write fails", "index length", {{"write 14", 1}}, false, kWriteFailed, "0", R14, 0x5A, 0x5A, 0x50, 0x50, 4096, 4096, 336.37},
    {"index length store fails", "index length", {{"command 32 = 01", 1}}, false, kInEffectNotSaved, "1", R14, 0xCA, 0x5A, 0x50, 0x50, 4096, 4096, 344.28},

    {"output circuit stored", "output circuit", {}, true, nullptr, "1", R22, 0x01, 0x01, 0x50, 0x50, 4096, 4096, 1082.25},
    {"output circuit write fails", "output circuit", {{"write 22", 1}}, false, kWriteFailed, "0", R22, 0x00, 0x00, 0x50, 0x50, 4096, 4096, 370.73},
    {"output circuit store fails", "output circuit", {{"command 32 = 01", 1}}, false, kInEffectNotSaved, "1", R22, 0x01, 0x00, 0x50, 0x50, 4096, 4096, 378.64},

    {"speed stored", "speed", {}, true, nullptr, "1", R14, 0x3A, 0x3A, 0x50, 0x50, 4096, 4096, 426.19},
    {"speed unlock read fails", "speed", {{"read 17", 1}}, false, kReadFailed, "2", R14, 0x5A, 0x5A, 0x50, 0x50, 4096, 4096, 76.63},
    // Cut while the speed field is unlocked: a fresh chain locks it again.
    {"speed write fails", "speed", {{"write 14", 1}}, false, kWriteFailed, "2", R14, 0x5A, 0x5A, 0x50, 0x50, 4096, 4096, 103.73},
    {"speed relock fails", "speed", {{"write 17", 2}}, false, kInEffectNotSaved, "1", R14, 0x3A, 0x5A, 0x50, 0x50, 4096, 4096, 128.82},
    {"speed store fails", "speed", {{"command 32 = 01", 1}}, false, kInEffectNotSaved, "1", R14, 0x3A, 0x5A, 0x50, 0x50, 4096, 4096, 111.64},
};

TEST_F(SpiRowFailures, EveryStepEndsWithATrueIconALineAndWhatTheEncoderHolds)
{
    const Prepare prepare = [this] {
        spiEncoder();
        spi->setStoredReg(R7, 0x6F);
        spi->setStoredReg(R14, 0x5A);
        spi->setStoredReg(reg::SPI_RESOLUTION_2, 0x50);
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const Action& action = kActions.at(row.action);
        runWithFaults(kSpiModel, prepare, action.act, row.faults, true);
        TForm1& f = *form;

        EXPECT_EQ(showsSuccess(f.*action.icon), row.tick);
        EXPECT_FALSE((f.*action.icon)->isHidden());
        if (row.line)
            EXPECT_TRUE(newLines().contains(row.line)) << newLines().join('\n').toStdString();
        else
            EXPECT_EQ(newLines(), QStringList{});
        EXPECT_EQ(action.shown(f), row.shown);
        EXPECT_EQ(spi->reg(row.address), row.effect) << "in effect";
        EXPECT_EQ(spi->savedReg(row.address), row.saved) << "stored";
        EXPECT_EQ(spi->reg(reg::SPI_RESOLUTION_2), row.r17) << "register 17";
        EXPECT_EQ(spi->savedReg(reg::SPI_RESOLUTION_2), row.r17saved) << "register 17 stored";
        // The monitor counts and the records read the direction the encoder holds.
        EXPECT_EQ(session.directionStandard, (spi->reg(R7) & 0x20) != 0);
        EXPECT_EQ(spi->counts(), row.counts);
        EXPECT_EQ(spi->effectiveCounts(), row.effectiveCounts);
        EXPECT_NEAR(actionMs, row.ms, 0.1);
        // The picture agrees with the encoder wherever it claims to know.
        for (std::uint8_t r : {row.address, reg::SPI_RESOLUTION_2}) {
            const picture::Cell c = picture::spi(r);
            if (c.inEffect) {
                EXPECT_EQ(*c.inEffect, spi->reg(r)) << "picture, register " << int(r);
            }
        }
    }
}

// Registers that take a write and keep their value: no tick, and the reason logged.
TEST_F(SpiRowFailures, LockedRegistersGetNoTick)
{
    for (const char* name : {"resolution", "direction", "index length", "output circuit", "speed"}) {
        SCOPED_TRACE(name);
        const Action& action = kActions.at(name);
        runWithFaults(kSpiModel, [this] { spiEncoder()->setLocked(true); }, action.act, {}, true);
        EXPECT_TRUE(showsFailure((*form).*action.icon));
        EXPECT_TRUE(newLines().contains(kValueNotTaken)) << newLines().join('\n').toStdString();
        EXPECT_EQ(spi->counts(), spi->effectiveCounts());
    }
}

// The index position: mode 4 places the index, mode 1 stores it.
TEST_F(SpiRowFailures, IndexPositionTicksOnlyWhenBothPulsesWentOut)
{
    const struct {
        const char* name;
        std::vector<WireFault> faults;
        bool tick;
        std::int64_t index;
        int stores;
    } cases[] = {
        {"placed and stored", {}, true, 1000, 1},
        {"mode 4 fails", {{"command 32 = 04"}}, false, 0, 0},
        {"mode 4 not ended", {{"command 32 = 00"}}, false, 1000, 0},
        {"mode 1 fails", {{"command 32 = 01"}}, false, 1000, 0},
        {"mode 4 not released", {{"command 32 = 04", 1, true}}, false, 0, 0},
        {"mode 1 not released", {{"command 32 = 01", 1, true}}, false, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runWithFaults(kSpiModel, [this] { spiEncoder()->setShaft(1000); },
                      [](TForm1& f) { f.Button3->click(); }, c.faults, true);
        EXPECT_EQ(showsSuccess(form->Image13), c.tick);
        EXPECT_EQ(spi->indexPosition(), c.index);
        EXPECT_EQ(spi->stores(), c.stores);
        EXPECT_EQ(newLines().contains(kWriteFailed), !c.tick);
    }
}

}  // namespace

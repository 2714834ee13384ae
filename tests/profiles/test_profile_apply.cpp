// Applying a profile: saved from one simulated encoder, applied to another holding other
// settings, checked from the wire (each changed row's register written, unchanged rows'
// registers untouched), from a fresh readback and from what the encoder itself now holds.
#include "app/session_state.h"
#include "profiles/apply_dialog.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_command.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"
#include "support/timeline.h"
#include "support/window_fixture.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <map>
#include <ostream>

using namespace profile_test;

namespace {

using WriteCounts = std::map<int, int>;  // register -> writes

// Writes the encoders decoded, by register (command and status registers left out).
WriteCounts writesOnTheWire()
{
    WriteCounts counts;
    for (const sim::WireEvent& e : sim::wireEvents()) {
        if (e.kind == sim::WireEvent::PwmWrite && e.address != reg::PWM_COMMAND)
            ++counts[e.address];
        if (e.kind == sim::WireEvent::SpiWrite)
            ++counts[e.address];
    }
    return counts;
}

struct ApplyCase {
    const char* name;
    Profile saved;  // what the first encoder holds
    Profile other;  // what the encoder it is applied to holds before
    WriteCounts writes;
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

const ApplyCase kApplyCases[] = {
    // Resolution and direction change; the new resolution's speed list is programmed at its top
    // entry, which is the profile's, so the speed is written once, by the resolution row.
    {"PwmRotary", make(1, EncoderFamily::PwmRotary, 2048, false, true, 2),
     make(1, EncoderFamily::PwmRotary, 1024, true, true, 0),
     {{reg::PWM_COUNTS, 1}, {reg::PWM_DIRECTION, 1}, {reg::PWM_FILTER, 1}}},
    // Index length, output circuit and speed change: register 14 once for the index, once for
    // the speed (between the unlock and lock writes of 17), 22 once; 7, 15 and 16 untouched.
    {"SpiRotary", make(0, EncoderFamily::SpiRotary, 1024, true, false, 0, 1),
     make(0, EncoderFamily::SpiRotary, 1024, true, true, 2, 0),
     {{reg::SPI_INDEX_SPEED, 2}, {reg::SPI_RESOLUTION_2, 2}, {reg::SPI_OUTPUT_CIRCUIT, 1}}},
    // The interpolation changes and the profile's speed is not the new list's top entry: the
    // resolution row programs the top, then the speed row the profile's entry.
    {"LinearLxm3A", make(5, EncoderFamily::LinearLxm3A, 800, false, false, 1),
     make(5, EncoderFamily::LinearLxm3A, 400, false, false, 0),
     {{reg::PWM_COUNTS, 1}, {reg::PWM_FILTER, 2}}},
    {"LinearLxm7B", make(4, EncoderFamily::LinearLxm7B, 2000, true, true, 0),
     make(4, EncoderFamily::LinearLxm7B, 2000, false, true, 1),
     {{reg::PWM_DIRECTION, 1}, {reg::PWM_FILTER, 1}}},
};

class ProfileApply : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(dir.isValid());
        device = addInterface();
    }

    // A fresh encoder of the profile's family holding `p`, attached in place of the last one.
    std::shared_ptr<sim::LineDevice> encoderHolding(const Profile& p)
    {
        if (p.family == EncoderFamily::SpiRotary) {
            auto e = std::make_shared<sim::SpiEncoder>();
            hold(*e, p);
            attachEncoder(device, e);
            return e;
        }
        auto e = std::make_shared<sim::PwmEncoder>();
        hold(*e, p);
        attachEncoder(device, e);
        return e;
    }

    void connect(TForm1& f, int model)
    {
        if (model == f.ComboBox1->itemIndex())
            f.Button2->click();
        else
            f.ComboBox1->setItemIndex(model);
        ASSERT_TRUE(session.encoderConnected);
    }

    // What the encoder keeps over a power cycle, register by register.
    static std::map<int, int> stored(const std::shared_ptr<sim::LineDevice>& encoder)
    {
        std::map<int, int> held;
        if (auto spi = std::dynamic_pointer_cast<sim::SpiEncoder>(encoder)) {
            for (int r : {7, 14, 15, 16, 17, 22})
                held[r] = spi->savedReg(std::uint8_t(r));
        } else if (auto pwm = std::dynamic_pointer_cast<sim::PwmEncoder>(encoder)) {
            held[reg::PWM_COUNTS] = pwm->savedWord(reg::PWM_COUNTS);
            for (int a : {reg::PWM_DIRECTION, reg::PWM_INDEX_LENGTH, reg::PWM_FILTER})
                held[a] = pwm->savedByte(std::uint16_t(a));
        }
        return held;
    }

    static std::map<int, int> inEffect(const std::shared_ptr<sim::LineDevice>& encoder)
    {
        std::map<int, int> held;
        if (auto spi = std::dynamic_pointer_cast<sim::SpiEncoder>(encoder)) {
            for (int r : {7, 14, 15, 16, 17, 22})
                held[r] = spi->reg(std::uint8_t(r));
        } else if (auto pwm = std::dynamic_pointer_cast<sim::PwmEncoder>(encoder)) {
            held[reg::PWM_COUNTS] = pwm->wordAt(reg::PWM_COUNTS);
            for (int a : {reg::PWM_DIRECTION, reg::PWM_INDEX_LENGTH, reg::PWM_FILTER})
                held[a] = pwm->byteAt(std::uint16_t(a));
        }
        return held;
    }

    QTemporaryDir dir;
    int device = 0;
};

class ProfileApplyFamilies : public ProfileApply, public ::testing::WithParamInterface<ApplyCase> {};

}  // namespace

TEST_P(ProfileApplyFamilies, SaveThenApplyToAnotherEncoderProgramsOnlyTheChangedRows)
{
    const ApplyCase& c = GetParam();
    const auto first = encoderHolding(c.saved);
    TForm1& f = createWindow(options(false, false, "en"));
    connect(f, c.saved.model);
    const QString path = dir.filePath("profile.json");
    ASSERT_EQ(f.saveParametersTo(path, f.ButtonSaveProfile), "");

    // The technician swaps the encoder and connects the next one.
    const auto next = encoderHolding(c.other);
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);

    ApplyDialog* d = f.openApplyDialog(path, false);
    ASSERT_NE(d, nullptr);
    const auto rows = profileChanges(readingFromWindow(f), c.saved);
    ASSERT_EQ(d->table->rowCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < d->table->rowCount(); ++i) {
        SCOPED_TRACE(rows[std::size_t(i)].key.toStdString());
        EXPECT_EQ(d->table->item(i, 2)->text() == "unchanged", !rows[std::size_t(i)].changed);
    }

    sim::clearWireLog();
    d->program();
    ASSERT_TRUE(d->outcome());
    EXPECT_TRUE(d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(d->status->text(), "Verified: every value read back equals the profile.");
    EXPECT_EQ(writesOnTheWire(), c.writes);

    // A fresh Connect encoder reads the profile back, and the encoder keeps it over a power cycle.
    f.Button2->click();
    for (const ProfileRow& row : profileChanges(readingFromWindow(f), c.saved))
        EXPECT_FALSE(row.changed) << row.key.toStdString();
    EXPECT_EQ(inEffect(next), inEffect(first));
    EXPECT_EQ(stored(next), inEffect(first));
}

INSTANTIATE_TEST_SUITE_P(Families, ProfileApplyFamilies, ::testing::ValuesIn(kApplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileApply, NextEncoderConnectsAndAppliesTheSameProfileAgain)
{
    const Profile saved = make(2, EncoderFamily::PwmRotary, 500, false, false, 0);
    encoderHolding(saved);
    TForm1& f = createWindow(options(false, false, "it"));
    connect(f, 2);
    const QString path = dir.filePath("series.json");
    ASSERT_EQ(f.saveParametersTo(path, f.ButtonSaveProfile), "");

    encoderHolding(make(2, EncoderFamily::PwmRotary, 1024, true, true, 1));
    f.Button2->click();
    ApplyDialog* d = f.openApplyDialog(path, false);
    ASSERT_NE(d, nullptr);
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(d->status->text(), "Verificato: ogni valore riletto è uguale al profilo.");
    EXPECT_FALSE(d->nextButton->isHidden());

    // The interface stays; the encoder on it is swapped: one click programs it.
    const auto third = encoderHolding(make(2, EncoderFamily::PwmRotary, 16384, true, false, 2));
    d->nextEncoder();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(d->encodersProgrammed(), 2);
    auto pwm = std::static_pointer_cast<sim::PwmEncoder>(third);
    EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), 2000);
    EXPECT_EQ(pwm->savedByte(reg::PWM_DIRECTION), 0x27);

    // No encoder on the interface: said so, nothing programmed, the button stays for a retry.
    pwm->setFault(sim::PwmEncoder::Fault::NoAnswer);
    sim::clearWireLog();
    d->nextEncoder();
    EXPECT_FALSE(d->outcome());
    EXPECT_EQ(d->status->text(), "Nessun encoder risponde. Collegare l'encoder successivo e premere di nuovo "
                                 "Encoder successivo.");
    EXPECT_TRUE(writesOnTheWire().empty());
    EXPECT_EQ(d->encodersProgrammed(), 2);
}

TEST_F(ProfileApply, RefusedWriteIsNamedInTheVerdictAndTheCommandExitsOne)
{
    const Profile profile = make(1, EncoderFamily::PwmRotary, 2048, false, true, 2);
    auto enc = std::make_shared<sim::PwmEncoder>();
    hold(*enc, make(1, EncoderFamily::PwmRotary, 1024, true, true, 1));
    enc->setStuckRegister(reg::PWM_DIRECTION);  // takes the write, never changes
    attachEncoder(device, enc);
    const QString path = dir.filePath("profile.json");
    ASSERT_EQ(writeProfileFile(path, profile, ProfileLanguage::English), "");
    const QString report = dir.filePath("report.csv");

    // In the window: the verdict names the row.
    {
        TForm1& f = createWindow(options(false, false, "en"));
        connect(f, 1);
        ApplyDialog* d = f.openApplyDialog(path, false);
        ASSERT_NE(d, nullptr);
        d->program();
        ASSERT_TRUE(d->outcome());
        EXPECT_EQ(d->outcome()->differing, QStringList{"direction"});
        // The register kept its value: the row's own verdict, from the read-back, fails it.
        EXPECT_EQ(d->status->text(),
                  "Count direction FAILED (not confirmed by the encoder); the encoder holds Standard.");
        form.reset();
    }

    // From a script, on the same encoder set back to its settings.
    hold(*enc, make(1, EncoderFamily::PwmRotary, 1024, true, true, 1));
    ProfileCommand command;
    command.kind = ProfileCommand::Kind::Apply;
    command.profilePath = path;
    command.reportPath = report;
    testing::internal::CaptureStdout();
    const int rc = runProfileCommand(command);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(rc, kExitDiffers);
    EXPECT_EQ(out, "resolution 1024 -> 2048 ok\n"
                   "direction standard -> inverted FAILED: not confirmed by the encoder; holds standard\n"
                   "indexLength 90 -> 90 ok\n"
                   "maxSpeed \"12000rpm (204KHz)\" -> \"12000rpm (409KHz)\" ok\n");
    // The other rows went through: the refusal stopped only its own.
    EXPECT_EQ(enc->savedWord(reg::PWM_COUNTS), 8192);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll())
                    .trimmed()
                    .contains(",1,PwmRotary,2048,,standard,90,,12000rpm (409KHz),failed: direction,"));
}

// A full pulse-width change (resolution, direction, index length, speed at the new list's top):
// every register is stored once. The resolution row's nested speed handler stores the speed; the
// index length row's nested direction handler stores the direction, which was put in its list
// first; the readback of the verdict follows.
TEST_F(ProfileApply, FullPulseWidthChangeStoresEachRegisterOnce)
{
    encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(false, false, "en"));
    connect(f, 1);
    const Profile target = make(1, EncoderFamily::PwmRotary, 2048, false, false, 2);
    const QString path = dir.filePath("full.json");
    ASSERT_EQ(writeProfileFile(path, target, ProfileLanguage::English), "");
    ApplyDialog* d = f.openApplyDialog(path, false);
    ASSERT_NE(d, nullptr);

    sim::clearWireLog();
    WireTimeline wire;
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    // The command register handshake after a store: poll, code 2, poll, code 4 twice.
    const Timeline handshake = {{200, "Q E0 80B0"},      {100, "W A0 80B0 0002"}, {200, "Q E0 80B0"},
                                {100, "W A0 80B0 0004"}, {200, "W A0 80B0 0004"}};
    EXPECT_TRUE(wire.matches(
        // Resolution 2048: counts; the nested speed handler stores the new list's top entry
        // (the profile's), its handshake, the filter read back and the status read; then the
        // resolution's own handshake, the counts read back and the status read.
        Timeline{{0, "W 80 8046 2000"}, {100, "W A0 8055 000C"}} + handshake +
        Timeline{{100, "Q E0 8055"}, {600, "Q C0 809A"}, {0, "Q C0 809C"}, {600, "Q E0 80B0"}, {100, "W A0 80B0 0002"},
                 {200, "Q E0 80B0"}, {100, "W A0 80B0 0004"}, {200, "W A0 80B0 0004"}, {400, "Q C0 8046"},
                 {300, "Q C0 809A"}, {0, "Q C0 809C"}} +
        // Index length 180°el, its handshake and read-back; the nested direction handler stores
        // the profile's Inverted (0x27) from the list, once, and reads it back; status reads.
        Timeline{{0, "W A0 8054 0001"}} + handshake + Timeline{{100, "Q E0 8054"}, {300, "Q E0 8054"}, {0, "W A0 8052 0027"}} +
        handshake + Timeline{{100, "Q E0 8052"}, {600, "Q C0 809A"}, {0, "Q C0 809C"}, {600, "Q C0 809A"}, {0, "Q C0 809C"}} +
        // No direction or speed row of their own: the readback of the verdict.
        Timeline{{0, "Q C0 8046"}, {0, "Q E0 8054"}, {0, "Q E0 8052"}, {0, "Q E0 8055"}, {300, "Q C0 809A"},
                 {0, "Q C0 809C"}, {500, "end"}}))
        << wire.table();
    EXPECT_EQ(writesOnTheWire(), (WriteCounts{{reg::PWM_COUNTS, 1},
                                              {reg::PWM_FILTER, 1},
                                              {reg::PWM_INDEX_LENGTH, 1},
                                              {reg::PWM_DIRECTION, 1}}));
}

// While Program runs: each changed row is marked as its handler starts and ends, the bar moves
// per row, and the dialog's buttons and the window's controls stay disabled until the verdict.
TEST_F(ProfileApply, ProgramMarksEachRowAndHoldsTheControlsUntilTheVerdict)
{
    auto enc = std::static_pointer_cast<sim::PwmEncoder>(
        encoderHolding(make(1, EncoderFamily::PwmRotary, 1024, true, true, 0)));
    TForm1& f = createWindow(options(false, false, "en"));
    connect(f, 1);
    const QString path = dir.filePath("full.json");
    ASSERT_EQ(writeProfileFile(path, make(1, EncoderFamily::PwmRotary, 2048, false, false, 1), ProfileLanguage::English),
              "");
    ApplyDialog* d = f.openApplyDialog(path, false);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(f.Panel1->isEnabled() && f.ButtonApplyProfile->isEnabled() && d->closeButton->isEnabled());
    // The resolution field had the window's focus: holding the controls must not move it, or a
    // later click elsewhere would make the field program its value again.
    f.Edit2->setFocus();
    ASSERT_EQ(f.focusWidget(), f.Edit2);

    auto marks = [d] {
        QStringList m;
        for (int i = 0; i < d->table->rowCount(); ++i)
            m << (d->table->item(i, 3) ? d->table->item(i, 3)->text() : QString());
        return m.join(QStringLiteral(" | ")).toStdString();
    };
    std::vector<std::string> seen;
    bool controlsHeld = true;
    QObject::connect(d->table, &QTableWidget::itemChanged, d, [&] {
        const std::string now = marks();
        if (now.find("|  |") != std::string::npos || now.ends_with("| ") || (!seen.empty() && seen.back() == now))
            return;  // the column being filled in, or another column's change
        seen.push_back(now);
        controlsHeld = controlsHeld && !d->programButton->isEnabled() && !d->closeButton->isEnabled() &&
                       !f.Panel1->isEnabled() && !f.ButtonApplyProfile->isEnabled() && !f.ComboBox1->isEnabled();
    });
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_TRUE(controlsHeld);
    // Rows: resolution, direction, index length, speed. The direction is stored by the index
    // length row's nested write, so both are marked together.
    const std::vector<std::string> expected = {
        "waiting | waiting | waiting | waiting",
        "programming... | waiting | waiting | waiting",
        "done | waiting | waiting | waiting",
        "done | waiting | programming... | waiting",
        "done | programming... | programming... | waiting",
        "done | programming... | done | waiting",
        "done | done | done | waiting",
        "done | done | done | programming...",
        "done | done | done | done",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(d->progress->value(), 4);
    EXPECT_EQ(d->progress->maximum(), 4);
    EXPECT_TRUE(f.Panel1->isEnabled() && f.ButtonApplyProfile->isEnabled() && d->closeButton->isEnabled() &&
                d->nextButton->isEnabled());
    EXPECT_EQ(f.focusWidget(), f.Edit2);

    // An encoder that never becomes ready: every handler ends with its cross, every row is
    // marked failed, and the verdict names the rows.
    hold(*enc, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    enc->setNeverReady(true);
    d->showChanges(readBack(f, f.ButtonApplyProfile));
    seen.clear();
    d->program();
    ASSERT_TRUE(d->outcome());
    EXPECT_FALSE(d->outcome()->verified());
    EXPECT_EQ(marks(), "failed | failed | failed | failed");
}

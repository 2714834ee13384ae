// "Save parameters...": the buttons' state, and the profile written from a fresh readback of
// each family, with nothing written to the encoder.
#include "app/session_state.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_encoders.h"
#include "sim/sim_interface.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QLocale>
#include <QTemporaryDir>

#include <ostream>

using namespace profile_test;

namespace {

// Fixture for the save tests. It adds a fixed default locale and a temporary folder to
// WindowFixture, plus helpers that connect an encoder and read a saved file back.
class ProfileSave : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Text formatted through the default QLocale then comes out the same on every host,
        // whatever the host's own locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The folder is created when the fixture is constructed, before SetUp runs. If that
        // failed, every path taken from it below would point nowhere.
        ASSERT_TRUE(dir.isValid());
    }

    // Picking the model that ComboBox1 already shows would change nothing, so that case clicks
    // Button2 instead. Any other model is picked through ComboBox1. A failed ASSERT here returns
    // only from this helper, so the calling test carries on.
    void connect(TForm1& f, int model)
    {
        if (model == f.ComboBox1->itemIndex())
            f.Button2->click();
        else
            f.ComboBox1->setItemIndex(model);
        ASSERT_TRUE(session.encoderConnected);
    }

    QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A file that is missing or cannot be opened yields an empty array, the same as an empty
        // file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

// One family's case. name becomes the test suffix, held is what the simulated encoder holds, and
// document is the exact text the saved file must contain, keys in alphabetical order.
struct SaveCase {
    const char* name;
    Profile held;
    const char* document;
};

// gtest prints a failing parameter through this, so a failure names the case instead of dumping
// its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// The fields differ by family: only the SpiRotary document has outputCircuit, and only the
// LinearLxm7A one has interpolation and a fractional resolution.
const SaveCase kSaveCases[] = {
    {"PwmRotary", make(2, EncoderFamily::PwmRotary, 1024, false, false, 1),
     "{\n    \"direction\": \"inverted\",\n    \"family\": \"PwmRotary\",\n    \"format\": \"encoder-profile\",\n"
     "    \"indexLength\": \"180\",\n    \"maxSpeed\": \"12000rpm (204KHz)\",\n    \"model\": 2,\n"
     "    \"resolution\": 1024,\n    \"version\": 1\n}\n"},
    {"SpiRotary", make(0, EncoderFamily::SpiRotary, 2048, true, true, 1, 1),
     "{\n    \"direction\": \"standard\",\n    \"family\": \"SpiRotary\",\n    \"format\": \"encoder-profile\",\n"
     "    \"indexLength\": \"90\",\n    \"maxSpeed\": \"4500\",\n    \"model\": 0,\n"
     "    \"outputCircuit\": \"5-30V\",\n    \"resolution\": 2048,\n    \"version\": 1\n}\n"},
    {"LinearLxm7A", make(3, EncoderFamily::LinearLxm7A, 4096, true, false, 3),
     "{\n    \"direction\": \"standard\",\n    \"family\": \"LinearLxm7A\",\n    \"format\": \"encoder-profile\",\n"
     "    \"indexLength\": \"180\",\n    \"interpolation\": 4096,\n    \"maxSpeed\": \"4.0674 m/s (833 KHz)\",\n"
     "    \"model\": 3,\n    \"resolution\": 1.2207,\n    \"version\": 1\n}\n"},
};

class ProfileSaveFamilies : public ProfileSave, public ::testing::WithParamInterface<SaveCase> {};

}  // namespace

TEST_P(ProfileSaveFamilies, WritesTheValuesReadBackAndNothingToTheEncoder)
{
    const SaveCase& c = GetParam();
    const int dev = addInterface();
    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;
    // Only SpiRotary is held by an SPI encoder; every other case gets a pulse-width encoder, and
    // exactly one of pwm and spi is set.
    if (c.held.family == EncoderFamily::SpiRotary) {
        spi = sim::attachSpiEncoder(dev);
        hold(*spi, c.held);
    } else {
        pwm = sim::attachPwmEncoder(dev);
        hold(*pwm, c.held);
    }
    TForm1& f = createWindow(options(false, false, "en"));
    connect(f, c.held.model);
    // The page shows something else than the encoder holds: the profile takes the encoder's.
    f.Edit2->setText("77");
    // Connecting already read the encoder. Clearing its record here leaves the checks below with
    // only the traffic of the save itself.
    if (pwm)
        pwm->clearFrames();
    else
        spi->clearTransfers();

    const QString path = dir.filePath("saved.json");
    // An empty returned message means the save succeeded.
    EXPECT_EQ(f.saveParametersTo(path, f.ButtonSaveProfile), "");
    EXPECT_EQ(contents(path).toStdString(), c.document);

    if (pwm) {
        // An empty record would mean the file was written from values already on the page, not
        // from a readback.
        ASSERT_FALSE(pwm->frames().empty()) << "saved without reading back";
        for (const auto& frame : pwm->frames())
            EXPECT_TRUE(frame.query) << "a write reached the encoder";
    } else {
        ASSERT_FALSE(spi->transfers().empty()) << "saved without reading back";
        // Chip selects and reads are the only transfers an SPI readback may cause; any other kind
        // would have changed the encoder.
        for (const auto& t : spi->transfers())
            EXPECT_TRUE(t.kind == sim::SpiEncoder::Transfer::Select || t.kind == sim::SpiEncoder::Transfer::Read);
    }
}

// Each case's name is used as the test suffix, for example
// Families/ProfileSaveFamilies.WritesTheValuesReadBackAndNothingToTheEncoder/PwmRotary.
INSTANTIATE_TEST_SUITE_P(Families, ProfileSaveFamilies, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileSave, ButtonsEnabledOnlyWhileAnEncoderIsConnected)
{
    const int dev = addInterface();
    auto enc = sim::attachPwmEncoder(dev);
    hold(*enc, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(false, false, "it"));
    // The window starts in Italian, so the button texts are checked in Italian first.
    EXPECT_EQ(f.ButtonSaveProfile->text(), "Salva parametri...");
    EXPECT_EQ(f.ButtonApplyProfile->text(), "Applica parametri...");
    // No encoder is connected yet, so both profile buttons are disabled.
    EXPECT_FALSE(f.ButtonSaveProfile->isEnabled());
    EXPECT_FALSE(f.ButtonApplyProfile->isEnabled());

    f.Button2->click();
    EXPECT_TRUE(f.ButtonSaveProfile->isEnabled());
    EXPECT_TRUE(f.ButtonApplyProfile->isEnabled());
    f.Image1Click(f.Image1);  // English
    EXPECT_EQ(f.ButtonSaveProfile->text(), "Save parameters...");

    // Connect interface hides the parameters page: no encoder until Connect encoder again.
    f.Button1->click();
    EXPECT_FALSE(f.ButtonSaveProfile->isEnabled());
    EXPECT_FALSE(f.ButtonApplyProfile->isEnabled());

    // An encoder that does not answer.
    enc->setFault(sim::PwmEncoder::Fault::NoAnswer);
    // Button2 fails to connect a silent encoder, so the buttons stay disabled.
    f.Button2->click();
    EXPECT_FALSE(f.ButtonSaveProfile->isEnabled());
}

TEST_F(ProfileSave, ReadbackWithAFailedTransferSavesNothing)
{
    const int dev = addInterface();
    auto enc = sim::attachPwmEncoder(dev);
    hold(*enc, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);

    sim::failCall("FT_Read", 3, FT_IO_ERROR);  // the direction query of the readback
    const QString path = dir.filePath("saved.json");
    // The third FT_Read failing must abort the whole save with this exact message.
    EXPECT_EQ(f.saveParametersTo(path, f.ButtonSaveProfile),
              "A transfer failed while the parameters were read; nothing was saved.");
    // A failed readback must not leave any file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(path));
}

// Save parameters... through its own file dialog: a name typed without a suffix is saved with
// ".json" (the suffix Apply's filter shows); a suffix typed is kept.
TEST_F(ProfileSave, DialogAddsJsonWhenNoSuffixIsTyped)
{
    const int dev = addInterface();
    hold(*sim::attachPwmEncoder(dev), make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2->click();
    ASSERT_TRUE(session.encoderConnected);

    // Each pair holds the name typed into the dialog and the file name expected on disk.
    for (const auto& [typed, saved] : {std::pair{"batch", "batch.json"}, std::pair{"line.profile", "line.profile"}}) {
        SCOPED_TRACE(typed);
        bool answered = false;
        // ButtonSaveProfileClick blocks inside the modal dialog. A zero-delay timer runs once that
        // dialog's event loop is running, so the lambda can find the dialog as the active modal
        // widget and fill it in.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            // With no Qt widget dialog, or no name field in it, the lambda rejects the dialog or
            // does nothing. answered then stays false and the ASSERT below fails.
            if (!name)
                return dialog ? dialog->reject() : void();
            name->setText(dir.filePath(QLatin1String(typed)));
            answered = true;
            QMetaObject::invokeMethod(dialog, "accept");
        });
        f.ButtonSaveProfileClick(f.ButtonSaveProfile);
        ASSERT_TRUE(answered);
        EXPECT_TRUE(contents(dir.filePath(QLatin1String(saved))).contains("\"resolution\": 1024"));
        // For "batch", no suffix-less file may exist. For "line.profile", typed and saved are the
        // same name, so this check cannot fail.
        EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(typed))) && QLatin1String(typed) != QLatin1String(saved));
    }
}

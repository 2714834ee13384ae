// The batch flow of the Apply dialog: a scan or a key that arrives while an encoder is programmed
// is dropped, never replayed after the verdict (its Enter would press Next encoder on the same
// encoder); Next encoder clears the last verdict while the next encoder connects; the progress
// bar stands still once nothing runs.
#include "app/session_state.h"
#include "profiles/apply_dialog.h"
#include "profiles/apply_serial_field.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

// The window system's own queue, where a scanner's keystrokes wait while the dialog repaints
// without taking input: Qt's test functions deliver at once, so the queue is reached directly.
class QWindowSystemInterface {
public:
    struct AsynchronousDelivery {};
    template <typename Delivery>
    static bool handleKeyEvent(QWindow* window, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                               const QString& text, bool autorep, ushort count);
};

using namespace profile_test;

namespace {

void queueKey(QWindow* window, int key, const QString& text)
{
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, t, key, Qt::NoModifier, text, false, 1);
}

// The encoder on the lines; `atFirstBurst` runs once, at the end of the first burst after it is
// attached.
class Hooked : public sim::LineDevice {
public:
    Hooked(std::shared_ptr<sim::PwmEncoder> e, std::function<void()> f) : enc_(std::move(e)), f_(std::move(f)) {}
    bool period(const sim::LinePeriod& p) override { return enc_->period(p); }
    void purge() override { enc_->purge(); }
    void highByte(std::uint8_t v, std::uint8_t d) override { enc_->highByte(v, d); }
    void burstEnd() override
    {
        enc_->burstEnd();
        if (f_)
            std::exchange(f_, nullptr)();
    }

private:
    std::shared_ptr<sim::PwmEncoder> enc_;
    std::function<void()> f_;
};

class ApplyBatchFlow : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        device = addInterface();
        encoder = std::make_shared<sim::PwmEncoder>();
        hold(*encoder, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
        attachEncoder(device, encoder);
    }

    ApplyDialog* open(const QString& language, const Profile& profile)
    {
        TForm1& f = createWindow(options(true, false, language));
        f.show();
        f.Button2->click();
        EXPECT_TRUE(session.encoderConnected);
        const QString path = dir.filePath("batch.json");
        EXPECT_EQ(writeProfileFile(path, profile, ProfileLanguage::English), "");
        ApplyDialog* d = f.openApplyDialog(path, false);
        if (d) {
            QApplication::setActiveWindow(d);
            d->serial->edit->setFocus();
        }
        return d;
    }

    QTemporaryDir dir;
    int device = 0;
    std::shared_ptr<sim::PwmEncoder> encoder;
};

}  // namespace

TEST_F(ApplyBatchFlow, InputWhileProgrammingIsDroppedNeverReplayed)
{
    struct Case {
        const char* language;
        const char* ignored;
    };
    for (const Case& c : {Case{"en", "Input ignored while programming"}, Case{"it", "Input ignorato durante la programmazione"}}) {
        SCOPED_TRACE(c.language);
        hold(*encoder, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
        attachEncoder(device, encoder);
        ApplyDialog* d = open(QLatin1String(c.language), make(1, EncoderFamily::PwmRotary, 1024, false, true, 0));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->windowHandle(), nullptr);
        d->serial->edit->setText("SN-1");
        // While the direction is programmed, a scanner types the next serial and Enter.
        attachEncoder(device, std::make_shared<Hooked>(encoder, [d] {
                          for (QChar ch : QStringLiteral("42"))
                              queueKey(d->windowHandle(), ch.unicode(), QString(ch));
                          queueKey(d->windowHandle(), Qt::Key_Return, QStringLiteral("\r"));
                      }));
        d->program();
        ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
        sim::clearWireLog();
        QCoreApplication::processEvents();  // anything still waiting would arrive now

        EXPECT_EQ(d->serial->edit->text(), "SN-1");
        EXPECT_EQ(d->encodersProgrammed(), 1);  // Enter did not press Next encoder
        EXPECT_TRUE(sim::wireEvents().empty());
        EXPECT_FALSE(d->inputIgnored->isHidden());
        EXPECT_EQ(d->inputIgnored->text(), c.ignored);
        // For a moment only.
        EXPECT_TRUE(d->inputIgnoredShown->isActive());
        EXPECT_EQ(d->inputIgnoredShown->interval(), 2000);
        d->inputIgnoredShown->start(0);  // its moment over, without waiting for it
        for (int i = 0; i < 10 && !d->inputIgnored->isHidden(); ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(d->inputIgnored->isHidden());

        // Scanned after the verdict, the field takes it as ever (its text selected, replaced).
        queueKey(d->windowHandle(), Qt::Key_5, QStringLiteral("5"));
        QCoreApplication::processEvents();
        EXPECT_EQ(d->serial->edit->text(), "5");
        form.reset();
    }
}

TEST_F(ApplyBatchFlow, NextEncoderClearsTheLastVerdictAndTheBarStandsStill)
{
    // The encoder already holds the profile: no row changes, Program only reads back.
    ApplyDialog* d = open("en", make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
    ASSERT_NE(d, nullptr);
    d->program();
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(d->status->text(), "Verified: every value read back equals the profile.");
    // A bar of 0..0 is Qt's busy indicator, which moves for ever.
    EXPECT_GT(d->progress->maximum(), d->progress->minimum());
    EXPECT_EQ(d->progress->value(), d->progress->maximum());

    // While the next encoder connects, the last verdict and its read-back column are gone.
    QString statusWhileConnecting;
    bool readBackShown = true, barShown = true;
    attachEncoder(device, std::make_shared<Hooked>(encoder, [&] {
                      statusWhileConnecting = d->status->text();
                      readBackShown = !d->table->isColumnHidden(4);
                      barShown = !d->progress->isHidden();
                  }));
    d->nextEncoder();
    EXPECT_EQ(statusWhileConnecting, "Connecting the next encoder...");
    EXPECT_FALSE(readBackShown);
    EXPECT_FALSE(barShown);
    ASSERT_TRUE(d->outcome() && d->outcome()->verified()) << d->status->text().toStdString();
    EXPECT_EQ(d->encodersProgrammed(), 2);
}

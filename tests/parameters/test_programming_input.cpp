// Typed input and the window's guards around the programming handlers: a text that is not a
// number never reaches the wire, the fields' key filters, the lists' wheel guard and the wait
// cursor.
#include "app/app_exceptions.h"
#include "app/session_state.h"
#include "protocol/register_map.h"
#include "sim/demo_encoder.h"
#include "sim/line_device.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QWheelEvent>

#include <memory>
#include <stdexcept>

namespace {

// Fixture for the input tests. Every exception the window presents lands in `messages` rather than
// on screen, and `connect` gives each test a fresh window joined to a simulated PWM or SPI
// encoder.
class ProgrammingInput : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Fixes the default locale so that the separator cases start from English.
        // EitherDecimalSeparatorInEveryLocale then overrides it case by case.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The message assertions compare whole lists, so a case that raised two messages would
        // fail, as it would with none.
        setExceptionPresenter([this](const QString& m) { messages << m; });
    }
    void TearDown() override
    {
        // Clears the presenter before the base teardown, so a later exception cannot reach a
        // lambda that holds this fixture.
        setExceptionPresenter(nullptr);
        WindowFixture::TearDown();
    }

    // Connects a window to a simulated encoder as model entry `entry` and forgets the traffic.
    TForm1& connect(int entry, const QString& language = "en")
    {
        // Destroys any earlier window before the interface is reinstalled, which lets loop cases
        // call `connect` again and again.
        form.reset();
        sim::install();  // a fresh interface each time
        dev = addInterface();
        if (entry == 0)
            spi = sim::attachSpiEncoder(dev);
        else
            pwm = sim::attachPwmEncoder(dev);
        TForm1& f = createWindow(options(false, false, language));
        // A change of list entry is what connects here. When the list already shows `entry`, there
        // is no change to make, so Button2 connects instead.
        if (f.ComboBox1->itemIndex() == entry)
            f.Button2->click();
        else
            f.ComboBox1->setItemIndex(entry);
        EXPECT_TRUE(session.encoderConnected);
        // Drops the connect traffic, so each test sees only the writes of the action it checks.
        sim::clearWrites(dev);
        return f;
    }

    // Sends a key press only, with no release. `text` carries the character that the fields'
    // filters look at.
    static void key(QWidget* w, int k, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }
    static void typeText(QWidget* w, const QString& text)
    {
        // Digits map to Qt::Key_0 plus their value, and every other character goes out as Key_A
        // with its own text. For "1a2.", the keys are 1, A("a"), 2, A("."), so the filters must
        // judge by the text.
        for (QChar c : text)
            key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
    }

    int dev = 0;
    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;
    QStringList messages;
};

TEST_F(ProgrammingInput, TextThatIsNoNumberGivesOneMessageAndNothingOnTheWire)
{
    const struct {
        int entry;
        bool interpolationField;
        const char* text;
        const char* message;
    } cases[] = {
        {1, false, "abc", "Resolution: type a whole number of pulses per revolution, 1 to 16384"},
        {1, false, "", "Resolution: type a whole number of pulses per revolution, 1 to 16384"},
        {1, false, "12,5", "Resolution: type a whole number of pulses per revolution, 1 to 16384"},
        {0, false, "1 000", "Resolution: type a whole number of pulses per revolution, 1 to 65536"},
        {3, false, "nan", "Resolution [µm]: type a number of micrometres, such as 2,5 or 2.5"},
        {4, false, "inf", "Resolution [µm]: type a number of micrometres, such as 2,5 or 2.5"},
        {5, false, "1,250.5", "Resolution [µm]: type a number of micrometres, such as 2,5 or 2.5"},
        {6, false, "", "Resolution [µm]: type a number of micrometres, such as 2,5 or 2.5"},
        {3, true, "12a", "Interpolation: type a whole number of counts per pole, 4 to 65536"},
        {6, true, "", "Interpolation: type a whole number of counts per pole, 4 to 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in model entry " + std::to_string(c.entry));
        messages.clear();
        TForm1& f = connect(c.entry);
        // The position monitor runs during each case, which lets the test show that bad input
        // leaves Timer1 running.
        f.startPositionOutput();
        ASSERT_TRUE(f.Timer1->isActive());
        // Clears again after the monitor starts, so only writes caused by the edit would count as
        // reaching the wire.
        sim::clearWrites(dev);
        // Saved so the test can show the other field of the row is left untouched.
        const QString before = (c.interpolationField ? f.Edit2 : f.Edit7)->text();

        TEdit* field = c.interpolationField ? f.Edit7 : f.Edit2;
        // setText skips the key filters, so the exit handler's own parsing is what rejects the
        // text.
        field->setText(QString::fromUtf8(c.text));  // as pasted
        if (c.interpolationField)
            f.Edit7Exit(field);
        else
            f.Edit2Exit(field);

        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(sim::writes(dev).empty()) << "bad input reached the wire";
        EXPECT_TRUE(f.Image10->isHidden());
        EXPECT_TRUE(f.Timer1->isActive()) << "the monitor was stopped";
        // The rejected text stays in the field as typed and is not reset to the encoder's value.
        EXPECT_EQ(field->text(), QString::fromUtf8(c.text));
        EXPECT_EQ((c.interpolationField ? f.Edit2 : f.Edit7)->text(), before);
    }
}

TEST_F(ProgrammingInput, MessageFollowsTheWindowsLanguage)
{
    TForm1& f = connect(1, "it");
    f.Edit2->setText("x");
    f.Edit2Exit(f.Edit2);
    EXPECT_EQ(messages, QStringList{"Risoluzione: digitare un numero intero di impulsi per giro, da 1 a 16384"});
    EXPECT_TRUE(sim::writes(dev).empty());
}

TEST_F(ProgrammingInput, Edit7TakesDigitsOnlyAndEnterProgramsIt)
{
    TForm1& f = connect(3);
    f.Edit7->clear();
    // The filter keeps digits only: letters, the full stop, the comma and the minus sign are all
    // dropped, leaving "123".
    typeText(f.Edit7, "1a2.3,-");
    EXPECT_EQ(f.Edit7->text(), "123");
    // Backspace leaves "12" with the cursor at the end. Left moves it between 1 and 2, and Delete
    // removes the 2.
    key(f.Edit7, Qt::Key_Backspace, "\b");
    key(f.Edit7, Qt::Key_Left);
    key(f.Edit7, Qt::Key_Delete, "\x7f");
    EXPECT_EQ(f.Edit7->text(), "1");
    // Typed at the cursor after the 1, so the text becomes "125".
    typeText(f.Edit7, "25");
    EXPECT_EQ(f.Edit7->text(), "125");
    EXPECT_TRUE(sim::writes(dev).empty()) << "a key other than Enter wrote";

    // Only Enter programs. This sends the 125 typed counts as the PWM counts word.
    key(f.Edit7, Qt::Key_Return, "\r");
    ASSERT_FALSE(pwm->frames().empty());
    EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), 125);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ProgrammingInput, Edit2TurnsAFullStopIntoACommaAndEveryKeyHidesTheIcons)
{
    TForm1& f = connect(4);
    f.Image14->show();
    f.Edit2->clear();
    // In Edit2 the full stop is turned into a comma as it is typed. Any key press also hides
    // Image14.
    typeText(f.Edit2, "2.5");
    EXPECT_EQ(f.Edit2->text(), "2,5");
    EXPECT_TRUE(f.Image14->isHidden());
    key(f.Edit2, Qt::Key_Enter, "\r");
    EXPECT_EQ(pwm->savedWord(reg::PWM_COUNTS), 2000);  // 5000 / 2.5
    // After programming, the field is rewritten with four decimals and a full stop under the
    // English default locale.
    EXPECT_EQ(f.Edit2->text(), "2.5000");
}

// Both separators parse in both locales. For example, 3.5 gives 5000 / 3.5 = 1428.57, sent as 1428
// with the fraction dropped.
TEST_F(ProgrammingInput, EitherDecimalSeparatorInEveryLocale)
{
    const struct {
        QLocale locale;
        const char* text;
        std::uint16_t counts;
    } cases[] = {
        {QLocale(QLocale::English), "3,5", 1428}, {QLocale(QLocale::English), "3.5", 1428},
        {QLocale(QLocale::Italian), "3.5", 1428}, {QLocale(QLocale::Italian), "3,5", 1428},
        {QLocale(QLocale::English), "1250,0000", 4},  // the tool's own limit text
        {QLocale(QLocale::English), "0,0763", 0},     // 65536 is sent as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.locale.name().toStdString());
        // Set before `connect` so the window is built under this case's locale.
        QLocale::setDefault(c.locale);
        TForm1& f = connect(3);
        pwm->clearFrames();
        f.Edit2->setText(QString::fromUtf8(c.text));
        f.Edit2Exit(f.Edit2);
        ASSERT_FALSE(pwm->frames().empty());
        const auto& first = pwm->frames().front();
        // The first frame must be the counts write, command 0x80 to PWM_COUNTS, carrying the
        // expected word.
        EXPECT_EQ(first.command, 0x80);
        EXPECT_EQ(first.word1, reg::PWM_COUNTS);
        EXPECT_EQ(first.word2, c.counts);
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(ProgrammingInput, ListsTakeTheWheelOnlyWithFocus)
{
    TForm1& f = connect(1);
    f.show();
    // The window must be shown and active, or setFocus below would not give any list focus.
    QApplication::setActiveWindow(&f);
    auto wheel = [](QWidget* w) {
        // One wheel notch, delta -120, which would move a list by one entry.
        QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    // Focus on a button, so none of the six lists has it.
    f.Button4->setFocus();
    for (TComboBox* list : {f.ComboBox1, f.ComboBox2, f.ComboBox3, f.ComboBox4, f.ComboBox5, f.ComboBox6}) {
        // A list with fewer than two entries could not move, so the wheel guard could not be
        // observed on it.
        if (list->itemCount() < 2)
            list->addItemText("extra");  // a list the wheel could move
        const int before = list->itemIndex();
        wheel(list);
        EXPECT_EQ(list->itemIndex(), before) << list->objectName().toStdString();
    }
    // A blocked wheel must not start any programming either.
    EXPECT_TRUE(sim::writes(dev).empty());

    f.ComboBox3->setFocus();
    ASSERT_TRUE(f.ComboBox3->hasFocus());
    ASSERT_EQ(f.ComboBox3->itemIndex(), 0);
    // With focus, the same wheel moves ComboBox3 from 0 to 1, and that change runs the direction
    // handler.
    wheel(f.ComboBox3);
    EXPECT_EQ(f.ComboBox3->itemIndex(), 1);
    EXPECT_EQ(pwm->savedByte(reg::PWM_DIRECTION), 0x27);  // chosen, so programmed
}

// Records whether the wait cursor showed while each burst reached the encoder, and can throw
// from the wire as a driver failure that escapes would.
class CursorWatch : public sim::LineDevice {
public:
    // Forwards every line event to the wrapped encoder, so the wire behaves as usual while the
    // cursor is sampled.
    explicit CursorWatch(std::shared_ptr<sim::PwmEncoder> inner) : inner_(std::move(inner)) {}
    bool period(const sim::LinePeriod& p) override { return inner_->period(p); }
    void burstEnd() override
    {
        inner_->burstEnd();
        // The override cursor is sampled once per burst, after the encoder has handled it.
        const QCursor* c = QGuiApplication::overrideCursor();
        waitCursor.push_back(c && c->shape() == Qt::WaitCursor);
        // Bursts are counted from 1, and 0 turns throwing off. With throwAt 3, the third burst
        // throws after it has been recorded.
        if (throwAt && int(waitCursor.size()) == throwAt)
            throw std::runtime_error("line fault");
    }
    void highByte(std::uint8_t v, std::uint8_t d) override { inner_->highByte(v, d); }
    std::vector<bool> waitCursor;
    int throwAt = 0;

private:
    std::shared_ptr<sim::PwmEncoder> inner_;
};

TEST_F(ProgrammingInput, WaitCursorWhileOnTheWireRestoredEvenWhenAHandlerThrows)
{
    dev = addInterface();
    pwm = std::make_shared<sim::PwmEncoder>();
    auto watch = std::make_shared<CursorWatch>(pwm);
    attachEncoder(dev, watch);
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2->click();
    // Drops the bursts of the connect, so only those of the next change are checked.
    watch->waitCursor.clear();

    f.ComboBox3->setItemIndex(1);
    ASSERT_FALSE(watch->waitCursor.empty());
    // Every burst of the direction change went out under the wait cursor.
    EXPECT_EQ(std::count(watch->waitCursor.begin(), watch->waitCursor.end(), false), 0);
    // The override is popped again once the handler returns.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    watch->waitCursor.clear();
    // The third burst throws while the handlers are nested. The test expects the message to reach
    // the presenter and the cursor still to be restored.
    watch->throwAt = 3;
    f.ComboBox4->setItemIndex(1);  // nested direction handler inside
    EXPECT_EQ(messages, QStringList{"line fault"});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The encoder of --simulate takes every row of every model entry and gives it back on a fresh
// Connect encoder.
TEST_F(ProgrammingInput, DemoEncoderTakesEveryRowOfEveryModelEntry)
{
    dev = addInterface();
    sim::attachDemoEncoder(dev);
    TForm1& f = createWindow(options(false, false, "en"));
    // The pictureKey of the success picture, compared against each row's icon.
    const auto success = f.successPicture()->pictureKey();
    // Entries 3 to 6 are linear and are programmed through Edit7. Entry 0 alone also has the
    // ComboBox5 row, and only the rotary entries program an index position through Button3.
    for (int entry = 0; entry <= 6; ++entry) {
        SCOPED_TRACE("model entry " + std::to_string(entry));
        f.ComboBox1->setItemIndex(entry);
        ASSERT_TRUE(session.encoderConnected);
        const bool linear = entry >= 3;
        if (linear) {
            f.Edit7->setText("2000");
            f.Edit7Exit(f.Edit7);
        } else {
            f.Edit2->setText(entry == 0 ? "2500" : "500");
            f.Edit2Exit(f.Edit2);
        }
        EXPECT_EQ(f.Image10->pictureKey(), success);
        // Using 1 minus the index flips between 0 and 1, so every choice is a real change that
        // programs the row.
        const int direction = 1 - f.ComboBox3->itemIndex();
        f.ComboBox3->setItemIndex(direction);
        EXPECT_EQ(f.Image11->pictureKey(), success);
        const int length = 1 - f.ComboBox4->itemIndex();
        f.ComboBox4->setItemIndex(length);
        EXPECT_EQ(f.Image12->pictureKey(), success);
        if (entry == 0) {
            f.ComboBox5->setItemIndex(1 - f.ComboBox5->itemIndex());
            EXPECT_EQ(f.Image17->pictureKey(), success);
        }
        if (!linear) {
            f.Button3->click();
            EXPECT_EQ(f.Image13->pictureKey(), success);
        }
        f.ComboBox6->setItemIndex(0);
        const int speedBefore = f.ComboBox6->itemIndex();

        // A fresh connect reads the encoder back. The values programmed above must come back
        // unchanged.
        f.Button2->click();
        EXPECT_EQ((linear ? f.Edit7 : f.Edit2)->text(), linear ? "2000" : entry == 0 ? "2500" : "500");
        EXPECT_EQ(f.ComboBox3->itemIndex(), direction);
        EXPECT_EQ(f.ComboBox4->itemIndex(), length);
        EXPECT_EQ(f.ComboBox6->itemIndex(), speedBefore);
        EXPECT_TRUE(messages.isEmpty());
    }
}

}  // namespace

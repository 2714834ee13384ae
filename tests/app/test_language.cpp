// Language switches through the flags: translated captions, copied captions from the holders,
// selections and values untouched, the caption with its holder.
#include "support/window_fixture.h"

#include "app/lang.h"
#include "app/session_state.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include <QAbstractButton>

#include <algorithm>

namespace {

// Every text the translation component may touch, plus the caption, in a fixed order.
QStringList allTexts(TForm1& f)
{
    QStringList out{f.windowTitle()};
    for (QLabel* l : f.findChildren<QLabel*>())
        out << l->objectName() + '=' + l->text();
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>())
        out << b->objectName() + '=' + b->text();
    // TComboBox has no meta-object of its own, so findChildren<TComboBox*> would hand back every
    // QComboBox too (the calibration chart's chooser is one): the window's own lists only.
    for (QComboBox* box : f.findChildren<QComboBox*>())
        if (auto* c = dynamic_cast<TComboBox*>(box))
            out << c->objectName() + '=' + c->items().join('|') + '#' + QString::number(c->itemIndex());
    return out;
}

long openCalls()
{
    const auto& c = sim::calls();
    return std::count(c.begin(), c.end(), std::string("FT_OpenEx"));
}

class Language : public WindowFixture {
protected:
    // Standard edition, the --simulate encoder on the one interface.
    TForm1& standardWindow(const QString& language)
    {
        const int device = addInterface();
        sim::attachDemoEncoder(device);
        return createWindow(options(false, false, language));
    }
};

TEST_F(Language, FlagsSwitchCaptionsAndListEntries)
{
    TForm1& f = standardWindow("it");
    f.Image1Click(f.Image1);
    EXPECT_EQ(f.windowTitle(), "Encoder set up");
    EXPECT_EQ(f.Lang1->language(), "EN");
    EXPECT_EQ(f.Label2->text(), "Internal pos. register:");
    EXPECT_EQ(f.ComboBox3->items(), (QStringList{"Standard", "Inverted"}));
    EXPECT_EQ(f.ComboBox4->items(), (QStringList{"90°el (gated A, B)", "180°el (gated A)"}));
    EXPECT_EQ(f.ComboBox5->items(),
              (QStringList{"5V (Line driver/TTL)", "5-30V (PP/LD universal)"}));
    EXPECT_EQ(f.Button6->text(), "Advanced diagnostics");

    f.Image15Click(f.Image15);
    EXPECT_EQ(f.windowTitle(), "Programmazione encoder");
    EXPECT_EQ(f.Lang1->language(), "IT");
    EXPECT_EQ(f.Label2->text(), "Registro interno pos.:");
    EXPECT_EQ(f.ComboBox3->items(), (QStringList{"Standard", "Invertito"}));
    EXPECT_EQ(f.Button6->text(), "Dettagli diagnostica ");
    EXPECT_EQ(f.Button1->text(), "Connetti");
    // Texts that are no key stay as they are in every language.
    EXPECT_EQ(f.Button12->text(), "Configura i registri ic-TW8");
    EXPECT_EQ(f.ComboBox1->items().at(3), "LXM7-A");
}

TEST_F(Language, CopiedCaptionOfALinearEncoderFollowsTheSwitch)
{
    TForm1& f = standardWindow("it");
    f.ComboBox1->setItemIndex(3);  // LXM7-A: reconnects and lays out the linear rows
    ASSERT_EQ(session.encoderFamily, EncoderFamily::LinearLxm7A);
    ASSERT_TRUE(session.encoderConnected);
    EXPECT_EQ(f.Label4->text(), "Risoluzione [µm]:");
    EXPECT_EQ(f.Label6->text(), "Lunghezza reference:");

    f.Image1Click(f.Image1);
    EXPECT_EQ(f.Label4->text(), "Resolution [µm]:");
    EXPECT_EQ(f.Label6->text(), "Reference length:");
    EXPECT_EQ(f.Label20->text(), "best performance setting m/s / edge distance filter");
    f.Image15Click(f.Image15);
    EXPECT_EQ(f.Label4->text(), "Risoluzione [µm]:");
    EXPECT_EQ(f.Label20->text(), "ottimizzazione prestazioni (m/s /distanza fronti)");
}

TEST_F(Language, StatusTextSharedByTwoKeysReturnsToItsOwnKey)
{
    // In English "No_error" and "1_No_error" both read "No error"; the status text came from
    // the holder of "1_No_error" and must become "No errori", not "No errore".
    TForm1& f = standardWindow("en");
    f.Button2Click(f.Button2);
    ASSERT_TRUE(session.encoderConnected);
    ASSERT_EQ(f.Label9->text(), "No error");
    f.Image15Click(f.Image15);
    EXPECT_EQ(f.Label9->text(), "No errori");
    EXPECT_EQ(f.Label12->text(), "No errori");
}

TEST_F(Language, SwitchingReadsNothingAndKeepsSelectionsAndValues)
{
    TForm1& f = standardWindow("en");
    f.Button2Click(f.Button2);
    ASSERT_TRUE(session.encoderConnected);
    {
        const QSignalBlocker quiet(f.ComboBox3);
        f.ComboBox3->setItemIndex(1);
    }
    f.Timer1Timer(f.Timer1);
    const QString position = f.Edit1->text();
    const QString resolution = f.Edit2->text();
    const QStringList speeds = f.ComboBox6->items();
    const int speed = f.ComboBox6->itemIndex();
    const std::size_t writes = sim::writes(0).size();
    const long opens = openCalls();

    f.Image15Click(f.Image15);
    f.Image1Click(f.Image1);

    EXPECT_EQ(sim::writes(0).size(), writes);  // nothing went to the encoder
    EXPECT_EQ(openCalls(), opens);             // no list change handler ran
    EXPECT_EQ(f.ComboBox1->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox3->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox6->itemIndex(), speed);
    EXPECT_EQ(f.ComboBox6->items(), speeds);  // computed entries are no keys
    EXPECT_EQ(f.Edit1->text(), position);
    EXPECT_EQ(f.Edit2->text(), resolution);
}

TEST_F(Language, ClickingTheCurrentFlagAgainChangesNothing)
{
    TForm1& f = standardWindow("en");
    f.Button2Click(f.Button2);
    for (auto click : {&TForm1::Image1Click, &TForm1::Image15Click}) {
        (f.*click)(nullptr);
        const QStringList before = allTexts(f);
        (f.*click)(nullptr);
        EXPECT_EQ(allTexts(f), before);
    }
}

TEST_F(Language, TextWrittenByTheLogicTakesPartOnlyWhenItIsAKeyOrATranslation)
{
    TForm1& f = standardWindow("en");
    f.Label33->setText("interpolation: ");  // no key: stays in every language
    f.Label7->setText("Index length:");      // a key written by the logic
    f.Label5->setText("Reference length:");  // a translation of the current dictionary
    f.Image15Click(f.Image15);
    EXPECT_EQ(f.Label33->text(), "interpolation: ");
    EXPECT_EQ(f.Label7->text(), "Lunghezza index:");
    EXPECT_EQ(f.Label5->text(), "Lunghezza reference:");
    f.Image1Click(f.Image1);
    EXPECT_EQ(f.Label7->text(), "Index length:");
    EXPECT_EQ(f.Label5->text(), "Reference length:");
}

TEST_F(Language, UnknownStartLanguageKeepsDesignTextsUntilAFlagIsClicked)
{
    TForm1& f = standardWindow("de");
    EXPECT_EQ(f.windowTitle(), "Form1_str");
    EXPECT_EQ(f.Label2->text(), "Current position:");
    EXPECT_EQ(f.ComboBox4->items(), (QStringList{"90°el", "180°el"}));
    f.Image15Click(f.Image15);
    EXPECT_EQ(f.windowTitle(), "Programmazione encoder");
    EXPECT_EQ(f.ComboBox4->items(), (QStringList{"90°el (sincroniz. A, B)", "180°el (sincroniz. A)"}));
}

TEST(Dictionaries, HoldEveryKeyOfTheTable)
{
    QWidget root;
    TLang lang(&root);
    ASSERT_TRUE(lang.hasDictionary("en"));
    ASSERT_TRUE(lang.hasDictionary("It"));
    EXPECT_FALSE(lang.hasDictionary("de"));
    lang.setLanguage("EN");
    EXPECT_EQ(lang.translate("best performance TR40"),
              "best performance setting      rpm vs. accuracy");
    EXPECT_EQ(lang.translate("3_Warn_code"),
              "If you are unable to restore normal operation, use these codes requesting "
              "technical support.");
    EXPECT_EQ(lang.translate("Source"), "Source");  // no English entry
    lang.setLanguage("it");
    EXPECT_EQ(lang.translate("Source"), "Registro interno pos.:");
    EXPECT_EQ(lang.translate("Advance diagnostic status"), "Dettagli diagnostica ");
    EXPECT_EQ(lang.translate("Interpolation:"), "Risoluzione [µm]:");
    EXPECT_EQ(lang.translate("Form1_str"), "Programmazione encoder");
}

}  // namespace

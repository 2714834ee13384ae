// Qt's own dialogs in the window's language: the file dialogs of "Save parameters..." and
// "Apply parameters..." opened through the real buttons, in each language and after each flag,
// and what a station without Qt's catalogs gets.
#include "app/qt_translations.h"
#include "app/session_state.h"
#include "profiles/profile_encoders.h"
#include "sim/sim_interface.h"
#include "support/process_records.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace profile_test;

namespace {

// The texts a user reads on Qt's file dialog, by the widget names of Qt's own dialog. Mnemonic
// marks are dropped: Qt sets "&Save" first and "Save" after a language change.
struct FileDialogTexts {
    QString lookIn, fileName, fileType, accept, cancel;
    bool native = true;  // no widget-based dialog opened
};

bool operator==(const FileDialogTexts& a, const FileDialogTexts& b)
{
    return a.lookIn == b.lookIn && a.fileName == b.fileName && a.fileType == b.fileType &&
           a.accept == b.accept && a.cancel == b.cancel && a.native == b.native;
}

std::ostream& operator<<(std::ostream& os, const FileDialogTexts& t)
{
    return os << '{' << t.lookIn.toStdString() << " | " << t.fileName.toStdString() << " | "
              << t.fileType.toStdString() << " | " << t.accept.toStdString() << " | "
              << t.cancel.toStdString() << (t.native ? " | no Qt dialog" : "") << '}';
}

QString withoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

QString labelText(QWidget* dialog, const char* name)
{
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? withoutMnemonic(label->text()) : QStringLiteral("(missing)");
}

class QtDialogLanguage : public WindowFixture {
protected:
    void TearDown() override
    {
        setQtTranslationsFolder(QString());
        WindowFixture::TearDown();
    }

    TForm1& connectedWindow(const QString& language)
    {
        const int dev = addInterface();
        auto enc = sim::attachPwmEncoder(dev);
        hold(*enc, make(1, EncoderFamily::PwmRotary, 1024, true, true, 0));
        encoder = enc;
        TForm1& f = createWindow(options(true, false, language));
        f.Button2->click();
        EXPECT_TRUE(session.encoderConnected);
        return f;
    }

    // Clicks `button`, reads the file dialog it opens, then cancels it.
    static FileDialogTexts openAndRead(QAbstractButton* button)
    {
        FileDialogTexts seen;
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen.native = false;
            seen.lookIn = labelText(dialog, "lookInLabel");
            seen.fileName = labelText(dialog, "fileNameLabel");
            seen.fileType = labelText(dialog, "fileTypeLabel");
            auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (box && box->buttons().size() == 2) {
                for (QAbstractButton* b : box->buttons())
                    (box->buttonRole(b) == QDialogButtonBox::AcceptRole ? seen.accept : seen.cancel) = withoutMnemonic(b->text());
            }
            dialog->reject();
        });
        button->click();
        return seen;
    }

    std::shared_ptr<sim::PwmEncoder> encoder;
};

const FileDialogTexts kItalianSave{"Cerca in:", "Nome del file:", "File di tipo:", "Salva", "Annulla", false};
const FileDialogTexts kItalianOpen{"Cerca in:", "Nome del file:", "File di tipo:", "Apri", "Annulla", false};
const FileDialogTexts kEnglishSave{"Look in:", "File name:", "Files of type:", "Save", "Cancel", false};
const FileDialogTexts kEnglishOpen{"Look in:", "File name:", "Files of type:", "Open", "Cancel", false};

TEST_F(QtDialogLanguage, FileDialogsFollowTheStartLanguageAndTheFlags)
{
    TForm1& f = connectedWindow("it");
    const struct {
        const char* step;
        std::function<void()> act;
        FileDialogTexts save, open;
    } steps[] = {
        {"started in Italian", [] {}, kItalianSave, kItalianOpen},
        {"English flag", [&f] { f.Image1Click(f.Image1); }, kEnglishSave, kEnglishOpen},
        {"Italian flag", [&f] { f.Image15Click(f.Image15); }, kItalianSave, kItalianOpen},
        {"English flag again", [&f] { f.Image1Click(f.Image1); }, kEnglishSave, kEnglishOpen},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(openAndRead(f.ButtonSaveProfile), s.save);
        EXPECT_EQ(openAndRead(f.ButtonApplyProfile), s.open);
    }
}

// A language the window has no dictionary for shows the design texts and the tool's own dialog
// texts in English; Qt's texts stay English with them rather than mixing in a third language.
TEST_F(QtDialogLanguage, LanguageWithoutDictionaryKeepsQtsEnglish)
{
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        TForm1& f = connectedWindow(language);
        EXPECT_EQ(openAndRead(f.ButtonSaveProfile), kEnglishSave);
        form.reset();
        resetProcessRecords();
    }
}

// Installed without Qt's catalogs: the window still speaks Italian and Qt's dialogs English.
TEST_F(QtDialogLanguage, MissingCatalogLeavesQtsEnglish)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    setQtTranslationsFolder(empty.path());
    TForm1& f = connectedWindow("it");
    EXPECT_EQ(f.ButtonSaveProfile->text(), "Salva parametri...");
    EXPECT_EQ(openAndRead(f.ButtonSaveProfile), kEnglishSave);
    EXPECT_FALSE(useQtTranslations("it"));
}

}  // namespace

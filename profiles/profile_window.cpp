// "Save parameters..." and "Apply parameters..." in the header's free space, beside the
// design's controls (none of which moves).
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/session_state.h"
#include "profiles/apply_dialog.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_file.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Left of the language flags (X 510), right of the header picture's title.
constexpr int kProfileButtonX = 335;
constexpr int kProfileButtonWidth = 165;
constexpr int kProfileButtonHeight = 26;
constexpr int kSaveButtonY = 8;
constexpr int kApplyButtonY = 37;

QString profileFilter(ProfileLanguage lang)
{
    return inLanguage(lang, "Encoder profiles (*.json)", "Profili encoder (*.json)");
}

QString lastProfileFolder = QDir::homePath();

// Qt's own dialog, not the desktop's: it speaks the window's language (app/qt_translations.h),
// where a desktop's dialog speaks the system's.
constexpr QFileDialog::Options kFileDialogOptions = QFileDialog::DontUseNativeDialog;

}  // namespace

void TForm1::buildProfileControls()
{
    // Design texts are the translation keys (both dictionaries carry them).
    ButtonSaveProfile = new TButton(this);
    ButtonSaveProfile->setObjectName(QStringLiteral("ButtonSaveProfile"));
    ButtonSaveProfile->setText(QStringLiteral("Save parameters..."));
    ButtonSaveProfile->setGeometry(kProfileButtonX, kSaveButtonY, kProfileButtonWidth, kProfileButtonHeight);
    ButtonApplyProfile = new TButton(this);
    ButtonApplyProfile->setObjectName(QStringLiteral("ButtonApplyProfile"));
    ButtonApplyProfile->setText(QStringLiteral("Apply parameters..."));
    ButtonApplyProfile->setGeometry(kProfileButtonX, kApplyButtonY, kProfileButtonWidth, kProfileButtonHeight);
    for (TButton* b : {ButtonSaveProfile, ButtonApplyProfile}) {
        b->setEnabled(false);
        b->raise();  // above the header band
    }
    QObject::connect(ButtonSaveProfile, &QAbstractButton::clicked, this,
                     [this] { runGuarded([this] { ButtonSaveProfileClick(ButtonSaveProfile); }); });
    QObject::connect(ButtonApplyProfile, &QAbstractButton::clicked, this,
                     [this] { runGuarded([this] { ButtonApplyProfileClick(ButtonApplyProfile); }); });
}

void TForm1::updateProfileButtons()
{
    const bool connected = session.encoderConnected && !Panel1->isHidden();
    // The standard edition's buttons sit on green backdrops; these two carry the same colours.
    const QString style = session.oemEdition
                              ? QString()
                              : QStringLiteral("QPushButton { background: #00B08B; color: white; border: 1px solid #008F70;"
                                               " border-radius: 3px; }"
                                               "QPushButton:disabled { background: #55524E; color: #A09C98; }");
    for (TButton* b : {ButtonSaveProfile, ButtonApplyProfile}) {
        b->setEnabled(connected);
        if (b->styleSheet() != style)
            b->setStyleSheet(style);
    }
}

QString TForm1::saveParametersTo(const QString& path, QObject* sender)
{
    const ProfileLanguage lang = windowLanguage(*this);
    const Reading reading = readBack(*this, sender);
    if (const QString problem = readingProblem(reading, lang); !problem.isEmpty())
        return problem;
    return writeProfileFile(path, reading.profile, lang);
}

void TForm1::ButtonSaveProfileClick(QObject* sender)
{
    const ProfileLanguage lang = windowLanguage(*this);
    const QString title = inLanguage(lang, "Save parameters", "Salva parametri");
    const QString suggested =
        QDir(lastProfileFolder)
            .filePath(QStringLiteral("%1-%2.json")
                          .arg(familyName(session.encoderFamily),
                               isLinearFamily(session.encoderFamily) ? Edit7->text() : Edit2->text()));
    // A name typed without a suffix gets ".json" from the dialog itself, so the file is the one
    // Apply's filter shows and an existing one is confirmed under that name.
    QFileDialog dialog(this, title, suggested, profileFilter(lang));
    dialog.setOptions(kFileDialogOptions);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    lastProfileFolder = QFileInfo(path).absolutePath();
    if (const QString error = saveParametersTo(path, sender); !error.isEmpty())
        QMessageBox::warning(this, title, error);
}

ApplyDialog* TForm1::openApplyDialog(const QString& path, bool modal)
{
    const ProfileLanguage lang = windowLanguage(*this);
    const QString title = inLanguage(lang, "Apply parameters", "Applica parametri");
    ProfileReadResult read = readProfileFile(path, modelEntryCount(*this), session.encoderFamily, lang);
    if (!read.profile) {
        QMessageBox::warning(this, title, read.error);
        return nullptr;
    }
    // The change list is made from what the encoder holds now, not from what the page shows.
    const Reading before = readBack(*this, ButtonApplyProfile);
    if (before.transferFailed) {
        QMessageBox::warning(this, title,
                             inLanguage(lang, "A transfer failed while the parameters were read; nothing was programmed.",
                                        "Un trasferimento è fallito durante la lettura dei parametri; nulla è stato programmato."));
        return nullptr;
    }
    auto* dialog = new ApplyDialog(*this, *read.profile, QFileInfo(path).fileName());
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        dialog->profileBytes = file.readAll();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->showChanges(before);
    if (modal) {
        dialog->exec();
        return nullptr;
    }
    dialog->show();
    return dialog;
}

void TForm1::ButtonApplyProfileClick(QObject* /*sender*/)
{
    const ProfileLanguage lang = windowLanguage(*this);
    const QString path = QFileDialog::getOpenFileName(
        this, inLanguage(lang, "Apply parameters", "Applica parametri"), lastProfileFolder, profileFilter(lang), nullptr,
        kFileDialogOptions);
    if (path.isEmpty())
        return;
    lastProfileFolder = QFileInfo(path).absolutePath();
    openApplyDialog(path, true);
}

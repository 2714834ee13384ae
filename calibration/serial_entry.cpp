// The serial number prompt (Panel7) at the end of a calibration run: OK or Enter confirms the
// entry, and the next monitor tick records it. A serial recorded before is asked about first.
#include "calibration/serial_entry.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "calibration/calibration_state.h"
#include "calibration/parameter_block.h"
#include "calibration/recorded_serials.h"

#include <QMessageBox>

QString serialNumberFromEntry(const QString& entry)
{
    const qsizetype characters = entry.toUcs4().size();
    if (characters == 0)
        return QStringLiteral("0");
    if (characters == 8)
        return QStringLiteral("1") + entry;
    return entry;
}

bool serialBreaksRecord(const QString& entry)
{
    for (const char32_t c : entry.toUcs4())
        if (c == U';' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return true;
    return false;
}

namespace {

QString recordAgainQuestion(const QByteArray& serial, const QTime& at, bool italian)
{
    const QString text =
        italian ? QStringLiteral("Il numero di serie %1 è già stato registrato alle %2. Registrarlo di nuovo?")
                : QStringLiteral("Serial %1 was already recorded at %2. Record it again?");
    return text.arg(QString::fromLatin1(serial), at.toString(QStringLiteral("HH:mm:ss")));
}

bool italianShown(const TForm1& form)
{
    return form.Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
}

void backToEntry(TForm1& form)
{
    form.Edit5->setFocus();
    form.Edit5->selectAll();  // the last entry stays; typing replaces it
}

// The next monitor tick records `serial` and ends the run.
void confirmSerial(TForm1& form, const QByteArray& serial)
{
    form.Label40->hide();
    form.Panel7->hide();
    serialNumberText = serial;
    session.serialConfirmed = true;
}

// Yes records the serial again; No goes back to the prompt with nothing recorded. The box is
// window-modal without blocking: the monitor goes on ticking behind it.
void askRecordAgain(TForm1& form, const QByteArray& serial, const QTime& at)
{
    auto* box = new QMessageBox(QMessageBox::Question, form.Label31->text(),
                                recordAgainQuestion(serial, at, italianShown(form)),
                                QMessageBox::Yes | QMessageBox::No, &form);
    box->setObjectName(QStringLiteral("serialRecordedBox"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::buttonClicked, &form, [&form, box, serial](QAbstractButton* b) {
        // A run stopped meanwhile has no prompt left to confirm.
        if (box->standardButton(b) == QMessageBox::Yes && !form.Panel7->isHidden())
            confirmSerial(form, serial);
        else
            backToEntry(form);
    });
    box->open();
}

}  // namespace

void openSerialPrompt(TForm1& form)
{
    form.Label40->hide();  // an old refusal must not greet the next encoder
    form.Panel7->show();
    form.Panel7->raise();
    backToEntry(form);
}

void TForm1::Button17Click(QObject* /*sender*/)
{
    const QString entry = Edit5->text();
    if (serialBreaksRecord(entry)) {
        Label40->setText(italianShown(*this)
                             ? QStringLiteral("Il numero di serie non può contenere \";\" né caratteri di controllo.")
                             : QStringLiteral("The serial number cannot hold \";\" or control characters."));
        Label40->show();
        backToEntry(*this);
        return;
    }
    const QByteArray serial = latin1OrQuestionMark(serialNumberFromEntry(entry));
    if (const std::optional<QTime> at = serialRecordedAt(serial)) {
        askRecordAgain(*this, serial, *at);
        return;
    }
    confirmSerial(*this, serial);
}

void TForm1::Edit5KeyDown(QObject* sender, int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Button17Click(sender);
}

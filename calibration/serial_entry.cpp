// The serial number prompt (Panel7) at the end of a calibration run: OK or Enter confirms the
// entry, and the next monitor tick records it.
#include "calibration/serial_entry.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "calibration/calibration_state.h"
#include "calibration/parameter_block.h"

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

void TForm1::Button17Click(QObject* /*sender*/)
{
    const QString entry = Edit5->text();
    if (serialBreaksRecord(entry)) {
        const bool italian =
            Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
        Label40->setText(italian
                             ? QStringLiteral("Il numero di serie non può contenere \";\" né caratteri di controllo.")
                             : QStringLiteral("The serial number cannot hold \";\" or control characters."));
        Label40->show();
        Edit5->setFocus();
        Edit5->selectAll();
        return;
    }
    Label40->hide();
    Panel7->hide();
    serialNumberText = latin1OrQuestionMark(serialNumberFromEntry(entry));
    session.serialConfirmed = true;
}

void TForm1::Edit5KeyDown(QObject* sender, int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Button17Click(sender);
}

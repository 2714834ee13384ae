// "Restore these settings" in the History view: the record's after-values as a profile in the
// Apply dialog, so the usual change list (encoder now → as recorded) shows what Program will do.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "profiles/apply_dialog.h"
#include "profiles/profile_apply.h"
#include "profiles/restore.h"
#include "protocol/transfer_failures.h"

ApplyDialog* TForm1::openRestoreDialog(const records::Record& record, QString* refusal)
{
    const ProfileLanguage lang = windowLanguage(*this);
    auto refuse = [refusal](const QString& why) -> ApplyDialog* {
        if (refusal)
            *refusal = why;
        return nullptr;
    };
    if (const QString problem = restoreSourceProblem(record, modelEntryCount(*this), lang); !problem.isEmpty())
        return refuse(problem);
    if (!session.encoderConnected)
        return refuse(inLanguage(lang, "connect the encoder first", "collegare prima l'encoder"));
    if (const QString problem = restoreTargetProblem(record, session.encoderFamily, ComboBox1->itemIndex(), lang);
        !problem.isEmpty())
        return refuse(problem);
    const ValuesProfile values = profileOfValues(restorableValues(record), modelEntryCount(*this), lang);
    // The change list is made from what the encoder holds now, not from what the page shows.
    const std::uint64_t failures = transferFailureCount();
    Reading before = readBack(*this, ButtonApplyProfile);
    before.transferFailed = before.transferFailed || transferFailureCount() != failures;
    if (before.transferFailed)
        return refuse(inLanguage(lang, "a transfer failed while the parameters were read; nothing was programmed",
                                 "un trasferimento è fallito durante la lettura dei parametri; nulla è stato programmato"));
    auto* dialog = new ApplyDialog(*this, *values.profile, restoreProfileName(record));
    dialog->profileBytes = writeProfile(*values.profile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setRestoreSource({record.id, record.encoderSerial,
                              record.timeUtc.toOffsetFromUtc(record.utcOffsetSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
    dialog->showChanges(before);
    // Not blocking: the History view stays usable, and tests drive the dialog.
    dialog->open();
    return dialog;
}

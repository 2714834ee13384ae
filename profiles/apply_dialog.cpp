#include "profiles/apply_dialog.h"

#include "app/Unit1.h"
#include "app/session_state.h"
#include "profiles/apply_serial_field.h"
#include "records/window_records.h"
#include "profiles/apply_progress.h"
#include "protocol/transfer_failures.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum Column { RowName, Now, Profile_, Mark, ReadBack, ColumnCount };

// The wait cursor while the encoder is programmed; restored however the work ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QTableWidgetItem* cell(const QString& text, bool dim = false)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    if (dim)
        item->setForeground(QColor(0x80, 0x80, 0x80));
    return item;
}

}  // namespace

ApplyDialog::ApplyDialog(TForm1& form, Profile profile, const QString& fileName)
    : QDialog(&form), form_(form), profile_(std::move(profile)), fileName_(fileName), lang_(windowLanguage(form))
{
    setObjectName(QStringLiteral("ApplyDialog"));
    setWindowTitle(inLanguage(lang_, "Apply parameters", "Applica parametri"));
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(inLanguage(lang_, "Profile %1 (%2, model entry %3)",
                                          "Profilo %1 (%2, voce modello %3)")
                                   .arg(fileName, familyName(profile_.family))
                                   .arg(profile_.model),
                               this);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);

    table = new QTableWidget(0, ColumnCount, this);
    table->setObjectName(QStringLiteral("changes"));
    table->setHorizontalHeaderLabels({inLanguage(lang_, "Parameter", "Parametro"),
                                      inLanguage(lang_, "Encoder now", "Encoder ora"),
                                      inLanguage(lang_, "Profile", "Profilo"),
                                      inLanguage(lang_, "Programmed", "Programmato"),
                                      inLanguage(lang_, "Read back", "Riletto")});
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnHidden(ReadBack, true);
    table->setColumnHidden(Mark, true);
    layout->addWidget(table);

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->hide();
    layout->addWidget(progress);

    status = new QLabel(this);
    status->setObjectName(QStringLiteral("verdict"));
    status->setWordWrap(true);
    layout->addWidget(status);

    inputIgnored = new QLabel(inLanguage(lang_, "Input ignored while programming", "Input ignorato durante la programmazione"),
                              this);
    inputIgnored->setObjectName(QStringLiteral("inputIgnored"));
    inputIgnored->hide();
    layout->addWidget(inputIgnored);
    inputIgnoredShown = new QTimer(this);
    inputIgnoredShown->setSingleShot(true);
    inputIgnoredShown->setInterval(2000);
    connect(inputIgnoredShown, &QTimer::timeout, inputIgnored, &QWidget::hide);

    serial = new ApplySerialField(lang_, this);
    layout->addWidget(serial);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    programButton = new QPushButton(inLanguage(lang_, "Program", "Programma"), this);
    nextButton = new QPushButton(inLanguage(lang_, "Next encoder", "Encoder successivo"), this);
    closeButton = new QPushButton(inLanguage(lang_, "Cancel", "Annulla"), this);
    nextButton->hide();
    for (QPushButton* b : {programButton, nextButton, closeButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    programButton->setDefault(true);

    connect(programButton, &QPushButton::clicked, this, [this] { program(); });
    connect(nextButton, &QPushButton::clicked, this, [this] { nextEncoder(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(780, 370);
}

void ApplyDialog::showChanges(const Reading& before)
{
    before_ = before;
    outcome_.reset();
    const auto rows = profileChanges(before, profile_);
    table->setRowCount(static_cast<int>(rows.size()));
    table->setColumnHidden(ReadBack, true);
    table->setColumnHidden(Mark, true);
    progress->hide();
    int changes = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const ProfileRow& row = rows[static_cast<std::size_t>(i)];
        const QString now = before.unreadable.contains(row.key)
                                ? QStringLiteral("?")
                                : rowValueText(form_, before.profile, row.key);
        table->setItem(i, RowName, cell(rowName(row.key, lang_)));
        table->setItem(i, Now, cell(now, !row.changed));
        table->setItem(i, Profile_, row.changed
                                        ? cell(QStringLiteral("→ ") + rowValueText(form_, profile_, row.key))
                                        : cell(inLanguage(lang_, "unchanged", "invariato"), true));
        table->setItem(i, ReadBack, cell(QString()));
        changes += row.changed ? 1 : 0;
    }
    setStatus(changes == 0 ? inLanguage(lang_, "The encoder already holds this profile; Program reads it back to verify.",
                                        "L'encoder ha già questo profilo; Programma lo rilegge per verificarlo.")
                           : inLanguage(lang_, "%1 parameters will be programmed.", "Saranno programmati %1 parametri.")
                                 .arg(changes),
              true);
    programButton->show();
    programButton->setEnabled(true);
    nextButton->hide();
    closeButton->setText(inLanguage(lang_, "Cancel", "Annulla"));
    serial->focusForNext();
}

void ApplyDialog::program()
{
    if (!before_ || !takeSerial())
        return;
    records::ApplyRecord record(form_, fileName_, profileBytes, restore_ ? restore_->recordId : QString());
    {
        WaitCursor wait;
        setStatus(inLanguage(lang_, "Programming...", "Programmazione..."), true);
        ApplyProgress marks(form_, *this, *table, Mark, *progress, profileChanges(*before_, profile_), lang_,
                            [this] { showInputIgnored(); });
        outcome_ = programProfile(form_, *before_, profile_, form_.ButtonApplyProfile, marks.observer());
    }
    ++programmed_;
    record.finish(*outcome_);
    showOutcome();
}

void ApplyDialog::nextEncoder()
{
    if (restore_)
        return;
    if (!takeSerial())
        return;
    WaitCursor wait;
    outcome_.reset();
    // The last encoder's verdict goes while the next one connects.
    setStatus(inLanguage(lang_, "Connecting the next encoder...", "Connessione dell'encoder successivo..."), true);
    table->setColumnHidden(ReadBack, true);
    table->setColumnHidden(Mark, true);
    progress->hide();
    records::ApplyRecord attempt(form_, fileName_, profileBytes);
    const std::uint64_t failures = transferFailureCount();
    {
        const ControlsHold held(form_, *this, {table, progress}, [this] { showInputIgnored(); });
        form_.Button2Click(form_.ButtonApplyProfile);
    }
    if (!session.encoderConnected) {
        attempt.finish(records::Verdict::Failed, QStringLiteral("no encoder answers"));
        serial->focusForNext();
        setStatus(inLanguage(lang_, "No encoder answers. Connect the next encoder and press Next encoder again.",
                             "Nessun encoder risponde. Collegare l'encoder successivo e premere di nuovo Encoder successivo."),
                  false);
        return;
    }
    Reading before = readingFromWindow(form_);
    before.transferFailed = transferFailureCount() != failures;
    if (before.profile.family != profile_.family) {
        attempt.finish(records::Verdict::Refused, QStringLiteral("the connected encoder is %1; the profile is for %2")
                                                      .arg(familyName(before.profile.family), familyName(profile_.family)));
        serial->focusForNext();
        setStatus(inLanguage(lang_, "The connected encoder is %1; the profile is for %2.",
                             "L'encoder collegato è %1; il profilo è per %2.")
                      .arg(familyName(before.profile.family), familyName(profile_.family)),
                  false);
        return;
    }
    showChanges(before);
    program();
}

void ApplyDialog::showOutcome()
{
    const ApplyOutcome& o = *outcome_;
    table->setColumnHidden(ReadBack, false);
    const auto rows = profileChanges(o.before, profile_);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const QString key = rows[static_cast<std::size_t>(i)].key;
        const RowResult* programmed = o.result(key);
        const bool failed = programmed && !programmed->succeeded;
        const bool same = !o.differing.contains(key) && !failed && !o.notHeld.contains(key);
        QString value = o.after.unreadable.contains(key) ? QStringLiteral("?") : rowValueText(form_, o.after.profile, key);
        if (failed)  // what the encoder holds, beside why its store failed
            value = inLanguage(lang_, "holds %1 (failed: %2)", "ha %1 (fallito: %2)")
                        .arg(heldValue(o, key, lang_, &form_), rowFailureReason(*programmed, lang_));
        else if (!same && !o.differing.contains(key))
            value = inLanguage(lang_, "holds %1", "ha %1").arg(heldValue(o, key, lang_, &form_));
        QTableWidgetItem* item = cell((same ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + value);
        item->setForeground(same ? QColor(0x00, 0x80, 0x40) : QColor(0xC0, 0x20, 0x20));
        table->setItem(i, ReadBack, item);
    }
    setStatus(verdictText(o, lang_, &form_), o.verified());
    progress->setValue(progress->maximum());  // done: a full bar that stands still
    programButton->hide();
    // A restore is of one encoder's own settings: there is no next encoder for it.
    nextButton->setVisible(!restore_);
    nextButton->setDefault(true);
    closeButton->setText(inLanguage(lang_, "Close", "Chiudi"));
    serial->focusForNext();
}

bool ApplyDialog::takeSerial()
{
    QString why;
    const std::optional<QString> entry = serial->accepted(why);
    if (!entry) {
        setStatus(why, false);
        serial->focusForNext();
        return false;
    }
    if (restore_) {
        // The encoder's serial as known (scanned now, or earlier for this encoder) must be the
        // record's, or the operator says it is meant; unknown, it is the record's encoder.
        const QString known = entry->isEmpty() ? records::encoderSerial() : *entry;
        if (known.isEmpty()) {
            records::setEncoderSerial(restore_->serial);
            return true;
        }
        if (known != restore_->serial) {
            const bool confirmed = confirmOtherSerial ? confirmOtherSerial(known, restore_->serial) : false;
            if (!confirmed) {
                setStatus(inLanguage(lang_, "Not restored: this encoder's serial %1 is not the record's %2.",
                                     "Non ripristinato: il seriale di questo encoder %1 non è quello del record %2.")
                              .arg(known, restore_->serial),
                          false);
                serial->focusForNext();
                return false;
            }
        }
        records::setEncoderSerial(known);
        return true;
    }
    records::setEncoderSerial(*entry);
    return true;
}

void ApplyDialog::setRestoreSource(const RestoreSource& source)
{
    restore_ = source;
    setWindowTitle(inLanguage(lang_, "Restore settings", "Ripristina impostazioni"));
    if (auto* heading = findChild<QLabel*>(QStringLiteral("heading")))
        heading->setText(inLanguage(lang_, "Settings of encoder %1 as recorded %2 (%3, model entry %4)",
                                    "Impostazioni dell'encoder %1 come registrate il %2 (%3, voce modello %4)")
                             .arg(source.serial, source.recorded, familyName(profile_.family))
                             .arg(profile_.model));
    nextButton->hide();
    if (!confirmOtherSerial)
        confirmOtherSerial = [this](const QString& entered, const QString& recorded) {
            return QMessageBox::question(
                       this, windowTitle(),
                       inLanguage(lang_, "This encoder's serial is %1; the record is of %2. Restore %2's settings onto it?",
                                  "Il seriale di questo encoder è %1; il record è di %2. Ripristinare su di esso le impostazioni di %2?")
                           .arg(entered, recorded)) == QMessageBox::Yes;
        };
}

void ApplyDialog::showInputIgnored()
{
    inputIgnored->show();
    inputIgnoredShown->start();
}

void ApplyDialog::setStatus(const QString& text, bool good)
{
    status->setText(text);
    status->setStyleSheet(good ? QString() : QStringLiteral("color: #c02020; font-weight: bold;"));
}

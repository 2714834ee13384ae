// The count of records waiting in the spool, beside the position field: an operator sees at a
// glance that the line's server has not had this station's records yet.
#include "app/Unit1.h"
#include "app/lang.h"
#include "records/recorder.h"
#include "records/records_language.h"

#include <QPointer>

namespace {
// The waiting label's place and size on the form. The refused label reuses the same x position and
// size, and sits directly below it at y 166 + 40 = 206.
constexpr int kWaitingX = 470;
constexpr int kWaitingY = 166;
constexpr int kWaitingWidth = 125;
constexpr int kWaitingHeight = 40;
}  // namespace

// Both labels start hidden and are shown only while their count is above zero. If no recorder is
// installed, they stay hidden for good, because nothing ever updates them.
void TForm1::buildRecordsControls()
{
    LabelRecordsWaiting = new TLabel(this);
    LabelRecordsWaiting->setObjectName(QStringLiteral("LabelRecordsWaiting"));
    LabelRecordsWaiting->setGeometry(kWaitingX, kWaitingY, kWaitingWidth, kWaitingHeight);
    LabelRecordsWaiting->setWordWrap(true);
    LabelRecordsWaiting->setFontColor(0xFFC05000);
    LabelRecordsWaiting->hide();
    LabelRecordsRefused = new TLabel(this);
    LabelRecordsRefused->setObjectName(QStringLiteral("LabelRecordsRefused"));
    LabelRecordsRefused->setGeometry(kWaitingX, kWaitingY + kWaitingHeight, kWaitingWidth, kWaitingHeight);
    LabelRecordsRefused->setWordWrap(true);
    LabelRecordsRefused->setFontColor(0xFFD00000);
    LabelRecordsRefused->hide();
    records::Recorder* recorder = records::currentRecorder();
    if (!recorder)
        return;
    // The recorder can outlive the form. QPointer makes a callback that arrives after the form is
    // destroyed do nothing instead of touching a deleted object.
    QPointer<TForm1> self(this);
    recorder->onWaitingChanged = [self](int count) {
        if (self)
            self->showRecordsWaiting(count);
    };
    recorder->onRefusedChanged = [self](int count, const QString& reason) {
        if (self)
            self->showRecordsRefused(count, reason);
    };
    // The callbacks fire only on change, so the current counts are shown once here. Records
    // spooled before the form was built would otherwise stay invisible.
    showRecordsWaiting(recorder->waiting());
    showRecordsRefused(recorder->refused(), recorder->refusedReason());
}

void TForm1::showRecordsRefused(int count, const QString& reason)
{
    const bool italian = Lang1 && Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
    LabelRecordsRefused->setText(italian ? QStringLiteral("%1 record rifiutati dal server").arg(count)
                                         : QStringLiteral("%1 record(s) refused by the store").arg(count));
    // The label text is composed here in either language. The reason comes from the store in
    // English, so it is translated through the records table. For example, "the record store X
    // refuses the record: ..." appears in Italian when the form's language is "it".
    LabelRecordsRefused->setToolTip(records::recordsText(reason, italian ? QStringLiteral("it") : QStringLiteral("en")));
    LabelRecordsRefused->setVisible(count > 0);
    // Raising keeps the label above form controls that share its area.
    LabelRecordsRefused->raise();
}

void TForm1::showRecordsWaiting(int count)
{
    const bool italian = Lang1 && Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
    // English distinguishes one record from several. Italian uses "record" for both, so the
    // Italian branches differ only in the number.
    LabelRecordsWaiting->setText(count == 1 ? (italian ? QStringLiteral("1 record in attesa del server")
                                                       : QStringLiteral("1 record waits for the store"))
                                            : (italian ? QStringLiteral("%1 record in attesa del server")
                                                       : QStringLiteral("%1 records wait for the store"))
                                                  .arg(count));
    // The first tooltip line names the current store. Each following line gives the count and key
    // of another store that still has records waiting, such as an earlier run's store.
    if (const records::Recorder* recorder = records::currentRecorder()) {
        // Which store they wait for, and what waits for other stores (an earlier run's).
        QStringList where{(italian ? QStringLiteral("per %1") : QStringLiteral("for %1")).arg(recorder->options().store.shown())};
        const QMap<QString, int> elsewhere = recorder->waitingElsewhere();
        for (auto it = elsewhere.begin(); it != elsewhere.end(); ++it)
            where << (italian ? QStringLiteral("%1 per %2") : QStringLiteral("%1 for %2")).arg(QString::number(it.value()), it.key());
        LabelRecordsWaiting->setToolTip(where.join(QLatin1Char('\n')));
    }
    LabelRecordsWaiting->setVisible(count > 0);
    LabelRecordsWaiting->raise();
}

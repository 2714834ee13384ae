// The count of records waiting in the spool, beside the position field: an operator sees at a
// glance that the line's server has not had this station's records yet.
#include "app/Unit1.h"
#include "app/lang.h"
#include "records/recorder.h"

#include <QPointer>

namespace {
constexpr int kWaitingX = 470;
constexpr int kWaitingY = 166;
constexpr int kWaitingWidth = 125;
constexpr int kWaitingHeight = 40;
}  // namespace

void TForm1::buildRecordsControls()
{
    LabelRecordsWaiting = new TLabel(this);
    LabelRecordsWaiting->setObjectName(QStringLiteral("LabelRecordsWaiting"));
    LabelRecordsWaiting->setGeometry(kWaitingX, kWaitingY, kWaitingWidth, kWaitingHeight);
    LabelRecordsWaiting->setWordWrap(true);
    LabelRecordsWaiting->setFontColor(0xFFC05000);
    LabelRecordsWaiting->hide();
    records::Recorder* recorder = records::currentRecorder();
    if (!recorder)
        return;
    QPointer<TForm1> self(this);
    recorder->onWaitingChanged = [self](int count) {
        if (self)
            self->showRecordsWaiting(count);
    };
    showRecordsWaiting(recorder->waiting());
}

void TForm1::showRecordsWaiting(int count)
{
    const bool italian = Lang1 && Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
    LabelRecordsWaiting->setText(count == 1 ? (italian ? QStringLiteral("1 record in attesa del server")
                                                       : QStringLiteral("1 record waits for the store"))
                                            : (italian ? QStringLiteral("%1 record in attesa del server")
                                                       : QStringLiteral("%1 records wait for the store"))
                                                  .arg(count));
    if (const records::Recorder* recorder = records::currentRecorder())
        LabelRecordsWaiting->setToolTip(recorder->options().store.shown());
    LabelRecordsWaiting->setVisible(count > 0);
    LabelRecordsWaiting->raise();
}

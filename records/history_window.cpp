// "History..." in the header, below the language flags' row and left of Save/Apply parameters:
// in every edition, with or without an encoder connected (a returned encoder is looked up
// before it is connected).
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "records/history_view.h"

namespace {
// Between the header picture's title (ends near X 230) and Save/Apply parameters (X 335).
constexpr int kHistoryButtonX = 240;
constexpr int kHistoryButtonY = 37;
constexpr int kHistoryButtonWidth = 88;
constexpr int kHistoryButtonHeight = 26;
}  // namespace

void TForm1::buildHistoryControls()
{
    ButtonHistory = new TButton(this);
    ButtonHistory->setObjectName(QStringLiteral("ButtonHistory"));
    ButtonHistory->setText(QStringLiteral("History..."));  // the translation key
    ButtonHistory->setGeometry(kHistoryButtonX, kHistoryButtonY, kHistoryButtonWidth, kHistoryButtonHeight);
    // The standard edition's buttons carry the green of its backdrops, as Save/Apply do.
    if (!options_.edition.oemEdition)
        ButtonHistory->setStyleSheet(QStringLiteral("QPushButton { background: #00B08B; color: white; border: 1px solid #008F70;"
                                                    " border-radius: 3px; }"));
    ButtonHistory->raise();  // above the header band
    QObject::connect(ButtonHistory, &QAbstractButton::clicked, this,
                     [this] { runGuarded([this] { ButtonHistoryClick(ButtonHistory); }); });
}

records::HistoryView* TForm1::historyView()
{
    if (!historyView_) {
        historyView_ = new records::HistoryView(*this);
        historyView_->onRestore = [this](const records::Record& record) {
            QString refusal;
            openRestoreDialog(record, &refusal);
            return refusal;
        };
    }
    return historyView_;
}

void TForm1::ButtonHistoryClick(QObject* /*sender*/)
{
    records::HistoryView* view = historyView();
    view->retranslate();
    view->show();
    view->raise();
    view->activateWindow();
    view->serialEdit->setFocus(Qt::OtherFocusReason);
    view->serialEdit->selectAll();
}

void TForm1::showRecords(const records::RecordFilter& filter)
{
    records::HistoryView* view = historyView();
    view->retranslate();
    view->showRecords(filter);
}

void TForm1::retranslateHistory()
{
    if (historyView_)
        historyView_->retranslate();
}

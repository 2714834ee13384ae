#include "profiles/apply_progress.h"

#include "app/Unit1.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>

QString rowMarkText(RowMark mark, ProfileLanguage lang)
{
    switch (mark) {
    case RowMark::Waiting:
        return inLanguage(lang, "waiting", "in attesa");
    case RowMark::Programming:
        return inLanguage(lang, "programming...", "in programmazione...");
    case RowMark::Done:
        return inLanguage(lang, "done", "fatto");
    case RowMark::Failed:
        return inLanguage(lang, "failed", "fallito");
    }
    return QString();
}

ApplyProgress::ApplyProgress(TForm1& form, QWidget& dialog, QTableWidget& table, int column, QProgressBar& bar,
                             const std::vector<ProfileRow>& rows, ProfileLanguage lang)
    : form_(form), dialog_(dialog), table_(table), column_(column), bar_(bar), rows_(rows), lang_(lang)
{
    // The window's focus stays where it was: a field that lost it to a disabled panel would
    // later take an exit, and program, that nobody asked for.
    focus_ = form_.focusWidget();
    holdControls();
    table_.setColumnHidden(column_, false);
    int changed = 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const bool programmed = rows_[static_cast<std::size_t>(i)].changed;
        auto* item = new QTableWidgetItem(programmed ? rowMarkText(RowMark::Waiting, lang_) : QString());
        item->setFlags(Qt::ItemIsEnabled);
        table_.setItem(i, column_, item);
        changed += programmed ? 1 : 0;
    }
    bar_.setRange(0, changed);
    bar_.setValue(0);
    bar_.show();
    repaint();
}

ApplyProgress::~ApplyProgress()
{
    for (const QPointer<QWidget>& w : disabled_)
        if (w)
            w->setEnabled(true);
    if (focus_ && form_.focusWidget() != focus_)
        focus_->setFocus(Qt::OtherFocusReason);
}

RowProgress ApplyProgress::observer()
{
    return [this](const QString& key, RowMark m) { mark(key, m); };
}

void ApplyProgress::mark(const QString& key, RowMark m)
{
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (rows_[static_cast<std::size_t>(i)].key != key)
            continue;
        QTableWidgetItem* item = table_.item(i, column_);
        item->setText(rowMarkText(m, lang_));
        if (m == RowMark::Failed)
            item->setForeground(QColor(0xC0, 0x20, 0x20));
    }
    if (m == RowMark::Done || m == RowMark::Failed)
        bar_.setValue(++finished_);
    // A handler may have enabled one of the window's controls again (the position buttons).
    holdControls();
    repaint();
}

void ApplyProgress::holdControls()
{
    auto hold = [this](QWidget* w) {
        if (w->isEnabled()) {
            w->setEnabled(false);
            disabled_.emplace_back(w);
        }
    };
    for (QWidget* w : form_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            hold(w);
    // The dialog's buttons and fields; the table, the bar and the texts stay readable.
    for (QWidget* w : dialog_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != &table_ && w != &bar_ && !qobject_cast<QLabel*>(w))
            hold(w);
}

void ApplyProgress::repaint()
{
    // Paint and window-system events only: a click meant for after the verdict waits for it,
    // and the position poll is off for the whole apply.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

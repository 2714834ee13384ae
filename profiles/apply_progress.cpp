#include "profiles/apply_progress.h"

#include "app/Unit1.h"

#include <algorithm>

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

namespace {

// Paint and window-system events only: a click meant for after the verdict waits for it, and
// the position poll is off for the whole apply.
void repaint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

ControlsHold::ControlsHold(TForm1& form, QWidget& dialog, std::vector<const QWidget*> keep)
    : form_(form), dialog_(dialog), keep_(std::move(keep)), focus_(form.focusWidget())
{
    hold();
    repaint();
}

ControlsHold::~ControlsHold()
{
    for (const QPointer<QWidget>& w : disabled_)
        if (w)
            w->setEnabled(true);
    if (focus_ && form_.focusWidget() != focus_)
        focus_->setFocus(Qt::OtherFocusReason);
}

void ControlsHold::hold()
{
    auto disable = [this](QWidget* w) {
        if (w->isEnabled()) {
            w->setEnabled(false);
            disabled_.emplace_back(w);
        }
    };
    for (QWidget* w : form_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            disable(w);
    // The dialog's buttons and fields; the texts and what `keep_` names stay readable.
    for (QWidget* w : dialog_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (std::find(keep_.begin(), keep_.end(), w) == keep_.end() && !qobject_cast<QLabel*>(w))
            disable(w);
}

ApplyProgress::ApplyProgress(TForm1& form, QWidget& dialog, QTableWidget& table, int column, QProgressBar& bar,
                             const std::vector<ProfileRow>& rows, ProfileLanguage lang)
    : hold_(form, dialog, {&table, &bar}), table_(table), column_(column), bar_(bar), rows_(rows), lang_(lang)
{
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
    // A handler may have enabled one of the window's controls again (the profile buttons).
    hold_.hold();
    repaint();
}

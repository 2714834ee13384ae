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

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// Drops the user's input to the window and the dialog.
class DropInput : public QObject {
public:
    DropInput(const QWidget& form, const QWidget& dialog, std::function<void()> ignored)
        : form_(form), dialog_(dialog), ignored_(std::move(ignored))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!isUserInput(event->type()))
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        const QWidget* window = widget ? widget->window() : nullptr;
        if (window != &form_ && window != &dialog_)
            return false;
        if (ignored_ && event->type() != QEvent::KeyRelease && event->type() != QEvent::MouseButtonRelease &&
            event->type() != QEvent::ShortcutOverride)
            ignored_();
        return true;
    }

private:
    const QWidget& form_;
    const QWidget& dialog_;
    std::function<void()> ignored_;
};

}  // namespace

ControlsHold::ControlsHold(TForm1& form, QWidget& dialog, std::vector<const QWidget*> keep, std::function<void()> ignored)
    : form_(form), dialog_(dialog), keep_(std::move(keep)), focus_(form.focusWidget()),
      dropInput_(std::make_unique<DropInput>(form, dialog, std::move(ignored)))
{
    QCoreApplication::instance()->installEventFilter(dropInput_.get());
    hold();
    repaint();
}

ControlsHold::~ControlsHold()
{
    // The input that waited for the end (the window system keeps it while the work repaints)
    // arrives now and is dropped, before anything is enabled again.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(dropInput_.get());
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
                             const std::vector<ProfileRow>& rows, ProfileLanguage lang, std::function<void()> inputIgnored)
    : hold_(form, dialog, {&table, &bar}, std::move(inputIgnored)), table_(table), column_(column), bar_(bar), rows_(rows), lang_(lang)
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
    // A range of 0..0 would be the busy indicator, which never stops moving.
    bar_.setRange(0, std::max(changed, 1));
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

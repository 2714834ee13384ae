#include "app/first_paint.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace {
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> work)
        : QObject(window), work_(std::move(work))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the paint itself completes and reaches the screen first.
            QTimer::singleShot(0, parent(), std::move(work_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> work_;
};
}  // namespace

void runAfterFirstPaint(QWidget* window, std::function<void()> work)
{
    new FirstPaint(window, std::move(work));
}

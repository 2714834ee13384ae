#include "app/app_exceptions.h"

#include "app/operation_log.h"

#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace {

ExceptionPresenter presenter;
bool boxOpen = false;
std::uint64_t presented = 0;
QString lastMessage;

void showBox(const QString& message)
{
    // The box runs a nested event loop in which a timer may raise again; one box at a time,
    // later messages go to standard error instead of piling up boxes.
    if (boxOpen) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    boxOpen = true;
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
    boxOpen = false;
}

}  // namespace

void setExceptionPresenter(ExceptionPresenter p)
{
    presenter = std::move(p);
}

void presentException(const QString& message)
{
    ++presented;
    lastMessage = message;
    if (presenter)
        presenter(message);
    else
        showBox(message);
}

std::uint64_t presentedExceptionCount() { return presented; }
QString lastPresentedException() { return lastMessage; }

void runGuarded(const std::function<void()>& handler)
{
    const OperationScope operation;  // the log lines of this handler run belong together
    try {
        handler();
    } catch (const std::exception& e) {
        presentException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        presentException(QString());
    }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        presentException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        presentException(QString());
    }
    return false;
}

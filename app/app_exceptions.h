// Exceptions that escape a handler: shown with their text in a message box, and the tool goes
// on with the next event. Every handler the window wires runs through runGuarded; the
// application's notify is the backstop for anything else the event loop delivers.
#pragma once

#include <QApplication>
#include <QString>

#include <cstdint>
#include <functional>

using ExceptionPresenter = std::function<void(const QString& message)>;

// Replaces the message box (tests record the messages instead). Null restores the box.
void setExceptionPresenter(ExceptionPresenter presenter);
void presentException(const QString& message);
// Exceptions presented so far in this process, and the last one's message: an operation that
// saw one while it ran cannot report success, and its record names it.
std::uint64_t presentedExceptionCount();
QString lastPresentedException();

// Runs `handler`; an exception escaping it is presented. A non-standard exception object is
// presented with an empty message.
void runGuarded(const std::function<void()>& handler);

class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

#include "app/headless_run.h"

#include "app/app_exceptions.h"
#include "app/command_line.h"
#include "app/terminal_language.h"
#include "link/log_sink.h"
#include "records/recorder.h"
#include "records/records_language.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace {

void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void printUnexpected(const QString& message)
{
    const QString lang = terminalLanguage();
    std::fprintf(stderr, "%s: %s\n", kProgramName,
                 textIn(lang, "unexpected error: %1", "errore imprevisto: %1")
                     .arg(message.isEmpty() ? textIn(lang, "(no message)", "(nessun messaggio)") : message)
                     .toLocal8Bit()
                     .constData());
    std::fflush(stderr);
}

}  // namespace

std::optional<int> prepareHeadlessRun()
{
    // A closed standard output would be taken by the next file opened, and the result written
    // into that file.
    if (fcntl(STDOUT_FILENO, F_GETFL) == -1) {
        std::fprintf(stderr, "%s: %s\n", kProgramName,
                     textIn(terminalLanguage(), "standard output is closed; the result would go nowhere.",
                            "lo standard output è chiuso; il risultato andrebbe perso.")
                         .toLocal8Bit()
                         .constData());
        return kExitOutputFailed;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietQtMessages);
    // A script's standard error carries the command's own report, not the window's log.
    setLogToStderr(false);
    return std::nullopt;
}

int runHeadless(const std::function<int()>& command)
{
    // A message a handler guard caught waits until the command has ended, so the run's record
    // (committed by the command, failed) is out before anything says what went wrong.
    QStringList caught;
    setExceptionPresenter([&caught](const QString& message) { caught << message; });
    int rc = kExitUnexpected;
    bool escaped = false;
    QString escapedMessage;
    try {
        rc = command();
    } catch (const std::exception& e) {
        escaped = true;
        escapedMessage = QString::fromLocal8Bit(e.what());
    } catch (...) {
        escaped = true;
    }
    setExceptionPresenter(nullptr);
    for (const QString& message : caught)
        printUnexpected(message);
    if (escaped)
        printUnexpected(escapedMessage);
    return escaped || !caught.isEmpty() ? int(kExitUnexpected) : rc;
}

std::optional<int> checkRecordDestination()
{
    records::Recorder* recorder = records::currentRecorder();
    if (!recorder)
        return std::nullopt;
    const QString problem = recorder->checkDestination();
    if (problem.isEmpty())
        return std::nullopt;
    const QString lang = terminalLanguage();
    std::fprintf(stderr, "%s: %s\n", kProgramName,
                 textIn(lang, "nothing programmed: the record would have nowhere to go: %1",
                        "nulla programmato: il record non avrebbe dove andare: %1")
                     .arg(records::recordsText(problem, lang))
                     .toLocal8Bit()
                     .constData());
    return kExitRecordNotSaved;
}

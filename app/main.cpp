// Process start: the application, the command line, the one window, the event loop.
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/command_line.h"
#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/trace.h"
#include "sim/sim_interface.h"
#if __has_include("sim/demo_encoder.h")
#include "sim/demo_encoder.h"
#define ENCODER_HAVE_DEMO_ENCODER 1
#endif

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char** argv)
{
    // Read before the GUI application exists: --help, --version and a bad option need no display.
    const CommandLine commandLine = parseCommandLine(argumentsFromArgv(argc, argv));
    if (const std::optional<int> rc = answerWithoutWindow(commandLine))
        return *rc;

    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QApplication::setApplicationVersion(QStringLiteral(ENCODER_VERSION));
    try {
        // Additions for trying the tool without hardware and for field support; with no
        // option the tool behaves as designed.
        const bool simulate = commandLine.isSet(QStringLiteral("simulate"));
        useRealClock();
        if (simulate) {
            sim::installDefault();  // also selects the simulated backend
#ifdef ENCODER_HAVE_DEMO_ENCODER
            sim::attachDemoEncoder(0);
#endif
            selectD2xxBackend(sim::simBackend());
        }
        if (commandLine.isSet(QStringLiteral("trace"))) {
            const QString path = commandLine.value(QStringLiteral("trace"));
            if (!startTrace(path.toStdString())) {
                std::fprintf(stderr, "%s: cannot open the trace file %s\n", kProgramName,
                             path.toLocal8Bit().constData());
                return kExitUsage;
            }
        }

        WindowOptions options;
        options.simulated = simulate;
        TForm1 window(options);
        window.show();
        const int rc = app.exec();
        stopTrace();
        return rc;
    } catch (const std::exception& e) {
        // Shown like any escaping exception; the tool then ends normally.
        presentException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        presentException(QString());
    }
    return 0;
}

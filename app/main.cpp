// Process start: the application, the command line, the one window, the event loop.
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/trace.h"
#include "sim/sim_interface.h"
#if __has_include("sim/demo_encoder.h")
#include "sim/demo_encoder.h"
#define ENCODER_HAVE_DEMO_ENCODER 1
#endif

#include <QCommandLineParser>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("encoder-setup"));
    QApplication::setApplicationVersion(QStringLiteral(ENCODER_VERSION));
    try {

        // Additions for trying the tool without hardware and for field support; with no
        // option the tool behaves as designed.
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("Set-up tool for programmable incremental encoders."));
        parser.addHelpOption();
        parser.addVersionOption();
        const QCommandLineOption simulate(
            QStringLiteral("simulate"),
            QStringLiteral("Use a simulated interface and encoder instead of USB."));
        const QCommandLineOption trace(QStringLiteral("trace"),
                                       QStringLiteral("Append a wire trace of every driver call to <file>."),
                                       QStringLiteral("file"));
        parser.addOption(simulate);
        parser.addOption(trace);
        parser.process(app);

        useRealClock();
        if (parser.isSet(simulate)) {
            sim::installDefault();  // also selects the simulated backend
#ifdef ENCODER_HAVE_DEMO_ENCODER
            sim::attachDemoEncoder(0);
#endif
            selectD2xxBackend(sim::simBackend());
        }
        if (parser.isSet(trace)) {
            const QString path = parser.value(trace);
            if (!startTrace(path.toStdString())) {
                std::fprintf(stderr, "encoder-setup: cannot open the trace file %s\n",
                             path.toLocal8Bit().constData());
                return 2;
            }
        }

        WindowOptions options;
        options.simulated = parser.isSet(simulate);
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

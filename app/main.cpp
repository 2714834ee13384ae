// Process start: the application, the command line, the one window, the event loop.
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/command_line.h"
#include "app/headless_run.h"
#include "app/interface_options.h"
#include "app/line_dump.h"
#include "app/terminal_language.h"
#include "app/simulate_option.h"
#include "app/simulated_memory.h"
#include "calibration/parameter_block.h"
#include "link/clock.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "link/trace.h"
#include "profiles/profile_command.h"
#include "records/operation_record.h"
#include "records/records_language.h"
#include "records/records_setup.h"
#include "sim/demo_encoder.h"

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char** argv)
{
    // Read before the GUI application exists: --help, --version and a bad option need no display.
    const CommandLine commandLine = parseCommandLine(argumentsFromArgv(argc, argv));
    if (const std::optional<int> rc = answerWithoutWindow(commandLine))
        return *rc;
    if (commandLine.isSet(QStringLiteral("list-interfaces")))
        return runListInterfaces(commandLine);

    // Where the records go: --records, else the configuration file, else the station's own file.
    const std::optional<records::RecordsSetup> setup = records::recordsSetupOf(commandLine);
    if (!setup)
        return kExitUsage;
    const records::RecordsSetup& recordsSetup = *setup;
    if (const std::optional<int> rc = records::runRecordCommand(commandLine, recordsSetup, argc, argv))
        return *rc;

    // --read and --apply need no display: the window is never shown.
    const bool profileCommand =
        commandLine.isSet(QStringLiteral("read")) || commandLine.isSet(QStringLiteral("apply")) ||
        commandLine.isSet(QStringLiteral("restore"));
    if (profileCommand)
        if (const std::optional<int> rc = prepareHeadlessRun())
            return *rc;
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QApplication::setApplicationVersion(QStringLiteral(ENCODER_VERSION));
    // The desktop entry's name: Wayland compositors and docks find the name and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("local.encoder_setup.EncoderSetup"));
    const EditionSettings edition = builtEdition();
    const auto recorder = records::startRecorder(
        recordsSetup, QStringLiteral(ENCODER_VERSION),
        edition.oemEdition ? QStringLiteral("OEM")
                           : edition.serviceMode ? QStringLiteral("standard+service") : QStringLiteral("standard"),
        profileCommand);
    const auto start = [&]() -> int {
        // Additions for trying the tool without hardware and for field support; with no
        // option the tool behaves as designed.
        const bool simulate = commandLine.isSet(QStringLiteral("simulate"));
        if (commandLine.isSet(QStringLiteral("parameter-block")))
            setParameterBlockPath(commandLine.value(QStringLiteral("parameter-block")));
        // A script on simulated hardware has nothing to wait for: its time is the virtual clock.
        if (simulate && profileCommand && !simulationOnRealTime())
            useVirtualClock();
        else
            useRealClock();
        std::vector<std::shared_ptr<sim::DemoEncoder>> demos;
        // What the simulated encoders saved in earlier runs comes back; what they save now is
        // kept when the run ends, whichever way it ends.
        std::optional<SimulatedMemoryKeeper> memory;
        if (simulate) {
            demos = installSimulatedInterfaces(commandLine);  // also selects the simulated backend
            memory.emplace(simulatedInterfaces(commandLine.value(QStringLiteral("simulate"))).serials, demos,
                           commandLine.isSet(QStringLiteral("simulate-reset")));
        }
        // The simulated lines as a logic analyser sees them; a file that cannot be written is
        // refused before anything reaches the wire.
        const bool dump = commandLine.isSet(QStringLiteral("vcd"));
        const QString dumpPath = commandLine.value(QStringLiteral("vcd"));
        if (dump) {
            const QString refused = startLineDump(dumpPath, terminalLanguage());
            if (!refused.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", kProgramName, refused.toLocal8Bit().constData());
                return kExitUsage;
            }
        }
        LineDumpGuard dumpGuard(dump);
        const auto endDump = [&] {
            if (!dump)
                return;
            const QString incomplete = stopLineDump(dumpPath, terminalLanguage());
            if (!incomplete.isEmpty())
                std::fprintf(stderr, "%s: %s\n", kProgramName, incomplete.toLocal8Bit().constData());
        };
        if (commandLine.isSet(QStringLiteral("trace"))) {
            const QString path = commandLine.value(QStringLiteral("trace"));
            if (!startTrace(path.toStdString())) {
                std::fprintf(stderr, "%s: %s\n", kProgramName,
                             textIn(terminalLanguage(), "cannot open the trace file %1.",
                                    "impossibile aprire il file di traccia %1.")
                                 .arg(path)
                                 .toLocal8Bit()
                                 .constData());
                return kExitUsage;
            }
        }

        if (profileCommand) {
            // Nothing reaches the encoder unless its record has somewhere to go.
            if (const std::optional<int> rc = checkRecordDestination()) {
                stopTrace();
                return *rc;
            }
            records::setHeadlessRecording(true);
            records::setEncoderSerial(commandLine.value(QStringLiteral("serial")));
            ProfileCommand command;
            command.kind = commandLine.isSet(QStringLiteral("apply")) ? ProfileCommand::Kind::Apply
                                                                      : ProfileCommand::Kind::Read;
            command.profilePath = commandLine.value(QStringLiteral("apply"));
            if (commandLine.isSet(QStringLiteral("restore"))) {
                command.kind = ProfileCommand::Kind::Restore;
                command.restoreSerial = commandLine.value(QStringLiteral("restore"));
            }
            if (commandLine.isSet(QStringLiteral("model")))
                command.model = commandLine.value(QStringLiteral("model"));
            command.reportPath = commandLine.value(QStringLiteral("report"));
            command.simulate = simulate;
            command.interfaceName = commandLine.value(QStringLiteral("interface"));
            const int rc = runProfileCommand(command);
            stopTrace();
            endDump();
            return rc;
        }

        WindowOptions options;
        options.simulated = simulate;
        options.connectAfterFirstPaint = true;
        TForm1 window(options);
        // The operator switches the simulated encoder of the interface in use off and on before
        // confirming "FATTO".
        if (!demos.empty())
            QObject::connect(window.Button16, &QAbstractButton::pressed, [&demos] {
                if (std::size_t(currentSlot) < demos.size())
                    demos[std::size_t(currentSlot)]->pwm().powerCycle();
            });
        window.show();
        const int rc = app.exec();
        stopTrace();
        endDump();
        return rc;
    };
    // Without a display an exception ends the run with its own exit code, never with a dialog.
    if (profileCommand)
        return runHeadless(start);
    try {
        return start();
    } catch (const std::exception& e) {
        // Shown like any escaping exception; the tool then ends normally.
        presentException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        presentException(QString());
    }
    return 0;
}

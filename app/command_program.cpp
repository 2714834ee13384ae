// encoder-setup's command line, loaded by the small program in front (app/launcher.cpp): it
// answers the command line (help, version, a bad option) and the record commands (--history,
// --records-init) itself, with Qt Core and SQL only; everything else, the window first, is the
// window program's (encoder-setup-window), which this process becomes by exec: the same process,
// arguments, environment and exit code. A record command so starts without loading and
// relocating the window's libraries, which was most of a short --history's time.
#include "app/command_line.h"
#include "app/program_part.h"
#include "app/terminal_language.h"
#include "records/records_setup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string windowProgram()
{
    char path[PATH_MAX];
    return findProgramPart("encoder-setup-window", X_OK, path) ? std::string(path) : std::string();
}

int becomeWindowProgram(char** argv)
{
    const std::string program = windowProgram();
    if (!program.empty())
        execv(program.c_str(), argv);
    const int error = program.empty() ? ENOENT : errno;
    std::fprintf(stderr, "%s: %s\n", kProgramName,
                 textIn(terminalLanguage(), "cannot start encoder-setup-window beside this program: %1",
                        "impossibile avviare encoder-setup-window accanto a questo programma: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(error)))
                     .toLocal8Bit()
                     .constData());
    return kExitUnexpected;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int encoder_setup_main(int argc, char** argv)
{
    const CommandLine commandLine = parseCommandLine(argumentsFromArgv(argc, argv));
    if (const std::optional<int> rc = answerWithoutWindow(commandLine))
        return *rc;
    const bool history = commandLine.isSet(QStringLiteral("history"));
    const bool recordsInit = commandLine.isSet(QStringLiteral("records-init"));
    if (commandLine.isSet(QStringLiteral("list-interfaces")) || (!history && !recordsInit))
        return becomeWindowProgram(argv);

    const std::optional<records::RecordsSetup> setup = records::recordsSetupOf(commandLine);
    if (!setup)
        return kExitUsage;
    return *records::runRecordCommand(commandLine, *setup, argc, argv);
}

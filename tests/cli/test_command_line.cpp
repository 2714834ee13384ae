// The command line: what each argument list means, and the real program answering --help,
// --version and a bad option with no display at all.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/wait.h>

namespace {

struct ParseCase {
    QStringList arguments;
    CommandLine::Action action;
    QString simulate;  // "set" or ""
    QString trace;     // expected value of --trace, "" when not set
};

TEST(CommandLine, ArgumentListsAndTheirMeaning)
{
    using A = CommandLine::Action;
    const ParseCase cases[] = {
        {{}, A::Run, "", ""},
        {{"--simulate"}, A::Run, "set", ""},
        {{"--trace", "wire.txt"}, A::Run, "", "wire.txt"},
        {{"--trace=wire.txt", "--simulate"}, A::Run, "set", "wire.txt"},
        {{"-h"}, A::Help, "", ""},
        {{"--simulate", "--help"}, A::Help, "set", ""},
        {{"--version"}, A::Version, "", ""},
        {{"-v"}, A::Version, "", ""},
        // Qt's own options belong to the GUI application and are not errors.
        {{"-platform", "offscreen", "--simulate", "-reverse"}, A::Run, "set", ""},
        {{"--bogus"}, A::Error, "", ""},
        {{"--trace"}, A::Error, "", ""},
        {{"-x"}, A::Error, "", ""},
        {{"stray"}, A::Error, "", ""},
        {{"--simulate=yes"}, A::Error, "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine cl = parseCommandLine(QStringList{"encoder-setup"} + c.arguments);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.error.isEmpty(), c.action != A::Error);
        if (c.action == A::Error)
            continue;
        EXPECT_EQ(cl.isSet("simulate"), !c.simulate.isEmpty());
        EXPECT_EQ(cl.isSet("trace"), !c.trace.isEmpty());
        EXPECT_EQ(cl.value("trace"), c.trace);
    }
}

struct ProgramRun {
    int exitCode;
    QString out;
    QString err;
};

// Starts the real program with no display of any kind.
ProgramRun runWithoutDisplay(const QString& arguments)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out"), err = dir.filePath("err");
    const QString command = QStringLiteral(
                                "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                "XDG_RUNTIME_DIR=%1 '%2' %3 >'%4' 2>'%5'")
                                .arg(dir.path(), QStringLiteral(ENCODER_SETUP_BINARY), arguments,
                                     out, err);
    const int status = std::system(command.toLocal8Bit().constData());
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
}

TEST(CommandLine, AnsweredWithoutAnyDisplay)
{
    struct Case {
        const char* arguments;
        int exitCode;
        const char* onStdout;  // must appear on standard output ("" : output must be empty)
        const char* onStderr;  // likewise for standard error
    };
    const Case cases[] = {
        {"--help", 0, "Usage: encoder-setup [options]", ""},
        {"--version", 0, "encoder-setup " ENCODER_VERSION_FOR_TEST, ""},
        {"--bogus", 2, "", "Unknown option 'bogus'"},
        {"--simulate stray", 2, "", "Unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun r = runWithoutDisplay(QString::fromLatin1(c.arguments));
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (*c.onStdout)
            EXPECT_TRUE(r.out.contains(QLatin1String(c.onStdout))) << r.out.toStdString();
        else
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        if (*c.onStderr) {
            EXPECT_TRUE(r.err.contains(QLatin1String(c.onStderr))) << r.err.toStdString();
            // A bad option shows the usage where the user looks: on standard error.
            EXPECT_TRUE(r.err.contains(QLatin1String("--simulate"))) << r.err.toStdString();
        } else {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }
}

}  // namespace

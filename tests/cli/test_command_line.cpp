// The command line: what each argument list means, and the real program answering --help,
// --version and a bad option with no display at all.
#include "app/command_line.h"
#include "cli/program_run.h"
#include "app/model_entries.h"
#include "app/session_state.h"
#include "profiles/profile.h"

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
        {{"--simulate="}, A::Error, "", ""},
        // An empty value (an unset variable in a script) names nothing.
        {{"--trace", ""}, A::Error, "", ""},
        {{"--trace="}, A::Error, "", ""},
        {{"--read", "--model", ""}, A::Error, "", ""},
        {{"--apply", ""}, A::Error, "", ""},
        {{"--apply", "-"}, A::Run, "", ""},
        {{"--=x"}, A::Error, "", ""},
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

// One table of exit codes: ascending, each once, and what --help, the man page and the README
// say about them is its rows.
TEST(CommandLine, ExitCodesComeFromOneTable)
{
    const auto statuses = exitStatuses();
    ASSERT_FALSE(statuses.empty());
    for (std::size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i].code, int(i)) << "codes are 0, 1, 2, ... in order";
    EXPECT_EQ(statuses[kExitUsage].code, 2);
    EXPECT_EQ(statuses[kExitOutputFailed].code, 7);

    const QString help = usageText();
    const QString man = manPage(QStringLiteral("2024-01-01"));
    for (const ExitStatus& e : statuses) {
        // --help wraps its rows at 80 columns.
        EXPECT_TRUE(help.simplified().contains(QStringLiteral("%1 %2").arg(e.code).arg(QLatin1String(e.meaning))))
            << e.meaning;
        EXPECT_TRUE(man.contains(QStringLiteral(".TP\n%1\n").arg(e.code)));
    }

    QFile readme(QStringLiteral(ENCODER_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    EXPECT_TRUE(text.contains(readmeExitTable()))
        << "README.md's exit code table differs from the program's; paste this one:\n"
        << readmeExitTable().toStdString();
}

// Starts the real program with no display of any kind.
ProgramRun runWithoutDisplay(const QString& arguments)
{
    QTemporaryDir dir;
    return runProgram(dir.path(),
                      QStringLiteral("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE LC_ALL=C XDG_RUNTIME_DIR=%1")
                          .arg(dir.path()),
                      arguments);
}

TEST(CommandLine, AnsweredWithoutAnyDisplay)
{
    struct Case {
        const char* arguments;
        int exitCode;
        const char* onStdout;  // must appear on standard output ("" : output must be empty)
        const char* onStderr;  // the whole standard error
    };
    // A bad option is its one line and where to look for more: the usage would scroll it away.
    const Case cases[] = {
        {"--help", 0, "Usage: encoder-setup [options]", ""},
        {"--version", 0, "encoder-setup " ENCODER_VERSION_FOR_TEST, ""},
        {"--bogus", 2, "", "encoder-setup: Unknown option 'bogus'.\nTry 'encoder-setup --help'.\n"},
        {"--simulate stray", 2, "", "encoder-setup: Unexpected argument 'stray'.\nTry 'encoder-setup --help'.\n"},
        {"--read --model", 2, "", "encoder-setup: Missing value after '--model'.\nTry 'encoder-setup --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun r = runWithoutDisplay(QString::fromLatin1(c.arguments));
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (*c.onStdout)
            EXPECT_TRUE(r.out.contains(QLatin1String(c.onStdout))) << r.out.toStdString();
        else
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(r.err.toStdString(), c.onStderr);
    }
}

// --help and the man page list the edition's model entries by number, family and names, and
// --version names the edition and its service features; help lines fit 80 columns.
TEST(CommandLine, HelpAndVersionNameTheEditionAndItsModelEntries)
{
    const EditionSettings edition = builtEdition();
    const QString help = usageText();
    const QString man = manPage(QStringLiteral("2026-01-01"));
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 80) << line.toStdString();
    EXPECT_TRUE(help.contains(edition.oemEdition ? "Model entries of the OEM edition (--model N):"
                                                 : "Model entries of the standard edition (--model N):"));
    EXPECT_TRUE(help.contains(edition.oemEdition ? "  1  PwmRotary: VXP40-...-PROG-... (default)\n"
                                                 : "  1  PwmRotary: MV40, MV40S, KMV40 (default)\n"));
    EXPECT_TRUE(man.contains(".SH MODEL ENTRIES"));
    for (int entry = 0; entry < 7; ++entry) {
        SCOPED_TRACE(entry);
        // The family the help names is the one the tool connects for that entry.
        const QString family = familyName(familyOfModelEntry(entry));
        EXPECT_EQ(QLatin1String(kModelEntryFamilies[std::size_t(entry)]), family);
        QString row = QStringLiteral("%1: %2").arg(family, QLatin1String(modelEntryNames(edition.oemEdition, entry)));
        const bool listed = entry < modelEntryCount(edition.oemEdition);
        EXPECT_EQ(help.contains(QStringLiteral("  %1  ").arg(entry) + row), listed);
        EXPECT_EQ(man.contains(QStringLiteral(".TP\n%1\n").arg(entry) + row.replace(QLatin1Char('-'), QLatin1String("\\-"))),
                  listed);
    }
    // The package's description says the same as --version and --help.
    QFile cpack(QStringLiteral(ENCODER_CPACK_CONFIG));
    ASSERT_TRUE(cpack.open(QIODevice::ReadOnly));
    const QString config = QString::fromUtf8(cpack.readAll());
    const qsizetype from = config.indexOf(QLatin1String("set(CPACK_PACKAGE_DESCRIPTION \""));
    ASSERT_GE(from, 0);
    const QString description = config.mid(from, config.indexOf(QLatin1String("\")"), from) - from).simplified();
    EXPECT_TRUE(description.contains(versionText().section(QLatin1Char('\n'), 1, 1) + QLatin1Char('.')))
        << description.toStdString();
    for (int entry = 0; entry < modelEntryCount(edition.oemEdition); ++entry)
        EXPECT_TRUE(description.contains(QStringLiteral("%1 %2: %3").arg(entry).arg(
            QLatin1String(kModelEntryFamilies[std::size_t(entry)]), QLatin1String(modelEntryNames(edition.oemEdition, entry)))))
            << entry;
    const QString version = versionText();
    EXPECT_TRUE(version.contains(edition.oemEdition ? "\nOEM edition, " : "\nStandard edition, ")) << version.toStdString();
    EXPECT_TRUE(version.contains(edition.serviceMode && !edition.oemEdition ? "service features built in\n"
                                                                            : "service features not built in\n"))
        << version.toStdString();
}

}  // namespace

// Several interfaces on one station from the command line: the options' grammar, and the real
// program listing and choosing simulated interfaces with no display.
#include "app/command_line.h"
#include "cli/program_run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/wait.h>

namespace {

TEST(InterfaceOptions, SimulateTakesACountOrSerialsAndInterfaceGoesWithReadOrApply)
{
    const struct {
        QStringList arguments;
        const char* error;     // part of the error, "" when accepted
        const char* simulate;  // the value kept for --simulate
    } cases[] = {
        {{"--simulate"}, "", ""},
        {{"--simulate=3"}, "", "3"},
        {{"--simulate=10"}, "", "10"},
        {{"--simulate=SER1,SER2"}, "", "SER1,SER2"},
        {{"--simulate=yes"}, "", "yes"},  // one interface named "yes"
        {{"--simulate=B,B,"}, "", "B,B,"},  // shared and blank serials, as real interfaces have
        {{"--simulate="}, "expected a count or serial numbers", ""},
        {{"--simulate=0"}, "expected 1 to 10 interfaces", ""},
        {{"--simulate=11"}, "expected 1 to 10 interfaces", ""},
        // A value that starts like a number must be one.
        {{"--simulate=3x"}, "--simulate=3x: expected a count of 1 to 10 interfaces, or serial numbers that "
                            "do not start with a digit.", ""},
        {{"--simulate=2,3"}, "expected a count of 1 to 10", ""},
        {{"--simulate=+3"}, "expected a count of 1 to 10", ""},
        {{"--simulate=-1"}, "expected a count of 1 to 10", ""},
        {{"--simulate=99999999999"}, "expected a count of 1 to 10", ""},
        {{"--simulate=X3,3x"}, "", "X3,3x"},  // serial numbers: only the first is looked at
        {{"--simulate=A,B,C,D,E,F,G,H,I,J,K"}, "at most 10 serial numbers", ""},
        {{"--simulate=ABCDEFGHIJKLMNOP"}, "is no serial number", ""},
        {{"--simulate=A\tB"}, "is no serial number", ""},
        {{"--simulate=0", "--help"}, "", "0"},  // help answers first
        {{"--list-interfaces"}, "", ""},
        {{"--list-interfaces", "--simulate=2"}, "", "2"},
        {{"--list-interfaces", "--read"}, "--list-interfaces excludes --read, --apply and --history", ""},
        {{"--interface", "FT1B", "--read"}, "", ""},
        {{"--interface=usb:1-2.3", "--apply", "p.json"}, "", ""},
        {{"--interface", "FT1B"}, "--interface goes with --read or --apply", ""},
        {{"--interface"}, "Missing value after '--interface'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The program name goes first, where argv holds it, so each case's arguments are parsed as
        // the options that follow it.
        const CommandLine cl = parseCommandLine(QStringList{"encoder-setup"} + c.arguments);
        // Only a fragment of the message is matched, so the wording around it can change without
        // breaking a case.
        EXPECT_TRUE(cl.error.contains(QLatin1String(c.error))) << cl.error.toStdString();
        // The parse ends in Action::Error exactly when the case expects an error: "--simulate=0"
        // does, while "--simulate=0 --help" does not, because help is answered first.
        EXPECT_EQ(cl.action == CommandLine::Action::Error, *c.error != '\0');
        // The kept value is checked only for accepted cases that pass --simulate; a bare
        // "--simulate" keeps an empty value.
        if (*c.error == '\0' && c.arguments.join(' ').contains("--simulate")) {
            EXPECT_EQ(cl.value("simulate"), QLatin1String(c.simulate));
        }
    }
}

class InterfaceCommands : public ::testing::Test {
protected:
    // Unsetting the display variables makes the program run with no display, and the C locale
    // keeps the messages in the English the tests match. The XDG folders sit inside the test's own
    // folder, so records and settings never reach the user's. The last argument changes into that
    // folder first, so relative names such as wire.txt are written there.
    ProgramRun run(const QString& arguments)
    {
        return runProgram(dir.path(),
                          QStringLiteral("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE LANG=C LC_ALL=C "
                                         "XDG_RUNTIME_DIR='%1' XDG_DATA_HOME='%1/data' XDG_CONFIG_HOME='%1/config'")
                              .arg(dir.path()),
                          arguments, {}, QStringLiteral("cd '%1' &&").arg(dir.path()));
    }

    // Each test gets a fresh folder, which is removed with the fixture.
    QTemporaryDir dir;
};

TEST_F(InterfaceCommands, ListsNSimulatedInterfacesEachWithItsSerialAndLocation)
{
    // A count gives serials SIM0001B, SIM0002B and so on, at locations usb:1-1 upward in the same
    // order.
    const ProgramRun listed = run("--list-interfaces --simulate=3");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out.toStdString(),
              "serial      location  interface  access    description      marks\n"
              "\"SIM0001B\"  usb:1-1   accepted   can open  \"KIT_TR/MV40 B\"\n"
              "\"SIM0002B\"  usb:1-2   accepted   can open  \"KIT_TR/MV40 B\"\n"
              "\"SIM0003B\"  usb:1-3   accepted   can open  \"KIT_TR/MV40 B\"\n");
    EXPECT_TRUE(listed.err.isEmpty()) << listed.err.toStdString();

    // The four values become interfaces at usb:1-1 to usb:1-4 in the order given, and the marks
    // column flags the blank and repeated serials.
    const ProgramRun marked = run("--list-interfaces --simulate=B,B,,X1");
    EXPECT_EQ(marked.exitCode, 0);
    EXPECT_TRUE(marked.out.contains("\"B\"     usb:1-2   accepted   can open  \"KIT_TR/MV40 B\"  blank serial, shared serial\n"))
        << marked.out.toStdString();
    EXPECT_TRUE(marked.out.contains("\"\"      usb:1-3   accepted   can open  \"KIT_TR/MV40 B\"  blank serial\n"))
        << marked.out.toStdString();
    // X1 is the last row, and with a serial of its own it carries no marks.
    EXPECT_TRUE(marked.out.endsWith("\"X1\"    usb:1-4   accepted   can open  \"KIT_TR/MV40 B\"\n"))
        << marked.out.toStdString();
}

TEST_F(InterfaceCommands, ReadReachesTheNamedSimulatedInterfaceOrExitsWith3)
{
    // "usb:1-2" picks the second of the two interfaces whose serial is B; the trace shows which
    // one was opened.
    const ProgramRun read = run("--simulate=B,B,X1 --interface usb:1-2 --read --trace wire.txt");
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.contains("\"resolution\": 1024"));
    const QString trace = QString::fromUtf8(fileContents(dir.filePath("wire.txt")));
    // Exactly one open: only the chosen interface is opened, not each one listed.
    EXPECT_EQ(trace.count(" FT_OpenEx "), 1);
    EXPECT_TRUE(trace.contains(" FT_OpenEx h=1 st=0 loc=1-2 (0x01020000) flags=4\n")) << trace.toStdString();

    // A serial that appears once names its interface without a location.
    EXPECT_EQ(run("--simulate=B,B,X1 --interface X1 --read").exitCode, 0);

    // Each refusal gives its exit code and part of what standard error must hold. These cases use
    // 2 for usage and profile errors, 3 when no interface is chosen, and 4 when no encoder
    // answers.
    const struct {
        const char* arguments;
        int exitCode;
        const char* message;
    } refused[] = {
        {"--simulate=B,B,X1 --interface B --read",
         3, "--interface: \"B\" names 2 interfaces, at usb:1-1, usb:1-2; name one by its location, e.g. --interface usb:1-1."},
        {"--simulate=B,B,X1 --interface X2 --read",
         3, "no FTDI device with the serial number \"X2\" is listed"},
        // The profile is refused before any interface is looked for.
        {"--simulate=B,B,X1 --interface X2 --apply missing.json", 2, "missing.json"},
        {"--simulate=3 --interface usb:1-4 --read", 3, "no FTDI device is listed at usb:1-4"},
        {"--simulate --interface usb:1-x --read", 2, "\"usb:1-x\" is no location"},
        // Without --interface, two interfaces: neither is the one meant.
        {"--simulate=2 --read --trace none.txt", 3, "2 programming interfaces found"},
        {"--simulate=B,B --apply missing.json", 2, "missing.json"},
        // The fault plays on the interface the run uses, not only on the first listed.
        {"--simulate=2 --interface SIM0002B --simulate-fault no-encoder --read", 4, "no encoder answers"},
        {"--simulate=2 --interface usb:1-2 --simulate-fault no-encoder --read", 4, "no encoder answers"},
        {"--simulate=3x --read", 2,
         "encoder-setup: --simulate=3x: expected a count of 1 to 10 interfaces, or serial numbers that do not "
         "start with a digit.\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments);
        const ProgramRun run_ = run(QLatin1String(r.arguments));
        EXPECT_EQ(run_.exitCode, r.exitCode);
        EXPECT_TRUE(run_.err.contains(QLatin1String(r.message))) << run_.err.toStdString();
        // A refused run prints nothing to standard output, so a script never takes a result from
        // it.
        EXPECT_TRUE(run_.out.isEmpty());
    }
    // The run with two interfaces and no --interface opened none of them; if it never wrote its
    // trace, the file reads as empty and the check still holds.
    EXPECT_FALSE(QString::fromUtf8(fileContents(dir.filePath("none.txt"))).contains(" FT_OpenEx "));
    // With one interface, --read needs no --interface.
    EXPECT_EQ(run("--simulate=1 --read").exitCode, 0);
}

}  // namespace

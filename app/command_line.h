// The command line. It is read before any GUI object exists, so that --help, --version and a bad
// option work without a display (over SSH, on a headless box). One table of options feeds the
// parser, the usage text and the man page: to add an option, add a row to kOptions in
// command_line.cpp and read it here by its long name.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

struct CommandLineOption {
    const char* name;         // --name
    char shortName;           // -x, or 0 for none
    const char* valueName;    // --name VALUE; nullptr for a switch
    const char* description;  // one sentence, for --help and the man page
};

// Every option the tool accepts, in the order --help lists them.
std::span<const CommandLineOption> commandLineOptions();

inline constexpr const char* kProgramName = "encoder-setup";

// The program's exit codes. Each has one row in exitStatuses() (command_line.cpp), which is what
// --help, the man page and the README's table say about it: to add a code, add it here and its
// row there, then paste readmeExitTable() into the README (a test compares them).
enum ExitCode : int {
    kExitVerified = 0,        // done; with --read or --apply also verified
    kExitDiffers = 1,         // a value read back differs from the profile
    kExitUsage = 2,           // bad command line or profile
    kExitNoInterface = 3,     // no programming interface
    kExitNoEncoder = 4,       // no encoder answers
    kExitTransferFailed = 5,  // a transfer failed
    kExitRecordNotSaved = 6,  // the record was saved neither to the store nor to its spool
    kExitOutputFailed = 7,    // the profile, the result lines or the report were not written
    kExitUnexpected = 8,      // an exception ended a run without a display
    kExitRecordRefused = 9,   // the record store refused a record for good; it is set aside in the spool
};

struct ExitStatus {
    int code;
    const char* meaning;      // one sentence, for --help, the man page and the README
    const char* simulatedBy;  // README: the --simulate-fault names that give it ("" for none)
};
// Every exit code, in ascending order.
std::span<const ExitStatus> exitStatuses();
// The README's exit code table (Markdown), from the same rows.
QString readmeExitTable();
// The README's table of --simulate-fault names (Markdown), from the rows --help lists.
QString readmeFaultTable();

class CommandLine {
public:
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString error;  // for Action::Error: what was wrong, in one line

    bool isSet(const QString& name) const { return values_.contains(name); }
    // The value given to an option that takes one; empty when it was not given.
    QString value(const QString& name) const { return values_.value(name); }

private:
    friend CommandLine parseCommandLine(const QStringList& arguments);
    QHash<QString, QString> values_;
};

// `arguments` as main() receives them: the program name first. Qt's own options (-platform,
// -style, ...) are left to the GUI application and not reported.
CommandLine parseCommandLine(const QStringList& arguments);
QStringList argumentsFromArgv(int argc, char** argv);

QString usageText();
QString versionText();

// A CommandLine's error in the language `languageCode` ("it" or "en", app/terminal_language.h).
QString commandLineErrorText(const QString& error, const QString& languageCode);

// Answers --help, --version and a bad option on the terminal (a bad option in the system's
// language: its one line and where to look for more). Returns the exit code then, or
// nothing when the tool should go on to start its window.
std::optional<int> answerWithoutWindow(const CommandLine& commandLine);

// The manual page (roff), from the same table as --help.
QString manPage(const QString& date);

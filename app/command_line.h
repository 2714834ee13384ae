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
inline constexpr int kExitUsage = 2;  // a bad command line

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

// Answers --help, --version and a bad option on the terminal. Returns the exit code then, or
// nothing when the tool should go on to start its window.
std::optional<int> answerWithoutWindow(const CommandLine& commandLine);

// The manual page (roff), from the same table as --help.
QString manPage(const QString& date);

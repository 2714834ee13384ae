/*
 * Describes every command-line option, exit code and simulated fault once, in tables that feed the
 * parser, the help text, the manual page and the README tables. parseCommandLine removes the GUI
 * toolkit's own single-dash options and rewrites --simulate=VALUE. It then runs Qt's parser,
 * checks empty values, stray arguments and option pairings, and reports the first problem as an
 * English error. answerWithoutWindow prints help, version or the error, translated through kErrors
 * into the terminal's language, and gives the exit code. usageText and manPage render the same
 * tables, one as 80-column text and one as roff.
 */
#include "app/command_line.h"

#include "app/model_entries.h"
#include "sim/simulated_faults.h"
#include "app/simulate_option.h"
#include "app/terminal_language.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <array>
#include <cstdio>

namespace {

// One table drives parsing, the help text, the manual page and commandLineOptions(), so a new
// option needs a row here and, when it pairs with others, a check in parseCommandLine's
// combination chain.
constexpr CommandLineOption kOptions[] = {
    {"simulate", 0, nullptr,
     "Use a simulated programming interface and encoder instead of USB, to try the tool "
     "without hardware. --simulate=N simulates N interfaces (1 to 10), --simulate=SER1,SER2,... "
     "one per serial number given; each has its own encoder and location. What a simulated "
     "encoder saves is kept for the next run, per serial number, in "
     "$XDG_STATE_HOME/encoder-setup/simulated/ (default ~/.local/state)."},
    {"simulate-reset", 0, nullptr,
     "With --simulate: forget what the simulated encoders saved in earlier runs, so they start "
     "with their factory settings."},
    {"simulate-fault", 0, "NAME",
     "With --simulate: play the fault NAME (listed below), so a script can take its error "
     "branches; the tool meets it as it would meet the real fault."},
    {"trace", 0, "FILE",
     "Append one line per driver call, with the bytes written and read, to FILE."},
    {"vcd", 0, "FILE",
     "With --simulate: write the simulated interfaces' lines (SK, DO, DI, CS, AUX) as a logic "
     "analyser would record them, as a Value Change Dump on the tool's clock in nanoseconds, to "
     "FILE (replaced), for PulseView or sigrok-cli."},
    {"parameter-block", 0, "FILE",
     "Append the record of each calibrated encoder to FILE instead of MV40_PAR_Block_NOW.txt in "
     "the working directory. The file must exist: it is never created."},
    {"read", 0, nullptr,
     "Without a display: connect the interface and the encoder, print the encoder's parameter "
     "profile (JSON) on standard output and exit."},
    {"apply", 0, "FILE",
     "Without a display: program the profile FILE into the connected encoder, read every "
     "parameter back, print one line per parameter and exit 0 only when all equal the profile. "
     "FILE - reads the profile from standard input."},
    {"restore", 0, "SERIAL",
     "Without a display: apply the settings that the newest \"ok\" apply of encoder SERIAL left "
     "(from the record store), as --apply does, with its output and exit codes; recorded as a "
     "restore of that record."},
    {"model", 0, "N",
     "With --read or --apply: the model list entry N of the encoder (default: the edition's "
     "default entry for --read, the profile's for --apply)."},
    {"report", 0, "CSV",
     "With --apply: append one line per encoder (time, model, the values read back, verdict) "
     "to CSV, with a header line first when the file is new or empty."},
    {"serial", 0, "S",
     "With --read or --apply: the serial number of the encoder, for its record (at most 64 "
     "characters, no control characters)."},
    {"records", 0, "LOCATION",
     "Record every operation in LOCATION: a libpq URI, postgresql://[user@][host][:port][/database] "
     "with libpq's ?keyword=value parameters, for a line's "
     "server (the password comes from ~/.pgpass, PGPASSFILE or PGPASSWORD, never from here), or "
     "a SQLite file. Default: the configuration file's setting, else records.sqlite in "
     "$STATE_DIRECTORY (a systemd unit's StateDirectory=) or $XDG_DATA_HOME/encoder-setup."},
    {"history", 0, nullptr,
     "Without a display: print the records of the encoder whose serial follows the option (or "
     "of every encoder), newest first, and exit."},
    {"since", 0, "DATE",
     "With --history: only records from DATE on (2026-12-13, or 2026-12-13T07:30 local time)."},
    {"format", 0, "FORMAT", "With --history: table (default), csv or json."},
    {"records-init", 0, nullptr,
     "With --records: create or update the record store's schema, keeping every record (run once "
     "by the database's owner), print the GRANT a station's role needs, and exit."},

    // Several interfaces on one station.
    {"list-interfaces", 0, nullptr,
     "Without a display: list every FTDI device the driver sees, one a line: serial number, "
     "location (bus and port path), whether it is a programming interface, whether it can be "
     "opened, description, and marks for blank or shared serial numbers; then exit."},
    {"interface", 0, "SERIAL|usb:LOC",
     "With --read or --apply: open only the interface with this serial number, or at this "
     "location (usb:1-2.3, with :A or :B for one channel of a chip), as --list-interfaces shows "
     "them; every other interface stays untouched."},

    {"help", 'h', nullptr, "Show this help and exit."},
    {"version", 'v', nullptr, "Show the version and exit."},
};

// To add a code: its name in ExitCode (command_line.h), its row here, then the README's table.
constexpr ExitStatus kExitStatuses[] = {
    {kExitVerified, "Done; with --read or --apply: done and verified.", ""},
    {kExitDiffers, "--apply: a value read back differs from the profile, or a row's store failed "
                   "(--read: a setting is no profile value).", "`differs`, `never-ready`, `busy-after-activate`, `locked` (`--apply`)"},
    {kExitUsage, "The command line could not be read, a profile was refused, or the trace, VCD or "
                 "report file could not be opened. --restore: no \"ok\" apply of the serial is "
                 "recorded, its values are incomplete, or --serial or --model names another encoder.", ""},
    {kExitNoInterface, "--read, --apply: no programming interface (with --interface: the one named is "
                       "not listed, not one, not to be opened or in use, or its serial number names two; "
                       "without --interface: more than one is listed).",
     "`no-interface`, `call:N` on opening the interface"},
    {kExitNoEncoder, "--read, --apply: no encoder answers.", "`no-encoder`"},
    {kExitTransferFailed, "--read, --apply: a transfer failed.", "`transfer` (`--apply`), `call:N` on a transfer"},
    {kExitRecordNotSaved, "--read, --apply: the record could be written neither to the record store nor "
                          "to its spool, or neither can take one before the run starts (then nothing is "
                          "programmed); the record is printed on standard error. --history, --restore: the "
                          "record store cannot be read within the timeout. --records-init: the store cannot be "
                          "set up.", ""},
    {kExitOutputFailed, "--read, --apply: the profile, the result lines or the report could not be "
                        "written (standard output closed or full, disk full).", ""},
    {kExitUnexpected, "--read, --apply: an unexpected error ended the run; its message is on "
                      "standard error. Any command: the window program encoder-setup-window or the "
                      "command line's program encoder-setup-commands.so is neither beside encoder-setup "
                      "nor in ../lib/encoder-setup/, or cannot be loaded.", ""},
    {kExitRecordRefused, "--read, --apply: the record store refused a record for good (a constraint, a "
                         "value too long); it is set aside in the spool with the reason, which is on "
                         "standard error, and the records behind it went on.", ""},
};

// How the language is chosen, for --help and the man page.
constexpr const char* kLanguageNote =
    "The window and the messages of a run without a display follow the system's language (the "
    "first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set): Italian where it is Italian, "
    "English otherwise. Where the system names no language (the C locale) the window starts in "
    "Italian, its designed language, and a run without a display speaks English. The flags in "
    "the window's header switch its language. This help and the manual page are in English; a "
    "script that reads the tool's messages sets LC_ALL=C and LANGUAGE= to have them in English.";

// Used in the usage header and, lowercased and without its final full stop, in the manual page's
// NAME line.
constexpr const char* kSummary = "Set-up tool for programmable incremental encoders.";
constexpr const char* kDescription =
    "Connects to an encoder through a USB programming interface built on an FTDI chip, shows "
    "its live position, reads and writes its programmable parameters (resolution, count "
    "direction, index, output circuit, maximum speed) and reads and clears its status.";

// Options the GUI application handles itself; the value says whether a value follows.
struct QtOption {
    const char* name;
    bool takesValue;
};
// Single-dash arguments with these names are dropped before parsing; those with takesValue drop
// the next argument too, as their value.
constexpr std::array<QtOption, 15> kQtOptions = {{
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true}, {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true}, {"style", true}, {"stylesheet", true}, {"session", true},
    {"display", true}, {"geometry", true}, {"reverse", false}, {"widgetcount", false},
    {"nograb", false},
}};

// Only single-dash arguments qualify: "-style" matches, while "--style" returns null and reaches
// the parser, which rejects it as unknown.
const QtOption* qtOption(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1String("--")))
        return nullptr;
    const QString name = argument.mid(1);
    for (const QtOption& o : kQtOptions)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

// For example "-h, --help", or "--trace FILE" for an option with a value and no short name.
QString optionSynopsis(const CommandLineOption& o)
{
    QString s;
    if (o.shortName)
        s = QStringLiteral("-%1, ").arg(QLatin1Char(o.shortName));
    s += QStringLiteral("--") + QLatin1String(o.name);
    if (o.valueName)
        s += QLatin1Char(' ') + QLatin1String(o.valueName);
    return s;
}

// Backslashes are escaped before hyphens; in the other order the backslash inserted before each
// hyphen would itself become "\e".
QString roffEscape(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    text.replace(QLatin1Char('-'), QLatin1String("\\-"));
    return text;
}

// The edition fixed when the program was built, which the help, the version line and the manual
// page describe.
constexpr EditionSettings kEdition = builtEdition();
constexpr int kHelpColumns = 80;

// One row of the help: `head` left-justified to `width` after two spaces, then `text` wrapped
// at word boundaries to 80 columns, its later lines under its first.
QString helpRow(const QString& head, qsizetype width, const QString& text)
{
    // For head "--trace FILE" and width 22 the description starts at column 26, and so do its
    // continuation lines; a head longer than width is not cut, and the indent grows to match it.
    const qsizetype indent = 2 + std::max(width, head.size()) + 2;
    QString out = QStringLiteral("  ") + head.leftJustified(width) + QStringLiteral("  ");
    qsizetype column = indent;
    bool first = true;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word that would pass column 80 starts a new line; a word longer than the remaining
        // width still goes on a fresh line whole, since the first word of a line is never wrapped.
        if (!first && column + 1 + word.size() > kHelpColumns) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = indent;
            first = true;
        }
        if (!first) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + QLatin1Char('\n');
}

QString editionName()
{
    return kEdition.oemEdition ? QStringLiteral("OEM edition") : QStringLiteral("standard edition");
}

// "OEM edition, service features not built in".
QString editionLine()
{
    QString line = editionName();
    // Capitalises only the first letter: "standard edition" becomes "Standard edition", and "OEM
    // edition" is unchanged.
    line[0] = line[0].toUpper();
    // The service features exist in the standard edition only.
    return line + (kEdition.serviceMode && !kEdition.oemEdition ? QStringLiteral(", service features built in")
                                        : QStringLiteral(", service features not built in"));
}

// "PwmRotary: MV40, MV40S, KMV40 (default)".
QString modelEntryText(int entry)
{
    // The entry must lie in 0 to modelEntryCount minus 1, because it indexes the family table
    // directly.
    QString text = QStringLiteral("%1: %2").arg(QLatin1String(kModelEntryFamilies[static_cast<std::size_t>(entry)]),
                                                QLatin1String(modelEntryNames(kEdition.oemEdition, entry)));
    if (entry == kDefaultModelEntry)
        text += QStringLiteral(" (default)");
    return text;
}

}  // namespace

// Spans over the static tables, valid for the whole run.
std::span<const CommandLineOption> commandLineOptions()
{
    return kOptions;
}

std::span<const ExitStatus> exitStatuses()
{
    return kExitStatuses;
}

// Example: the meaning "--apply: a value read back…" becomes "`--apply`: a value read back…"; the
// third column is copied as written.
QString readmeExitTable()
{
    QString table = QStringLiteral("| exit code | meaning | `--simulate --simulate-fault` that gives it |\n"
                                   "|---|---|---|\n");
    for (const ExitStatus& e : kExitStatuses) {
        // Option names in code type, as the rest of the README writes them.
        QString meaning = QLatin1String(e.meaning);
        // Static, so the expression is compiled once across calls.
        static const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
        meaning.replace(option, QStringLiteral("`\\1`"));
        table += QStringLiteral("| %1 | %2 | %3 |\n").arg(e.code).arg(meaning, QLatin1String(e.simulatedBy));
    }
    return table;
}

// A fault's line in --help and the man page: what it does and the exit codes it gives.
static QString faultText(const sim::SimulatedFault& f)
{
    return QStringLiteral("%1. Exit code: %2.").arg(QLatin1String(f.what), QLatin1String(f.gives));
}

// Only the exit-code column gets option names in code type; the fault's description is copied as
// written.
QString readmeFaultTable()
{
    QString table = QStringLiteral("| NAME | what the simulated interface does | exit code |\n|---|---|---|\n");
    for (const sim::SimulatedFault& f : sim::kSimulatedFaults) {
        QString gives = QLatin1String(f.gives);
        static const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
        gives.replace(option, QStringLiteral("`\\1`"));
        table += QStringLiteral("| `%1` | %2 | %3 |\n").arg(QLatin1String(f.name), QLatin1String(f.what), gives);
    }
    return table;
}

// Each argument is decoded with the local 8-bit encoding, the same one the help and error output
// use.
QStringList argumentsFromArgv(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Builds a second list, own, for Qt's parser. The program name stays first because the parser
// skips its first argument, toolkit options are removed, and "--simulate=3" becomes "--simulate"
// with "3" kept aside. Checks then run in a fixed order and the first failure returns an Error
// action.
CommandLine parseCommandLine(const QStringList& arguments)
{
    QStringList own;
    // --simulate is a switch that may carry a value after "=", which the parser cannot express.
    std::optional<QString> simulateValue;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            if (const QtOption* q = qtOption(arguments[i])) {
                // With a value the loop also skips the next argument, so "-style fusion" removes
                // both; at the list's end the extra step only ends the loop.
                i += q->takesValue ? 1 : 0;
                continue;
            }
            if (arguments[i].startsWith(QLatin1String("--simulate="))) {
                simulateValue = arguments[i].mid(int(qstrlen("--simulate=")));
                own << QStringLiteral("--simulate");
                continue;
            }
        }
        own << arguments[i];
    }

    QCommandLineParser parser;
    for (const CommandLineOption& o : kOptions) {
        QStringList names;
        if (o.shortName)
            names << QString(QLatin1Char(o.shortName));
        names << QLatin1String(o.name);
        QCommandLineOption option(names, QLatin1String(o.description));
        if (o.valueName)
            option.setValueName(QLatin1String(o.valueName));
        parser.addOption(option);
    }

    CommandLine result;
    // "--=x" has no option name at all; the parser would report an unknown option ''.
    bool isValue = false;  // the argument is the value of the option before it
    // Scans up to "--", after which every argument is positional. isValue marks an argument that
    // follows a value-taking option written apart from its value, so "--trace --=x" passes here
    // with "--=x" as the trace file.
    for (const QString& argument : own.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        if (!isValue && argument.startsWith(QLatin1String("--="))) {
            result.action = CommandLine::Action::Error;
            result.error = QStringLiteral("Unknown option '%1': no option name before '='.").arg(argument);
            return result;
        }
        isValue = false;
        for (const CommandLineOption& o : kOptions)
            if (o.valueName && (argument == QStringLiteral("--") + QLatin1String(o.name) ||
                                (o.shortName && argument == QStringLiteral("-%1").arg(QLatin1Char(o.shortName)))))
                isValue = true;
    }
    // Qt's parser reports unknown options, missing values and values given to switches; its
    // English text is what kErrors translates.
    if (!parser.parse(own)) {
        result.action = CommandLine::Action::Error;
        result.error = parser.errorText();
        return result;
    }
    // --history takes the serial as its one argument: a serial may start with anything.
    const QStringList positional = parser.positionalArguments();
    const bool history = parser.isSet(QStringLiteral("history"));
    // Example: "--history S1" stores S1 as history's value, and the loop below skips history
    // because it is already stored; without a positional argument history is stored empty, meaning
    // every encoder.
    if (history && positional.size() == 1)
        result.values_.insert(QStringLiteral("history"), positional.constFirst());
    else if (!positional.isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.error = QStringLiteral("Unexpected argument '%1'.")
                           .arg(parser.positionalArguments().constFirst());
        return result;
    }
    for (const CommandLineOption& o : kOptions) {
        const QString name = QLatin1String(o.name);
        if (!parser.isSet(name) || result.values_.contains(name))
            continue;
        // An empty value (--report "", an unset variable in a script) names nothing to use.
        if (o.valueName && parser.value(name).isEmpty()) {
            result.action = CommandLine::Action::Error;
            result.error = QStringLiteral("--%1: the value is empty; expected %2.")
                               .arg(name, QLatin1String(o.valueName));
            return result;
        }
        result.values_.insert(name, o.valueName ? parser.value(name) : QString());
    }
    if (simulateValue) {
        const SimulatedInterfaces simulated = simulatedInterfaces(*simulateValue);
        const bool answered = result.isSet(QStringLiteral("help")) || result.isSet(QStringLiteral("version"));
        // An empty or refused --simulate value is reported unless --help or --version was given,
        // which are still answered.
        if ((simulateValue->isEmpty() || !simulated.error.isEmpty()) && !answered) {
            result.action = CommandLine::Action::Error;
            result.error = simulateValue->isEmpty()
                               ? QStringLiteral("--simulate=: expected a count or serial numbers.")
                               : simulated.error;
            return result;
        }
        result.values_.insert(QStringLiteral("simulate"), *simulateValue);
    }
    // The profile options belong together.
    const bool read = result.isSet(QStringLiteral("read"));
    // --restore is an apply whose profile comes from the record store.
    const bool restore = result.isSet(QStringLiteral("restore"));
    // --restore counts as an apply in every check below, so --model, --report, --serial and
    // --interface are accepted with it.
    const bool apply = result.isSet(QStringLiteral("apply")) || restore;
    QString combination;
    // The chain stops at the first match, so only one pairing error is reported; --simulate-fault
    // without --simulate is reported before its name is looked up.
    if (read && apply)
        combination = QStringLiteral("--read and --apply exclude each other.");
    else if (restore && result.isSet(QStringLiteral("apply")))
        combination = QStringLiteral("--apply and --restore exclude each other.");
    else if (result.isSet(QStringLiteral("model")) && !read && !apply)
        combination = QStringLiteral("--model goes with --read or --apply.");
    else if (result.isSet(QStringLiteral("report")) && !apply)
        combination = QStringLiteral("--report goes with --apply.");
    else if (result.isSet(QStringLiteral("simulate-reset")) && !result.isSet(QStringLiteral("simulate")))
        combination = QStringLiteral("--simulate-reset goes with --simulate.");
    else if (result.isSet(QStringLiteral("simulate-fault")) && !result.isSet(QStringLiteral("simulate")))
        combination = QStringLiteral("--simulate-fault goes with --simulate.");
    else if (result.isSet(QStringLiteral("vcd")) && !result.isSet(QStringLiteral("simulate")))
        combination = QStringLiteral("--vcd goes with --simulate.");
    else if (result.isSet(QStringLiteral("simulate-fault")) &&
             !sim::isSimulatedFault(result.value(QStringLiteral("simulate-fault")).toStdString()))
        combination = QStringLiteral("--simulate-fault: unknown fault '%1'.")
                          .arg(result.value(QStringLiteral("simulate-fault")));
    else if (result.isSet(QStringLiteral("serial")) && !read && !apply)
        combination = QStringLiteral("--serial goes with --read or --apply.");
    else if (history && (read || apply))
        combination = QStringLiteral("--history excludes --read and --apply.");
    else if ((result.isSet(QStringLiteral("since")) || result.isSet(QStringLiteral("format"))) && !history)
        combination = QStringLiteral("--since and --format go with --history.");
    else if (result.isSet(QStringLiteral("records-init")) && (!result.isSet(QStringLiteral("records")) || read || apply || history))
        combination = QStringLiteral("--records-init goes with --records alone.");
    else if (result.isSet(QStringLiteral("list-interfaces")) && (read || apply || history))
        combination = QStringLiteral("--list-interfaces excludes --read, --apply and --history.");
    else if (result.isSet(QStringLiteral("interface")) && !read && !apply)
        combination = QStringLiteral("--interface goes with --read or --apply.");
    // A pairing error does not keep --help or --version from being answered.
    if (!combination.isEmpty() && !result.isSet(QStringLiteral("help")) &&
        !result.isSet(QStringLiteral("version"))) {
        result.action = CommandLine::Action::Error;
        result.error = combination;
        return result;
    }
    // --help wins when both --help and --version are given.
    if (result.isSet(QStringLiteral("help")))
        result.action = CommandLine::Action::Help;
    else if (result.isSet(QStringLiteral("version")))
        result.action = CommandLine::Action::Version;
    return result;
}

QString usageText()
{
    QString text = QStringLiteral("Usage: %1 [options]\n%2\n\nOptions:\n")
                       .arg(QLatin1String(kProgramName), QLatin1String(kSummary));
    qsizetype width = 0;
    // The widest synopsis sets one column for every option, so all descriptions start at the same
    // place.
    for (const CommandLineOption& o : kOptions)
        width = std::max(width, optionSynopsis(o).size());
    for (const CommandLineOption& o : kOptions)
        text += helpRow(optionSynopsis(o), width, QLatin1String(o.description));
    text += QStringLiteral("\nModel entries of the %1 (--model N):\n").arg(editionName());
    // Lists only the built edition's entries, numbered as --model takes them.
    for (int entry = 0; entry < modelEntryCount(kEdition.oemEdition); ++entry)
        text += helpRow(QString::number(entry), 1, modelEntryText(entry));
    text += QStringLiteral("\nFaults for --simulate-fault (played on every simulated interface):\n");
    qsizetype faultWidth = 0;
    for (const sim::SimulatedFault& f : sim::kSimulatedFaults)
        faultWidth = std::max(faultWidth, qsizetype(qstrlen(f.name)));
    for (const sim::SimulatedFault& f : sim::kSimulatedFaults)
        text += helpRow(QLatin1String(f.name), faultWidth, faultText(f));
    text += QStringLiteral("\nExit status:\n");
    for (const ExitStatus& e : kExitStatuses)
        text += helpRow(QString::number(e.code), 1, QLatin1String(e.meaning));
    // An empty head with width 0 indents the language note by four spaces on every line.
    text += QStringLiteral("\nLanguage:\n") + helpRow(QString(), 0, QLatin1String(kLanguageNote));
    return text;
}

// Program name and version on the first line, then the edition and whether service features are
// built in.
QString versionText()
{
    return QStringLiteral("%1 %2\n%3\n").arg(QLatin1String(kProgramName), QLatin1String(ENCODER_VERSION), editionLine());
}

namespace {
// The parser's errors as composed above, Qt's parser's own (in English, as Qt has no translator
// loaded before the application exists) and --simulate's (app/simulate_option.cpp).
constexpr TextTranslation kErrors[] = {
    {"Unknown option '%1': no option name before '='.", "Opzione sconosciuta '%1': manca il nome dell'opzione prima di '='."},
    {"Unknown option '%1'.", "Opzione sconosciuta '%1'."},
    {"Unknown options: %1.", "Opzioni sconosciute: %1."},
    {"Missing value after '%1'.", "Manca il valore dopo '%1'."},
    {"Unexpected value after '%1'.", "Valore inatteso dopo '%1'."},
    {"Unexpected argument '%1'.", "Argomento inatteso '%1'."},
    {"--%1: the value is empty; expected %2.", "--%1: il valore è vuoto; atteso %2."},
    {"--simulate=: expected a count or serial numbers.",
     "--simulate=: atteso un numero di interfacce o un elenco di numeri di serie."},
    {"--simulate=%1: expected 1 to %2 interfaces.", "--simulate=%1: attese da 1 a %2 interfacce."},
    {"--simulate=%1: expected a count of 1 to %2 interfaces, or serial numbers that do not start with a digit.",
     "--simulate=%1: atteso un numero da 1 a %2 interfacce, o numeri di serie che non iniziano con una cifra."},
    {"--simulate: at most %1 serial numbers.", "--simulate: al massimo %1 numeri di serie."},
    {"--simulate: \"%1\" is no serial number (at most 15 printable characters, no blank).",
     "--simulate: \"%1\" non è un numero di serie valido (al massimo 15 caratteri stampabili, senza spazi)."},
    {"--read and --apply exclude each other.", "--read e --apply si escludono a vicenda."},
    {"--model goes with --read or --apply.", "--model va usato con --read o --apply."},
    {"--report goes with --apply.", "--report va usato con --apply."},
    {"--apply and --restore exclude each other.", "--apply e --restore si escludono a vicenda."},
    {"--simulate-fault goes with --simulate.", "--simulate-fault va usato con --simulate."},
    {"--simulate-reset goes with --simulate.", "--simulate-reset va usato con --simulate."},
    {"--vcd goes with --simulate.", "--vcd va usato con --simulate."},
    {"--simulate-fault: unknown fault '%1'.", "--simulate-fault: guasto sconosciuto '%1'."},
    {"--serial goes with --read or --apply.", "--serial va usato con --read o --apply."},
    {"--history excludes --read and --apply.", "--history esclude --read e --apply."},
    {"--since and --format go with --history.", "--since e --format vanno usati con --history."},
    {"--list-interfaces excludes --read, --apply and --history.",
     "--list-interfaces esclude --read, --apply e --history."},
    {"--interface goes with --read or --apply.", "--interface va usato con --read o --apply."},
    {"--records-init goes with --records alone.", "--records-init va usato solo con --records."},
};
}  // namespace

// Returns the text in the given language by looking the English message up in kErrors through
// translatedText.
QString commandLineErrorText(const QString& error, const QString& languageCode)
{
    return translatedText(error, languageCode, kErrors);
}

// An empty result tells the caller to go on with a normal run; otherwise it is the exit code, 0
// after help or version and kExitUsage after an error.
std::optional<int> answerWithoutWindow(const CommandLine& commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error: {
        // The one line that matters, not lost above a screenful of usage.
        const QString language = terminalLanguage();
        std::fprintf(stderr, "%s: %s\n%s\n", kProgramName,
                     commandLineErrorText(commandLine.error, language).toLocal8Bit().constData(),
                     textIn(language, "Try 'encoder-setup --help'.",
                            "Usare 'encoder-setup --help' per ulteriori informazioni.")
                         .toLocal8Bit()
                         .constData());
        return kExitUsage;
    }
    }
    // Reached only with an action value outside the listed cases, which is then treated like Run.
    return std::nullopt;
}

// The caller supplies the date printed in the title line; every text taken from a table goes
// through roffEscape, so hyphens are escaped for roff.
QString manPage(const QString& date)
{
    QString page;
    page += QStringLiteral(".TH ENCODER\\-SETUP 1 \"%1\" \"%2 %3\" \"User Commands\"\n")
                .arg(date, roffEscape(QLatin1String(kProgramName)), QLatin1String(ENCODER_VERSION));
    // The summary lowercased and its last character, the full stop, removed.
    page += QStringLiteral(".SH NAME\n%1 \\- %2\n")
                .arg(roffEscape(QLatin1String(kProgramName)),
                     roffEscape(QLatin1String(kSummary)).toLower().chopped(1));
    page += QStringLiteral(".SH SYNOPSIS\n.B %1\n[\\fIoptions\\fR]\n")
                .arg(roffEscape(QLatin1String(kProgramName)));
    page += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(roffEscape(QLatin1String(kDescription)));
    page += QStringLiteral(".SH OPTIONS\n");
    for (const CommandLineOption& o : kOptions) {
        QString head;
        if (o.shortName)
            head = QStringLiteral("\\fB\\-%1\\fR, ").arg(QLatin1Char(o.shortName));
        head += QStringLiteral("\\fB\\-\\-%1\\fR").arg(roffEscape(QLatin1String(o.name)));
        if (o.valueName)
            head += QStringLiteral(" \\fI%1\\fR").arg(roffEscape(QLatin1String(o.valueName)));
        page += QStringLiteral(".TP\n%1\n%2\n").arg(head, roffEscape(QLatin1String(o.description)));
    }
    // section keeps what follows the first ", " of the edition line, so the parenthesis reads
    // "service features built in" or "service features not built in".
    page += QStringLiteral(".SH MODEL ENTRIES\nThe %1 (%2) offers these entries of the model list; "
                           "\\fB\\-\\-model\\fR \\fIN\\fR and a profile's \\(lqmodel\\(rq name them by number.\n")
                .arg(roffEscape(editionName()), roffEscape(editionLine().section(QLatin1String(", "), 1)));
    for (int entry = 0; entry < modelEntryCount(kEdition.oemEdition); ++entry)
        page += QStringLiteral(".TP\n%1\n%2\n").arg(entry).arg(roffEscape(modelEntryText(entry)));
    page += QStringLiteral(".SH SIMULATED FAULTS\n");
    page += QStringLiteral("Each is played on every simulated interface.\n");
    for (const sim::SimulatedFault& f : sim::kSimulatedFaults)
        page += QStringLiteral(".TP\n\\fB%1\\fR\n%2\n")
                    .arg(roffEscape(QLatin1String(f.name)), roffEscape(faultText(f)));
    page += QStringLiteral(".SH EXIT STATUS\n");
    for (const ExitStatus& e : kExitStatuses)
        page += QStringLiteral(".TP\n%1\n%2\n").arg(e.code).arg(roffEscape(QLatin1String(e.meaning)));
    page += QStringLiteral(".SH ENVIRONMENT\n.TP\n\\fBLANGUAGE\\fR, \\fBLC_ALL\\fR, \\fBLC_MESSAGES\\fR, \\fBLANG\\fR\n%1\n")
                .arg(roffEscape(QLatin1String(kLanguageNote)));
    page += QStringLiteral(
        ".SH FILES\n.TP\n\\fI/usr/lib/udev/rules.d/60\\-encoder\\-setup.rules\\fR\n"
        "Gives the user at the local seat, and the members of the group encoder\\-setup (for a\n"
        "service or an SSH session), access to the programming interfaces.\n");
    return page;
}

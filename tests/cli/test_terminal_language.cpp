// A run without a display speaks the system's language, as the window does: every message,
// header and reason in Italian on an Italian system, in English otherwise, never a mix; a bad
// option is one line and where to look for more, not the whole usage.
#include "app/command_line.h"
#include "cli/program_run.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Every error the parser can give has its Italian: each option alone, without its value, with an
// empty or an unexpected one, and beside every other option; and the stray arguments and values
// it refuses on their own.
TEST(CommandLineLanguage, EveryParserErrorHasItsItalian)
{
    QList<QStringList> lines = {{"--bogus"}, {"-x", "-y"}, {"--=x"}, {"stray"}, {"--simulate="}, {"--simulate=0"},
                                {"--simulate=A,B,C,D,E,F,G,H,I,J,K"}, {"--simulate=A B"},
                                {"--simulate", "--simulate-fault", "melt"}, {"--history", "a", "b"}};
    for (const CommandLineOption& o : commandLineOptions()) {
        const QString name = QStringLiteral("--") + QLatin1String(o.name);
        QStringList given{name};
        if (o.valueName)
            given << QStringLiteral("v");
        lines << QStringList{name} << QStringList{name + (o.valueName ? QStringLiteral("=") : QStringLiteral("=x"))};
        for (const CommandLineOption& other : commandLineOptions()) {
            QStringList both = given;
            both << QStringLiteral("--") + QLatin1String(other.name);
            if (other.valueName)
                both << QStringLiteral("v");
            lines << both;
        }
    }
    int errors = 0;
    for (const QStringList& line : lines) {
        const CommandLine cl = parseCommandLine(QStringList{QStringLiteral("encoder-setup")} + line);
        if (cl.action != CommandLine::Action::Error)
            continue;
        ++errors;
        SCOPED_TRACE(line.join(' ').toStdString());
        EXPECT_EQ(commandLineErrorText(cl.error, QStringLiteral("en")), cl.error);
        EXPECT_NE(commandLineErrorText(cl.error, QStringLiteral("it")), cl.error) << cl.error.toStdString();
    }
    EXPECT_GT(errors, 40);
}

class TerminalLanguage : public ::testing::Test {
protected:
    // `locale` as the system gives it; the records go to this test's own store.
    ProgramRun run(const char* locale, const QString& arguments)
    {
        return runProgram(dir.path(),
                          QStringLiteral("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE -u LC_MESSAGES "
                                         "LANG=%2 LC_ALL=%2 XDG_RUNTIME_DIR='%1' XDG_DATA_HOME='%1/data' "
                                         "XDG_CONFIG_HOME='%1/config'")
                              .arg(dir.path(), QLatin1String(locale)),
                          arguments, {}, QStringLiteral("cd '%1' &&").arg(dir.path()));
    }

    QTemporaryDir dir;
};

TEST_F(TerminalLanguage, EveryMessageInTheSystemLanguage)
{
    const QString longSerial(65, QLatin1Char('S'));
    const struct {
        QString arguments;
        int exitCode;
        const char* english;  // the whole standard error
        const char* italian;
    } cases[] = {
        {"--bogus", 2, "encoder-setup: Unknown option 'bogus'.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: Opzione sconosciuta 'bogus'.\nUsare 'encoder-setup --help' per ulteriori informazioni.\n"},
        {"--simulate stray", 2, "encoder-setup: Unexpected argument 'stray'.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: Argomento inatteso 'stray'.\nUsare 'encoder-setup --help' per ulteriori informazioni.\n"},
        {"--read --trace", 2, "encoder-setup: Missing value after '--trace'.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: Manca il valore dopo '--trace'.\nUsare 'encoder-setup --help' per ulteriori informazioni.\n"},
        {"--simulate=0", 2, "encoder-setup: --simulate=0: expected 1 to 10 interfaces.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: --simulate=0: attese da 1 a 10 interfacce.\nUsare 'encoder-setup --help' per ulteriori "
         "informazioni.\n"},
        {"--read --apply p.json", 2, "encoder-setup: --read and --apply exclude each other.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: --read e --apply si escludono a vicenda.\nUsare 'encoder-setup --help' per ulteriori "
         "informazioni.\n"},
        {"--apply p.json --report ''", 2,
         "encoder-setup: --report: the value is empty; expected CSV.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: --report: il valore è vuoto; atteso CSV.\nUsare 'encoder-setup --help' per ulteriori "
         "informazioni.\n"},
        {"--interface SIM0001B", 2, "encoder-setup: --interface goes with --read or --apply.\nTry 'encoder-setup --help'.\n",
         "encoder-setup: --interface va usato con --read o --apply.\nUsare 'encoder-setup --help' per ulteriori "
         "informazioni.\n"},
        {"--list-interfaces --simulate --simulate-fault no-interface", 0, "No FTDI device listed.\n",
         "Nessun dispositivo FTDI elencato.\n"},
        {"--simulate --read --serial " + longSerial, 2,
         "encoder-setup: --serial: a serial number has at most 64 characters; this one has 65.\n",
         "encoder-setup: --serial: un numero di serie ha al massimo 64 caratteri; questo ne ha 65.\n"},
        {"--simulate --read --serial \"$(printf 'A\\tB')\"", 2,
         "encoder-setup: --serial: a serial number cannot hold control characters (NUL, tab, line breaks).\n",
         "encoder-setup: --serial: un numero di serie non può contenere caratteri di controllo (NUL, tabulazioni, "
         "ritorni a capo).\n"},
        {"--simulate --read --trace missing/wire.txt", 2, "encoder-setup: cannot open the trace file missing/wire.txt.\n",
         "encoder-setup: impossibile aprire il file di traccia missing/wire.txt.\n"},
        {"--list-interfaces --simulate --trace missing/wire.txt", 2,
         "encoder-setup: cannot open the trace file missing/wire.txt.\n",
         "encoder-setup: impossibile aprire il file di traccia missing/wire.txt.\n"},
        {"--simulate=2 --read", 3,
         "encoder-setup: 2 programming interfaces found: name the one to use with --interface SERIAL or "
         "--interface usb:LOCATION:\n  \"SIM0001B\"  usb:1-1\n  \"SIM0002B\"  usb:1-2\n",
         "encoder-setup: trovate 2 interfacce di programmazione: indicare quella da usare con --interface SERIALE "
         "o --interface usb:POSIZIONE:\n  \"SIM0001B\"  usb:1-1\n  \"SIM0002B\"  usb:1-2\n"},
        // The records' own messages.
        {"--history S1 --records 'mysql://recorder:hunter2@db/x'", 2,
         "encoder-setup: --records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] or "
         "the path of a SQLite file, found a location that starts \"mysql:\" (a SQLite file whose name holds a "
         "colon: ./NAME).\n",
         "encoder-setup: --records: atteso postgresql://[utente@][host][:porta][/database][?parola=valore&...] o "
         "il percorso di un file SQLite, trovata una posizione che inizia con \"mysql:\" (un file SQLite il cui "
         "nome contiene i due punti: ./NOME).\n"},
        {"--history S1 --records 'postgresql://db/x?colour=blue'", 2,
         "encoder-setup: --records: \"colour\" is not a parameter the PostgreSQL client library knows.\n",
         "encoder-setup: --records: \"colour\" non è un parametro noto alla libreria client di PostgreSQL.\n"},
        {"--history S1 --since yesterday", 2,
         "encoder-setup: --since: expected a date such as 2026-12-13 or 2026-12-13T07:30, found \"yesterday\".\n",
         "encoder-setup: --since: attesa una data come 2026-12-13 o 2026-12-13T07:30, trovato \"yesterday\".\n"},
    };
    const struct {
        const char* locale;
        bool italian;
    } systems[] = {{"C", false}, {"it_IT.UTF-8", true}, {"de_DE.UTF-8", false}, {"en_GB.UTF-8", false}};
    for (const auto& system : systems) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(system.locale) + ": " + c.arguments.toStdString());
            const ProgramRun r = run(system.locale, c.arguments);
            EXPECT_EQ(r.exitCode, c.exitCode);
            EXPECT_EQ(r.err.toStdString(), system.italian ? c.italian : c.english);
        }
    }
}

TEST_F(TerminalLanguage, ListingHeadersAndWordsInTheSystemLanguage)
{
    const ProgramRun english = run("C", "--list-interfaces --simulate=B,B,,X1");
    EXPECT_EQ(english.exitCode, 0);
    EXPECT_EQ(english.out.toStdString(),
              "serial  location  interface  access    description      marks\n"
              "\"B\"     usb:1-1   accepted   can open  \"KIT_TR/MV40 B\"  blank serial, shared serial\n"
              "\"B\"     usb:1-2   accepted   can open  \"KIT_TR/MV40 B\"  blank serial, shared serial\n"
              "\"\"      usb:1-3   accepted   can open  \"KIT_TR/MV40 B\"  blank serial\n"
              "\"X1\"    usb:1-4   accepted   can open  \"KIT_TR/MV40 B\"\n");
    const ProgramRun italian = run("it_IT.UTF-8", "--list-interfaces --simulate=B,B,,X1");
    EXPECT_EQ(italian.exitCode, 0);
    EXPECT_EQ(italian.out.toStdString(),
              "seriale  posizione  interfaccia  accesso  descrizione      note\n"
              "\"B\"      usb:1-1    accettata    libera   \"KIT_TR/MV40 B\"  seriale vuoto, seriale condiviso\n"
              "\"B\"      usb:1-2    accettata    libera   \"KIT_TR/MV40 B\"  seriale vuoto, seriale condiviso\n"
              "\"\"       usb:1-3    accettata    libera   \"KIT_TR/MV40 B\"  seriale vuoto\n"
              "\"X1\"     usb:1-4    accettata    libera   \"KIT_TR/MV40 B\"\n");
    EXPECT_TRUE(italian.err.isEmpty()) << italian.err.toStdString();
}

// The history's table is read by people: its head in their language. CSV and JSON are file
// formats: their names stay as they are.
TEST_F(TerminalLanguage, HistoryTableHeadInTheSystemLanguage)
{
    ASSERT_EQ(run("C", "--simulate --read --serial SN-1").exitCode, 0);
    const struct {
        const char* locale;
        const char* head;
    } cases[] = {
        {"C", "time (UTC)                serial  operation  verdict  station"},
        {"it_IT.UTF-8", "ora (UTC)                 seriale  operazione  esito  stazione"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const ProgramRun table = run(c.locale, "--history SN-1");
        EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
        EXPECT_TRUE(table.out.startsWith(QLatin1String(c.head))) << table.out.toStdString();
        EXPECT_EQ(table.out.count('\n'), 2);
        const ProgramRun csv = run(c.locale, "--history SN-1 --format csv");
        EXPECT_TRUE(csv.out.startsWith("id,time_utc,")) << csv.out.toStdString();
    }
}

TEST_F(TerminalLanguage, HelpSaysHowTheLanguageIsChosenAndStaysInEnglish)
{
    for (const char* locale : {"C", "it_IT.UTF-8"}) {
        SCOPED_TRACE(locale);
        const ProgramRun help = run(locale, "--help");
        EXPECT_EQ(help.exitCode, 0);
        const QString language = help.out.section(QStringLiteral("\nLanguage:\n"), 1).simplified();
        EXPECT_TRUE(language.startsWith("The window and the messages of a run without a display follow the "
                                        "system's language (the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG "
                                        "that is set): Italian where it is Italian, English otherwise."))
            << help.out.toStdString();
        EXPECT_TRUE(language.contains("sets LC_ALL=C and LANGUAGE=")) << language.toStdString();
    }
}

}  // namespace

#include "profiles/profile_command.h"

#include "app/Unit1.h"
#include "app/interface_options.h"
#include "app/lang.h"
#include "app/log_translation.h"
#include "app/session_state.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_file.h"
#include "link/log_sink.h"
#include "protocol/transfer_failures.h"
#include "records/profile_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void printError(const QString& text)
{
    records::profileRun().error = text;
    std::fprintf(stderr, "encoder-setup: %s\n", text.toLocal8Bit().constData());
}

// Progress is for a person watching; a script's captured standard error stays clean.
void progress(const QString& text)
{
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

QString systemLanguage()
{
    const QString code = TLang::systemLanguageCode(QLocale::system().uiLanguages());
    return code.isEmpty() ? QStringLiteral("en") : code;
}

ProfileLanguage languageOf(const QString& code)
{
    return code == QLatin1String("it") ? ProfileLanguage::Italian : ProfileLanguage::English;
}

int editionModelCount() { return builtEdition().oemEdition ? 2 : 7; }

QString shown(const QString& value)
{
    return value.contains(QLatin1Char(' ')) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

QString valueOf(const Reading& r, const QString& key)
{
    return r.unreadable.contains(key) ? QStringLiteral("?") : profileValueText(r.profile, key);
}

// Standard output is where a script takes the result from: a result that did not reach it
// (closed, full disk, a broken pipe) must fail the run.
bool stdoutFlushed(ProfileLanguage lang)
{
    errno = 0;
    const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int error = errno;
    if (!ok)
        printError(inLanguage(lang, "cannot write to standard output: %1.", "impossibile scrivere sullo standard output: %1.")
                       .arg(QString::fromLocal8Bit(std::strerror(error))));
    return ok;
}

// Why the connection found no interface, as the window's log gave it; the first Connect's close
// of a slot that never held an interface is no reason.
QStringList noInterfaceReasons(std::size_t firstLine, const QString& language)
{
    QStringList reasons;
    for (const std::string& line : loggedLines(firstLine, loggedLineCount())) {
        const QString text = QString::fromStdString(line);
        if (!text.endsWith(QLatin1String(" using FT_Close")))
            reasons << translateLogLine(text, language);
    }
    return reasons;
}

// The profile of --apply, from its file or from standard input ("-"), through the size limit;
// what was read also goes into the run's record.
ProfileReadResult readCommandProfile(const QString& path, int modelCount, ProfileLanguage lang)
{
    const bool fromStdin = path == QLatin1String("-");
    QFile in(fromStdin ? QString() : path);
    if (!(fromStdin ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly)))
        return {std::nullopt, inLanguage(lang, "Cannot open the profile %1: %2.", "Impossibile aprire il profilo %1: %2.")
                                  .arg(path, in.errorString())};
    const QString name = fromStdin ? inLanguage(lang, "standard input", "lo standard input") : path;
    return readProfileDevice(in, name, kProfileSizeLimit, modelCount, EncoderFamily::None, lang,
                             &records::profileRun().profileBytes);
}

// A report file that cannot be written is a bad option, found before anything is programmed.
bool reportWritable(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.isFile() && info.isWritable();
    const QFileInfo folder(info.absolutePath());
    return folder.isDir() && folder.isWritable();
}

int runProfileSteps(const ProfileCommand& command);

}  // namespace

int runProfileCommand(const ProfileCommand& command)
{
    const bool apply = command.kind == ProfileCommand::Kind::Apply;
    records::ProfileRun& run = records::profileRun();
    run.operation = apply ? QStringLiteral("apply") : QStringLiteral("read");
    if (apply)
        run.profileName = QFileInfo(command.profilePath).fileName();  // its bytes as they are read
    int rc = kExitUsage;
    if (const QString problem = records::serialProblem(records::encoderSerial(), systemLanguage()); !problem.isEmpty())
        printError(QStringLiteral("--serial: ") + problem);
    else
        rc = runProfileSteps(command);
    return records::recordProfileRun(rc);
}

namespace {

int runProfileSteps(const ProfileCommand& command)
{
    const QString startLanguage = systemLanguage();
    const ProfileLanguage lang = languageOf(startLanguage);
    const bool apply = command.kind == ProfileCommand::Kind::Apply;

    // Everything that can be refused is refused before the interface is touched.
    if (!apply && !command.reportPath.isEmpty()) {
        printError(inLanguage(lang, "--report goes with --apply.", "--report va usato con --apply."));
        return kExitUsage;
    }
    std::optional<int> model;
    if (command.model) {
        bool ok = false;
        const int n = command.model->toInt(&ok);
        if (!ok || n < 0 || n >= editionModelCount()) {
            printError(inLanguage(lang, "--model: expected a model entry 0 to %1, found \"%2\".",
                                  "--model: attesa una voce modello da 0 a %1, trovato \"%2\".")
                           .arg(editionModelCount() - 1)
                           .arg(*command.model));
            return kExitUsage;
        }
        model = n;
    }
    std::optional<Profile> profile;
    if (apply) {
        ProfileReadResult read = readCommandProfile(command.profilePath, editionModelCount(), lang);
        if (!read.profile) {
            printError(read.error);
            return kExitUsage;
        }
        profile = read.profile;
        if (model && familyOfModelEntry(*model) != profile->family) {
            printError(inLanguage(lang, "--model: entry %1 is a %2 encoder; the profile is for %3.",
                                  "--model: la voce %1 è un encoder %2; il profilo è per %3.")
                           .arg(*model)
                           .arg(familyName(familyOfModelEntry(*model)), familyName(profile->family)));
            return kExitUsage;
        }
        if (!model)
            model = profile->model;
        if (!command.reportPath.isEmpty() && !reportWritable(command.reportPath)) {
            printError(inLanguage(lang, "--report: cannot write %1.", "--report: impossibile scrivere %1.")
                           .arg(command.reportPath));
            return kExitUsage;
        }
    }

    // Also without --interface: a run uses one interface, never whichever of several came last.
    if (const std::optional<int> refused = chooseInterfaceFromCommandLine(command.interfaceName, startLanguage))
        return *refused;

    WindowOptions options;
    options.simulated = command.simulate;
    options.startLanguage = startLanguage;
    progress(inLanguage(lang, "Connecting the programming interface...", "Connessione all'interfaccia..."));
    const std::size_t connectionLines = loggedLineCount();  // the window connects as it starts
    TForm1 form(options);
    const int entry = model.value_or(form.ComboBox1->itemIndex());

    progress(inLanguage(lang, "Connecting the encoder (model entry %1)...", "Connessione all'encoder (voce modello %1)...")
                 .arg(entry));
    const std::uint64_t failures = transferFailureCount();
    if (entry != form.ComboBox1->itemIndex())
        form.ComboBox1->setItemIndex(entry);  // reconnects the interface with the entry's clock, then the encoder
    else if (session.interfaceConnected)
        form.Button2Click(&form);
    records::profileRun().encoder = records::snapshotEncoder(&form);
    if (!session.interfaceConnected) {
        printError(inLanguage(lang, "no programming interface found.", "nessuna interfaccia di programmazione trovata."));
        for (const QString& reason : noInterfaceReasons(connectionLines, startLanguage))
            std::fprintf(stderr, "  %s\n", reason.toLocal8Bit().constData());
        return kExitNoInterface;
    }
    if (!session.encoderConnected) {
        printError(inLanguage(lang, "no encoder answers (model entry %1).", "nessun encoder risponde (voce modello %1).")
                       .arg(entry));
        return kExitNoEncoder;
    }
    Reading before = readingFromWindow(form);
    before.transferFailed = transferFailureCount() != failures;
    records::profileRun().before = records::readingValues(before);
    if (before.transferFailed) {
        printError(inLanguage(lang, "a transfer failed while the parameters were read.",
                              "un trasferimento è fallito durante la lettura dei parametri."));
        return kExitTransferFailed;
    }

    if (!apply) {
        if (const QString problem = readingProblem(before, lang); !problem.isEmpty()) {
            printError(problem);
            return kExitDiffers;
        }
        const QByteArray text = writeProfile(before.profile);
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return stdoutFlushed(lang) ? kExitVerified : kExitOutputFailed;
    }

    progress(inLanguage(lang, "Programming and reading back...", "Programmazione e rilettura..."));
    const ApplyOutcome outcome = programProfile(form, before, *profile, &form);
    records::noteOutcome(outcome);
    for (const ProfileRow& row : profileChanges(before, *profile)) {
        const bool same = !outcome.differing.contains(row.key);
        QString line = QStringLiteral("%1 %2 -> %3 %4")
                           .arg(row.key, shown(valueOf(before, row.key)), shown(profileValueText(*profile, row.key)),
                                same ? QStringLiteral("ok") : QStringLiteral("differs"));
        if (!same)
            line += QStringLiteral(" (read back %1)").arg(shown(valueOf(outcome.after, row.key)));
        std::printf("%s\n", line.toLocal8Bit().constData());
    }
    const bool linesWritten = stdoutFlushed(lang);
    progress(verdictText(outcome, lang));

    bool reported = true;
    if (!command.reportPath.isEmpty()) {
        if (const QString error = appendReportLine(command.reportPath, outcome, lang, records::reportPlace()); !error.isEmpty()) {
            printError(error);
            reported = false;
        }
    }
    if (outcome.transferFailed) {
        printError(verdictText(outcome, lang));
        return kExitTransferFailed;
    }
    // The encoder holds what it holds; the run still fails when its record did not get out.
    if (!linesWritten || !reported)
        return kExitOutputFailed;
    return outcome.verified() ? kExitVerified : kExitDiffers;
}

}  // namespace

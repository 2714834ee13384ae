#include "profiles/profile_command.h"

#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/interface_options.h"
#include "app/lang.h"
#include "app/log_translation.h"
#include "app/session_state.h"
#include "profiles/profile_apply.h"
#include "profiles/profile_file.h"
#include "link/log_sink.h"
#include "protocol/transfer_failures.h"
#include "profiles/restore.h"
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

// What goes wrong is printed once the run's record is out, so a script that reads a verdict
// can rely on its record being there.
QStringList& heldMessages()
{
    static QStringList held;
    return held;
}

void printHeld()
{
    for (const QString& text : heldMessages())
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    heldMessages().clear();
    std::fflush(stderr);
}

void printError(const QString& text)
{
    records::profileRun().error = text;
    heldMessages() << QStringLiteral("encoder-setup: ") + text;
    if (records::profileRun().committed)
        printHeld();
}

// The log lines that explain a failure (never ready, a reply that does not decode, a driver
// status), in the run's language; the window would have shown them in its log.
void holdReasonLines(std::size_t firstLine, const QString& language)
{
    QStringList reasons;  // each once: every row of an encoder that never gets ready says the same
    for (const std::string& line : loggedLines(firstLine, loggedLineCount())) {
        const QString text = QString::fromStdString(line);
        if (!text.endsWith(QLatin1String(" using FT_Close")) && !reasons.contains(text))
            reasons << text;
    }
    for (const QString& text : reasons)
        heldMessages() << QStringLiteral("  ") + translateLogLine(text, language);
    if (records::profileRun().committed)
        printHeld();
}

std::uint64_t exceptionsAtStart = 0;

// Commits the run's record: before its verdict is printed, and failed when an exception ended
// a step on the way (a handler guard caught it, so the run went on).
int commitRecord(int rc)
{
    if (!records::profileRun().committed && presentedExceptionCount() != exceptionsAtStart) {
        records::noteUnexpected(lastPresentedException());
        rc = kExitUnexpected;
    }
    rc = records::recordProfileRun(rc);
    printHeld();
    return rc;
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
    run.operation = command.kind == ProfileCommand::Kind::Restore ? QStringLiteral("restore")
                    : apply                                        ? QStringLiteral("apply")
                                                                   : QStringLiteral("read");
    if (apply)
        run.profileName = QFileInfo(command.profilePath).fileName();  // its bytes as they are read
    exceptionsAtStart = presentedExceptionCount();
    int rc = kExitUsage;
    try {
        if (const QString problem = records::serialProblem(records::encoderSerial(), systemLanguage()); !problem.isEmpty())
            printError(QStringLiteral("--serial: ") + problem);
        else
            rc = runProfileSteps(command);
    } catch (const std::exception& e) {
        // Its one record says failed with the message; the message and the exit code are the
        // headless run's.
        records::noteUnexpected(QString::fromLocal8Bit(e.what()));
        commitRecord(kExitUnexpected);
        throw;
    } catch (...) {
        records::noteUnexpected(QString());
        commitRecord(kExitUnexpected);
        throw;
    }
    return commitRecord(rc);
}

namespace {

int runProfileSteps(const ProfileCommand& command)
{
    const QString startLanguage = systemLanguage();
    const ProfileLanguage lang = languageOf(startLanguage);
    const bool restore = command.kind == ProfileCommand::Kind::Restore;
    const bool apply = command.kind == ProfileCommand::Kind::Apply || restore;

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
    if (restore) {
        const RestoreCommandSource source = restoreCommandSource(command.restoreSerial, editionModelCount(), lang);
        if (!source.profile) {
            printError(source.error);
            return source.exitCode;
        }
        profile = source.profile;
        if (model && *model != profile->model && familyOfModelEntry(*model) == profile->family) {
            printError(inLanguage(lang, "--model: the record is of model entry %1, not %2.",
                                  "--model: il record è della voce modello %1, non %2.")
                           .arg(profile->model)
                           .arg(*model));
            return kExitUsage;
        }
    } else if (apply) {
        ProfileReadResult read = readCommandProfile(command.profilePath, editionModelCount(), lang);
        if (!read.profile) {
            printError(read.error);
            return kExitUsage;
        }
        profile = read.profile;
    }
    if (apply) {
        if (model && familyOfModelEntry(*model) != profile->family) {
            printError((restore ? inLanguage(lang, "--model: entry %1 is a %2 encoder; the record is of a %3 encoder.",
                                             "--model: la voce %1 è un encoder %2; il record è di un encoder %3.")
                                : inLanguage(lang, "--model: entry %1 is a %2 encoder; the profile is for %3.",
                                             "--model: la voce %1 è un encoder %2; il profilo è per %3."))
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
        holdReasonLines(connectionLines, startLanguage);
        return kExitNoInterface;
    }
    if (!session.encoderConnected) {
        printError(inLanguage(lang, "no encoder answers (model entry %1).", "nessun encoder risponde (voce modello %1).")
                       .arg(entry));
        holdReasonLines(connectionLines, startLanguage);
        return kExitNoEncoder;
    }
    Reading before = readingFromWindow(form);
    before.transferFailed = transferFailureCount() != failures;
    records::profileRun().before = records::readingValues(before);
    if (before.transferFailed) {
        printError(inLanguage(lang, "a transfer failed while the parameters were read.",
                              "un trasferimento è fallito durante la lettura dei parametri."));
        holdReasonLines(connectionLines, startLanguage);
        return kExitTransferFailed;
    }

    if (!apply) {
        if (const QString problem = readingProblem(before, lang); !problem.isEmpty()) {
            printError(problem);
            holdReasonLines(connectionLines, startLanguage);
            return kExitDiffers;
        }
        // The record of the read is out before the profile is.
        commitRecord(kExitVerified);
        const QByteArray text = writeProfile(before.profile);
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        return stdoutFlushed(lang) ? kExitVerified : kExitOutputFailed;
    }

    progress(inLanguage(lang, "Programming and reading back...", "Programmazione e rilettura..."));
    const std::size_t programmingLines = loggedLineCount();
    const ApplyOutcome outcome = programProfile(form, before, *profile, &form);
    records::noteOutcome(outcome);
    const int verdict = outcome.verified()         ? kExitVerified
                        : outcome.unexpectedError ? kExitUnexpected
                        : outcome.transferFailed  ? kExitTransferFailed
                                                  : kExitDiffers;
    // The one record of the apply is committed before any verdict line or report line is out.
    commitRecord(verdict);
    for (const ProfileRow& row : profileChanges(before, *profile)) {
        const RowResult* programmed = outcome.result(row.key);
        const bool failed = programmed && !programmed->succeeded;
        const bool same = !outcome.differing.contains(row.key);
        QString line = QStringLiteral("%1 %2 -> %3 ")
                           .arg(row.key, shown(valueOf(before, row.key)), shown(profileValueText(*profile, row.key)));
        const HeldProfile& held = outcome.held;
        const QString holds =
            QStringLiteral("holds ") +
            (held.unknownInEffect.contains(row.key) ? QStringLiteral("?") : shown(profileValueText(held.inEffect, row.key))) +
            (held.inEffectOnly(*profile, row.key) ? QStringLiteral(" in effect until switched off, not saved") : QString());
        if (failed)
            line += QStringLiteral("FAILED: %1; %2").arg(rowFailureReason(*programmed, ProfileLanguage::English), holds);
        else if (same && outcome.notHeld.contains(row.key))
            line += QStringLiteral("NOT SAVED: ") + holds;
        else if (same)
            line += QStringLiteral("ok");
        else
            line += QStringLiteral("differs (read back %1)").arg(shown(valueOf(outcome.after, row.key)));
        std::printf("%s\n", line.toLocal8Bit().constData());
    }
    const bool linesWritten = stdoutFlushed(lang);
    if (outcome.verified())
        progress(verdictText(outcome, lang));

    bool reported = true;
    if (!command.reportPath.isEmpty()) {
        if (const QString error = appendReportLine(command.reportPath, outcome, lang, records::reportPlace()); !error.isEmpty()) {
            printError(error);
            reported = false;
        }
    }
    if (!outcome.verified()) {
        printError(verdictText(outcome, lang));
        holdReasonLines(programmingLines, startLanguage);
    }
    if (verdict == kExitTransferFailed || verdict == kExitUnexpected)
        return verdict;
    // The encoder holds what it holds; the run still fails when its result did not get out.
    if (!linesWritten || !reported)
        return kExitOutputFailed;
    return verdict;
}

}  // namespace

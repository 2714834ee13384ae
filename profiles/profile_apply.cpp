#include "profiles/profile_apply.h"

#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/lang.h"
#include "link/log_sink.h"
#include "app/session_state.h"
#include "profiles/profile_limits.h"
#include "protocol/transfer_failures.h"
#include "records/window_records.h"

#include <QSignalBlocker>

#include <algorithm>
#include <map>

namespace {

bool isKey(const QString& key, const char* name) { return key == QLatin1String(name); }

// A row's list entry (0 or 1) as read back; empty when the list shows nothing readable.
std::optional<int> twoWay(const TComboBox* list)
{
    const int i = list->itemIndex();
    return i == 0 || i == 1 ? std::optional<int>(i) : std::nullopt;
}

// The edit field's exit handler: what leaving the field after typing runs.
void leaveField(TEdit* field, const QString& text)
{
    field->setText(text);
    if (field->onExit)
        field->onExit();
}

}  // namespace

int modelEntryCount(const TForm1& form) { return form.ComboBox1->itemCount(); }

ProfileLanguage windowLanguage(const TForm1& form)
{
    return form.Lang1->language().compare(QLatin1String("it"), Qt::CaseInsensitive) == 0
               ? ProfileLanguage::Italian
               : ProfileLanguage::English;
}

Reading readingFromWindow(const TForm1& form)
{
    Reading r;
    Profile& p = r.profile;
    p.model = form.ComboBox1->itemIndex();
    p.family = session.encoderFamily;
    const IntegerRange range = resolutionRange(p.family);

    if (p.family == EncoderFamily::SpiRotary) {
        p.resolution = session.spiResolution;
    } else if (p.family == EncoderFamily::PwmRotary) {
        p.resolution = static_cast<std::int32_t>(session.countsPerPeriod / 4);
    } else {
        p.interpolation = static_cast<std::int32_t>(session.countsPerPeriod);
        if (!range.contains(p.interpolation))
            r.unreadable << QLatin1String(kKeyInterpolation);
    }
    if (!isLinearFamily(p.family) && !range.contains(p.resolution))
        r.unreadable << QLatin1String(kKeyResolution);

    if (const auto d = twoWay(form.ComboBox3))
        p.directionStandard = *d == 0;
    else
        r.unreadable << QLatin1String(kKeyDirection);
    if (const auto i = twoWay(form.ComboBox4))
        p.index90 = *i == 0;
    else
        r.unreadable << QLatin1String(kKeyIndexLength);
    if (p.family == EncoderFamily::SpiRotary) {
        if (const auto oc = twoWay(form.ComboBox5))
            p.outputCircuit = *oc;
        else
            r.unreadable << QLatin1String(kKeyOutputCircuit);
    }
    if (form.ComboBox6->itemIndex() >= 0)
        p.maxSpeed = form.ComboBox6->currentText();
    else
        r.unreadable << QLatin1String(kKeyMaxSpeed);
    return r;
}

Reading readBack(TForm1& form, QObject* sender)
{
    const std::uint64_t failures = transferFailureCount();
    form.readParameters(sender);
    Reading r = readingFromWindow(form);
    r.transferFailed = transferFailureCount() != failures;
    return r;
}

QString readingProblem(const Reading& reading, ProfileLanguage lang)
{
    if (!session.encoderConnected || reading.profile.family == EncoderFamily::None)
        return inLanguage(lang, "No encoder is connected.", "Nessun encoder collegato.");
    if (reading.transferFailed)
        return inLanguage(lang, "A transfer failed while the parameters were read; nothing was saved.",
                          "Un trasferimento è fallito durante la lettura dei parametri; nulla è stato salvato.");
    if (!reading.unreadable.isEmpty()) {
        QStringList rows;
        for (const QString& key : reading.unreadable)
            rows << rowName(key, lang);
        return inLanguage(lang, "The encoder's setting of %1 matches no value of its list; set it first.",
                          "L'impostazione dell'encoder per %1 non corrisponde a nessun valore della lista; impostarla prima.")
            .arg(rows.join(QStringLiteral(", ")));
    }
    return QString();
}

std::vector<ProfileRow> profileChanges(const Reading& current, const Profile& target)
{
    std::vector<ProfileRow> rows;
    for (const QString& key : profileKeys(target.family))
        rows.push_back({key, current.unreadable.contains(key) ||
                                 !sameProfileValue(current.profile, target, key)});
    return rows;
}

namespace {

// The result icon in which a row's handler shows its own outcome.
const TImage* rowIcon(const TForm1& form, const QString& key)
{
    if (isKey(key, kKeyResolution) || isKey(key, kKeyInterpolation))
        return form.Image10;
    if (isKey(key, kKeyDirection))
        return form.Image11;
    if (isKey(key, kKeyIndexLength))
        return form.Image12;
    if (isKey(key, kKeyOutputCircuit))
        return form.Image17;
    return form.Image18;
}

// Selects a list's entry as a user's choice does, so its change handler runs; a list that
// already shows the entry (a setting read as unreadable keeps the last one) is cleared quietly
// first, or the handler would never run.
void chooseEntry(TComboBox* list, int index)
{
    if (list->itemIndex() == index) {
        const QSignalBlocker quiet(list);
        list->setItemIndex(-1);
    }
    list->setItemIndex(index);
}

// Runs one handler for the rows it stores and tells `progress` before and after. A row is done
// only when the handler that stores it (the row's own, or the nested one) says it succeeded; a
// row whose handler never ran is not done. A nested handler that stores none of the rows (the
// speed list's top entry under a new resolution, stored again later) belongs to the first row:
// its failure is that row's.
class RowProgrammer {
public:
    RowProgrammer(TForm1& form, const RowProgress& progress, ApplyOutcome& outcome)
        : form_(form), progress_(progress), outcome_(outcome),
          watch_([this](const TImage* icon, bool succeeded) { heard_.emplace_back(icon, succeeded); })
    {
    }

    void program(const QStringList& keys, const std::function<void()>& handler)
    {
        if (progress_)
            for (const QString& key : keys)
                progress_(key, RowMark::Programming);
        heard_.clear();
        const std::size_t firstLine = loggedLineCount();
        const std::uint64_t failures = transferFailureCount();
        handler();
        const bool transferFailed = transferFailureCount() != failures;
        QStringList lines;
        for (const std::string& line : loggedLines(firstLine, loggedLineCount()))
            lines << QString::fromStdString(line);
        std::map<const TImage*, QString> keyOf;
        for (const QString& key : keys)
            keyOf[rowIcon(form_, key)] = key;
        std::map<QString, bool> own;  // the last run of each row's own handler
        bool strayFailed = false;
        for (const auto& [icon, ok] : heard_) {
            if (const auto it = keyOf.find(icon); it != keyOf.end())
                own[it->second] = ok;
            else if (!ok)
                strayFailed = true;
        }
        for (const QString& key : keys) {
            const auto it = own.find(key);
            RowResult row{key, it != own.end() && it->second && !(strayFailed && key == keys.front()), transferFailed,
                          lines};
            if (row.succeeded)
                row.reasonLines.clear();
            auto& rows = outcome_.programmed;
            rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const RowResult& r) { return r.key == key; }),
                       rows.end());
            rows.push_back(row);
            if (progress_)
                progress_(key, row.succeeded ? RowMark::Done : RowMark::Failed);
        }
    }

private:
    TForm1& form_;
    const RowProgress& progress_;
    ApplyOutcome& outcome_;
    std::vector<std::pair<const TImage*, bool>> heard_;  // in the order the handlers ended
    records::RowHandlerWatch watch_;
};

}  // namespace

ApplyOutcome programProfile(TForm1& form, const Reading& before, const Profile& target, QObject* sender,
                            const RowProgress& progress)
{
    ApplyOutcome outcome;
    outcome.before = before;
    const std::uint64_t failures = transferFailureCount();
    const bool linear = isLinearFamily(target.family);
    const auto rows = profileChanges(before, target);
    auto changed = [&rows](const char* key) {
        for (const ProfileRow& row : rows)
            if (isKey(row.key, key))
                return row.changed;
        return false;
    };
    const QString resolutionKey = QLatin1String(linear ? kKeyInterpolation : kKeyResolution);
    const QString speedKey = QLatin1String(kKeyMaxSpeed);
    const bool newResolution = changed(linear ? kKeyInterpolation : kKeyResolution);

    // The position poll stays off for the whole apply, so no tick falls between two rows; each
    // handler then leaves the poll alone.
    const bool monitorWasRunning = form.Timer1->isActive();
    if (monitorWasRunning)
        form.stopPositionOutput();
    const std::uint64_t exceptions = presentedExceptionCount();
    RowProgrammer programmer(form, progress, outcome);

    // Resolution: the interpolation field of the linear families programs the exact counts
    // per pole; the µm field would go through a rounded division. The handler programs the top
    // entry of the new speed list; when that is the profile's speed, the speed row is stored
    // here and has nothing left to do.
    if (newResolution) {
        const QStringList speeds = speedEntriesFor(target.family, linear ? target.interpolation : target.resolution);
        QStringList keys{resolutionKey};
        if (changed(kKeyMaxSpeed) && speedEntryIndex(speeds, target.maxSpeed) == speeds.size() - 1)
            keys << speedKey;
        programmer.program(keys, [&] {
            if (linear)
                leaveField(form.Edit7, QString::number(target.interpolation));
            else
                leaveField(form.Edit2, QString::number(target.resolution));
        });
    }

    // Lists: selecting the entry runs the list's change handler, as a user's choice does.
    const QString directionKey = QLatin1String(kKeyDirection);
    const QString indexKey = QLatin1String(kKeyIndexLength);
    const int direction = target.directionStandard ? 0 : 1;
    const int index = target.index90 ? 0 : 1;
    if (isPulseWidthFamily(target.family) && changed(kKeyIndexLength)) {
        // The pulse-width index length handler writes the direction again from the direction
        // list, nested; with the target direction put in that list first (without running its
        // handler), that nested write stores the direction row.
        QStringList keys{indexKey};
        if (changed(kKeyDirection)) {
            const QSignalBlocker quiet(form.ComboBox3);
            form.ComboBox3->setItemIndex(direction);
            keys << directionKey;
        }
        programmer.program(keys, [&] { chooseEntry(form.ComboBox4, index); });
    } else {
        if (changed(kKeyDirection))
            programmer.program({directionKey}, [&] { chooseEntry(form.ComboBox3, direction); });
        if (changed(kKeyIndexLength))
            programmer.program({indexKey}, [&] { chooseEntry(form.ComboBox4, index); });
    }
    if (target.family == EncoderFamily::SpiRotary && changed(kKeyOutputCircuit))
        programmer.program({QLatin1String(kKeyOutputCircuit)},
                    [&] { chooseEntry(form.ComboBox5, target.outputCircuit); });
    // A new resolution rebuilt the speed list and selected its top entry (which programmed that
    // speed); the profile's entry is selected only when that is not already it.
    const int speed = speedEntryIndex(form.ComboBox6->items(), target.maxSpeed);
    if (speed >= 0 && form.ComboBox6->itemIndex() != speed && (changed(kKeyMaxSpeed) || newResolution))
        programmer.program({speedKey}, [&] { form.ComboBox6->setItemIndex(speed); });
    else if (speed < 0 && changed(kKeyMaxSpeed) && progress)
        // The list for the resolution the encoder holds (its row failed) has no such entry.
        progress(speedKey, RowMark::Failed);

    outcome.after = readBack(form, sender);
    if (monitorWasRunning)
        form.startPositionOutput();
    outcome.transferFailed = transferFailureCount() != failures;
    if (presentedExceptionCount() != exceptions)
        outcome.unexpectedError = lastPresentedException();
    for (const ProfileRow& row : profileChanges(outcome.after, target))
        if (row.changed)
            outcome.differing << row.key;
    // Judged by what the encoder holds: every row stored here in effect and saved with its
    // target, and nothing left pending that a later code 2 would put in effect.
    outcome.target = target;
    outcome.held = heldByEncoder(target.family, target.model);
    for (const RowResult& row : outcome.programmed)
        if (row.succeeded && !outcome.held.holds(target, row.key))
            outcome.notHeld << row.key;
    for (const QString& key : outcome.held.pendingDiffers)
        if (!outcome.notHeld.contains(key))
            outcome.notHeld << key;
    return outcome;
}

QString rowName(const QString& key, ProfileLanguage lang)
{
    if (isKey(key, kKeyResolution))
        return inLanguage(lang, "Resolution", "Risoluzione");
    if (isKey(key, kKeyInterpolation))
        return inLanguage(lang, "Interpolation", "Interpolazione");
    if (isKey(key, kKeyDirection))
        return inLanguage(lang, "Count direction", "Direzione conteggio");
    if (isKey(key, kKeyIndexLength))
        return inLanguage(lang, "Index length", "Lunghezza index");
    if (isKey(key, kKeyOutputCircuit))
        return inLanguage(lang, "Output circuit", "Circuito di uscita");
    if (isKey(key, kKeyMaxSpeed))
        return inLanguage(lang, "Maximum speed", "Velocità massima");
    return key;
}

QString rowValueText(const TForm1& form, const Profile& p, const QString& key)
{
    auto entry = [](const TComboBox* list, int i) { return i < list->itemCount() ? list->itemText(i) : QString(); };
    if (isKey(key, kKeyResolution))
        return isLinearFamily(p.family) ? profileValueText(p, key) + QStringLiteral(" µm") : profileValueText(p, key);
    if (isKey(key, kKeyDirection))
        return entry(form.ComboBox3, p.directionStandard ? 0 : 1);
    if (isKey(key, kKeyIndexLength))
        return entry(form.ComboBox4, p.index90 ? 0 : 1);
    if (isKey(key, kKeyOutputCircuit))
        return entry(form.ComboBox5, p.outputCircuit);
    return profileValueText(p, key);
}

QStringList ApplyOutcome::failedRows() const
{
    QStringList keys;
    for (const RowResult& row : programmed)
        if (!row.succeeded)
            keys << row.key;
    return keys;
}

const RowResult* ApplyOutcome::result(const QString& key) const
{
    for (const RowResult& row : programmed)
        if (row.key == key)
            return &row;
    return nullptr;
}

QStringList ApplyOutcome::rowsWithTransferFailures() const
{
    QStringList keys;
    for (const RowResult& row : programmed)
        if (row.transferFailed)
            keys << row.key;
    return keys;
}

QString rowFailureReason(const RowResult& row, ProfileLanguage lang)
{
    auto any = [&row](const char* part) {
        return std::any_of(row.reasonLines.begin(), row.reasonLines.end(),
                           [part](const QString& line) { return line.contains(QLatin1String(part)); });
    };
    // The first cause in the order the wire meets them: a transfer the driver failed, a reply
    // the codec could not decode, a command register that never read ready.
    if (any(" using "))
        return inLanguage(lang, "a transfer failed", "un trasferimento è fallito");
    if (any("No valid reply"))
        return inLanguage(lang, "a reply that does not decode", "una risposta non decodificabile");
    if (any("never became ready"))
        return inLanguage(lang, "encoder never ready", "encoder mai pronto");
    return inLanguage(lang, "not confirmed by the encoder", "non confermato dall'encoder");
}

QString heldValue(const ApplyOutcome& outcome, const QString& key, ProfileLanguage lang, const TForm1* form)
{
    const HeldProfile& h = outcome.held;
    if (h.unknownInEffect.contains(key))
        return QStringLiteral("?");
    QString text = form ? rowValueText(*form, h.inEffect, key) : profileValueText(h.inEffect, key);
    if (h.inEffectOnly(outcome.target, key))
        text += inLanguage(lang, " (in effect until switched off, not saved)", " (attivo fino allo spegnimento, non salvato)");
    return text;
}

QString verdictText(const ApplyOutcome& outcome, ProfileLanguage lang, const TForm1* form)
{
    if (outcome.verified())
        return inLanguage(lang, "Verified: every value read back equals the profile.",
                          "Verificato: ogni valore riletto è uguale al profilo.");
    auto held = [&](const QString& key) { return heldValue(outcome, key, lang, form); };
    QStringList parts;
    const QStringList failed = outcome.failedRows();
    for (const QString& key : failed)
        parts << inLanguage(lang, "%1 FAILED (%2); the encoder holds %3.", "%1 FALLITO (%2); l'encoder ha %3.")
                     .arg(rowName(key, lang), rowFailureReason(*outcome.result(key), lang), held(key));
    QStringList differing;
    for (const QString& key : outcome.differing)
        if (!failed.contains(key))
            differing << inLanguage(lang, "%1 (the encoder holds %2)", "%1 (l'encoder ha %2)").arg(rowName(key, lang), held(key));
    if (!differing.isEmpty())
        parts << inLanguage(lang, "Differs from the profile: %1.", "Diverso dal profilo: %1.")
                     .arg(differing.join(QStringLiteral(", ")));
    QStringList unsaved;
    for (const QString& key : outcome.notHeld)
        if (!failed.contains(key) && !outcome.differing.contains(key))
            unsaved << inLanguage(lang, "%1 (the encoder holds %2)", "%1 (l'encoder ha %2)").arg(rowName(key, lang), held(key));
    if (!unsaved.isEmpty())
        parts << inLanguage(lang, "Not saved as the profile: %1.", "Non salvato come il profilo: %1.")
                     .arg(unsaved.join(QStringLiteral(", ")));
    if (outcome.transferFailed && failed.isEmpty()) {
        // Every row's store went through (a failed transfer was retried): say where it failed
        // and what the encoder holds there.
        QStringList rows;
        for (const QString& key : outcome.rowsWithTransferFailures())
            rows << inLanguage(lang, "%1 (stored; the encoder holds %2)", "%1 (memorizzato; l'encoder ha %2)")
                        .arg(rowName(key, lang), held(key));
        parts << (rows.isEmpty()
                      ? inLanguage(lang, "A transfer failed while reading back; the values shown are those last read.",
                                   "Un trasferimento è fallito durante la rilettura; i valori mostrati sono gli ultimi letti.")
                      : inLanguage(lang, "A transfer failed while programming %1.", "Un trasferimento è fallito durante la programmazione di %1.")
                            .arg(rows.join(QStringLiteral(", "))));
    }
    if (outcome.unexpectedError)
        parts << inLanguage(lang, "An unexpected error ended a step: %1", "Un errore imprevisto ha interrotto un passo: %1")
                     .arg(*outcome.unexpectedError);
    if (parts.isEmpty())  // nothing named, yet not verified: say so rather than nothing
        parts << inLanguage(lang, "Not verified.", "Non verificato.");
    return parts.join(QLatin1Char(' '));
}

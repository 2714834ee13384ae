#include "profiles/profile_apply.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "profiles/profile_limits.h"
#include "protocol/transfer_failures.h"

#include <QSignalBlocker>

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

// Runs one handler for the rows it stores and tells `progress` before and after; a row is done
// when its handler's icon shows the tick.
void programRows(TForm1& form, const RowProgress& progress, const QStringList& keys,
                 const std::function<void()>& handler)
{
    if (progress)
        for (const QString& key : keys)
            progress(key, RowMark::Programming);
    handler();
    if (progress)
        for (const QString& key : keys)
            progress(key, rowIcon(form, key)->pictureKey() == form.successPicture()->pictureKey()
                              ? RowMark::Done
                              : RowMark::Failed);
}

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

    // Resolution: the interpolation field of the linear families programs the exact counts
    // per pole; the µm field would go through a rounded division. The handler programs the top
    // entry of the new speed list; when that is the profile's speed, the speed row is stored
    // here and has nothing left to do.
    if (newResolution) {
        const QStringList speeds = speedEntriesFor(target.family, linear ? target.interpolation : target.resolution);
        QStringList keys{resolutionKey};
        if (changed(kKeyMaxSpeed) && speedEntryIndex(speeds, target.maxSpeed) == speeds.size() - 1)
            keys << speedKey;
        programRows(form, progress, keys, [&] {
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
        programRows(form, progress, keys, [&] { form.ComboBox4->setItemIndex(index); });
    } else {
        if (changed(kKeyDirection))
            programRows(form, progress, {directionKey}, [&] { form.ComboBox3->setItemIndex(direction); });
        if (changed(kKeyIndexLength))
            programRows(form, progress, {indexKey}, [&] { form.ComboBox4->setItemIndex(index); });
    }
    if (target.family == EncoderFamily::SpiRotary && changed(kKeyOutputCircuit))
        programRows(form, progress, {QLatin1String(kKeyOutputCircuit)},
                    [&] { form.ComboBox5->setItemIndex(target.outputCircuit); });
    // A new resolution rebuilt the speed list and selected its top entry (which programmed that
    // speed); the profile's entry is selected only when that is not already it.
    const int speed = speedEntryIndex(form.ComboBox6->items(), target.maxSpeed);
    if (speed >= 0 && form.ComboBox6->itemIndex() != speed && (changed(kKeyMaxSpeed) || newResolution))
        programRows(form, progress, {speedKey}, [&] { form.ComboBox6->setItemIndex(speed); });

    outcome.after = readBack(form, sender);
    if (monitorWasRunning)
        form.startPositionOutput();
    outcome.transferFailed = transferFailureCount() != failures;
    for (const ProfileRow& row : profileChanges(outcome.after, target))
        if (row.changed)
            outcome.differing << row.key;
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

QString verdictText(const ApplyOutcome& outcome, ProfileLanguage lang)
{
    if (outcome.verified())
        return inLanguage(lang, "Verified: every value read back equals the profile.",
                          "Verificato: ogni valore riletto è uguale al profilo.");
    QStringList rows;
    for (const QString& key : outcome.differing)
        rows << rowName(key, lang);
    QString text;
    if (!rows.isEmpty())
        text = inLanguage(lang, "Differs from the profile: %1.", "Diverso dal profilo: %1.")
                   .arg(rows.join(QStringLiteral(", ")));
    if (outcome.transferFailed) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += inLanguage(lang, "A transfer failed; see the log.", "Un trasferimento è fallito; vedere il log.");
    }
    return text;
}

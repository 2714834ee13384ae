/*
 * Turns a Profile into an indented JSON document and back, and checks a read document whole before
 * any Profile is handed out. readProfile parses the text, refuses anything but one object, and
 * refuses repeated keys. It then walks format, version, family, model, the key set and each value
 * through a Checker, which keeps only the first refusal so that later checks do nothing. The
 * chosen family decides which keys must appear and which speed list maxSpeed is matched against.
 * The connected-family comparison comes last.
 */
#include "profiles/profile.h"

#include "parameters/speed_lists.h"
#include "profiles/json_keys.h"
#include "profiles/profile_limits.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <utility>

namespace {

// Both are written into every document and required unchanged on read: any other format string, or
// any version but 1, is refused.
constexpr const char* kFormat = "encoder-profile";
constexpr int kVersion = 1;

struct FamilyNameRow {
    EncoderFamily family;
    const char* name;
};
// The one table behind familyName and familyFromName. A family absent here gets an empty name, so
// familiesOffered skips it and a read profile can never name it.
constexpr std::array<FamilyNameRow, 6> kFamilyNames = {{
    {EncoderFamily::SpiRotary, "SpiRotary"},
    {EncoderFamily::PwmRotary, "PwmRotary"},
    {EncoderFamily::LinearLxm7A, "LinearLxm7A"},
    {EncoderFamily::LinearLxm7B, "LinearLxm7B"},
    {EncoderFamily::LinearLxm3A, "LinearLxm3A"},
    {EncoderFamily::LinearLxm3B, "LinearLxm3B"},
}};

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// A JSON value as a reader sees it, for "found ..." in messages.
QString describe(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String: return quoted(v.toString());
    // Seventeen significant digits keep a near-whole value such as 2048.0000001 from showing as
    // 2048 in a message that refuses it.
    case QJsonValue::Double: return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Array: return QStringLiteral("[...]");
    case QJsonValue::Object: return QStringLiteral("{...}");
    case QJsonValue::Undefined: break;
    }
    return QString();
}

bool isWholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Below 9e15 a double holds whole numbers exactly and fits std::int64_t, so the later cast
    // neither rounds nor overflows. For example, 2048.0 passes, while 2048.5, NaN, infinity and
    // 1e16 fail.
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15;
}

QString normalisedSpeed(QString s)
{
    // Commas become points and blanks are trimmed and collapsed, so "1,5 m/s" and " 1.5  m/s "
    // compare equal.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s.simplified();
}

// Collects the first refusal; every check after it is skipped by the caller.
class Checker {
public:
    // o_ is a reference, so the object must outlive the Checker, as it does inside readProfile.
    Checker(const QJsonObject& o, ProfileLanguage lang) : o_(o), lang_(lang) {}

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

    void refuse(const QString& key, const QString& expected, const QJsonValue& found = QJsonValue::Undefined)
    {
        // A later refusal never overwrites the first. Leaving `found` Undefined omits the ", found
        // ..." part.
        if (failed())
            return;
        error_ = inLanguage(lang_, "Profile refused: \"%1\": expected %2", "Profilo rifiutato: \"%1\": atteso %2")
                     .arg(key, expected);
        if (!found.isUndefined())
            error_ += inLanguage(lang_, ", found %1", ", trovato %1").arg(describe(found));
        error_ += QLatin1Char('.');
    }
    void refuseText(const QString& text)
    {
        if (!failed())
            error_ = inLanguage(lang_, "Profile refused: %1.", "Profilo rifiutato: %1.").arg(text);
    }

    // The value of a key that must be present.
    std::optional<QJsonValue> value(const QString& key, const QString& expected)
    {
        // Once failed, it returns nothing without looking, so every caller that tests the result
        // skips its own check too. A missing key writes its own message.
        if (failed())
            return std::nullopt;
        if (!o_.contains(key)) {
            error_ = inLanguage(lang_, "Profile refused: \"%1\" is missing; expected %2.",
                                "Profilo rifiutato: manca \"%1\"; atteso %2.")
                         .arg(key, expected);
            return std::nullopt;
        }
        return o_.value(key);
    }

    std::optional<std::int64_t> integer(const QString& key, IntegerRange range, const QString& expected)
    {
        const auto v = value(key, expected);
        if (!v)
            return std::nullopt;
        // isWholeNumber is tested first so the cast used for the range test is exact. The number
        // 2048 passes for a range holding it, while the string "2048" or 2048.5 is refused and
        // shown.
        if (!isWholeNumber(*v) || !range.contains(static_cast<std::int64_t>(v->toDouble()))) {
            refuse(key, expected, *v);
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v->toDouble());
    }

    // One of the strings of `choices`; returns its position.
    std::optional<int> choice(const QString& key, const QStringList& choices)
    {
        QStringList shown;
        for (const QString& c : choices)
            shown << quoted(c);
        const QString expected = inLanguage(lang_, "one of %1", "uno tra %1").arg(shown.join(QStringLiteral(", ")));
        const auto v = value(key, expected);
        if (!v)
            return std::nullopt;
        // Matching is exact and case-sensitive. A non-string, such as the number 90 given for
        // indexLength, yields -1 and is refused.
        const int at = v->isString() ? static_cast<int>(choices.indexOf(v->toString())) : -1;
        if (at < 0) {
            refuse(key, expected, *v);
            return std::nullopt;
        }
        return at;
    }

private:
    const QJsonObject& o_;
    ProfileLanguage lang_;
    QString error_;
};

// Families in first-seen order over the model entries, each once. This list is both the allowed
// "family" values and the order the refusal message shows them in.
QStringList familiesOffered(int modelCount)
{
    QStringList names;
    for (int entry = 0; entry < modelCount; ++entry) {
        const QString name = familyName(familyOfModelEntry(entry));
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QStringList allKeys()
{
    // Every key any family may hold. Here it only tells a key of another family apart from an
    // unknown one.
    return {QStringLiteral("format"),          QStringLiteral("version"),
            QStringLiteral("model"),           QStringLiteral("family"),
            QLatin1String(kKeyResolution),     QLatin1String(kKeyInterpolation),
            QLatin1String(kKeyDirection),      QLatin1String(kKeyIndexLength),
            QLatin1String(kKeyOutputCircuit),  QLatin1String(kKeyMaxSpeed)};
}

// For direction and index length, position 0 is what the Profile's true stands for. For the output
// circuit, the position is the outputCircuit number itself.
const QStringList kDirections = {QStringLiteral("standard"), QStringLiteral("inverted")};
const QStringList kIndexLengths = {QStringLiteral("90"), QStringLiteral("180")};
const QStringList kOutputCircuits = {QStringLiteral("5V"), QStringLiteral("5-30V")};

}  // namespace

QString familyName(EncoderFamily family)
{
    for (const auto& row : kFamilyNames)
        if (row.family == family)
            return QLatin1String(row.name);
    return QString();
}

std::optional<EncoderFamily> familyFromName(const QString& name)
{
    for (const auto& row : kFamilyNames)
        if (name == QLatin1String(row.name))
            return row.family;
    return std::nullopt;
}

double linearResolutionUm(EncoderFamily family, std::int32_t interpolation)
{
    // A zero or negative interpolation gives 0 instead of dividing by it. Otherwise the quotient
    // is scaled by 1e4, rounded and scaled back, giving four decimals.
    if (interpolation <= 0)
        return 0.0;
    return std::round(linearPolePitch(family) / interpolation * 1e4) / 1e4;
}

QStringList speedEntriesFor(EncoderFamily family, std::int32_t resolution)
{
    // SPI builds its list from the resolution and its maximum rpm. The other families give an
    // empty list when no list exists, and readProfile then refuses any maxSpeed.
    if (family == EncoderFamily::SpiRotary)
        return spiSpeedList(resolution, spiMaxRpmFor(resolution));
    if (family == EncoderFamily::PwmRotary) {
        const auto list = rotarySpeedList(resolution);
        return list ? list->entries : QStringList();
    }
    const auto list = linearSpeedList(family, resolution);
    return list ? list->entries : QStringList();
}

bool sameSpeedText(const QString& a, const QString& b)
{
    return normalisedSpeed(a) == normalisedSpeed(b);
}

int speedEntryIndex(const QStringList& entries, const QString& text)
{
    // The first match wins, with separators normalised. The result is -1 when nothing matches or
    // `entries` is empty.
    for (int i = 0; i < entries.size(); ++i)
        if (sameSpeedText(entries[i], text))
            return i;
    return -1;
}

QStringList profileKeys(EncoderFamily family)
{
    QStringList keys{QLatin1String(kKeyResolution)};
    if (isLinearFamily(family))
        keys << QLatin1String(kKeyInterpolation);
    keys << QLatin1String(kKeyDirection) << QLatin1String(kKeyIndexLength);
    if (family == EncoderFamily::SpiRotary)
        keys << QLatin1String(kKeyOutputCircuit);
    keys << QLatin1String(kKeyMaxSpeed);
    return keys;
}

QString profileValueText(const Profile& p, const QString& key)
{
    // Linear families show the µm value derived from the interpolation, not the resolution field,
    // so it matches what writeProfile wrote.
    if (key == QLatin1String(kKeyResolution))
        return isLinearFamily(p.family) ? QString::number(linearResolutionUm(p.family, p.interpolation), 'f', 4)
                                        : QString::number(p.resolution);
    if (key == QLatin1String(kKeyInterpolation))
        return QString::number(p.interpolation);
    if (key == QLatin1String(kKeyDirection))
        return kDirections[p.directionStandard ? 0 : 1];
    if (key == QLatin1String(kKeyIndexLength))
        return kIndexLengths[p.index90 ? 0 : 1];
    if (key == QLatin1String(kKeyOutputCircuit))
        return kOutputCircuits[p.outputCircuit ? 1 : 0];
    if (key == QLatin1String(kKeyMaxSpeed))
        return p.maxSpeed;
    return QString();
}

bool sameProfileValue(const Profile& a, const Profile& b, const QString& key)
{
    // Only maxSpeed is compared by normalised text, so "1,5" and "1.5" count as one value. Every
    // other key is compared by its written text.
    if (key == QLatin1String(kKeyMaxSpeed))
        return sameSpeedText(a.maxSpeed, b.maxSpeed);
    return profileValueText(a, key) == profileValueText(b, key);
}

QByteArray writeProfile(const Profile& p)
{
    // QJsonObject keeps its keys sorted, so the document comes out in key order.
    QJsonObject o;
    o.insert(QStringLiteral("format"), QLatin1String(kFormat));
    o.insert(QStringLiteral("version"), kVersion);
    o.insert(QStringLiteral("model"), p.model);
    o.insert(QStringLiteral("family"), familyName(p.family));
    // A linear resolution is written as the µm double derived from the interpolation, which
    // readProfile later checks back against it. A rotary resolution is the pulse count.
    if (isLinearFamily(p.family)) {
        o.insert(QLatin1String(kKeyResolution), linearResolutionUm(p.family, p.interpolation));
        o.insert(QLatin1String(kKeyInterpolation), p.interpolation);
    } else {
        o.insert(QLatin1String(kKeyResolution), p.resolution);
    }
    // Only the string-valued keys the family has are written, so outputCircuit appears for
    // SpiRotary alone.
    for (const char* key : {kKeyDirection, kKeyIndexLength, kKeyOutputCircuit, kKeyMaxSpeed})
        if (profileKeys(p.family).contains(QLatin1String(key)))
            o.insert(QLatin1String(key), profileValueText(p, QLatin1String(key)));
    QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Indented);
    if (!text.endsWith('\n'))
        text += '\n';
    return text;
}

ProfileReadResult readProfile(const QByteArray& document, int modelCount, EncoderFamily connected,
                              ProfileLanguage lang)
{
    ProfileReadResult result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(document, &parseError);
    // The parser's error text and offset go into the message so the user can find the bad spot.
    if (parseError.error != QJsonParseError::NoError) {
        result.error = inLanguage(lang, "Profile refused: not a JSON document (%1 at character %2).",
                                  "Profilo rifiutato: non è un documento JSON (%1 al carattere %2).")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        // Where the document's one value starts: the message points at what is there instead.
        qsizetype at = 0;
        // Valid JSON that is an array or a bare value lands here. The scan skips the four blank
        // characters JSON allows, so for "  [1]" the message points at character 2.
        while (at < document.size() && (document[at] == ' ' || document[at] == '\t' ||
                                         document[at] == '\r' || document[at] == '\n'))
            ++at;
        result.error = inLanguage(lang, "Profile refused: expected a JSON object { ... } at character %1.",
                                  "Profilo rifiutato: atteso un oggetto JSON { ... } al carattere %1.")
                           .arg(at);
        return result;
    }
    // This runs on the raw bytes because the parsed object has already kept one value per key. The
    // successful parse above provides the well-formed text firstRepeatedKey expects.
    if (const auto repeated = firstRepeatedKey(document)) {
        result.error = inLanguage(lang, "Profile refused: \"%1\" appears twice (again at character %2).",
                                  "Profilo rifiutato: \"%1\" compare due volte (di nuovo al carattere %2).")
                           .arg(repeated->key)
                           .arg(repeated->offset);
        return result;
    }
    const QJsonObject o = doc.object();
    // From here every check goes through c, and after the first refusal the rest do nothing, so a
    // single message reaches the user.
    Checker c(o, lang);

    // What the document is, before what it says.
    const QString formatExpected = quoted(QLatin1String(kFormat));
    // A present but non-string format converts to an empty string and is refused as well.
    if (const auto v = c.value(QStringLiteral("format"), formatExpected);
        v && v->toString() != QLatin1String(kFormat))
        c.refuse(QStringLiteral("format"), formatExpected, *v);
    c.integer(QStringLiteral("version"), {kVersion, kVersion}, inLanguage(lang, "the number 1", "il numero 1"));

    const QStringList offered = familiesOffered(modelCount);
    // The family is read before the model because the model's expected text lists that family's
    // entries.
    const auto familyAt = c.choice(QStringLiteral("family"), offered);
    // Returning here keeps *familyAt from being dereferenced when the family was refused or
    // missing.
    if (c.failed())
        return {std::nullopt, c.error()};
    Profile p;
    // This lookup cannot fail: every offered name came from familyName and is non-empty.
    p.family = *familyFromName(offered[*familyAt]);

    QStringList entries;
    for (int entry = 0; entry < modelCount; ++entry)
        if (familyOfModelEntry(entry) == p.family)
            entries << QString::number(entry);
    const auto model = c.integer(QStringLiteral("model"), {0, modelCount - 1},
                                 inLanguage(lang, "a model entry of the %1 family (%2)",
                                            "una voce modello della famiglia %1 (%2)")
                                     .arg(familyName(p.family), entries.join(QStringLiteral(", "))));
    // A model inside 0..modelCount-1 may still belong to another family. That case gets the same
    // expected text and shows the raw value.
    if (model && familyOfModelEntry(static_cast<int>(*model)) != p.family)
        c.refuse(QStringLiteral("model"),
                 inLanguage(lang, "a model entry of the %1 family (%2)", "una voce modello della famiglia %1 (%2)")
                     .arg(familyName(p.family), entries.join(QStringLiteral(", "))),
                 o.value(QStringLiteral("model")));
    if (c.failed())
        return {std::nullopt, c.error()};
    // Dereferencing is sound here: a missing or refused model would have failed c and returned
    // above.
    p.model = static_cast<int>(*model);

    // Keys: none unknown, none of another family, none missing.
    const QStringList keys = profileKeys(p.family);
    // Keys of another family and unknown keys go through refuseText, so only the first offending
    // key in o.keys() order is named. Missing keys are caught later by value().
    for (const QString& key : o.keys()) {
        if (keys.contains(key) || key == QLatin1String("format") || key == QLatin1String("version") ||
            key == QLatin1String("model") || key == QLatin1String("family"))
            continue;
        if (allKeys().contains(key))
            c.refuseText(inLanguage(lang, "\"%1\" is not a setting of the %2 family",
                                    "\"%1\" non è un parametro della famiglia %2")
                             .arg(key, familyName(p.family)));
        else
            c.refuseText(inLanguage(lang, "unknown key \"%1\"; the %2 family has %3",
                                    "chiave sconosciuta \"%1\"; la famiglia %2 ha %3")
                             .arg(key, familyName(p.family), keys.join(QStringLiteral(", "))));
    }

    // Values, in programming order.
    const IntegerRange range = resolutionRange(p.family);
    // For linear families the interpolation is the setting, bounded by the family's range, and the
    // resolution is only a check against it.
    if (isLinearFamily(p.family)) {
        const auto interpolation = c.integer(
            QLatin1String(kKeyInterpolation), range,
            inLanguage(lang, "a whole number of counts per pole, %1 to %2",
                       "un numero intero di conteggi per polo, da %1 a %2")
                .arg(range.low)
                .arg(range.high));
        if (interpolation)
            p.interpolation = static_cast<std::int32_t>(*interpolation);
        // The resolution follows from the interpolation; a document where they disagree is
        // ambiguous, so it is refused rather than one of them being picked.
        const double um = linearResolutionUm(p.family, p.interpolation);
        const QString expected =
            inLanguage(lang, "%1 (µm: %2 / interpolation %3)", "%1 (µm: %2 / interpolazione %3)")
                .arg(QString::number(um, 'f', 4))
                .arg(linearPolePitch(p.family))
                .arg(p.interpolation);
        // If the interpolation was refused, value() returns nothing, so the 0 µm of an unset
        // interpolation is never compared. The tolerance is half a unit in the fourth decimal plus
        // slack: 4.00004 passes against 4.0000, while 4.0001 is refused.
        if (const auto v = c.value(QLatin1String(kKeyResolution), expected);
            v && (!v->isDouble() || std::fabs(v->toDouble() - um) > 0.00005 + 1e-9))
            c.refuse(QLatin1String(kKeyResolution), expected, *v);
    } else {
        const auto pulses = c.integer(QLatin1String(kKeyResolution), range,
                                      inLanguage(lang, "a whole number of pulses per revolution, %1 to %2",
                                                 "un numero intero di impulsi per giro, da %1 a %2")
                                          .arg(range.low)
                                          .arg(range.high));
        if (pulses)
            p.resolution = static_cast<std::int32_t>(*pulses);
    }
    // A refused choice leaves the Profile's default in place, but the read still fails at the
    // final check.
    if (const auto d = c.choice(QLatin1String(kKeyDirection), kDirections))
        p.directionStandard = *d == 0;
    if (const auto i = c.choice(QLatin1String(kKeyIndexLength), kIndexLengths))
        p.index90 = *i == 0;
    // Only SpiRotary reads outputCircuit; for other families that key was already refused as
    // belonging to another family.
    if (p.family == EncoderFamily::SpiRotary)
        if (const auto oc = c.choice(QLatin1String(kKeyOutputCircuit), kOutputCircuits))
            p.outputCircuit = *oc;

    // The speed list depends on the resolution or interpolation, so it is built only once those
    // have passed. The basis is the interpolation for linear families.
    if (!c.failed()) {
        const std::int32_t basis = isLinearFamily(p.family) ? p.interpolation : p.resolution;
        const QStringList speeds = speedEntriesFor(p.family, basis);
        QStringList shown;
        for (const QString& s : speeds)
            shown << quoted(s);
        const QString expected =
            inLanguage(lang, "an entry of the speed list for resolution %1: %2",
                       "una voce della lista velocità per la risoluzione %1: %2")
                .arg(basis)
                .arg(shown.join(QStringLiteral(", ")));
        if (const auto v = c.value(QLatin1String(kKeyMaxSpeed), expected)) {
            if (!v->isString() || speedEntryIndex(speeds, v->toString()) < 0)
                c.refuse(QLatin1String(kKeyMaxSpeed), expected, *v);
            else
                p.maxSpeed = speeds[speedEntryIndex(speeds, v->toString())];
        }
    }
    if (c.failed())
        return {std::nullopt, c.error()};

    // This is compared only after the document passed every check of its own, so a malformed
    // profile is refused for its own fault first.
    if (connected != EncoderFamily::None && connected != p.family) {
        result.error = inLanguage(lang, "Profile refused: \"family\": the profile is for %1, the connected encoder is %2.",
                                  "Profilo rifiutato: \"family\": il profilo è per %1, l'encoder collegato è %2.")
                           .arg(familyName(p.family), familyName(connected));
        return result;
    }
    result.profile = std::move(p);
    return result;
}

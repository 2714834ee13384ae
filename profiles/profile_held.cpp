/*
 * Turns the encoder picture into two profiles, one for the values in effect and one for the saved
 * values. layerProfile runs once per layer and names each key whose setting or code gives no
 * value. speedEntry converts a layer's speed setting into an entry of the speed list for that
 * layer's resolution. heldByEncoder also collects the pending and changed-unsaved flags of each
 * setting the family uses. holds and inEffectOnly then compare a target profile against both
 * layers.
 */
#include "profiles/profile_held.h"

#include "encoder/picture.h"
#include "parameters/speed_lists.h"

#include <cstdint>
#include <optional>

namespace {

enum class Layer { InEffect, Saved };

template <class T>
std::optional<T> in(const picture::Setting<T>& s, Layer layer)
{
    return layer == Layer::InEffect ? s.inEffect : s.saved;
}

// The speed entry a layer's speed setting selects, read as the window's readback reads it.
std::optional<QString> speedEntry(EncoderFamily family, std::optional<std::int32_t> resolution, Layer layer)
{
    // No resolution, or a non-positive one, has no speed list, so the maximum speed becomes
    // unknown as well.
    if (!resolution || *resolution <= 0)
        return std::nullopt;
    const QStringList entries = speedEntriesFor(family, *resolution);
    std::optional<int> entry;
    // SPI rotary reads its speed field as a list position directly; the other families convert the
    // filter code to a frequency first.
    if (family == EncoderFamily::SpiRotary) {
        if (const auto field = in(picture::spiSpeedField(), layer))
            entry = spiSpeedEntry(*field, int(entries.size()));
    } else if (const auto code = in(picture::filterCode(), layer)) {
        const std::int32_t f = filterFrequency(*code);
        if (isLinearFamily(family)) {
            entry = linearSpeedEntry(f);
        } else if (const auto list = rotarySpeedList(*resolution)) {
            // Passes the list's top raised by a tenth and truncated, e.g. a top of 1000 gives
            // 1100.
            entry = rotarySpeedEntry(f, static_cast<std::int32_t>(1.1 * list->top), int(entries.size()));
        }
    }
    // A position outside the list leaves the speed unknown rather than indexing past its end.
    if (!entry || *entry < 0 || *entry >= entries.size())
        return std::nullopt;
    return entries[*entry];
}

// One layer of the picture as a profile; `unknown` gets the keys the layer does not give.
Profile layerProfile(EncoderFamily family, int model, Layer layer, QStringList& unknown)
{
    Profile p;
    p.family = family;
    p.model = model;
    auto unknownKey = [&unknown](const char* key) { unknown << QLatin1String(key); };

    // Also the input to speedEntry, so an unknown resolution makes the maximum speed unknown too.
    std::optional<std::int32_t> resolution;  // pulses, or counts per pole for the linear families
    if (family == EncoderFamily::SpiRotary) {
        resolution = in(picture::spiResolution(), layer);
        if (resolution)
            p.resolution = *resolution;
        else
            unknownKey(kKeyResolution);
    } else if (const auto counts = in(picture::countsPerPeriod(), layer)) {
        // Rotary counts are quadrupled pulses, e.g. 4096 counts give 1024 pulses; linear counts
        // are stored as the interpolation.
        resolution = static_cast<std::int32_t>(isLinearFamily(family) ? *counts : *counts / 4);
        (isLinearFamily(family) ? p.interpolation : p.resolution) = *resolution;
    } else {
        unknownKey(kKeyResolution);
        // For a linear family the one missing setting leaves both resolution and interpolation
        // unknown.
        if (isLinearFamily(family))
            unknownKey(kKeyInterpolation);
    }
    if (const auto d = in(picture::directionStandard(), layer))
        p.directionStandard = *d;
    else
        unknownKey(kKeyDirection);
    // Only codes 0 and 1 map to a profile value, 0 meaning index90; any larger code is unknown.
    if (const auto i = in(picture::indexLengthCode(), layer); i && *i <= 1)
        p.index90 = *i == 0;
    else
        unknownKey(kKeyIndexLength);
    if (family == EncoderFamily::SpiRotary) {
        if (const auto oc = in(picture::outputCircuit(), layer))
            p.outputCircuit = *oc;
        else
            unknownKey(kKeyOutputCircuit);
    }
    if (const auto speed = speedEntry(family, resolution, layer))
        p.maxSpeed = *speed;
    else
        unknownKey(kKeyMaxSpeed);
    return p;
}

}  // namespace

bool HeldProfile::holds(const Profile& target, const QString& key) const
{
    // Both layers must be known for the key and both must equal the target.
    return !unknownInEffect.contains(key) && !unknownSaved.contains(key) && sameProfileValue(inEffect, target, key) &&
           sameProfileValue(saved, target, key);
}

bool HeldProfile::inEffectOnly(const Profile& target, const QString& key) const
{
    // True when the value in effect matches but the saved one is unknown or differs.
    return !unknownInEffect.contains(key) && sameProfileValue(inEffect, target, key) && !holds(target, key);
}

HeldProfile heldByEncoder(EncoderFamily family, int model)
{
    HeldProfile h;
    h.inEffect = layerProfile(family, model, Layer::InEffect, h.unknownInEffect);
    h.saved = layerProfile(family, model, Layer::Saved, h.unknownSaved);
    // Generic over the setting's value type, so one lambda serves every picture setting.
    auto note = [&h](const char* key, const auto& setting) {
        if (setting.pendingDiffers)
            h.pendingDiffers << QLatin1String(key);
        if (setting.changedUnsaved)
            h.changedUnsaved << QLatin1String(key);
    };
    const bool linear = isLinearFamily(family);
    if (family == EncoderFamily::SpiRotary) {
        note(kKeyResolution, picture::spiResolution());
        note(kKeyOutputCircuit, picture::outputCircuit());
        note(kKeyMaxSpeed, picture::spiSpeedField());
    } else {
        // Linear families record counts under the interpolation key, the same key layerProfile
        // fills from them.
        note(linear ? kKeyInterpolation : kKeyResolution, picture::countsPerPeriod());
        note(kKeyMaxSpeed, picture::filterCode());
    }
    note(kKeyDirection, picture::directionStandard());
    note(kKeyIndexLength, picture::indexLengthCode());
    return h;
}

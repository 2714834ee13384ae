#include "parameters/picture_view.h"

#include "app/Unit1.h"
#include "app/session_state.h"
#include "encoder/direction_codes.h"
#include "encoder/picture.h"
#include "parameters/number_format.h"
#include "parameters/position_scale.h"
#include "parameters/speed_lists.h"

namespace {

double polePitch(EncoderFamily family)
{
    return family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm7B ? 5000.0 : 2000.0;
}

template <class T>
void showEntry(TComboBox* list, const std::optional<T>& entry)
{
    list->setItemIndex(entry ? int(*entry) : -1);
}

void showSpi(TForm1& f)
{
    if (const auto pulses = picture::spiResolution().inEffect)
        session.spiResolution = *pulses;
    f.Edit2->setText(QString::number(session.spiResolution));
    const auto standard = picture::directionStandard().inEffect;
    if (standard)
        session.directionStandard = *standard;  // records and the monitor read it for SPI too
    showEntry(f.ComboBox3, standard ? std::optional<int>(*standard ? 0 : 1) : std::nullopt);
    showEntry(f.ComboBox4, picture::indexLengthCode().inEffect);
    showEntry(f.ComboBox5, picture::outputCircuit().inEffect);
    if (session.spiResolution != 0)
        computePositionScale(4u * static_cast<std::uint32_t>(session.spiResolution));

    // A resolution of 0 has no speed: the list stays empty, nothing divides by 0.
    session.spiMaxRpm = spiMaxRpmFor(session.spiResolution);
    f.ComboBox6->clearItems();
    for (const QString& entry : spiSpeedList(session.spiResolution, session.spiMaxRpm))
        f.ComboBox6->addItemText(entry);
    const auto speed = picture::spiSpeedField().inEffect;
    f.ComboBox6->setItemIndex(speed ? spiSpeedEntry(*speed, f.ComboBox6->itemCount()) : -1);
}

// Whether the resolution fields already stand for `counts` (as typed and clamped, or as read):
// their text is then left as the row or the readback wrote it.
bool fieldsShow(const TForm1& f, bool linear, std::uint32_t counts)
{
    bool ok = false;
    if (linear) {
        const std::uint32_t shown = f.Edit7->text().toUInt(&ok);
        return ok && shown == counts;
    }
    const std::uint32_t pulses = f.Edit2->text().toUInt(&ok);
    return ok && 4u * pulses == counts;
}

void showPwm(TForm1& f)
{
    const EncoderFamily family = session.encoderFamily;
    const bool linear = isLinearFamily(family);
    if (const auto counts = picture::countsPerPeriod().inEffect) {
        session.countsPerPeriod = *counts;
        if (linear)
            f.setInterpolationCaption();
        if (!fieldsShow(f, linear, *counts)) {
            if (linear) {
            session.linearResolution = polePitch(family) / session.countsPerPeriod;
            f.Edit2->setText(formatFixed(session.linearResolution, 4));
            f.setInterpolationCaption();
            f.Edit7->setText(QString::number(session.countsPerPeriod));
            } else {
                f.Edit2->setText(QString::number(session.countsPerPeriod / 4));
            }
        }
    }
    if (const auto length = picture::indexLengthCode().inEffect) {
        session.indexLengthCode = *length;
        f.ComboBox4->setItemIndex(*length);  // 2 or more: no entry
    } else {
        f.ComboBox4->setItemIndex(-1);
    }
    const auto standard = picture::directionStandard().inEffect;
    if (standard) {
        session.directionStandard = *standard;
    } else if (const auto length = picture::indexLengthCode().inEffect; length && *length >= 2) {
        // The list calls it unreadable; the monitor counts the way the direction row writes
        // for such a length (taken for 180°el).
        if (const auto code = picture::directionCode().inEffect)
            if (const auto s = directionIsStandard(family, 1, *code))
                session.directionStandard = *s;
    }
    f.ComboBox3->setItemIndex(standard ? (*standard ? 0 : 1) : -1);
    if (const auto filter = picture::filterCode().inEffect)
        session.filterCode = *filter;

    // The list for the counts in effect, its entry for the filter in effect.
    const std::int32_t top = f.buildSpeedList(
        static_cast<std::int32_t>(linear ? session.countsPerPeriod : session.countsPerPeriod >> 2));
    if (!picture::filterCode().inEffect) {
        f.ComboBox6->setItemIndex(-1);
        return;
    }
    const std::int32_t frequency = filterFrequency(session.filterCode);
    if (linear) {
        const int entry = linearSpeedEntry(frequency);
        f.ComboBox6->setItemIndex(entry < f.ComboBox6->itemCount() ? entry : -1);
    } else if (const auto entry = rotarySpeedEntry(frequency, static_cast<std::int32_t>(1.1 * top),
                                                   f.ComboBox6->itemCount())) {
        f.ComboBox6->setItemIndex(*entry);
    }
}

}  // namespace

void showPictureInRows(TForm1& f)
{
    const bool wasReading = session.readingParameters;
    session.readingParameters = true;  // no handler runs for a control set here
    if (session.encoderFamily == EncoderFamily::SpiRotary)
        showSpi(f);
    else if (isPulseWidthFamily(session.encoderFamily))
        showPwm(f);
    session.readingParameters = wasReading;
}

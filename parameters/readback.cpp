// Parameter readback: every programmable parameter read from the connected encoder and shown in
// the parameters page, for the SPI family and the pulse-width families.
#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "encoder/direction_codes.h"
#include "parameters/number_format.h"
#include "parameters/position_scale.h"
#include "parameters/speed_lists.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"

#include <algorithm>

namespace {

// A linear list built from 0 counts keeps the list and answers the previous top frequency.
std::int32_t lastLinearTop = 0;

double polePitch(EncoderFamily family)
{
    return family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm7B ? 5000.0 : 2000.0;
}

void fillList(TComboBox* list, const QStringList& entries)
{
    list->clearItems();
    for (const QString& e : entries)
        list->addItemText(e);
}

}  // namespace

void TForm1::hideResultIcons()
{
    for (TImage* icon : {Image10, Image11, Image12, Image13, Image14, Image17, Image18})
        icon->hide();
}

void TForm1::readParameters(QObject* sender)
{
    if (session.encoderFamily == EncoderFamily::SpiRotary)
        readSpiParameters(sender);
    else if (isPulseWidthFamily(session.encoderFamily))
        readPwmParameters(sender);
}

void TForm1::setInterpolationCaption()
{
    const QString code = Lang1->language();
    if (code == QLatin1String("it") || code == QLatin1String("IT"))
        Label33->setText(QStringLiteral("interpolazione: "));
    else if (code == QLatin1String("en") || code == QLatin1String("EN"))
        Label33->setText(QStringLiteral("interpolation: "));
}

std::int32_t TForm1::buildSpeedList(std::int32_t value)
{
    const EncoderFamily family = session.encoderFamily;
    if (family == EncoderFamily::PwmRotary) {
        const auto list = rotarySpeedList(value);
        if (!list)
            return 0;
        fillList(ComboBox6, list->entries);
        return list->top;
    }
    if (isLinearFamily(family)) {
        const auto list = linearSpeedList(family, value);
        if (!list)
            return lastLinearTop;
        fillList(ComboBox6, list->entries);
        lastLinearTop = list->top;
        return list->top;
    }
    return 0;
}

void TForm1::readSpiParameters(QObject* sender)
{
    if (!spiSetAddress(reg::SPI_CONFIG_FIRST)) {
        session.readingParameters = false;
        return;
    }
    session.readingParameters = true;
    waitMs(2);
    std::fill(std::begin(spiReadTable), std::end(spiReadTable), std::uint8_t{0});
    // A register whose read fails keeps the 0 written above.
    for (std::uint8_t r = 0; r <= reg::SPI_CHIP_STATUS; ++r) {
        spiSetAddress(r);
        spiRead(r);
    }
    waitMs(2);

    session.spiResolution = spiResolutionFrom(spiReadTable[reg::SPI_RESOLUTION_0],
                                              spiReadTable[reg::SPI_RESOLUTION_1],
                                              spiReadTable[reg::SPI_RESOLUTION_2]);
    Edit2->setText(QString::number(session.spiResolution));
    ComboBox3->setItemIndex(spiReadTable[reg::SPI_DIRECTION] & 0x20 ? 0 : 1);
    ComboBox4->setItemIndex(spiReadTable[reg::SPI_INDEX_SPEED] & 0x10 ? 0 : 1);

    Memo1->clearLines();
    Button4Click(sender);

    if (session.spiResolution != 0)
        computePositionScale(4u * static_cast<std::uint32_t>(session.spiResolution));

    if (spiSetAddress(reg::SPI_OUTPUT_CIRCUIT)) {
        spiRead(reg::SPI_OUTPUT_CIRCUIT);
        ComboBox5->setItemIndex(spiReadTable[reg::SPI_OUTPUT_CIRCUIT] != 0 ? 1 : 0);
    }

    // A resolution of 0 (failed reads) has no speed: the list stays empty, nothing divides by 0.
    session.spiMaxRpm = spiMaxRpmFor(session.spiResolution);
    fillList(ComboBox6, spiSpeedList(session.spiResolution, session.spiMaxRpm));
    ComboBox6->setItemIndex(spiSpeedEntry(spiReadTable[reg::SPI_INDEX_SPEED], ComboBox6->itemCount()));

    session.readingParameters = false;
}

void TForm1::readPwmParameters(QObject* sender)
{
    const EncoderFamily family = session.encoderFamily;
    const bool linear = isLinearFamily(family);
    session.readingParameters = true;

    if (pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS)) {
        session.countsPerPeriod = pwmReplyWord == 0 ? 65536u : pwmReplyWord;
        if (linear) {
            session.linearResolution = polePitch(family) / session.countsPerPeriod;
            Edit2->setText(formatFixed(session.linearResolution, 4));
            setInterpolationCaption();
            Edit7->setText(QString::number(session.countsPerPeriod));
        } else {
            Edit2->setText(QString::number(session.countsPerPeriod / 4));
        }
    }

    if (pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH)) {
        session.indexLengthCode = pwmReplyWord & 0x7F;
        ComboBox4->setItemIndex(session.indexLengthCode);
    }

    session.directionStandard = true;
    if (pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION)) {
        const auto standard = directionIsStandard(family, session.indexLengthCode, pwmReplyWord & 0x7F);
        if (standard) {
            ComboBox3->setItemIndex(*standard ? 0 : 1);
            session.directionStandard = *standard;
        } else {
            logLine("Direction: the code " + std::to_string(pwmReplyWord & 0x7F) +
                    " read from the encoder is not in the direction table.");
        }
    }

    if (pwmQuery(PWM_READ_BYTE, reg::PWM_FILTER))
        session.filterCode = pwmReplyWord & 0x7F;

    Memo1->clearLines();
    Button4Click(sender);

    const std::int32_t top = buildSpeedList(
        static_cast<std::int32_t>(linear ? session.countsPerPeriod : session.countsPerPeriod >> 2));
    session.referenceFrequency = static_cast<std::int32_t>(1.1 * top);

    waitMs(500);
    const std::int32_t f = filterFrequency(session.filterCode);
    if (linear) {
        // An entry beyond the list (a short list of a slow setting) selects nothing.
        const int entry = linearSpeedEntry(f);
        ComboBox6->setItemIndex(entry < ComboBox6->itemCount() ? entry : -1);
    } else if (const auto entry = rotarySpeedEntry(f, session.referenceFrequency, ComboBox6->itemCount())) {
        ComboBox6->setItemIndex(*entry);
    }

    session.readingParameters = false;
}

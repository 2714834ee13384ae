// Parameter readback: every programmable parameter read from the connected encoder and shown in
// the parameters page, for the SPI family and the pulse-width families.
#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "encoder/direction_codes.h"
#include "encoder/picture.h"
#include "parameters/number_format.h"
#include "parameters/picture_view.h"
#include "parameters/position_scale.h"
#include "parameters/speed_lists.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"

#include <algorithm>

namespace {

// A linear list built from 0 counts keeps the list and answers the previous top frequency.
std::int32_t lastLinearTop = 0;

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
    // A register whose read fails keeps the 0 written above; the picture keeps what it knew.
    for (std::uint8_t r = 0; r <= reg::SPI_CHIP_STATUS; ++r) {
        spiSetAddress(r);
        spiRead(r);
    }
    waitMs(2);

    Memo1->clearLines();
    Button4Click(sender);

    if (spiSetAddress(reg::SPI_OUTPUT_CIRCUIT))
        spiRead(reg::SPI_OUTPUT_CIRCUIT);

    showPictureInRows(*this);
    session.readingParameters = false;
}

void TForm1::readPwmParameters(QObject* sender)
{
    const EncoderFamily family = session.encoderFamily;
    const bool linear = isLinearFamily(family);
    session.readingParameters = true;

    pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS);
    pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH);

    // An unreadable direction (a code outside the table, or an index length of 2 or more)
    // shows no entry, so nothing takes a stale entry for the encoder's direction.
    session.directionStandard = true;
    if (pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION) && !picture::directionStandard().inEffect)
        logLine("Direction: the code " + std::to_string(pwmReplyWord & 0x7F) +
                " read from the encoder is not in the direction table.");

    pwmQuery(PWM_READ_BYTE, reg::PWM_FILTER);

    Memo1->clearLines();
    Button4Click(sender);

    if (const auto counts = picture::countsPerPeriod().inEffect)
        session.countsPerPeriod = *counts;
    const std::int32_t top = buildSpeedList(
        static_cast<std::int32_t>(linear ? session.countsPerPeriod : session.countsPerPeriod >> 2));
    session.referenceFrequency = static_cast<std::int32_t>(1.1 * top);

    waitMs(500);
    showPictureInRows(*this);
    session.readingParameters = false;
}

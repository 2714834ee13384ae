// The resolution row: Edit2 (pulses per revolution, or a resolution in µm for the linear
// sensors) and Edit7 (the linear sensors' interpolation factor). Typed text is checked before
// anything is stopped or written; a text that is not a number gets one message and changes
// nothing.
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "parameters/handler_frame.h"
#include "parameters/resolution_branches.h"
#include "parameters/resolution_values.h"
#include "parameters/typed_numbers.h"

#include <cmath>

namespace {

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The message for a text that is not a number, in the window's language.
void refuseText(TForm1& f, const char* key, const QString& limit = {})
{
    QString message = f.Lang1->translate(QString::fromUtf8(key));
    if (!limit.isEmpty())
        message = message.arg(limit);
    presentException(message);
}

const char* const kPulsesExpected = "Resolution: type a whole number of pulses per revolution, 1 to %1";
const char* const kMicronsExpected = "Resolution [µm]: type a number of micrometres, such as 2,5 or 2.5";
const char* const kInterpolationExpected = "Interpolation: type a whole number of counts per pole, 4 to 65536";

}  // namespace

void TForm1::Edit2KeyDown(QObject* sender, int key, QChar& keyChar)
{
    if (keyChar == QLatin1Char('.'))
        keyChar = QLatin1Char(',');
    if (session.readingParameters)
        return;
    hideResultIcons();
    if (isEnter(key))
        programResolution(sender);
}

void TForm1::Edit2Exit(QObject* sender)
{
    if (session.readingParameters)
        return;
    hideResultIcons();
    programResolution(sender);
}

void TForm1::Edit7KeyDown(QObject* sender, int key, QChar& keyChar)
{
    if (!keyChar.isNull() && (keyChar < QLatin1Char('0') || keyChar > QLatin1Char('9')))
        keyChar = QChar();
    if (session.readingParameters)
        return;
    hideResultIcons();
    if (isEnter(key))
        programInterpolation(sender);
}

void TForm1::Edit7Exit(QObject* sender)
{
    if (session.readingParameters)
        return;
    hideResultIcons();
    programInterpolation(sender);
}

void TForm1::programResolution(QObject* sender)
{
    const EncoderFamily family = session.encoderFamily;
    const bool rotary = family == EncoderFamily::PwmRotary || family == EncoderFamily::SpiRotary;
    std::optional<std::int64_t> pulses;
    std::optional<double> resolution;
    if (rotary) {
        pulses = parseWholeNumber(Edit2->text());
        if (!pulses)
            return refuseText(*this, kPulsesExpected,
                              family == EncoderFamily::PwmRotary ? QStringLiteral("16384") : QStringLiteral("65536"));
    } else if (isLinearFamily(family)) {
        resolution = parseDecimal(Edit2->text());
        if (!resolution)
            return refuseText(*this, kMicronsExpected);
    }

    HandlerFrame frame(*this, Image10, HandlerFrame::Start::HideOwnIcon);
    if (family == EncoderFamily::PwmRotary) {
        programPwmRotaryResolution(*this, sender, *pulses, frame);
    } else if (family == EncoderFamily::SpiRotary) {
        programSpiResolution(*this, sender, *pulses, frame);
    } else if (resolution) {
        session.linearResolution = *resolution;
        const LinearSetting setting = linearFromResolution(family, *resolution);
        session.linearInterpolation = setting.interpolation;
        Edit2->setText(setting.edit2);
        setInterpolationCaption();
        Edit7->setText(QString::number(std::uint32_t(std::trunc(setting.interpolation))));
        writeLinearInterpolation(*this, sender, frame);
    }
    frame.finish();
}

void TForm1::programInterpolation(QObject* sender)
{
    const EncoderFamily family = session.encoderFamily;
    std::optional<std::int64_t> typed;
    if (isLinearFamily(family)) {
        typed = parseWholeNumber(Edit7->text());
        if (!typed)
            return refuseText(*this, kInterpolationExpected);
    }

    HandlerFrame frame(*this, Image10, HandlerFrame::Start::HideOwnIcon);
    if (typed) {
        const LinearInterpolation value = linearFromInterpolation(family, *typed);
        session.linearInterpolation = value.interpolation;
        if (value.edit7)
            Edit7->setText(*value.edit7);
        if (value.resolution)
            session.linearResolution = *value.resolution;
        Edit2->setText(value.edit2);
        setInterpolationCaption();
        writeLinearInterpolation(*this, sender, frame);
    }
    frame.finish();
}

// The maximum speed row (ComboBox6): the speed field of the SPI family's register 14, or the
// edge-distance filter code (register 0x8055) of the pulse-width families. Also runs nested
// when the resolution handlers select an entry of the rebuilt list.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "encoder/picture.h"
#include "parameters/handler_frame.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/speed_settings.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"

#include <optional>
#include <string>

namespace {

constexpr PwmRegister kFilter{reg::PWM_FILTER, false};

void programSpiSpeed(TForm1& f, int entry, HandlerFrame& frame)
{
    constexpr std::uint8_t R14 = reg::SPI_INDEX_SPEED, R17 = reg::SPI_RESOLUTION_2;
    bool ok = spiSetAddress(R17);
    step(ok, [] { return spiRead(R17); });
    stepWrite(ok, R17, withParity(spiReadTable[R17] & 0x6F));
    step(ok, [] { return spiSetAddress(R14); });
    std::uint8_t w14 = 0;
    if (ok) {
        ok = spiRead(R14);
        w14 = withParity((spiReadTable[R14] & 0x1F) | spiSpeedBits(entry));
    }
    stepWrite(ok, R14, w14);
    stepReadRegister(ok, R17);
    stepWrite(ok, R17, withParity(spiReadTable[R17] | reg::SPI_R17_SPEED_LOCK));
    const bool chainHeld = ok;
    step(ok, [] { return pulseModeRegister(reg::SPI_MODE_STORE); });
    if (!chainHeld)
        closeSpiChain(f, SpiChain::SpeedLock);
    // The speed field and the lock as the encoder holds them: the verdict rests on its reply.
    bool read = true;
    stepReadRegister(read, R14);
    stepReadRegister(read, R17);
    const auto lock = picture::spiWriteEnables();
    const bool locked = lock.inEffect && (*lock.inEffect & reg::SPI_R17_SPEED_LOCK) != 0;
    if (judgeStore(ok && read && locked, picture::spiSpeedField(), spiSpeedBits(entry)))
        frame.succeed();
}

// No code (a reference frequency of 0, an entry beyond the table): nothing is written, and the
// log says why, since no driver error will.
void programPwmFilter(TForm1& f, QObject* sender, HandlerFrame& frame, std::optional<std::uint8_t> code,
                      const std::string& whyNoCode)
{
    if (!code)
        logLine(whyNoCode);
    bool stored = false;
    if (code && pwmWrite(PWM_WRITE_BYTE, reg::PWM_FILTER, *code)) {
        waitMs(100);
        stored = runCommand2Then4();
        if (stored)
            stored = verifyPwmStore(kFilter);
        waitMs(300);
    }
    if (code) {
        if (!stored)
            settlePwmAfterFailure(f, {kFilter});
        if (judgeStore(stored, picture::filterCode(), std::uint16_t(*code)))
            frame.succeed();
    }
    f.Button4Click(sender);
}

}  // namespace

void TForm1::ComboBox6Change(QObject* sender)
{
    if (session.readingParameters)
        return;
    HandlerFrame frame(*this, Image18, HandlerFrame::Start::HideAllIcons);
    const EncoderFamily family = session.encoderFamily;
    const int entry = ComboBox6->itemIndex();
    if (family == EncoderFamily::SpiRotary) {
        programSpiSpeed(*this, entry, frame);
    } else if (family == EncoderFamily::PwmRotary) {
        session.referenceFrequency = rotaryReferenceFrequency(ComboBox6->itemCount(), entry,
                                                              session.countsPerPeriod, session.referenceFrequency);
        programPwmFilter(*this, sender, frame, rotaryFilterCode(session.referenceFrequency),
                         "Maximum speed: no reference frequency for entry " + std::to_string(entry) +
                             "; nothing was written.");
    } else if (isLinearFamily(family)) {
        programPwmFilter(*this, sender, frame, linearFilterCode(entry),
                         "Maximum speed: entry " + std::to_string(entry) +
                             " is outside the filter table; nothing was written.");
    }
    showPictureInRows(*this);  // the entry the encoder holds, whatever was chosen
    frame.finish();
}

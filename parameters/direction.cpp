// The count direction row (ComboBox3): the direction code of the pulse-width families, which
// depends on the index length, or bit 5 of the SPI family's register 7.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "encoder/direction_codes.h"
#include "parameters/handler_frame.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"

namespace {

constexpr PwmRegister kDirection{reg::PWM_DIRECTION, false};

void programPwmDirection(TForm1& f, QObject* sender, HandlerFrame& frame, bool standard)
{
    // The code follows the index length the encoder holds in effect, as it answers now.
    if (pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH)) {
        const std::uint8_t code = *picture::pwmDirectionCodeFor(standard);
        bool stored = false;
        if (pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, code)) {
            waitMs(100);
            stored = runCommand2Then4();
            if (stored)
                stored = verifyPwmStore(kDirection);
            waitMs(300);
        }
        if (!stored)
            settlePwmAfterFailure(f, {kDirection});
        if (judgeStore(stored, picture::directionCode(), code))
            frame.succeed();
    }
    showPictureInRows(f);
    f.Button4Click(sender);
}

void programSpiDirection(TForm1& f, QObject* sender, HandlerFrame& frame, bool standard)
{
    constexpr std::uint8_t R7 = reg::SPI_DIRECTION, R17 = reg::SPI_RESOLUTION_2;
    bool ok = spiSetAddress(R7);
    std::uint8_t w7 = 0;
    if (ok) {
        ok = spiRead(R7);
        w7 = withParity((spiReadTable[R7] & 0x4F) | (standard ? 0x20 : 0x00));
    }
    stepReadRegister(ok, R17);
    stepWrite(ok, R17, withParity(spiReadTable[R17] | reg::SPI_R17_RESOLUTION_UNLOCK));
    stepWrite(ok, R7, w7);
    stepReadRegister(ok, R17);
    stepWrite(ok, R17, withParity(spiReadTable[R17] & 0x5F));
    storeAndReadBack(f, sender, frame, ok, [standard](bool stored) {
        return judgeStore(stored, picture::directionStandard(), standard);
    }, SpiChain::CountsEnable, {R7});
}

}  // namespace

void TForm1::ComboBox3Change(QObject* sender)
{
    if (session.readingParameters)
        return;
    HandlerFrame frame(*this, Image11, HandlerFrame::Start::HideAllIcons);
    const bool standard = ComboBox3->itemIndex() == 0;
    if (isPulseWidthFamily(session.encoderFamily))
        programPwmDirection(*this, sender, frame, standard);
    else if (session.encoderFamily == EncoderFamily::SpiRotary)
        programSpiDirection(*this, sender, frame, standard);
    frame.finish();
}

// The index length row (ComboBox4): register 0x8054 of the pulse-width families, followed by
// the direction again (its code depends on the index length), or bit 4 of the SPI family's
// register 14.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "parameters/handler_frame.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"

namespace {

constexpr PwmRegister kIndexLength{reg::PWM_INDEX_LENGTH, false};

void programPwmIndexLength(TForm1& f, QObject* sender, HandlerFrame& frame)
{
    const std::uint8_t code = f.ComboBox4->itemIndex() != 0 ? 1 : 0;
    bool stored = false;
    if (pwmWrite(PWM_WRITE_BYTE, reg::PWM_INDEX_LENGTH, code)) {
        waitMs(100);
        stored = runCommand2Then4();
        if (stored)
            stored = verifyPwmStore(kIndexLength);
    }
    // A failed store leaves no pending index length for the nested direction's code 2 to put in
    // effect: the direction then follows the index length the encoder holds.
    if (!stored)
        settlePwmAfterFailure(f, {kIndexLength});
    waitMs(300);
    f.ComboBox3Change(sender);  // nested: its own icon and status read
    waitMs(300);
    // Judged after the nested direction, whose own store saves whatever is in effect.
    if (judgeStore(stored, picture::indexLengthCode(), std::uint16_t(code)))
        frame.succeed();
    showPictureInRows(f);
    f.Button4Click(sender);
}

void programSpiIndexLength(TForm1& f, QObject* sender, HandlerFrame& frame)
{
    constexpr std::uint8_t R14 = reg::SPI_INDEX_SPEED;
    const std::uint16_t entry = f.ComboBox4->itemIndex() == 0 ? 0 : 1;
    bool ok = spiSetAddress(R14);
    std::uint8_t w14 = 0;
    if (ok) {
        ok = spiRead(R14);
        w14 = withParity((spiReadTable[R14] & 0x6F) | (entry == 0 ? 0x10 : 0x00));
    }
    stepWrite(ok, R14, w14);
    storeAndReadBack(f, sender, frame, ok, [entry](bool stored) {
        return judgeStore(stored, picture::indexLengthCode(), entry);
    }, SpiChain::None, {R14});
}

}  // namespace

void TForm1::ComboBox4Change(QObject* sender)
{
    if (session.readingParameters)
        return;
    HandlerFrame frame(*this, Image12, HandlerFrame::Start::HideAllIcons);
    if (isPulseWidthFamily(session.encoderFamily))
        programPwmIndexLength(*this, sender, frame);
    else if (session.encoderFamily == EncoderFamily::SpiRotary)
        programSpiIndexLength(*this, sender, frame);
    frame.finish();
}

// The index position row (Button3, "set"): the index placed at the shaft's current position.
// The pulse-width rotary family takes the position as a fraction of a revolution in register
// 0x804E; the SPI family places it itself on the mode pulse 4.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "encoder/picture.h"
#include "parameters/handler_frame.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/index_position_word.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"

#include <optional>

namespace {

constexpr PwmRegister kIndexPosition{reg::PWM_INDEX_POSITION, true};

// Reads the position counter (low word, then high word) and the counts per revolution; false
// when a query fails.
bool readPositionAndCounts()
{
    if (!pwmQuery(PWM_READ_WORD, reg::PWM_POSITION_LOW))
        return false;
    session.lastPosition = pwmReplyWord;
    if (!pwmQuery(PWM_READ_WORD, reg::PWM_POSITION_HIGH))
        return false;
    session.lastPosition = std::uint32_t{pwmReplyWord} << 16 | session.lastPosition;
    if (!pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS))
        return false;
    session.countsPerPeriod = *picture::countsPerPeriod().inEffect;
    return true;
}

void setPwmIndexPosition(TForm1& f, QObject* sender, HandlerFrame& frame)
{
    if (pwmWrite(PWM_WRITE_WORD, reg::PWM_INDEX_POSITION, 0)) {
        waitMs(100);
        runCommand2();
    }
    waitMs(100);
    // Three rounds of position reads whose answers are not used, before the reads that count.
    for (int i = 0; i < 3; ++i) {
        pwmQuery(PWM_READ_WORD, reg::PWM_POSITION_LOW);
        pwmQuery(PWM_READ_WORD, reg::PWM_POSITION_HIGH);
    }
    bool stored = false;
    std::optional<std::uint16_t> target;  // none when the position could not be read
    if (readPositionAndCounts()) {
        // The negative-count adjustment uses the counts just read, never a stale value.
        const IndexPosition at = indexPositionWord(session.lastPosition, session.countsPerPeriod);
        session.lastPosition = at.position;
        target = at.word;
        if (pwmWrite(PWM_WRITE_WORD, reg::PWM_INDEX_POSITION, at.word)) {
            waitMs(100);
            stored = runCommand2Then4();
            if (stored)
                stored = verifyPwmStore(kIndexPosition);
            waitMs(300);
        }
    }
    if (!stored)
        settlePwmAfterFailure(f, {kIndexPosition});
    if (target && judgeStore(stored, picture::indexPosition(), *target))
        frame.succeed();
    showPictureInRows(f);
    f.Button4Click(sender);
}

void setSpiIndexPosition(HandlerFrame& frame)
{
    bool ok = pulseModeRegister(reg::SPI_MODE_SET_INDEX);
    waitMs(300);
    step(ok, [] { return pulseModeRegister(reg::SPI_MODE_STORE); });
    waitMs(300);
    if (ok)
        frame.succeed();
}

}  // namespace

void TForm1::Button3Click(QObject* sender)
{
    if (session.readingParameters)
        return;
    HandlerFrame frame(*this, Image13, HandlerFrame::Start::ShowIconAtOnce);
    if (session.encoderFamily == EncoderFamily::PwmRotary)
        setPwmIndexPosition(*this, sender, frame);
    else if (session.encoderFamily == EncoderFamily::SpiRotary)
        setSpiIndexPosition(frame);
    frame.finish();
}

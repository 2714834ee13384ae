// Writing the resolution of the pulse-width families: counts per revolution (rotary) or counts
// per pole (linear sensors) in register 0x8046, then the speed list rebuilt for it and its top
// entry selected (which programs the maximum speed), the store sequence and a read-back.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "encoder/picture.h"
#include "parameters/handler_frame.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/resolution_branches.h"
#include "parameters/resolution_values.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"

#include <cmath>

namespace {

// Selecting the top entry of the freshly rebuilt (so unselected) list runs ComboBox6Change.
void selectTopSpeed(TForm1& f)
{
    f.ComboBox6->setItemIndex(f.ComboBox6->itemCount() - 1);
}

constexpr PwmRegister kCounts{reg::PWM_COUNTS, true};

// The counts word written, the speed list rebuilt for it (the nested speed row computes with
// the new counts), activated and saved, then read back. The nested speed row's own code 2 may
// already have made the new counts take effect; after a failure the counts read back say what
// the encoder holds, and a pending counts word that differs from it is written back.
void writeCounts(TForm1& f, QObject* sender, HandlerFrame& frame, std::uint32_t counts, std::uint16_t word,
                 std::int32_t listValue, unsigned settleMs)
{
    const std::uint32_t before = session.countsPerPeriod;
    bool stored = false;
    if (pwmWrite(PWM_WRITE_WORD, reg::PWM_COUNTS, word)) {
        // The speed list and the nested speed row's reference work with the counts written.
        session.countsPerPeriod = counts;
        waitMs(100);
        const std::int32_t top = f.buildSpeedList(listValue);
        session.referenceFrequency = std::int32_t(1.1 * top);
        selectTopSpeed(f);
        waitMs(settleMs);
        session.countsPerPeriod = before;
        stored = runCommand2Then4();
        if (stored) {
            waitMs(300);
            stored = verifyPwmStore(kCounts);  // the read-back that always followed
        }
    }
    if (!stored)
        settlePwmAfterFailure(f, {kCounts});
    if (judgeStore(stored, picture::countsPerPeriod(), word == 0 ? 65536u : std::uint32_t(word)))
        frame.succeed();
    showPictureInRows(f);
    f.Button4Click(sender);
}

}  // namespace

void programPwmRotaryResolution(TForm1& f, QObject* sender, std::int64_t pulses, HandlerFrame& frame)
{
    const PwmRotaryResolution value = pwmRotaryResolution(pulses);
    if (value.shown)
        f.Edit2->setText(*value.shown);
    writeCounts(f, sender, frame, value.counts, value.word, std::int32_t(value.counts / 4), 500);
}

void writeLinearInterpolation(TForm1& f, QObject* sender, HandlerFrame& frame)
{
    const double interpolation = session.linearInterpolation;
    const std::uint16_t word = linearCountsWord(interpolation);
    // 65536 is held as 0 until the read-back gives it back; no wait before the handshake.
    writeCounts(f, sender, frame, word, word, std::int32_t(std::trunc(interpolation)), 0);
}

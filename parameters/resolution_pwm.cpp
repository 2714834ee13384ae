// Writing the resolution of the pulse-width families: counts per revolution (rotary) or counts
// per pole (linear sensors) in register 0x8046, then the speed list rebuilt for it and its top
// entry selected (which programs the maximum speed), the store sequence and a read-back.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "parameters/handler_frame.h"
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

void readBackCounts()
{
    if (pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS))
        session.countsPerPeriod = pwmReplyWord == 0 ? 65536u : pwmReplyWord;
}

// The counts word written, the speed list rebuilt for it (the nested speed row computes with
// the new countsPerPeriod), activated and saved. After a failed write countsPerPeriod is the
// value before again; after a failed activate-and-save it is what the encoder reports, since
// the speed row's own code 2 may have made the new counts take effect.
void writeCounts(TForm1& f, QObject* sender, HandlerFrame& frame, std::uint32_t counts, std::uint16_t word,
                 std::int32_t listValue, unsigned settleMs)
{
    const std::uint32_t before = session.countsPerPeriod;
    session.countsPerPeriod = counts;
    if (pwmWrite(PWM_WRITE_WORD, reg::PWM_COUNTS, word)) {
        waitMs(100);
        const std::int32_t top = f.buildSpeedList(listValue);
        session.referenceFrequency = std::int32_t(1.1 * top);
        selectTopSpeed(f);
        waitMs(settleMs);
        if (runCommand2Then4()) {
            waitMs(300);
            frame.succeed();
            readBackCounts();
        } else {
            session.countsPerPeriod = before;
            readBackCounts();
        }
    } else {
        session.countsPerPeriod = before;
    }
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

#include "protocol/command_sequences.h"

#include "encoder/picture.h"
#include "link/clock.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/silent_failures.h"
#include "protocol/spi_access.h"

#include <bit>

namespace {
constexpr int kReadyPolls = 11;
constexpr unsigned kPollWaitMs = 100;
constexpr unsigned kCommandWaitMs = 100;
constexpr unsigned kModePulseMs = 300;

// The command write with the waits around it: 100 ms, the frame, 100 ms.
bool writeCommand(std::uint8_t code)
{
    waitMs(kCommandWaitMs);
    const bool ok = pwmWrite(PWM_WRITE_BYTE, commandRegister, code);
    waitMs(kCommandWaitMs);
    return ok;
}
}  // namespace

std::uint8_t withParity(std::uint8_t value)
{
    const std::uint8_t low = value & 0x7F;
    return (std::popcount(low) & 1) ? std::uint8_t(low | 0x80) : low;
}

bool pulseModeRegister(std::uint8_t value)
{
    if (!spiCommand(reg::SPI_MODE, value))
        return false;
    waitMs(kModePulseMs);
    return spiCommand(reg::SPI_MODE, reg::SPI_MODE_NORMAL);
}

bool waitCommandReady()
{
    {
        const QuietReplies quiet;  // an unready or garbled poll is one more poll, not a line
        for (int poll = 0; poll < kReadyPolls; ++poll) {
            waitMs(kPollWaitMs);
            if (pwmQuery(PWM_READ_BYTE, commandRegister) && (pwmReplyWord & 0xFF) == 0)
                return true;
        }
    }
    reportNeverReady(commandRegister, kReadyPolls);
    return false;
}

void runCommand2()
{
    if (!waitCommandReady())
        return;
    if (writeCommand(reg::PWM_COMMAND_ACTIVATE))
        picture::pwmActivated();  // written while ready: taken
}

bool runCommand2Then4()
{
    if (!waitCommandReady())
        return false;
    // A failed activate write goes straight on to the saves, without polling. The saves then
    // store only what was in effect before, so the new value is neither in effect nor saved
    // and the sequence fails whatever they give.
    const bool activated = writeCommand(reg::PWM_COMMAND_ACTIVATE);
    if (activated)
        picture::pwmActivated();
    if (activated && !waitCommandReady())
        return false;
    // The first code 4 written is taken (the encoder was ready, or code 2 never reached it);
    // a second one while it saves changes nothing.
    const bool firstSave = writeCommand(reg::PWM_COMMAND_SAVE);
    if (firstSave)
        picture::pwmSaved();
    const bool secondSave = writeCommand(reg::PWM_COMMAND_SAVE);
    if (secondSave)
        picture::pwmSaved();
    return activated && (firstSave || secondSave);
}

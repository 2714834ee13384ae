#include "parameters/store_outcome.h"

#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/lang.h"
#include "link/log_sink.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"

#include <vector>

template <class T>
bool judgeStore(bool stored, const picture::Setting<T>& setting, const T& target)
{
    if (stored && setting.holds(target))
        return true;
    if (setting.inEffectOnly(target))
        logLine(kInEffectNotSaved);
    else if (stored && setting.inEffect && *setting.inEffect != target)
        logLine(kValueNotTaken);  // the sequence went through, the encoder did not take it
    return false;
}

template bool judgeStore<std::uint8_t>(bool, const picture::Setting<std::uint8_t>&, const std::uint8_t&);
template bool judgeStore<std::uint16_t>(bool, const picture::Setting<std::uint16_t>&, const std::uint16_t&);
template bool judgeStore<std::uint32_t>(bool, const picture::Setting<std::uint32_t>&, const std::uint32_t&);
template bool judgeStore<std::int32_t>(bool, const picture::Setting<std::int32_t>&, const std::int32_t&);
template bool judgeStore<bool>(bool, const picture::Setting<bool>&, const bool&);

bool verifyPwmStore(PwmRegister r)
{
    return pwmQuery(r.word ? PWM_READ_WORD : PWM_READ_BYTE, r.address);
}

namespace {

// The register's cells: one byte, or the two of a word.
std::vector<std::uint16_t> cellsOf(PwmRegister r)
{
    if (r.word)
        return {r.address, std::uint16_t(r.address + 1)};
    return {r.address};
}

// Writes the value in effect back where a pending value may differ from it; false when that
// value is unknown or the write fails.
bool writeInEffectBack(PwmRegister r)
{
    bool differs = false;
    std::uint16_t value = 0;
    int shift = 0;
    for (std::uint16_t a : cellsOf(r)) {
        const picture::Cell c = picture::pwm(a);
        differs = differs || c.pendingDiffers();
        if (c.pending && !c.inEffect)
            return false;
        value = std::uint16_t(value | (c.inEffect.value_or(0) << shift));
        shift += 8;
    }
    if (!differs)
        return true;
    for (std::uint16_t a : cellsOf(r))
        if (!picture::pwm(a).inEffect)
            return false;
    return pwmWrite(r.word ? PWM_WRITE_WORD : PWM_WRITE_BYTE, r.address, value);
}

}  // namespace

bool settlePwmAfterFailure(TForm1& f, std::initializer_list<PwmRegister> registers)
{
    for (const PwmRegister& r : registers)
        pwmQuery(r.word ? PWM_READ_WORD : PWM_READ_BYTE, r.address);
    bool restored = true;
    for (const PwmRegister& r : registers)
        restored = writeInEffectBack(r) && restored;
    if (!restored)
        leaveEncoderPending(f);
    return restored;
}

bool relockSpiRegister17(bool lockSpeed)
{
    constexpr std::uint8_t R17 = reg::SPI_RESOLUTION_2;
    bool ok = spiSetAddress(R17);
    step(ok, [] { return spiRead(R17); });
    const std::uint8_t closed = std::uint8_t(spiReadTable[R17] & 0x5F);
    stepWrite(ok, R17, withParity(lockSpeed ? std::uint8_t(closed | reg::SPI_R17_SPEED_LOCK) : closed));
    return ok;
}

void leaveEncoderPending(TForm1& f)
{
    picture::leavePending(kLeftPending);
    logLine(kLeftPending);
    presentException(f.Lang1->translate(QString::fromUtf8(kLeftPending)));
}

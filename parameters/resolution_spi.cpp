// Writing the resolution of the SPI family: the counts field in registers 15..17 while bit 5 of
// register 17 unlocks it, then the speed field of register 14 set to the new list's last entry
// while bit 4 of 17 is clear, the mode pulses 4 and 1 that make the new resolution take effect
// and store it, a readback, and the speed entry the user had chosen programmed again. A failed
// stage puts the counts field the encoder held before back (the first stage run again with it),
// closes the write enables and reads the parameters back; nothing is stored.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "encoder/picture.h"
#include "parameters/handler_frame.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/resolution_branches.h"
#include "parameters/resolution_values.h"
#include "parameters/speed_lists.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "protocol/transfer_failures.h"

#include <optional>


namespace {

constexpr std::uint8_t R14 = reg::SPI_INDEX_SPEED, R15 = reg::SPI_RESOLUTION_0, R16 = reg::SPI_RESOLUTION_1,
                       R17 = reg::SPI_RESOLUTION_2;

std::uint8_t r(std::uint8_t address) { return spiReadTable[address]; }

// The first stage: the counts field written while bit 5 of 17 allows it, then closed again.
bool writeCountsField(std::uint32_t field)
{
    bool ok = spiSetAddress(R17);
    step(ok, [] { return spiRead(R17); });
    stepWrite(ok, R17, withParity(r(R17) | reg::SPI_R17_RESOLUTION_UNLOCK));
    stepReadRegister(ok, R17);
    const SpiResolutionBytes bytes = spiResolutionBytes(field, r(R17));
    stepWrite(ok, R15, bytes.w15);
    stepWrite(ok, R16, bytes.w16);
    stepWrite(ok, R17, bytes.w17);
    stepReadRegister(ok, R17);
    stepWrite(ok, R17, withParity(r(R17) & 0x5F));
    return ok;
}

// The counts field the picture holds in effect.
std::optional<std::uint32_t> countsFieldInEffect()
{
    const auto a = picture::spi(R15).inEffect, b = picture::spi(R16).inEffect, c = picture::spi(R17).inEffect;
    if (!a || !b || !c)
        return std::nullopt;
    return std::uint32_t(*a & 0x7F) | std::uint32_t(*b & 0x7F) << 7 | std::uint32_t(*c & 0x0F) << 14;
}

// After a failed stage: the first stage run again with the counts field the encoder held
// before, so no store of any later action saves a half-written or unused field; then the
// parameters read back. Leaves the encoder pending when the field or the enables cannot be put
// back.
void restoreCounts(TForm1& f, QObject* sender, std::optional<std::uint32_t> before, SpiChain chain)
{
    if (!before || !writeCountsField(*before))
        closeSpiChain(f, chain);
    else if (chain == SpiChain::SpeedLock)
        closeSpiChain(f, chain);
    f.readSpiParameters(sender);
    const auto enables = picture::spiWriteEnables().inEffect;
    const bool closed = enables && (*enables & reg::SPI_R17_RESOLUTION_UNLOCK) == 0;
    if (!picture::storesRefused() && (!before || countsFieldInEffect() != before || !closed))
        leaveEncoderPending(f);
}

}  // namespace

void programSpiResolution(TForm1& f, QObject* sender, std::int64_t pulses, HandlerFrame& frame)
{
    const SpiRotaryResolution value = spiRotaryResolution(pulses);
    if (value.shown)
        f.Edit2->setText(*value.shown);
    const std::optional<std::uint32_t> before = countsFieldInEffect();

    if (!writeCountsField(value.field)) {
        // The icon keeps the cross; no speed written, no mode pulsed.
        restoreCounts(f, sender, before, SpiChain::CountsEnable);
        return;
    }

    // Second stage: the speed field, written while bit 4 of 17 is clear.
    bool ok = spiSetAddress(R17);
    step(ok, [] { return spiRead(R17); });
    stepWrite(ok, R17, withParity(r(R17) & 0x6F));
    stepReadRegister(ok, R14);
    stepWrite(ok, R14, withParity((r(R14) & 0x1F) | spiTopSpeedBits(value.field)));
    stepReadRegister(ok, R17);
    stepWrite(ok, R17, withParity(r(R17) | reg::SPI_R17_SPEED_LOCK));

    step(ok, [] { return pulseModeRegister(reg::SPI_MODE_SET_INDEX); });
    waitMs(300);
    step(ok, [] { return pulseModeRegister(reg::SPI_MODE_STORE); });
    waitMs(300);

    if (!ok) {
        // The new field is written but not in use: put the old one back rather than let the
        // next store of any action save it.
        if (!picture::spiResolution().holds(std::int32_t(value.counts / 4)))
            restoreCounts(f, sender, before, SpiChain::SpeedLock);
        else
            showPictureInRows(f);
        waitMs(100);
        return;
    }

    const std::uint64_t failures = transferFailureCount();
    f.readSpiParameters(sender);
    if (judgeStore(transferFailureCount() == failures, picture::spiResolution(), std::int32_t(value.counts / 4)))
        frame.succeed();

    // The speed list for the new resolution; setting the remembered entry on the cleared list
    // runs ComboBox6Change, which writes that entry's speed field.
    const int remembered = f.ComboBox6->itemIndex();
    const auto newPulses = std::int32_t(value.counts / 4);
    session.spiMaxRpm = spiMaxRpmFor(newPulses);
    f.ComboBox6->clearItems();
    for (const QString& entry : spiSpeedList(newPulses, session.spiMaxRpm))
        f.ComboBox6->addItemText(entry);
    if (remembered >= 0 && remembered < f.ComboBox6->itemCount())
        f.ComboBox6->setItemIndex(remembered);
    waitMs(100);
}

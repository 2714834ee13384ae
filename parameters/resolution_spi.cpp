// Writing the resolution of the SPI family: the counts field in registers 15..17 while bit 5 of
// register 17 unlocks it, then the speed field of register 14 set to the new list's last entry
// while bit 4 of 17 is clear, the mode pulses 4 and 1 that make the new resolution take effect
// and store it, a readback, and the speed entry the user had chosen programmed again. A failed
// first stage ends with the counts write enable closed and a readback, nothing stored.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "parameters/handler_frame.h"
#include "parameters/resolution_branches.h"
#include "parameters/resolution_values.h"
#include "parameters/speed_lists.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"


void programSpiResolution(TForm1& f, QObject* sender, std::int64_t pulses, HandlerFrame& frame)
{
    const SpiRotaryResolution value = spiRotaryResolution(pulses);
    if (value.shown)
        f.Edit2->setText(*value.shown);
    const auto r = [](std::uint8_t address) { return spiReadTable[address]; };
    constexpr std::uint8_t R14 = reg::SPI_INDEX_SPEED, R15 = reg::SPI_RESOLUTION_0,
                           R16 = reg::SPI_RESOLUTION_1, R17 = reg::SPI_RESOLUTION_2;

    // First stage: the counts field, written while bit 5 of 17 allows it.
    bool ok = spiSetAddress(R17);
    step(ok, [] { return spiRead(R17); });
    stepWrite(ok, R17, withParity(r(R17) | reg::SPI_R17_RESOLUTION_UNLOCK));
    stepReadRegister(ok, R17);
    const SpiResolutionBytes bytes = spiResolutionBytes(value.field, r(R17));
    stepWrite(ok, R15, bytes.w15);
    stepWrite(ok, R16, bytes.w16);
    stepWrite(ok, R17, bytes.w17);
    stepReadRegister(ok, R17);
    stepWrite(ok, R17, withParity(r(R17) & 0x5F));

    if (!ok) {
        // A counts field the first stage left half-written must never take effect or be stored:
        // close its write enable on a fresh chain, write no speed, pulse no mode, and show what
        // the encoder holds. The icon keeps the cross.
        bool closed = spiSetAddress(R17);
        step(closed, [] { return spiRead(R17); });
        stepWrite(closed, R17, withParity(r(R17) & 0x5F));
        f.readSpiParameters(sender);
        return;
    }

    // Second stage: the speed field, written while bit 4 of 17 is clear.
    ok = spiSetAddress(R17);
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

    if (ok) {
        f.readSpiParameters(sender);
        frame.succeed();
    }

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

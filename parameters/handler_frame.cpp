#include "parameters/handler_frame.h"

#include "app/Unit1.h"
#include "encoder/picture.h"
#include "link/clock.h"
#include "parameters/picture_view.h"
#include "parameters/store_outcome.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "protocol/transfer_failures.h"

#include <QGuiApplication>

HandlerFrame::HandlerFrame(TForm1& form, TImage* icon, Start start) : form_(form), icon_(icon), record_(form, icon)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (form_.Timer1->isActive()) {
        monitorWasRunning_ = true;
        form_.stopPositionOutput();
    }
    if (start != Start::HideOwnIcon)
        form_.hideResultIcons();
    icon_->copyPicture(form_.failurePicture());
    icon_->setVisible(start == Start::ShowIconAtOnce);
}

HandlerFrame::~HandlerFrame()
{
    QGuiApplication::restoreOverrideCursor();
}

void HandlerFrame::succeed()
{
    icon_->copyPicture(form_.successPicture());
    succeeded_ = true;
}

void HandlerFrame::finish()
{
    record_.finish(succeeded_);
    icon_->show();
    if (monitorWasRunning_) {
        monitorWasRunning_ = false;
        form_.startPositionOutput();
    }
}

void storeAndReadBack(TForm1& f, QObject* sender, HandlerFrame& frame, bool ok,
                      const std::function<bool(bool stored)>& verdict, SpiChain chain,
                      std::initializer_list<std::uint8_t> registers)
{
    const bool chainHeld = ok;
    step(ok, [] { return pulseModeRegister(reg::SPI_MODE_STORE); });
    waitMs(300);
    if (ok) {
        // The readback is the proof: a transfer of it that failed leaves the tick ungiven.
        const std::uint64_t failures = transferFailureCount();
        f.readSpiParameters(sender);
        ok = transferFailureCount() == failures;
        if (!ok)
            showPictureInRows(f);  // a readback cut at its first select showed nothing
    } else {
        if (!chainHeld)
            closeSpiChain(f, chain);
        for (std::uint8_t r : registers) {
            bool read = true;
            stepReadRegister(read, r);
        }
        showPictureInRows(f);
    }
    if (verdict(ok))
        frame.succeed();
}

void closeSpiChain(TForm1& f, SpiChain chain)
{
    if (chain == SpiChain::None)
        return;
    const bool lockSpeed = chain == SpiChain::SpeedLock;
    if (relockSpiRegister17(lockSpeed))
        return;
    const auto enables = picture::spiWriteEnables().inEffect;
    const bool knownClosed = enables && (*enables & reg::SPI_R17_RESOLUTION_UNLOCK) == 0 &&
                             (!lockSpeed || (*enables & reg::SPI_R17_SPEED_LOCK) != 0);
    if (!knownClosed)
        leaveEncoderPending(f);
}

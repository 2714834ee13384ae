#include "parameters/handler_frame.h"

#include "app/Unit1.h"
#include "link/clock.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"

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

void storeAndReadBack(TForm1& f, QObject* sender, HandlerFrame& frame, bool ok)
{
    step(ok, [] { return pulseModeRegister(reg::SPI_MODE_STORE); });
    waitMs(300);
    if (ok) {
        f.readSpiParameters(sender);
        frame.succeed();
    }
}

/*
 * Builds the text for the interface list's tooltip from the shared session state. It installs an
 * event filter on ComboBox2 that rewrites the tooltip just before Qt shows it, so the text
 * reflects the connection and the language of that moment.
 */
#include "app/interface_tooltip.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "link/interface_session.h"
#include "link/trace.h"
#include "link/usb_location.h"

#include <QEvent>

namespace {
class TooltipFilter : public QObject {
public:
    // Parented to ComboBox2, so the filter is deleted with it; form_ is a reference, so the form
    // must outlive the combo box.
    TooltipFilter(TForm1& form) : QObject(form.ComboBox2), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The tooltip is set first and the event is still passed on, so Qt's own handling shows
        // the new text.
        if (event->type() == QEvent::ToolTip)
            form_.ComboBox2->setToolTip(interfaceInUseText(form_));
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1& form_;
};
}  // namespace

QString interfaceInUseText(const TForm1& form)
{
    if (!session.interfaceConnected || !deviceSlots[currentSlot].open)
        return form.Lang1->translate(QStringLiteral("No interface in use"));
    const FT_DEVICE_LIST_INFO_NODE& entry = deviceList[currentSlot];
    const QString serial = QString::fromStdString(quotedDeviceString(entry.SerialNumber, sizeof entry.SerialNumber));
    // A location id of zero gets the shorter text, with the serial number only.
    if (entry.LocId == 0)
        return form.Lang1->translate(QStringLiteral("Interface in use: serial number %1")).arg(serial);
    return form.Lang1->translate(QStringLiteral("Interface in use: serial number %1, location %2"))
        .arg(serial, QStringLiteral("usb:") + QString::fromStdString(usbLocationText(entry.LocId)));
}

void installInterfaceTooltip(TForm1& form)
{
    form.ComboBox2->installEventFilter(new TooltipFilter(form));
}

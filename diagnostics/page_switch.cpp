// The switch between the parameters page and the advanced diagnostics page, with a parameter
// readback (and so a status read) each way.
#include "app/Unit1.h"
#include "app/session_state.h"

void TForm1::Button6Click(QObject* sender)
{
    hideResultIcons();
    readParameters(sender);
    // The visible flag of the page itself, whether or not the window is on screen.
    if (!Panel2->isHidden()) {
        Panel1->show();
        Panel2->hide();
    } else {
        Panel1->hide();
        Panel2->show();
    }
}

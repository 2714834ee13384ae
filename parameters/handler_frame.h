// The frame every parameter programming handler runs in:
// - the wait cursor while the handler blocks on the wire, restored however the handler ends;
// - the position monitor stopped for the handler's transfers and started again at its end (a
//   nested handler finds it stopped and leaves it alone);
// - the row's result icon on failure until the branch proves success, shown at the end.
#pragma once

#include "records/window_records.h"

#include <QObject>

class TForm1;
class TImage;

class HandlerFrame {
public:
    enum class Start {
        HideAllIcons,   // the result icons hidden, the row's icon among them
        ShowIconAtOnce, // the result icons hidden, then the row's icon shown with the cross
        HideOwnIcon,    // only the row's icon hidden
    };
    HandlerFrame(TForm1& form, TImage* icon, Start start);
    ~HandlerFrame();
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;

    void succeed();
    // Shows the row's icon and restarts a monitor that was running.
    void finish();

private:
    TForm1& form_;
    TImage* icon_;
    bool monitorWasRunning_ = false;
    bool succeeded_ = false;
    records::RowRecord record_;  // committed before the row's icon shows the verdict
};


// The end of an SPI row's chain: store the configuration (mode 1), wait 300 ms, and when the
// chain held, read the parameters back and give the row its tick.
void storeAndReadBack(TForm1& f, QObject* sender, HandlerFrame& frame, bool ok);

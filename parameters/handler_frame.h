// The frame every parameter programming handler runs in:
// - the wait cursor while the handler blocks on the wire, restored however the handler ends;
// - the position monitor stopped for the handler's transfers and started again at its end (a
//   nested handler finds it stopped and leaves it alone);
// - the row's result icon on failure until the branch proves success, shown at the end.
#pragma once

#include "records/window_records.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <initializer_list>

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


// What an SPI row's chain may leave open in register 17 when it is cut: nothing, the counts
// write enable (bit 5), or the speed field (bit 4 cleared).
enum class SpiChain { None, CountsEnable, SpeedLock };

// The end of an SPI row's chain: store the configuration (mode 1) and wait 300 ms. When the
// chain held, read the parameters back. When it did not: close what the chain opened in
// register 17 with a fresh chain, then read `registers` once to learn what is in effect. Either
// way the rows show the picture, and the row gets its tick when `verdict` (given whether the
// store and its readback went through) says the encoder holds the value, saved.
void storeAndReadBack(TForm1& f, QObject* sender, HandlerFrame& frame, bool ok,
                      const std::function<bool(bool stored)>& verdict, SpiChain chain,
                      std::initializer_list<std::uint8_t> registers);

// Closes what a cut chain opened in register 17; leaves the encoder pending when that fails
// and the picture does not know 17 closed.
void closeSpiChain(TForm1& f, SpiChain chain);

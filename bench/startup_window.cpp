// Start-up to the first shown window, as the tool starts with --simulate: the application, the
// simulated interface and encoder, the window (whose first Connect interface follows its first
// paint, as in the program). Quits as soon as the window has been shown and painted, reporting
// the moment to startup_launcher.
#include "first_window.h"

#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "link/clock.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include <QElapsedTimer>


int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    GuardedApplication app(argc, argv);
    useRealClock();
    sim::installDefault();
    sim::attachDemoEncoder(0);
    WindowOptions options;
    options.simulated = true;
    options.connectAfterFirstPaint = true;  // as the program starts
    TForm1 window(options);
    window.show();
    quitAfterFirstPaint(window, clock);
    return app.exec();
}

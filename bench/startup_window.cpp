// Start-up to the first shown window, as the tool starts with --simulate: the application, the
// simulated interface and encoder, the window (whose first Connect interface follows its first
// paint, as in the program). Quits as soon as the window has been shown and painted;
// bench_startup.sh measures the whole process.
#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "link/clock.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>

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
    QTimer::singleShot(0, &app, [&] {
        window.repaint();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);  // the launcher's clock, to time from the launch
        std::printf("first window shown after %.1f ms (in-process)\nshown-at-ns %lld\n",
                    clock.nsecsElapsed() / 1e6, now.tv_sec * 1000000000LL + now.tv_nsec);
        QApplication::quit();
    });
    return app.exec();
}

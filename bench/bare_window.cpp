// The floor for start-up measurements: a bare Qt window of the same size, shown and painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(600, 600);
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

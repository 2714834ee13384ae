// The end of a start-up measurement, shared by the programs startup_launcher starts: once the
// event loop runs, paint the shown window, report the moment on the launcher's clock, and quit.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

inline void quitAfterFirstPaint(QWidget& window, const QElapsedTimer& sinceStart)
{
    QTimer::singleShot(0, qApp, [&window, &sinceStart] {
        window.repaint();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);  // the launcher's clock, to time from the launch
        std::printf("first window shown after %.1f ms (in-process)\nshown-at-ns %lld\n",
                    sinceStart.nsecsElapsed() / 1e6, now.tv_sec * 1000000000LL + now.tv_nsec);
        QApplication::quit();
    });
}

// The floor for start-up measurements: a bare Qt window of the same size, shown and painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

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
        std::printf("first window shown after %.1f ms (in-process)\n", clock.nsecsElapsed() / 1e6);
        QApplication::quit();
    });
    return app.exec();
}

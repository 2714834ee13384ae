// The floor for start-up measurements: a bare Qt window of the same size, shown and painted.
#include "first_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>


int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(600, 600);
    window.show();
    quitAfterFirstPaint(window, clock);
    return app.exec();
}

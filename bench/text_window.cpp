// A second floor for start-up measurements: the bare window with one line of text in an edit
// field, shown and painted. Any window that shows text pays for starting the font system
// (fontconfig reads its configuration and font list), which a bare window never does.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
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
    QLineEdit field(&window);
    field.setGeometry(210, 161, 180, 32);
    field.setText(QStringLiteral("0"));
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

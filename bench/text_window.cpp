// A second floor for start-up measurements: the bare window with one line of text in an edit
// field, shown and painted. Any window that shows text pays for starting the font system
// (fontconfig reads its configuration and font list), which a bare window never does.
#include "first_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWidget>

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
    quitAfterFirstPaint(window, clock);
    return app.exec();
}

// Renders the window of each edition against the simulated interface and encoder into PNG
// files: OEM; standard; standard with service features (configuration page open). The editions
// are handed to the window as settings, so one build serves all three.
// Usage: encoder-screenshots oem|standard|service <file.png>  (one edition per process, so
// each starts from a fresh session)
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

namespace {

bool render(const QString& path, EditionSettings edition, bool openConfiguration)
{
    sim::installDefault();
    sim::attachDemoEncoder(0);

    WindowOptions options;
    options.edition = edition;
    options.startLanguage = QStringLiteral("en");
    options.simulated = true;
    TForm1 window(options);
    window.show();
    QApplication::processEvents();
    window.Button2Click(&window);  // connect the encoder: the parameters page with its values
    window.Timer1Timer(&window);   // one position reading
    if (openConfiguration)
        window.Button11Click(&window);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: encoder-screenshots oem|standard|service <file.png>\n");
        return 2;
    }
    const QString edition = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    useVirtualClock();  // the waits of the connection pass at once
    if (edition == QLatin1String("oem"))
        return render(path, {true, false}, false) ? 0 : 1;
    if (edition == QLatin1String("standard"))
        return render(path, {false, false}, false) ? 0 : 1;
    if (edition == QLatin1String("service"))
        return render(path, {false, true}, true) ? 0 : 1;
    std::fprintf(stderr, "unknown edition %s\n", argv[1]);
    return 2;
}

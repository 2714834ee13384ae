// Renders the Line view (over a SQLite store filled with a believable day) and the configuration
// page with a finished calibration run's chart, in English or Italian, into PNG files.
// Usage: encoder-chart-screenshots line|calibration en|it <file.png>
#include "app/Unit1.h"
#include "app/line_view.h"
#include "calibration/calibration_chart.h"
#include "link/clock.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "sim/demo_encoder.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void fillDay(const records::StoreLocation& location, const QDate& day)
{
    records::SqlStore store(location, 5000);
    const QStringList stations{"station-1", "station-2", "station-3"};
    const QStringList reasons{"no answer from the encoder", "the encoder refused the write of resolution",
                              "another family: SpiRotary", "the interface was unplugged"};
    int n = 0;
    for (int s = 0; s < stations.size(); ++s)
        for (int hour = 6; hour < 22; ++hour) {
            if (hour == 12)
                continue;  // the break
            const int count = 14 + (hour * 7 + s * 5) % 11;
            for (int i = 0; i < count; ++i, ++n) {
                records::Record r = records::newRecord();
                r.station = {stations[s], "operator", "1.0.0", "standard"};
                r.timeUtc = QDateTime(day, QTime(hour, (i * 53) % 60)).toUTC();
                r.family = "PwmRotary";
                r.encoderSerial = QStringLiteral("SN%1").arg(100000 + n);
                r.operation = "apply";
                const int roll = (n * 37 + s * 11) % 100;
                if (roll < 88 - s * 6) {
                    r.verdict = records::Verdict::Ok;
                } else if (roll < 93 - s * 4) {
                    r.verdict = records::Verdict::Differs;
                    r.verdictDetail = (n % 3) ? "direction" : "resolution max_speed";
                } else {
                    r.verdict = (n % 4 == 2) ? records::Verdict::Refused : records::Verdict::Failed;
                    r.verdictDetail = reasons[n % reasons.size()];
                }
                store.append(r);
            }
        }
}

int lineView(const QString& language, const QString& path)
{
    QTemporaryDir dir;
    records::Recorder::Options o;
    o.store.sqlitePath = dir.filePath("records.sqlite");
    o.store.typed = o.store.sqlitePath;
    o.spoolPath = dir.filePath("spool.sqlite");
    o.station = records::thisStation("station-1", "1.0.0", "standard");
    fillDay(o.store, QDate(2026, 12, 10));
    records::Recorder recorder(o);
    records::installRecorder(&recorder);
    sim::installDefault();
    WindowOptions options;
    options.edition = {false, false};
    options.startLanguage = language;
    options.simulated = true;
    TForm1 window(options);
    window.show();
    window.ButtonLineViewClick(window.ButtonLineView);
    LineView* view = window.lineView();
    view->resize(1100, 760);
    view->setDay(QDate(2026, 12, 10));
    view->waitLoaded(10000);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const bool ok = view->grab().save(path);
    records::installRecorder(nullptr);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok ? 0 : 1;
}

int calibration(const QString& language, const QString& path)
{
    sim::installDefault();
    auto demo = sim::attachDemoEncoder(0);
    // Values that wander in on a run: each settles towards its target over a couple of seconds.
    demo->pwm().setSettleMs(2500);
    const std::uint16_t targets[7] = {30000, 412, 65530, 200, 100, 5, 250};
    for (int i = 0; i < 7; ++i)
        demo->pwm().setCalibrationTarget(i, targets[i]);
    WindowOptions options;
    options.edition = {false, true};
    options.startLanguage = language;
    options.simulated = true;
    TForm1 window(options);
    window.show();
    QApplication::processEvents();
    window.Button2Click(&window);
    window.Button11Click(&window);
    window.Button13Click(&window);
    for (int n = 0; n < 200 && !window.Panel7->isVisible(); ++n) {
        window.Timer2Timer(&window);
        waitMs(100);
    }
    window.Panel7->hide();
    window.calibrationChart->select(1);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: encoder-chart-screenshots line|calibration en|it <file.png>\n");
        return 2;
    }
    useVirtualClock();
    const QString what = QString::fromLocal8Bit(argv[1]);
    const QString language = QString::fromLocal8Bit(argv[2]);
    const QString path = QString::fromLocal8Bit(argv[3]);
    if (what == QLatin1String("line"))
        return lineView(language, path);
    if (what == QLatin1String("calibration"))
        return calibration(language, path);
    std::fprintf(stderr, "unknown view %s\n", argv[1]);
    return 2;
}

// Renders the window of each edition against the simulated interface and encoder into PNG
// files: OEM; standard; standard with service features (configuration page open). The editions
// are handed to the window as settings, so one build serves all three.
// Usage: encoder-screenshots oem|standard|service|history-en|history-it <file.png>  (one edition per process, so
// each starts from a fresh session)
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

#include "profiles/apply_dialog.h"
#include "profiles/profile_apply.h"
#include "records/history_view.h"
#include "records/profile_run.h"
#include "records/recorder.h"
#include "records/spool.h"
#include "records/sql_store.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QPixmap>
#include <QTemporaryDir>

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

// The History view of the standard edition in `language`, over a store of a few records of one
// encoder (one still in the spool), into `path`; the main window beside it into "<path>-main.png".
bool renderHistory(const QString& path, const QString& language)
{
    QTemporaryDir dir;
    records::Recorder::Options o;
    o.store.sqlitePath = dir.filePath(QStringLiteral("records.sqlite"));
    o.spoolPath = dir.filePath(QStringLiteral("spool.sqlite"));
    o.station = records::thisStation(QStringLiteral("station-3"), QStringLiteral("1.0.0"), QStringLiteral("standard"));
    {
        records::SqlStore store(o.store, 5000);
        records::Spool spool(o.spoolPath);
        auto values = [](std::int32_t resolution, bool standard) {
            Reading r;
            r.profile.model = 1;
            r.profile.family = EncoderFamily::PwmRotary;
            r.profile.resolution = resolution;
            r.profile.directionStandard = standard;
            r.profile.maxSpeed = speedEntriesFor(EncoderFamily::PwmRotary, resolution).value(0);
            return records::readingValues(r);
        };
        const char* times[] = {"2026-12-01T08:12:03.000Z", "2026-12-02T14:40:51.000Z", "2026-12-09T10:05:17.000Z",
                               "2026-12-13T07:30:00.000Z"};
        for (int i = 0; i < 4; ++i) {
            records::Record r = records::newRecord();
            r.timeUtc = records::timeFromStored(QLatin1String(times[i]));
            r.utcOffsetSeconds = 3600;
            r.station = o.station;
            r.station.operatorName = QStringLiteral("alice");
            r.interfaceDescription = QStringLiteral("KIT_TR/MV40 B");
            r.interfaceSerial = QStringLiteral("SIM0001B");
            r.modelEntry = 1;
            r.family = QStringLiteral("PwmRotary");
            r.encoderSerial = QStringLiteral("SN-240117");
            r.operation = i == 3 ? QStringLiteral("restore") : QStringLiteral("apply");
            r.before = values(i % 2 ? 2048 : 1024, i % 2 == 0);
            r.after = values(i % 2 ? 1024 : 2048, i % 2 != 0);
            r.profileName = i == 3 ? QStringLiteral("restore of SN-240117 2026-12-01T08:12:03.000Z")
                                   : QStringLiteral("line-a.json");
            r.verdict = i == 1 ? records::Verdict::Differs : records::Verdict::Ok;
            r.verdictDetail = i == 1 ? QStringLiteral("direction") : QString();
            r.durationMs = 900;
            if (i == 3)
                spool.append(r, o.store.key());
            else
                store.append(r);
        }
    }
    records::Recorder recorder(o);
    records::installRecorder(&recorder);
    sim::installDefault();
    sim::attachDemoEncoder(0);
    WindowOptions options;
    options.edition = {false, false};
    options.startLanguage = language;
    options.simulated = true;
    TForm1 window(options);
    window.show();
    window.Button2Click(&window);
    window.ButtonHistoryClick(&window);
    records::HistoryView* view = window.historyView();
    view->serialEdit->setText(QStringLiteral("SN-240117"));
    view->search();
    QDeadlineTimer deadline(10000);
    while (view->reading() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    view->table->selectRow(2);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString mainPath = QString(path).replace(QStringLiteral(".png"), QStringLiteral("-main.png"));
    bool ok = view->grab().save(path) && window.grab().save(mainPath);
    // The Apply dialog of "Restore these settings" on the newest ok apply.
    const QString restorePath = QString(path).replace(QStringLiteral(".png"), QStringLiteral("-restore.png"));
    QWidget* dialog = window.openRestoreDialog(view->rows()[1].record);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    ok = ok && dialog && dialog->grab().save(restorePath);
    std::printf("%s %s %s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData(), mainPath.toLocal8Bit().constData(),
                restorePath.toLocal8Bit().constData());
    records::installRecorder(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: encoder-screenshots oem|standard|service|history-en|history-it <file.png>\n");
        return 2;
    }
    const QString edition = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    useVirtualClock();  // the waits of the connection pass at once
    if (edition == QLatin1String("oem"))
        return render(path, {true, false}, false) ? 0 : 1;
    if (edition == QLatin1String("standard"))
        return render(path, {false, false}, false) ? 0 : 1;
    if (edition.startsWith(QLatin1String("history-")))
        return renderHistory(path, edition.mid(8)) ? 0 : 1;
    if (edition == QLatin1String("service"))
        return render(path, {false, true}, true) ? 0 : 1;
    std::fprintf(stderr, "unknown edition %s\n", argv[1]);
    return 2;
}

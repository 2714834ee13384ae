// The Line view through the real window: a store filled with known counts (the station's SQLite
// file, and a real PostgreSQL server the test starts) shows them as the charts' series values;
// the day's bounds, plain reads and refused attempts count as the view says; a store that cannot
// be read says why; a bar lists its own records.
#include "app/line_view.h"
#include "record_samples.h"
#include "records/history_view.h"
#include "records/line_summary.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "support/postgres_server.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QBarSet>
#include <QDeadlineTimer>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QSqlQuery>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <ostream>

using records::LineOutcome;
using records::Verdict;

namespace {

const QDate kDay(2026, 12, 10);

// Builds a local wall-clock time on the given day and stores it as UTC, so records are written in
// UTC while the view groups them by local hour; local(kDay, 9, 0) is the start of the 9 o'clock
// bar that the click check compares against.
QDateTime local(const QDate& day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(day, QTime(h, m, s, ms)).toUTC();
}

// One row of the sample table; copies is how many identical records fill() appends, with serials
// SN-0 up to SN-(copies-1).
struct Sample {
    QString station;
    QDateTime timeUtc;
    QString operation;
    Verdict verdict;
    QString detail;
    int copies;
};

// The day's known counts, with records just outside it and reads that must not count.
const std::vector<Sample>& samples()
{
    // Worked counts for station-1: hour 8 holds 3 ok and 1 differs, giving {3, 1, 0}. Hour 9 holds
    // 2 failed applies plus 1 refused attempt (3 failed) and 1 ok, giving {1, 0, 3}; the two reads
    // are left out. So station-1 has 9 counted records with 5 verified, and station-2 has 4 with 3
    // verified, 13 in all; the day-before and next-day rows fall outside.
    static const std::vector<Sample> all = {
        {"station-1", local(kDay, 8, 5), "apply", Verdict::Ok, "", 3},
        {"station-1", local(kDay, 8, 40), "apply", Verdict::Differs, "direction", 1},
        {"station-1", local(kDay, 9, 10), "apply", Verdict::Failed, "no answer from the encoder", 2},
        {"station-1", local(kDay, 9, 20), "resolution", Verdict::Refused, "another family", 1},
        {"station-1", local(kDay, 9, 30), "read", Verdict::Ok, "", 5},
        {"station-1", local(kDay, 9, 31), "read", Verdict::Failed, "a read's failure", 2},
        {"station-1", local(kDay, 9, 45), "apply", Verdict::Ok, "", 1},
        {"station-1", local(kDay, 23, 59, 59, 999), "apply", Verdict::Ok, "", 1},
        {"station-2", local(kDay, 0, 0), "apply", Verdict::Ok, "", 1},
        {"station-2", local(kDay, 14, 0), "apply", Verdict::Failed, "no answer from the encoder", 1},
        {"station-2", local(kDay, 14, 30), "calibration", Verdict::Ok, "", 2},
        {"station-1", local(kDay.addDays(-1), 23, 59, 59, 999), "apply", Verdict::Failed, "the day before", 1},
        {"station-2", local(kDay.addDays(1), 0, 0), "apply", Verdict::Ok, "", 1},
    };
    return all;
}

enum class Store { Sqlite, Postgresql };
// Named in the test list, so the names stay the same from build to build.
void PrintTo(Store store, std::ostream* os) { *os << (store == Store::Sqlite ? "Sqlite" : "Postgresql"); }

// Each test gets its own temporary folder, and on PostgreSQL its own server, so stores never share
// records between tests.
class LineViewOn : public WindowFixture, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        if (GetParam() == Store::Postgresql) {
            server = std::make_unique<PostgresServer>();
            ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
            // libpq reads the password from the server's file, and PGPASSWORD is cleared because
            // libpq would use it before the file.
            setenv("PGPASSFILE", server->passwordFile().toLocal8Bit().constData(), 1);
            unsetenv("PGPASSWORD");
            location = *records::parseStoreLocation(server->location()).location;
            // The schema is created once by an owner store before the recorder or fill() touch the
            // server.
            records::SqlStore owner(location, 5000);
            ASSERT_TRUE(owner.initialise()) << owner.error().toStdString();
        } else {
            location.sqlitePath = dir.filePath("records.sqlite");
        }
        records::Recorder::Options o;
        o.store = location;
        o.spoolPath = dir.filePath("spool.sqlite");
        o.station = records::thisStation("station-1", "1.0.0", "standard");
        o.timeoutMs = 3000;
        recorder = std::make_unique<records::Recorder>(o);
        records::installRecorder(recorder.get());
    }
    // Order matters: the window goes first so nothing uses the recorder, the global hook is
    // cleared before the recorder it points to is destroyed, and the server stops last.
    void TearDown() override
    {
        form.reset();
        records::installRecorder(nullptr);
        recorder.reset();
        server.reset();
        WindowFixture::TearDown();
    }

    // Writes straight through a SqlStore, bypassing the recorder, so each record lands with
    // exactly the sample's station, time, operation and verdict.
    void fill(const std::vector<Sample>& list)
    {
        records::SqlStore store(location, 5000);
        for (const Sample& s : list)
            for (int i = 0; i < s.copies; ++i) {
                records::Record r = sampleRecord(QStringLiteral("SN-%1").arg(i));
                r.station.station = s.station;
                r.timeUtc = s.timeUtc;
                r.operation = s.operation;
                r.verdict = s.verdict;
                r.verdictDetail = s.detail;
                ASSERT_TRUE(store.append(r)) << store.error().toStdString();
            }
    }

    // EXPECT rather than ASSERT on the wait, so a view that times out is still returned and the
    // checks that follow report what it shows.
    LineView& openView(const QString& language = "en")
    {
        TForm1& f = createWindow(options(false, false, language));
        f.ButtonLineViewClick(f.ButtonLineView);
        LineView* view = f.lineView();
        view->setDay(kDay);
        EXPECT_TRUE(view->waitLoaded(20000));
        return *view;
    }

    QTemporaryDir dir;
    std::unique_ptr<PostgresServer> server;
    records::StoreLocation location;
    std::unique_ptr<records::Recorder> recorder;
};

// Returns nullptr when the view built no chart for that station.
QChartView* chartOf(const LineView& view, const QString& station)
{
    for (QChartView* v : view.hourCharts())
        if (v->objectName() == "LineHours:" + station)
            return v;
    return nullptr;
}

// Per hour: verified, differs, failed as the stacked series holds them.
std::map<int, std::array<int, 3>> barsOf(QChartView* view)
{
    std::map<int, std::array<int, 3>> bars;
    const auto series = view->chart()->series();
    EXPECT_EQ(series.size(), 1);
    // A missing or differently typed series yields an empty map, so the comparison fails rather
    // than dereferencing null.
    auto* stacked = qobject_cast<QStackedBarSeries*>(series.value(0));
    if (!stacked)
        return bars;
    const QList<QBarSet*> sets = stacked->barSets();
    EXPECT_EQ(sets.size(), 3);
    // The k < 3 bound keeps indexing inside the array even if the view makes more sets; index 0 is
    // verified, 1 differs, 2 failed.
    for (int k = 0; k < sets.size() && k < 3; ++k) {
        EXPECT_EQ(sets[k]->count(), 24);
        for (int h = 0; h < sets[k]->count(); ++h)
            if (sets[k]->at(h) != 0)
                bars[h][std::size_t(k)] = int(sets[k]->at(h));
    }
    return bars;
}

TEST_P(LineViewOn, KnownCountsAreTheSeriesValuesAndABarListsItsOwnRecords)
{
    fill(samples());
    LineView& view = openView();

    // Two charts, one per station; the records on the neighbouring days add no chart of their own.
    ASSERT_EQ(view.hourCharts().size(), 2) << view.statusLabel()->text().toStdString();
    using Bars = std::map<int, std::array<int, 3>>;
    // Hour 23 counts the record at 23:59:59.999, while the one a millisecond before midnight of
    // the previous day does not show.
    EXPECT_EQ(barsOf(chartOf(view, "station-1")), (Bars{{8, {3, 1, 0}}, {9, {1, 0, 3}}, {23, {1, 0, 0}}}));
    // The calibration at 14:30 counts as verified, giving {2, 0, 1} with the failed apply at
    // 14:00.
    EXPECT_EQ(barsOf(chartOf(view, "station-2")), (Bars{{0, {1, 0, 0}}, {14, {2, 0, 1}}}));
    const QStringList legend = [&] {
        QStringList names;
        for (QBarSet* s : qobject_cast<QStackedBarSeries*>(chartOf(view, "station-1")->chart()->series()[0])->barSets())
            names << s->label();
        return names;
    }();
    EXPECT_EQ(legend, QStringList({"verified", "differs", "failed"}));
    // 5 of 9 is 55.56 %, shown with one decimal.
    EXPECT_EQ(chartOf(view, "station-1")->chart()->title(), "station-1: yield 55.6 % (5 of 9)");

    // Yield per station: top down in name order (a horizontal axis lists its first category lowest).
    auto* yield = qobject_cast<QHorizontalBarSeries*>(view.yieldChart()->chart()->series().value(0));
    ASSERT_NE(yield, nullptr);
    ASSERT_EQ(yield->barSets().size(), 1);
    QBarSet* percent = yield->barSets()[0];
    ASSERT_EQ(percent->count(), 2);
    // 3 of 4 is 75.0. The exact 55.6 below shows the stored value itself is rounded to one
    // decimal.
    EXPECT_DOUBLE_EQ(percent->at(0), 75.0);  // station-2
    EXPECT_DOUBLE_EQ(percent->at(1), 55.6);  // station-1

    // The reasons, most common first, ties in byte order; reads and other days left out.
    QStringList reasons;
    // Column 0 holds the count, column 1 the outcome with its detail.
    for (int r = 0; r < view.reasonsTable()->rowCount(); ++r)
        reasons << view.reasonsTable()->item(r, 0)->text() + " " + view.reasonsTable()->item(r, 1)->text();
    // "no answer from the encoder" is 2 at station-1 plus 1 at station-2. The two reasons counted
    // once are ordered by byte order, so "differs" comes before "refused".
    EXPECT_EQ(reasons, QStringList({"3 failed: no answer from the encoder", "1 differs: direction",
                                    "1 refused: another family"}));
    EXPECT_EQ(view.statusLabel()->text(), "Encoders programmed on 2026-12-10: 13.");

    // A click on station-1's failed bar at 9 lists its three records in the History table: the
    // failed applies and the refused attempt, not the verified one nor the failed read of that hour.
    QBarSet* failed = qobject_cast<QStackedBarSeries*>(chartOf(view, "station-1")->chart()->series()[0])->barSets()[2];
    // QBarSet::clicked carries the bar's index, which here is the hour.
    emit failed->clicked(9);
    records::HistoryView* history = form->historyView();
    const QDeadlineTimer deadline(20000);
    // The History table reads in the background, so events are pumped until it stops reading or 20
    // s pass.
    while (history->reading() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(history->reading());
    QStringList listed;
    for (const records::HistoryView::Row& row : history->rows())
        listed << row.record.station.station + " " + row.record.operation + " " + records::verdictText(row.record);
    // Sorted because the table's row order is not what is being checked.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"station-1 apply failed: no answer from the encoder",
                                   "station-1 apply failed: no answer from the encoder",
                                   "station-1 resolution refused: another family"}));

    // What a click hands on: that station, that local hour, that outcome.
    std::vector<LineBar> clicked;
    // Once the callback is set, a click reaches it, and exactly one bar is expected per click.
    view.onBarClicked = [&](const LineBar& bar) { clicked.push_back(bar); };
    emit failed->clicked(9);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].station, "station-1");
    EXPECT_EQ(clicked[0].hour, 9);
    EXPECT_EQ(clicked[0].outcome, LineOutcome::Failed);
    // The bar spans one local hour, half-open from 9:00 to 10:00, handed on in UTC.
    EXPECT_EQ(clicked[0].fromUtc, local(kDay, 9, 0));
    EXPECT_EQ(clicked[0].untilUtc, local(kDay, 10, 0));
}

TEST_P(LineViewOn, TenMostCommonReasonsOnlyAndAnEmptyDaySaysSo)
{
    std::vector<Sample> list;
    // Reason i gets i copies, and zero padding ("reason 01") makes byte order match numeric order.
    // The ten kept reasons are 12 down to 3; reasons 01 and 02 drop out.
    for (int i = 1; i <= 12; ++i)
        list.push_back({"station-1", local(kDay, 10, i), "apply", Verdict::Failed, QStringLiteral("reason %1").arg(i, 2, 10, QChar('0')), i});
    fill(list);
    records::SqlStore store(location, 5000);
    // Asks the summary directly from the store, without the window, to check the cap of ten.
    const records::LineSummary s = records::lineSummary(store, kDay);
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    ASSERT_EQ(s.reasons.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s.reasons[std::size_t(i)].count, 12 - i);
        EXPECT_EQ(s.reasons[std::size_t(i)].detail, QStringLiteral("reason %1").arg(12 - i, 2, 10, QChar('0')));
    }

    LineView& view = openView();
    // The following day holds no records in this test, so the view must come back empty rather
    // than keep the earlier day's figures.
    view.setDay(kDay.addDays(1));
    ASSERT_TRUE(view.waitLoaded(20000));
    EXPECT_TRUE(view.hourCharts().isEmpty());
    EXPECT_EQ(view.reasonsTable()->rowCount(), 0);
    EXPECT_EQ(view.statusLabel()->text(), "No encoder was programmed on 2026-12-11.");
}

TEST_P(LineViewOn, StoreThatCannotBeReadSaysWhyAndShowsNoFigures)
{
    fill(samples());
    // SQLite is made unreadable by putting a folder where the file was, so the store at that path
    // cannot be opened.
    if (GetParam() == Store::Postgresql)
        ASSERT_TRUE(server->stop());
    else  // a folder where the file was
        ASSERT_TRUE(QFile::remove(location.sqlitePath) && QDir().mkdir(location.sqlitePath));
    LineView& view = openView();
    EXPECT_TRUE(view.hourCharts().isEmpty());
    EXPECT_EQ(view.reasonsTable()->rowCount(), 0);
    EXPECT_TRUE(view.yieldChart()->chart()->series().isEmpty());
    EXPECT_TRUE(view.statusLabel()->text().startsWith("The record store cannot be read: "))
        << view.statusLabel()->text().toStdString();
    // The message names the store as location.shown() renders it, so the operator can see which
    // store failed.
    EXPECT_TRUE(view.statusLabel()->text().contains(location.shown())) << view.statusLabel()->text().toStdString();
}

// The name generator gives each instance a fixed name in the test list.
INSTANTIATE_TEST_SUITE_P(Stores, LineViewOn, ::testing::Values(Store::Sqlite, Store::Postgresql),
                         [](const auto& info) { return info.param == Store::Sqlite ? "Sqlite" : "Postgresql"; });

TEST(LineSummaryQueries, SqliteCountsTheDayThroughTheTimeIndex)
{
    QTemporaryDir dir;
    records::StoreLocation l;
    l.sqlitePath = dir.filePath("records.sqlite");
    records::SqlStore store(l, 5000);
    ASSERT_TRUE(store.open());
    for (const QString& sql : records::lineSummaryQueries(true)) {
        QSqlQuery q(store.database());
        // SQLite's EXPLAIN QUERY PLAN returns the plan rows, with the readable step in column 3,
        // instead of running the query.
        ASSERT_TRUE(q.prepare("EXPLAIN QUERY PLAN " + sql));
        // The two bounds are the day's half-open UTC range, as the summary binds them.
        q.addBindValue("2026-12-10T00:00:00.000Z");
        q.addBindValue("2026-12-11T00:00:00.000Z");
        ASSERT_TRUE(q.exec());
        QStringList plan;
        while (q.next())
            plan << q.value(3).toString();
        EXPECT_TRUE(plan.join('\n').contains("USING INDEX records_by_time")) << plan.join('\n').toStdString();
        // The trailing newline means only a bare full-table scan on its own line matches; a scan
        // step naming an index does not.
        EXPECT_FALSE(plan.join('\n').contains("SCAN records\n")) << plan.join('\n').toStdString();
    }
}

class LineViewLanguage : public WindowFixture {};

TEST_F(LineViewLanguage, ItalianWindowNamesTheBarsAndTitlesInItalian)
{
    // Only the texts: the figures are the same in both languages.
    QTemporaryDir dir;
    records::Recorder::Options o;
    o.store.sqlitePath = dir.filePath("records.sqlite");
    o.spoolPath = dir.filePath("spool.sqlite");
    o.station = records::thisStation("station-1", "1.0.0", "standard");
    records::Recorder recorder(o);
    records::installRecorder(&recorder);
    {
        // The store is closed at the end of this block before the window opens its own
        // connections.
        records::SqlStore store(o.store, 5000);
        records::Record r = sampleRecord("SN-1");
        r.timeUtc = local(kDay, 8, 0);
        r.verdict = Verdict::Ok;
        ASSERT_TRUE(store.append(r));
    }
    TForm1& f = createWindow(options(false, false, "it"));
    EXPECT_EQ(f.ButtonLineView->text(), "Linea...");
    f.ButtonLineViewClick(f.ButtonLineView);
    LineView* view = f.lineView();
    view->setDay(kDay);
    ASSERT_TRUE(view->waitLoaded(20000));
    ASSERT_EQ(view->hourCharts().size(), 1);
    QStringList legend;
    for (QBarSet* s : qobject_cast<QStackedBarSeries*>(view->hourCharts()[0]->chart()->series()[0])->barSets())
        legend << s->label();
    EXPECT_EQ(legend, QStringList({"verificati", "diversi", "falliti"}));
    EXPECT_EQ(view->windowTitle(), "Vista linea");
    EXPECT_EQ(view->statusLabel()->text(), "Encoder programmati il 2026-12-10: 1.");
    // Clicking Image1 switches the window to English, and refresh reloads the view so its texts
    // follow.
    f.Image1Click(f.Image1);
    view->refresh();
    ASSERT_TRUE(view->waitLoaded(20000));
    EXPECT_EQ(f.ButtonLineView->text(), "Line view...");
    EXPECT_EQ(view->windowTitle(), "Line view");
    // The window goes before the hook is cleared, because the recorder is local and dies when the
    // test returns.
    form.reset();
    records::installRecorder(nullptr);
}

}  // namespace

/*
 * Implements the line view, a window with one hourly chart per station, a yield chart and a table
 * of failure reasons for one day, plus the form's button and helpers that open it. refresh reads
 * the day's summary from the current record store on a worker thread and hands it back to present
 * through the event loop. A generation counter discards answers to reads that a newer refresh has
 * replaced. present rebuilds every chart from scratch, and a click on a bar turns its station,
 * hour and outcome into a record filter for the form's History table.
 */
#include "app/line_view.h"

#include "app/Unit1.h"
#include "app/app_exceptions.h"
#include "app/lang.h"
#include "calibration/calibration_chart.h"
#include "records/recorder.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The minimum height of each station's hour chart; the scroll area takes the rest as stations are
// added.
constexpr int kHourChartHeight = 210;

// Between the header picture's title and Save/Apply parameters, above "History...".
constexpr int kLineButtonX = 240;
constexpr int kLineButtonY = 8;
constexpr int kLineButtonWidth = 88;
constexpr int kLineButtonHeight = 26;

// The bars' colours: the window's green for verified, amber and red as its pictures use them.
const QColor kVerifiedColour(0x00, 0xB0, 0x8B);
const QColor kDiffersColour(0xF0, 0xA0, 0x00);
const QColor kFailedColour(0xD0, 0x20, 0x20);

QChart* plainChart()
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    return chart;
}

}  // namespace

LineView::LineView(TForm1& form) : QDialog(&form), form_(form)
{
    // Object names matter: retranslate finds the title labels by name, and TForm1::lineView finds
    // this dialog as "LineView" so that a single view is reused.
    setObjectName(QStringLiteral("LineView"));
    setWindowFlag(Qt::Window);
    resize(1000, 660);

    auto* top = new QHBoxLayout;
    auto* dayLabel = new QLabel(this);
    dayLabel->setObjectName(QStringLiteral("LineDayLabel"));
    dayEdit_ = new QDateEdit(QDate::currentDate(), this);
    dayEdit_->setObjectName(QStringLiteral("LineDay"));
    dayEdit_->setCalendarPopup(true);
    dayEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    refreshButton_ = new QPushButton(this);
    refreshButton_->setObjectName(QStringLiteral("LineRefresh"));
    refreshButton_->setDefault(true);
    storeLabel_ = new QLabel(this);
    storeLabel_->setObjectName(QStringLiteral("LineStore"));
    storeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(dayLabel);
    top->addWidget(dayEdit_);
    top->addWidget(refreshButton_);
    top->addSpacing(16);
    top->addWidget(storeLabel_, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("LineStatus"));
    status_->setWordWrap(true);

    // Left: one chart per station, one bar per hour; right: yield per station, the reasons.
    auto* hoursTitle = new QLabel(this);
    hoursTitle->setObjectName(QStringLiteral("LineHoursTitle"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("LineHoursScroll"));
    scroll->setWidgetResizable(true);
    hoursBox_ = new QWidget(scroll);
    hoursLayout_ = new QVBoxLayout(hoursBox_);
    hoursLayout_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last; present inserts the charts at rows 0 to n-1 ahead of it, so they
    // stack at the top.
    hoursLayout_->addStretch(1);
    scroll->setWidget(hoursBox_);
    auto* left = new QVBoxLayout;
    left->addWidget(hoursTitle);
    left->addWidget(scroll, 1);

    auto* yieldTitle = new QLabel(this);
    yieldTitle->setObjectName(QStringLiteral("LineYieldTitle"));
    yieldView_ = new QChartView(plainChart(), this);
    yieldView_->setObjectName(QStringLiteral("LineYieldChart"));
    yieldView_->setRenderHint(QPainter::Antialiasing);
    yieldView_->setMinimumHeight(200);
    auto* reasonsTitle = new QLabel(this);
    reasonsTitle->setObjectName(QStringLiteral("LineReasonsTitle"));
    reasons_ = new QTableWidget(0, 2, this);
    reasons_->setObjectName(QStringLiteral("LineReasons"));
    reasons_->verticalHeader()->hide();
    reasons_->horizontalHeader()->setStretchLastSection(true);
    reasons_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    reasons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    reasons_->setSelectionMode(QAbstractItemView::NoSelection);
    reasons_->setWordWrap(true);
    auto* right = new QVBoxLayout;
    right->addWidget(yieldTitle);
    right->addWidget(yieldView_, 1);
    right->addWidget(reasonsTitle);
    right->addWidget(reasons_, 1);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 5);
    body->addLayout(right, 3);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(status_);
    all->addLayout(body, 1);

    connect(refreshButton_, &QPushButton::clicked, this, [this] { refresh(); });
    // A date change refreshes by itself, which setDay relies on.
    connect(dayEdit_, &QDateEdit::dateChanged, this, [this](const QDate&) { refresh(); });
    // The History table lists the bar's records.
    onBarClicked = [this](const LineBar& bar) { form_.showRecords(bar.filter()); };
    // Sets the texts once here; refresh calls retranslate again on every read, so a language
    // switch reaches the view on its next refresh.
    retranslate();
}

LineView::~LineView() = default;

records::RecordFilter LineBar::filter() const
{
    // Limits the records to the bar's station, its one-hour UTC window and the verdicts its
    // outcome stands for, and excludes records whose operation is kNotCounted.
    records::RecordFilter f;
    f.station = station;
    f.sinceUtc = fromUtc;
    f.untilUtc = untilUtc;
    f.verdicts = records::verdictsOf(outcome);
    f.exceptOperations = QStringList{records::kNotCounted};
    return f;
}

QString LineView::tr(const char* key) const
{
    // Falls back to the untranslated key while the form has no Lang1.
    return form_.Lang1 ? form_.Lang1->translate(QString::fromUtf8(key)) : QString::fromUtf8(key);
}

void LineView::retranslate()
{
    setWindowTitle(tr("Line view"));
    // The labels found by name here are made in the constructor; present never deletes them, only
    // chart views.
    findChild<QLabel*>(QStringLiteral("LineDayLabel"))->setText(tr("Day:"));
    refreshButton_->setText(tr("Refresh"));
    findChild<QLabel*>(QStringLiteral("LineHoursTitle"))->setText(tr("Encoders programmed per station and hour"));
    findChild<QLabel*>(QStringLiteral("LineYieldTitle"))->setText(tr("Yield per station"));
    findChild<QLabel*>(QStringLiteral("LineReasonsTitle"))->setText(tr("Most common failure reasons"));
    reasons_->setHorizontalHeaderLabels({tr("Count"), tr("Reason")});
    const records::Recorder* recorder = records::currentRecorder();
    // Follows the current recorder on each call, showing the translated "none" when there is no
    // recorder.
    storeLabel_->setText(tr("Store: %1").arg(recorder ? recorder->options().store.shown() : tr("none")));
}

void LineView::setDay(const QDate& day)
{
    // setDate emits dateChanged only for a new date, so an unchanged day is refreshed directly;
    // either way one refresh runs.
    if (dayEdit_->date() == day)
        refresh();
    else
        dayEdit_->setDate(day);  // reads it through dateChanged
}

void LineView::refresh()
{
    retranslate();
    const records::Recorder* recorder = records::currentRecorder();
    // Without a recorder, an error summary is presented at once under a fresh generation, which
    // also voids any read still in flight.
    if (!recorder) {
        records::LineSummary none;
        none.day = dayEdit_->date();
        none.error = tr("No record store is in use.");
        present(none, ++generation_);
        return;
    }
    const quint64 generation = ++generation_;
    // Marks a read as outstanding; present sets it back to 0.
    pending_ = generation;
    status_->setText(tr("Reading the record store..."));
    // A connection of the worker's own, made and dropped on its thread; the answer comes back to
    // this view unless it is gone or a newer read was asked for.
    const records::StoreLocation location = recorder->options().store;
    const int timeoutMs = recorder->options().timeoutMs;
    const QDate day = dayEdit_->date();
    QPointer<LineView> self(this);
    // The worker gets copies of the location, timeout, day and generation, and touches neither the
    // recorder nor the view; self is checked only once the answer is back on qApp's thread.
    QThread* worker = QThread::create([self, location, timeoutMs, day, generation] {
        records::LineSummary summary = records::lineSummary(location, timeoutMs, day);
        // Queued to qApp, so present runs in the GUI event loop; the summary is moved into the
        // closure.
        QMetaObject::invokeMethod(qApp, [self, summary = std::move(summary), generation] {
            if (self)
                self->present(summary, generation);
        }, Qt::QueuedConnection);
    });
    // The thread object deletes itself once the work ends; nothing keeps a handle to it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool LineView::waitLoaded(int timeoutMs)
{
    // Runs a short event loop every 10 ms so that queued answers from the worker are delivered
    // while waiting; the result tells whether the read ended before the deadline.
    const QDeadlineTimer deadline(timeoutMs);
    while (loading() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !loading();
}

QList<QChartView*> LineView::hourCharts() const
{
    // Only direct children of hoursBox_ are listed, that is, the chart views present inserted.
    return hoursBox_->findChildren<QChartView*>(QString(), Qt::FindDirectChildrenOnly);
}

void LineView::barClicked(const QString& station, int hour, records::LineOutcome outcome)
{
    LineBar bar;
    bar.station = station;
    bar.hour = hour;
    bar.outcome = outcome;
    // The local hour's bounds, as the bars were counted.
    const QDateTime start(summary_.day, QTime(hour, 0));
    // The bounds are built in local time and then converted, so hour 14 covers 14:00 to 15:00
    // local time; the hour is added before the conversion.
    bar.fromUtc = start.toUTC();
    bar.untilUtc = start.addSecs(3600).toUTC();
    if (onBarClicked)
        onBarClicked(bar);
}

void LineView::present(const records::LineSummary& summary, quint64 generation)
{
    if (generation != generation_)
        return;  // a newer read is on its way
    pending_ = 0;
    summary_ = summary;
    // Everything is cleared before the error check, so an error leaves empty charts and an empty
    // table with only the status text.
    for (QChartView* v : hourCharts())
        delete v;
    yieldView_->chart()->removeAllSeries();
    for (QAbstractAxis* a : yieldView_->chart()->axes())
        yieldView_->chart()->removeAxis(a), delete a;
    reasons_->setRowCount(0);

    if (!summary.error.isEmpty()) {
        status_->setText(tr("The record store cannot be read: %1").arg(summary.error));
        return;
    }
    int programmed = 0;
    for (const records::StationYield& y : summary.stations)
        programmed += y.total();
    // The first arg fills %1 with the count and the second fills %2 with the day, whichever order
    // they take in the translated text.
    status_->setText(programmed == 0 ? tr("No encoder was programmed on %1.").arg(summary.day.toString(Qt::ISODate))
                                     : tr("Encoders programmed on %2: %1.").arg(programmed).arg(summary.day.toString(Qt::ISODate)));

    QStringList hours;
    for (int h = 0; h < 24; ++h)
        hours << QString::number(h);
    int row = 0;
    for (const records::StationYield& y : summary.stations) {
        auto* verified = new QBarSet(tr("verified"));
        auto* differs = new QBarSet(tr("differs"));
        auto* failed = new QBarSet(tr("failed"));
        verified->setColor(kVerifiedColour);
        differs->setColor(kDiffersColour);
        failed->setColor(kFailedColour);
        // Summed per station from summary.hours; each hour must lie in 0 to 23, as it indexes
        // these 24-entry arrays, and repeated entries for one station and hour add up.
        std::array<int, 24> v{}, d{}, f{};
        for (const records::StationHour& h : summary.hours)
            if (h.station == y.station) {
                v[std::size_t(h.hour)] += h.verified;
                d[std::size_t(h.hour)] += h.differs;
                f[std::size_t(h.hour)] += h.failed;
            }
        int highest = 0;
        for (std::size_t h = 0; h < 24; ++h) {
            *verified << v[h];
            *differs << d[h];
            *failed << f[h];
            // highest is the tallest stacked bar. The count axis runs to at least 4, so a quiet
            // day still shows ticks; for example, highest 7 gives the range 0 to 7 before
            // applyNiceNumbers.
            highest = std::max(highest, v[h] + d[h] + f[h]);
        }
        auto* series = new QStackedBarSeries;
        series->append({verified, differs, failed});
        series->setBarWidth(0.8);
        const QString station = y.station;
        const std::pair<QBarSet*, records::LineOutcome> outcomes[] = {
            {verified, records::LineOutcome::Verified},
            {differs, records::LineOutcome::Differs},
            {failed, records::LineOutcome::Failed}};
        // The clicked index is the bar's category index, which equals the hour because the
        // categories are 0 to 23 in order.
        for (const auto& [set, outcome] : outcomes)
            connect(set, &QBarSet::clicked, this,
                    [this, station, outcome = outcome](int index) { barClicked(station, index, outcome); });
        QChart* chart = plainChart();
        chart->addSeries(series);
        // %1 is the station, %2 the yield with one decimal in the current locale's number format,
        // %3 the verified count and %4 the total.
        chart->setTitle(tr("%1: yield %2 % (%3 of %4)")
                            .arg(y.station, QLocale().toString(y.yieldPercent(), 'f', 1))
                            .arg(y.verified)
                            .arg(y.total()));
        auto* x = new QBarCategoryAxis;
        x->append(hours);
        QFont small = x->labelsFont();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        x->setLabelsFont(small);  // 24 hours side by side, none elided
        x->setTitleText(tr("hour"));
        auto* count = new QValueAxis;
        count->setLabelFormat(QStringLiteral("%d"));
        count->setRange(0, std::max(4, highest));
        count->setTickCount(5);
        count->applyNiceNumbers();
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(count, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(count);
        chart->legend()->setAlignment(Qt::AlignTop);
        // Parented to hoursBox_, so hourCharts finds it and the next present deletes it; inserted
        // at row, ahead of the stretch, in the summary's station order.
        auto* view = new QChartView(chart, hoursBox_);
        view->setObjectName(QStringLiteral("LineHours:") + y.station);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(kHourChartHeight);
        view->setToolTip(tr("Click a bar to list its records"));
        hoursLayout_->insertWidget(row++, view);
    }

    if (!summary.stations.empty()) {
        auto* yield = new QBarSet(tr("yield %"));
        yield->setColor(kVerifiedColour);
        QStringList stations;
        // Listed top down in the store's order: a horizontal axis draws its first category lowest.
        for (auto it = summary.stations.rbegin(); it != summary.stations.rend(); ++it) {
            *yield << std::round(it->yieldPercent() * 10.0) / 10.0;
            stations << it->station;
        }
        // The values were rounded to one decimal above; for example, 87.46 becomes 874.6, which
        // rounds to 875 and back to 87.5, the figure the @value labels show.
        auto* series = new QHorizontalBarSeries;
        series->append(yield);
        series->setLabelsVisible(true);
        series->setLabelsFormat(QStringLiteral("@value %"));
        series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
        QChart* chart = yieldView_->chart();
        chart->addSeries(series);
        auto* y = new QBarCategoryAxis;
        y->append(stations);
        auto* percent = new QValueAxis;
        // A fixed range of 0 to 100 with six ticks gives a mark every 20 percent.
        percent->setRange(0, 100);
        percent->setLabelFormat(QStringLiteral("%d"));
        percent->setTickCount(6);
        chart->addAxis(y, Qt::AlignLeft);
        chart->addAxis(percent, Qt::AlignBottom);
        series->attachAxis(y);
        series->attachAxis(percent);
        chart->legend()->hide();
    }

    // One row per reason in the summary's order, with the full text repeated in each row's
    // tooltip.
    reasons_->setRowCount(int(summary.reasons.size()));
    for (std::size_t i = 0; i < summary.reasons.size(); ++i) {
        auto* n = new QTableWidgetItem(QString::number(summary.reasons[i].count));
        n->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        reasons_->setItem(int(i), 0, n);
        auto* text = new QTableWidgetItem(summary.reasons[i].text());
        text->setToolTip(summary.reasons[i].text());
        reasons_->setItem(int(i), 1, text);
    }
    reasons_->resizeRowsToContents();
}

// "Line view..." in the header, above "History...": in every edition, with or without an
// encoder connected.
void TForm1::buildLineControls()
{
    ButtonLineView = new TButton(this);
    ButtonLineView->setObjectName(QStringLiteral("ButtonLineView"));
    ButtonLineView->setText(QStringLiteral("Line view..."));  // the translation key
    ButtonLineView->setGeometry(kLineButtonX, kLineButtonY, kLineButtonWidth, kLineButtonHeight);
    // Only editions that are not OEM get the green style; the OEM edition keeps the plain button.
    if (!options_.edition.oemEdition)
        ButtonLineView->setStyleSheet(QStringLiteral("QPushButton { background: #00B08B; color: white; border: 1px solid #008F70;"
                                                     " border-radius: 3px; }"));
    ButtonLineView->raise();  // above the header band
    QObject::connect(ButtonLineView, &QAbstractButton::clicked, this,
                     [this] { runGuarded([this] { ButtonLineViewClick(ButtonLineView); }); });
}

LineView* TForm1::lineView()
{
    // Reuses the dialog found by its object name; the first call creates it with the form as
    // parent, so it lives as long as the form.
    auto* view = findChild<LineView*>(QStringLiteral("LineView"), Qt::FindDirectChildrenOnly);
    return view ? view : new LineView(*this);
}

void TForm1::retranslateCharts()
{
    auto* view = findChild<LineView*>(QStringLiteral("LineView"), Qt::FindDirectChildrenOnly);
    if (view && view->isVisible())
        view->refresh();  // the charts' texts are made with their figures; a hidden view reads again when opened
    if (calibrationChart)
        calibrationChart->retranslate();
}

void TForm1::ButtonLineViewClick(QObject* /*sender*/)
{
    LineView* view = lineView();
    view->show();
    view->raise();
    view->activateWindow();
    // Every opening reads the store again, even when the view was already open.
    view->refresh();
}

/*
 * Keeps the points of each calibration run for all seven values and draws the selected one as a Qt
 * chart: the value line, the readings 4 and 14 ticks before, a tolerance band around the value, a
 * settled marker and a vertical end line. CalibrationRunPoints holds the data, and
 * CalibrationChart fills it through beginRun, addTick and endRun. Each tick only appends its
 * newest point (appendLatest); all series are rebuilt only on a new run or a change of value
 * (redraw). Both paths keep low_ and high_ as the span of drawn values, which updateMarks turns
 * into the y range and the height of the end line. FollowPage shows the chart only while the
 * configuration page shows.
 */
#include "calibration/calibration_chart.h"

#include "app/Unit1.h"
#include "app/lang.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>

namespace {

// Over the right half of the header band, above the configuration page (X 600, Y 200).
constexpr int kChartX = 600;
constexpr int kChartY = 0;
constexpr int kChartWidth = 600;
constexpr int kChartHeight = 200;
// From the monitor's starting fill, constant values first count as stable at tick 15, when age 14
// holds a sample of this run; stableTicks then reaches 21 at tick 35.
constexpr int kFirstTicksShown = 35;  // a run of constant values ends on its 35th tick
// Room above and below the values, so the band around them stays in view.
constexpr double kPadding = 2 * stableTolerance;

const QColor kPageFill(0x3D, 0x39, 0x35);
const QColor kOnDark(0xE6, 0xE6, 0xE6);
const QColor kGreen(0x00, 0xB0, 0x8B);

// Shows the chart exactly while the configuration page shows.
class FollowPage : public QObject {
public:
    // Parented to the chart, so it is deleted with it; the first visibility copies the page's own
    // shown state, because the window itself may not be on screen yet.
    FollowPage(QWidget* page, QWidget* chart) : QObject(chart), chart_(chart)
    {
        page->installEventFilter(this);
        chart->setVisible(page->isVisibleTo(page->parentWidget()));
    }
    bool eventFilter(QObject* /*watched*/, QEvent* e) override
    {
        // Shown or hidden by the page's own call, whether or not the window is on screen yet.
        if (e->type() == QEvent::ShowToParent) {
            chart_->show();
            chart_->raise();
        } else if (e->type() == QEvent::HideToParent) {
            chart_->hide();
        }
        // Returning false lets the page handle its show and hide events as usual.
        return false;
    }

private:
    QWidget* chart_;
};

}  // namespace

void CalibrationRunPoints::begin()
{
    // All seven vectors are cleared together, so ticks(), read from value 0, stays the count for
    // every value.
    for (auto& p : points_)
        p.clear();
    endTick_.reset();
    // Until the first begin, addTick drops every tick; nothing ever resets this flag.
    started_ = true;
}

void CalibrationRunPoints::add(const std::array<CalibrationValue, calibrationValueCount>& values,
                               const std::array<bool, calibrationValueCount>& answered)
{
    // Ticks are numbered from 1: the first add after begin gets tick 1, and the point for tick t
    // sits at index t-1.
    const int tick = ticks() + 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CalibrationValue& v = values[i];
        points_[i].push_back({tick, v.history[0], v.history[4], v.history[14], answered[i], v.stable});
    }
}

void CalibrationRunPoints::end()
{
    // Only the first end counts, and a run with no ticks gets no end tick; ticks added after it
    // (while the serial prompt is open) do not move it.
    if (!endTick_ && ticks() > 0)
        endTick_ = ticks();
}

std::optional<int> CalibrationRunPoints::settledTick(int value) const
{
    const std::vector<CalibrationPoint>& p = points_[std::size_t(value)];
    // Counts from the end tick, or from the latest tick while no end is set; an empty run gives 0
    // and no result.
    int last = endTick_.value_or(int(p.size()));
    if (last == 0 || !p[std::size_t(last - 1)].stable)
        return std::nullopt;
    // Walks back while the tick before is also stable. Example: flags F,T,F,T,T,T over ticks 1..6
    // with no end: start at 6, step to 5, then 4, stop at tick 3 (F), return 4.
    while (last > 1 && p[std::size_t(last - 2)].stable)
        --last;
    return last;
}

CalibrationChart::CalibrationChart(TForm1& form, QWidget* parent) : QWidget(parent), form_(form)
{
    setObjectName(QStringLiteral("CalibrationChart"));
    auto* chart = new QChart;
    chart->setTheme(QChart::ChartThemeDark);
    chart->setBackgroundBrush(kPageFill);
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setLabelColor(kOnDark);
    QFont small = chart->legend()->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    chart->legend()->setFont(small);

    // The two edge lines are owned by this widget and are only data for the area series; the chart
    // never gets them, so they are not attached to the axes.
    bandUpper_ = new QLineSeries(this);
    bandLower_ = new QLineSeries(this);
    band_ = new QAreaSeries(bandUpper_, bandLower_);
    QColor bandColour = kGreen;
    bandColour.setAlpha(70);
    band_->setBrush(bandColour);
    band_->setPen(Qt::NoPen);
    value_ = new QLineSeries;
    value_->setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 2));
    age4_ = new QLineSeries;
    age4_->setPen(QPen(QColor(0xF0, 0xA0, 0x00), 1.5, Qt::DashLine));
    age14_ = new QLineSeries;
    age14_->setPen(QPen(QColor(0x60, 0xA8, 0xFF), 1.5, Qt::DotLine));
    settled_ = new QScatterSeries;
    settled_->setMarkerSize(11);
    settled_->setColor(kGreen);
    settled_->setBorderColor(Qt::white);
    end_ = new QLineSeries;
    end_->setPen(QPen(QColor(0xFF, 0x60, 0x60), 2, Qt::DashLine));
    for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{band_, age14_, age4_, value_, settled_, end_})
        chart->addSeries(s);

    x_ = new QValueAxis;
    x_->setLabelFormat(QStringLiteral("%d"));
    x_->setRange(1, kFirstTicksShown);
    y_ = new QValueAxis;
    y_->setLabelFormat(QStringLiteral("%d"));
    // Placeholder ranges; redraw in the constructor sets the real ones through updateMarks.
    y_->setRange(0, 1);
    for (QValueAxis* a : {x_, y_}) {
        a->setLabelsColor(kOnDark);
        a->setTitleBrush(kOnDark);
        QFont f = a->labelsFont();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        a->setLabelsFont(f);
        a->setTitleFont(f);
    }
    chart->addAxis(x_, Qt::AlignBottom);
    chart->addAxis(y_, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x_);
        s->attachAxis(y_);
    }

    view_ = new QChartView(chart, this);
    view_->setObjectName(QStringLiteral("CalibrationChartView"));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setGeometry(0, 0, kChartWidth, kChartHeight);
    view_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));

    chooser_ = new QComboBox(this);
    chooser_->setObjectName(QStringLiteral("CalibrationChartValue"));
    for (const CalibrationValue& v : calibrationValues)
        chooser_->addItem(QString::fromLatin1(v.name));
    chooser_->setGeometry(8, 6, 96, 24);
    chooser_->raise();
    // An index of -1 (an emptied box) is ignored.
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            select(index);
    });
    // Names and ranges are set before first show; with an empty run redraw gives a y range of
    // -10..10.
    retranslate();
    redraw();
}

QChart* CalibrationChart::chart() const { return view_->chart(); }

QString CalibrationChart::tr(const char* key) const
{
    // Without a Lang1 the English key itself is shown.
    return form_.Lang1 ? form_.Lang1->translate(QString::fromUtf8(key)) : QString::fromUtf8(key);
}

void CalibrationChart::retranslate()
{
    value_->setName(tr("value"));
    age4_->setName(tr("4 readings before"));
    age14_->setName(tr("14 readings before"));
    band_->setName(tr("tolerance ±5"));
    settled_->setName(tr("settled"));
    end_->setName(tr("run ended"));
    x_->setTitleText(tr("reading (every 100 ms)"));
}

void CalibrationChart::beginRun()
{
    run_.begin();
    redraw();
}

void CalibrationChart::addTick(const std::array<CalibrationValue, calibrationValueCount>& values,
                               const std::array<bool, calibrationValueCount>& answered)
{
    if (!run_.started())
        return;
    run_.add(values, answered);
    appendLatest();
    updateMarks();
}

void CalibrationChart::endRun()
{
    run_.end();
    updateMarks();
}

void CalibrationChart::select(int value)
{
    if (value < 0 || value >= calibrationValueCount)
        return;
    if (chooser_->currentIndex() != value) {
        // The signal calls select again with a matching index, which then stores it and redraws,
        // so one change redraws once.
        chooser_->setCurrentIndex(value);  // comes back here through the signal
        return;
    }
    selected_ = value;
    redraw();
}

void CalibrationChart::redraw()
{
    for (QLineSeries* s : {value_, age4_, age14_, bandUpper_, bandLower_})
        s->clear();
    low_ = high_ = 0;
    const std::vector<CalibrationPoint>& points = run_.points(selected_);
    QList<QPointF> value, age4, age14, upper, lower;
    for (const CalibrationPoint& p : points) {
        value << QPointF(p.tick, p.value);
        upper << QPointF(p.tick, p.value + stableTolerance);
        lower << QPointF(p.tick, p.value - stableTolerance);
        // Readings from age 4 or 14 are drawn only once they come from this run; earlier ticks
        // compared against the starting fill.
        if (p.age4Read())
            age4 << QPointF(p.tick, p.age4);
        if (p.age14Read())
            age14 << QPointF(p.tick, p.age14);
    }
    value_->replace(value);
    age4_->replace(age4);
    age14_->replace(age14);
    bandUpper_->replace(upper);
    bandLower_->replace(lower);
    // An empty run leaves low_ and high_ at 0.
    if (!points.empty()) {
        const auto [lo, hi] = std::minmax_element(points.begin(), points.end(),
                                                  [](const auto& a, const auto& b) { return a.value < b.value; });
        low_ = lo->value;
        high_ = hi->value;
        for (const CalibrationPoint& p : points) {
            if (p.age4Read())
                low_ = std::min<double>(low_, p.age4), high_ = std::max<double>(high_, p.age4);
            if (p.age14Read())
                low_ = std::min<double>(low_, p.age14), high_ = std::max<double>(high_, p.age14);
        }
    }
    updateMarks();
}

void CalibrationChart::appendLatest()
{
    const std::vector<CalibrationPoint>& points = run_.points(selected_);
    // Only the selected value is drawn here; the others are just stored until select redraws them.
    const CalibrationPoint& p = points.back();
    value_->append(p.tick, p.value);
    bandUpper_->append(p.tick, p.value + stableTolerance);
    bandLower_->append(p.tick, p.value - stableTolerance);
    auto widen = [this, first = points.size() == 1](double v) {
        // On a run's first point the span restarts at that value, so a first reading of 1000 gives
        // 1000..1000 and not 0..1000.
        low_ = first ? v : std::min(low_, v);
        high_ = first ? v : std::max(high_, v);
    };
    widen(p.value);
    if (p.age4Read()) {
        age4_->append(p.tick, p.age4);
        low_ = std::min<double>(low_, p.age4), high_ = std::max<double>(high_, p.age4);
    }
    if (p.age14Read()) {
        age14_->append(p.tick, p.age14);
        low_ = std::min<double>(low_, p.age14), high_ = std::max<double>(high_, p.age14);
    }
}

void CalibrationChart::updateMarks()
{
    const std::vector<CalibrationPoint>& points = run_.points(selected_);
    const double low = low_ - kPadding;
    const double high = high_ + kPadding;
    y_->setRange(low, high);
    // Past tick 33 the axis grows to two ticks beyond the last, e.g. 1..42 at tick 40, so the end
    // line stays clear of the right edge.
    x_->setRange(1, std::max(kFirstTicksShown, run_.ticks() + 2));  // the end's line clear of the frame
    settled_->clear();
    if (const std::optional<int> t = run_.settledTick(selected_))
        settled_->append(*t, points[std::size_t(*t - 1)].value);
    end_->clear();
    if (const std::optional<int> t = run_.endTick())
        end_->append({QPointF(*t, low), QPointF(*t, high)});
}

void buildCalibrationChart(TForm1& form)
{
    form.calibrationChart = new CalibrationChart(form, &form);
    form.calibrationChart->setGeometry(kChartX, kChartY, kChartWidth, kChartHeight);
    // The filter is parented to the chart, so it lives as long as the chart does.
    new FollowPage(form.Panel3, form.calibrationChart);
}

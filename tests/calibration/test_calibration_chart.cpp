// The calibration run as a chart, through the real window against the simulated encoder: each
// tick's readings and the two it was compared with, where each value settled and where the run
// ended; the last run kept after its end and cleared by the next; and the wire exactly the same
// with and without the chart.
#include "config_page_fixture.h"

#include "calibration/calibration_chart.h"
#include "link/trace.h"

#include <QAreaSeries>
#include <QComboBox>
#include <QLineSeries>
#include <QScatterSeries>

#include <fstream>

namespace {

class CalibrationChartRun : public ConfigPage {};

QList<QPointF> pointsOf(const QXYSeries* s) { return s->points(); }

TEST_F(CalibrationChartRun, EachTickReadingsWithTheirComparedAgesSettledTicksAndTheRunEnd)
{
    TForm1& f = startRun(kSettled);
    ASSERT_NE(f.calibrationChart, nullptr);
    EXPECT_TRUE(f.calibrationChart->isVisibleTo(&f)) << "shown with the configuration page";
    for (int n = 1; n <= 20; ++n)
        tick2();
    pwm->setCalibrationTarget(1, kSettled[1] + 5);  // DOFFS moves by 5 on tick 21
    ASSERT_EQ(ticksUntilPrompt(100), 55 - 20);
    for (int n = 0; n < 3; ++n)  // the serial prompt is open: the monitor still reads
        tick2();

    const CalibrationRunPoints& run = f.calibrationChart->run();
    ASSERT_EQ(run.ticks(), 58);
    EXPECT_EQ(run.endTick(), 55);
    // DGAIN is compared with real readings from tick 15 on; DOFFS once its age 14 holds the new value.
    EXPECT_EQ(run.settledTick(0), 15);
    EXPECT_EQ(run.settledTick(1), 35);
    for (int v = 2; v < 7; ++v)
        EXPECT_EQ(run.settledTick(v), 15) << v;
    const CalibrationPoint& p = run.points(1)[24 - 1];
    EXPECT_EQ(p.tick, 24);
    EXPECT_EQ(p.value, 17);
    EXPECT_EQ(p.age4, 12);
    EXPECT_EQ(p.age14, 12);
    EXPECT_TRUE(p.answered);
    EXPECT_FALSE(p.stable);

    // The drawn series of DOFFS: every tick's value, the compared ages once they are readings of
    // this run (not the starting fill), the band around the value, the two marks.
    f.calibrationChart->chooser()->setCurrentIndex(1);
    EXPECT_EQ(f.calibrationChart->selected(), 1);
    QList<QPointF> value, age4, age14, upper;
    for (int t = 1; t <= 58; ++t) {
        const double v = t < 21 ? 12 : 17;
        value << QPointF(t, v);
        upper << QPointF(t, v + 5);
        if (t > 4)
            age4 << QPointF(t, t - 4 < 21 ? 12 : 17);
        if (t > 14)
            age14 << QPointF(t, t - 14 < 21 ? 12 : 17);
    }
    EXPECT_EQ(pointsOf(f.calibrationChart->valueSeries()), value);
    EXPECT_EQ(pointsOf(f.calibrationChart->age4Series()), age4);
    EXPECT_EQ(pointsOf(f.calibrationChart->age14Series()), age14);
    EXPECT_EQ(pointsOf(f.calibrationChart->bandSeries()->upperSeries()), upper);
    EXPECT_EQ(pointsOf(f.calibrationChart->settledSeries()), QList<QPointF>{QPointF(35, 17)});
    const QList<QPointF> end = pointsOf(f.calibrationChart->endSeries());
    ASSERT_EQ(end.size(), 2);
    EXPECT_EQ(end[0].x(), 55);
    EXPECT_EQ(end[1].x(), 55);

    // Only the values the tick read: the label and the chart's latest point agree.
    f.calibrationChart->select(0);
    EXPECT_EQ(pointsOf(f.calibrationChart->valueSeries()).last(), QPointF(58, 30000));
    EXPECT_EQ(f.Label11->text(), "DGAIN...7530");
}

TEST_F(CalibrationChartRun, UnansweredReadingsAreMarkedAndNeverSettle)
{
    TForm1& f = startRun(kSettled);
    for (int n = 1; n <= 20; ++n)
        tick2();
    pwm->setFault(sim::PwmEncoder::Fault::NoAnswer);
    for (int n = 21; n <= 30; ++n)
        tick2();
    const CalibrationRunPoints& run = f.calibrationChart->run();
    EXPECT_FALSE(run.points(0)[29].answered);
    EXPECT_EQ(run.points(0)[29].value, 30000);  // the last answer, as the history keeps it
    for (int v = 0; v < 7; ++v)
        EXPECT_EQ(run.settledTick(v), std::nullopt) << v;
    EXPECT_EQ(run.endTick(), std::nullopt);
}

TEST_F(CalibrationChartRun, LastRunStaysAfterItsEndAndTheNextRunClearsIt)
{
    TForm1& f = startRun(kSettled);
    for (int n = 1; n <= 18; ++n)
        tick2();
    f.Button13Click(f.Button13);  // stopped by the operator
    EXPECT_FALSE(f.Timer2->isActive());
    const CalibrationRunPoints& run = f.calibrationChart->run();
    EXPECT_EQ(run.ticks(), 18);
    EXPECT_EQ(run.endTick(), 18);
    EXPECT_EQ(f.calibrationChart->valueSeries()->count(), 18);

    // Leaving the page and coming back keeps it; the language changes only the texts.
    f.Button15Click(f.Button15);
    EXPECT_FALSE(f.calibrationChart->isVisibleTo(&f));
    f.Button11Click(f.Button11);
    EXPECT_TRUE(f.calibrationChart->isVisibleTo(&f));
    EXPECT_EQ(f.calibrationChart->valueSeries()->count(), 18);
    f.Image15Click(f.Image15);
    EXPECT_EQ(f.calibrationChart->valueSeries()->name(), "valore");
    EXPECT_EQ(f.calibrationChart->settledSeries()->name(), "stabile");
    EXPECT_EQ(f.calibrationChart->endSeries()->name(), "fine taratura");
    f.Image1Click(f.Image1);
    EXPECT_EQ(f.calibrationChart->valueSeries()->name(), "value");

    f.Button13Click(f.Button13);  // a new run
    EXPECT_EQ(run.ticks(), 0);
    EXPECT_EQ(run.endTick(), std::nullopt);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{f.calibrationChart->valueSeries(), f.calibrationChart->age4Series(),
                                                          f.calibrationChart->age14Series(), f.calibrationChart->settledSeries(),
                                                          f.calibrationChart->endSeries()})
        EXPECT_EQ(s->count(), 0) << s->name().toStdString();
    tick2();
    EXPECT_EQ(run.ticks(), 1);
}

// The driver calls of one run from Button13 to the serial prompt and its stop, without times.
std::vector<std::string> callsOf(const std::string& path)
{
    std::vector<std::string> calls;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            calls.push_back(line.substr(line.find(' ') + 1));
    return calls;
}

TEST_F(CalibrationChartRun, WireIsTheSameWithAndWithoutTheChart)
{
    TForm1& f = openPage();
    holdCalibration(kSettled);
    auto run = [&](const std::string& path) {
        std::remove(path.c_str());
        EXPECT_TRUE(startTrace(path));
        f.Button13Click(f.Button13);
        EXPECT_EQ(ticksUntilPrompt(100), 35);
        f.Button13Click(f.Button13);
        stopTrace();
        return callsOf(path);
    };
    const std::string withChart = ::testing::TempDir() + "trace_calibration_with_chart";
    const std::string withoutChart = ::testing::TempDir() + "trace_calibration_without_chart";
    const std::vector<std::string> a = run(withChart);
    EXPECT_EQ(f.calibrationChart->run().ticks(), 35);
    delete f.calibrationChart;
    f.calibrationChart = nullptr;
    const std::vector<std::string> b = run(withoutChart);
    EXPECT_GT(a.size(), 35u * 7u);
    EXPECT_EQ(a, b);
    std::remove(withChart.c_str());
    std::remove(withoutChart.c_str());
}

}  // namespace

// The calibration run as a chart on the configuration page: each of the seven values over the
// run against its readings 4 and 14 ticks before (what the stability rule compares it with)
// within the tolerance, where each settled and where the run ended. It is fed only with what
// the monitoring tick has already read, so the wire carries exactly what it did without it. The
// last run stays in view after its end and is cleared when a new run starts.
#pragma once

#include "calibration/calibration_state.h"

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLineSeries;
class QScatterSeries;
class QAreaSeries;
class QValueAxis;
class TForm1;

// One value at one tick: the sample the tick put at age 0 and the two it was compared with.
struct CalibrationPoint {
    int tick = 0;                 // 1 for the run's first tick
    std::uint16_t value = 0;      // age 0 (the last answer when this read got none)
    std::uint16_t age4 = 0;
    std::uint16_t age14 = 0;
    bool answered = false;
    bool stable = false;
    // The compared sample was read in this run (earlier ticks compare with the starting fill).
    bool age4Read() const { return tick > 4; }
    bool age14Read() const { return tick > 14; }
};

// What the chart shows, without the drawing.
class CalibrationRunPoints {
public:
    void begin();
    void add(const std::array<CalibrationValue, calibrationValueCount>& values,
             const std::array<bool, calibrationValueCount>& answered);
    // The run ended on the latest tick; later ticks (the serial prompt's) are still added.
    void end();

    bool started() const { return started_; }
    int ticks() const { return int(points_[0].size()); }
    const std::vector<CalibrationPoint>& points(int value) const { return points_[std::size_t(value)]; }
    std::optional<int> endTick() const { return endTick_; }
    // The first tick of the stable stretch that lasts to the run's end (to the latest tick while
    // it runs); none when the value was not stable then.
    std::optional<int> settledTick(int value) const;

private:
    std::array<std::vector<CalibrationPoint>, calibrationValueCount> points_;
    std::optional<int> endTick_;
    bool started_ = false;
};

class CalibrationChart : public QWidget {
public:
    CalibrationChart(TForm1& form, QWidget* parent);

    void beginRun();
    void addTick(const std::array<CalibrationValue, calibrationValueCount>& values,
                 const std::array<bool, calibrationValueCount>& answered);
    void endRun();

    const CalibrationRunPoints& run() const { return run_; }
    // Which of the seven values is drawn (table order).
    void select(int value);
    int selected() const { return selected_; }
    QComboBox* chooser() const { return chooser_; }
    QChart* chart() const;
    // The drawn series, by role (tests read their points).
    QLineSeries* valueSeries() const { return value_; }
    QLineSeries* age4Series() const { return age4_; }
    QLineSeries* age14Series() const { return age14_; }
    QAreaSeries* bandSeries() const { return band_; }
    QScatterSeries* settledSeries() const { return settled_; }
    QLineSeries* endSeries() const { return end_; }
    void retranslate();

private:
    void redraw();
    void appendLatest();
    void updateMarks();
    QString tr(const char* key) const;

    TForm1& form_;
    CalibrationRunPoints run_;
    int selected_ = 0;
    QComboBox* chooser_;
    QChartView* view_;
    QLineSeries* value_;
    QLineSeries* age4_;
    QLineSeries* age14_;
    QLineSeries* bandUpper_;
    QLineSeries* bandLower_;
    QAreaSeries* band_;
    QScatterSeries* settled_;
    QLineSeries* end_;
    QValueAxis* x_;
    QValueAxis* y_;
    double low_ = 0, high_ = 0;
};

// Made under the window, over the right half of the header while the configuration page shows.
void buildCalibrationChart(TForm1& form);

// The Line view: for one day of the record store the window writes to, encoders programmed per
// station per hour as stacked bars (verified, differs, failed), each station's yield and the ten
// most common failure reasons. The store is read on a worker thread with the store's timeout, so
// a server that is slow or down costs the window nothing; a click on a bar lists its records.
#pragma once

#include "records/line_summary.h"
#include "records/record_filter.h"

#include <QDate>
#include <QDialog>

#include <functional>
#include <optional>

class TForm1;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;
class QChartView;

// The records behind one bar: one station, one local hour, one outcome.
struct LineBar {
    QString station;
    int hour = 0;
    records::LineOutcome outcome = records::LineOutcome::Verified;
    QDateTime fromUtc, untilUtc;
    // What the History table lists for it.
    records::RecordFilter filter() const;
};

class LineView : public QDialog {
public:
    explicit LineView(TForm1& form);
    ~LineView() override;

    // Reads the chosen day again (the day field's change does it too).
    void setDay(const QDate& day);
    void refresh();
    bool loading() const { return pending_ != 0; }
    // Tests: runs the event loop until the last read has been shown, at most `timeoutMs`.
    bool waitLoaded(int timeoutMs);

    const records::LineSummary& summary() const { return summary_; }
    // What a click on a bar (or tests) hands on; by default the window's History table.
    std::function<void(const LineBar&)> onBarClicked;
    void barClicked(const QString& station, int hour, records::LineOutcome outcome);

    // The per-station charts, by station, and the yield chart (tests read their series).
    QList<QChartView*> hourCharts() const;
    QChartView* yieldChart() const { return yieldView_; }
    QTableWidget* reasonsTable() const { return reasons_; }
    QLabel* statusLabel() const { return status_; }

private:
    void present(const records::LineSummary& summary, quint64 generation);
    QString tr(const char* key) const;
    void retranslate();

    TForm1& form_;
    QDateEdit* dayEdit_;
    QLabel* storeLabel_;
    QLabel* status_;
    QPushButton* refreshButton_;
    QWidget* hoursBox_;
    QVBoxLayout* hoursLayout_;
    QChartView* yieldView_;
    QTableWidget* reasons_;
    records::LineSummary summary_;
    quint64 generation_ = 0;
    quint64 pending_ = 0;
};

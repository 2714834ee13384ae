// The History view: the records of one encoder (by the serial a barcode scanner types), newest
// first, over the run's record store: the station's SQLite file or the line's PostgreSQL server.
// A window of its own beside the main window, so the table has room for its columns while the
// encoder's page stays in view. Reads run on a thread of their own within the store's timeout;
// records still waiting in the spool are listed as waiting.
#pragma once

#include "records/history.h"
#include "records/record_filter.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class TForm1;

namespace records {

class HistoryView : public QDialog {
public:
    explicit HistoryView(TForm1& form);
    ~HistoryView() override;

    // Shows the records `filter` selects (the Line view's bar: a station, an hour, verdicts).
    void showRecords(const RecordFilter& filter);
    // Reads what the fields select.
    void search();
    bool reading() const { return reading_; }
    // The filter of the last search.
    const RecordFilter& filter() const { return filter_; }

    enum class Where { Store, Spool, SetAside };
    struct Row {
        Record record;
        Where where = Where::Store;
        QString setAsideReason;
    };
    const std::vector<Row>& rows() const { return rows_; }
    // The selected row, if any.
    const Row* selectedRow() const;

    // What is shown, as --history writes it (CSV by the spreadsheet-safe rules, or JSON); the
    // error text, or empty.
    QString exportTo(const QString& path, HistoryFormat format) const;
    // Texts in the window's language.
    void retranslate();

    // "Restore these settings" on the selected row: the window opens the Apply dialog, or says
    // why it cannot (shown in the status line).
    std::function<QString(const Record&)> onRestore;

    QLineEdit* serialEdit;
    QDateEdit* fromEdit;   // at its minimum: no lower bound
    QDateEdit* toEdit;     // at its minimum: no upper bound
    QCheckBox* wholeLine;  // PostgreSQL: every station; otherwise this station only
    QPushButton* searchButton;
    QPushButton* exportCsvButton;
    QPushButton* exportJsonButton;
    QPushButton* restoreButton;
    QLabel* storeLabel;
    QLabel* status;
    QTableWidget* table;

    // Reads still running on their threads (one the view gave up on included), in this process.
    static int readsRunning();

    // At most this many records of the store are listed; the status says when there are more.
    static constexpr int kMaxRows = 2000;

private:
    struct Shared;
    struct Outcome;
    void start(const RecordFilter& filter);
    void finished(const Outcome& outcome);
    void fillTable();
    void exportClicked(HistoryFormat format);
    void setStatus(const QString& text, bool bad);
    void updateButtons();
    RecordFilter filterFromFields() const;
    // The same encoder's records listed above `row` (newer), the nearest first.
    std::vector<const Record*> newerThan(const Row& row) const;

    TForm1& form_;
    std::shared_ptr<Shared> shared_;
    QTimer* timeout_;
    bool reading_ = false;
    quint64 generation_ = 0;
    RecordFilter filter_;
    std::vector<Row> rows_;
    bool more_ = false;
    QString storeError_;
};

// The values of a record as the window shows them: "Resolution 1024 → 2048; Count direction
// Standard". In the window's language.
QString valuesText(const TForm1& form, const Record& record);

}  // namespace records

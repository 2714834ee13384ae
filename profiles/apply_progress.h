// The apply dialog while it programs: a mark per row (waiting, programming, done, failed), a
// progress bar over the changed rows, a repaint between rows, and the window's controls and the
// dialog's buttons disabled until the verdict.
#pragma once

#include "profiles/profile_apply.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QProgressBar;
class QTableWidget;
class TForm1;

// The mark's text, in the language.
QString rowMarkText(RowMark mark, ProfileLanguage lang);

class ApplyProgress {
public:
    // `column` of `table` takes the marks; `rows` are the rows in the table's order.
    ApplyProgress(TForm1& form, QWidget& dialog, QTableWidget& table, int column, QProgressBar& bar,
                  const std::vector<ProfileRow>& rows, ProfileLanguage lang);
    // Gives the window's controls and the dialog's buttons back as they were.
    ~ApplyProgress();
    ApplyProgress(const ApplyProgress&) = delete;
    ApplyProgress& operator=(const ApplyProgress&) = delete;

    // For programProfile: marks the row, moves the bar, and lets the window repaint.
    RowProgress observer();

private:
    void mark(const QString& key, RowMark m);
    void holdControls();
    void repaint();

    TForm1& form_;
    QWidget& dialog_;
    QTableWidget& table_;
    int column_;
    QProgressBar& bar_;
    std::vector<ProfileRow> rows_;
    ProfileLanguage lang_;
    std::vector<QPointer<QWidget>> disabled_;  // what this disabled, to give back
    QPointer<QWidget> focus_;
    int finished_ = 0;
};

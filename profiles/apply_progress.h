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

// The window's controls and the dialog's buttons and fields disabled while the encoder is worked
// on, and given back as they were; the window's focus stays where it was, since a field that
// lost it to a disabled panel would later take an exit, and program, that nobody asked for.
class ControlsHold {
public:
    // `keep`: widgets of the dialog that stay enabled (the table, the bar).
    ControlsHold(TForm1& form, QWidget& dialog, std::vector<const QWidget*> keep = {});
    ~ControlsHold();
    ControlsHold(const ControlsHold&) = delete;
    ControlsHold& operator=(const ControlsHold&) = delete;
    // Disables again what a handler enabled meanwhile.
    void hold();

private:
    TForm1& form_;
    QWidget& dialog_;
    std::vector<const QWidget*> keep_;
    std::vector<QPointer<QWidget>> disabled_;  // what this disabled, to give back
    QPointer<QWidget> focus_;
};

class ApplyProgress {
public:
    // `column` of `table` takes the marks; `rows` are the rows in the table's order.
    ApplyProgress(TForm1& form, QWidget& dialog, QTableWidget& table, int column, QProgressBar& bar,
                  const std::vector<ProfileRow>& rows, ProfileLanguage lang);
    ApplyProgress(const ApplyProgress&) = delete;
    ApplyProgress& operator=(const ApplyProgress&) = delete;

    // For programProfile: marks the row, moves the bar, and lets the window repaint.
    RowProgress observer();

private:
    void mark(const QString& key, RowMark m);

    ControlsHold hold_;
    QTableWidget& table_;
    int column_;
    QProgressBar& bar_;
    std::vector<ProfileRow> rows_;
    ProfileLanguage lang_;
    int finished_ = 0;
};

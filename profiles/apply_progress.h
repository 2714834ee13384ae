// The apply dialog while it programs: a mark per row (waiting, programming, done, failed), a
// progress bar over the changed rows, a repaint between rows, and the window's controls and the
// dialog's buttons disabled until the verdict.
#pragma once

#include "profiles/profile_apply.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QProgressBar;
class QTableWidget;
class TForm1;

// The mark's text, in the language.
QString rowMarkText(RowMark mark, ProfileLanguage lang);

// The window's controls and the dialog's buttons and fields disabled while the encoder is worked
// on, and given back as they were; the window's focus stays where it was, since a field that
// lost it to a disabled panel would later take an exit, and program, that nobody asked for.
// Keys, scans, clicks and wheel turns that arrive meanwhile are dropped, never replayed once the
// controls are back (a serial scanned now would land in the field, and its Enter press Next
// encoder on the same encoder); `ignored` hears that some were.
class ControlsHold {
public:
    // `keep`: widgets of the dialog that stay enabled (the table, the bar).
    ControlsHold(TForm1& form, QWidget& dialog, std::vector<const QWidget*> keep = {},
                 std::function<void()> ignored = {});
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
    std::unique_ptr<QObject> dropInput_;
};

class ApplyProgress {
public:
    // `column` of `table` takes the marks; `rows` are the rows in the table's order.
    ApplyProgress(TForm1& form, QWidget& dialog, QTableWidget& table, int column, QProgressBar& bar,
                  const std::vector<ProfileRow>& rows, ProfileLanguage lang, std::function<void()> inputIgnored = {});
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

// The apply dialog: what a profile will change on the connected encoder (old -> new, unchanged
// rows shown as unchanged), programming on confirmation, the verdict of the readback, and
// "Next encoder" for series programming: swap the encoder, one click connects it and applies
// the same profile again.
#pragma once

#include "profiles/profile_apply.h"

#include <QDialog>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TForm1;

class ApplyDialog : public QDialog {
public:
    ApplyDialog(TForm1& form, Profile profile, const QString& fileName);

    // Lists the rows against a reading of the connected encoder.
    void showChanges(const Reading& before);
    // Programs the changed rows, reads back and shows the verdict.
    void program();
    // Connects the encoder now on the interface and applies the profile again.
    void nextEncoder();

    const std::optional<ApplyOutcome>& outcome() const { return outcome_; }
    int encodersProgrammed() const { return programmed_; }

    QTableWidget* table;
    QProgressBar* progress;  // over the changed rows, while they are programmed
    QLabel* status;
    QPushButton* programButton;
    QPushButton* nextButton;
    QPushButton* closeButton;

private:
    void showOutcome();
    void setStatus(const QString& text, bool good);

    TForm1& form_;
    Profile profile_;
    ProfileLanguage lang_;
    std::optional<Reading> before_;
    std::optional<ApplyOutcome> outcome_;
    int programmed_ = 0;
};

// The apply dialog: what a profile will change on the connected encoder (old -> new, unchanged
// rows shown as unchanged), programming on confirmation, the verdict of the readback, and
// "Next encoder" for series programming: swap the encoder, one click connects it and applies
// the same profile again.
#pragma once

#include "profiles/profile_apply.h"

#include <QDialog>

#include <functional>

#include <optional>

class ApplySerialField;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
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

    // A restore of a record's settings: recorded as "restore" with the record's id; one encoder
    // only, and a serial other than the record's must be confirmed.
    struct RestoreSource {
        QString recordId;
        QString serial;
        QString recorded;  // when, as people read it
    };
    void setRestoreSource(const RestoreSource& source);
    // Asks whether to restore onto an encoder whose serial is not the record's (a question box
    // unless replaced).
    std::function<bool(const QString& entered, const QString& recorded)> confirmOtherSerial;

    const std::optional<ApplyOutcome>& outcome() const { return outcome_; }
    int encodersProgrammed() const { return programmed_; }

    QTableWidget* table;
    QProgressBar* progress;  // over the changed rows, while they are programmed
    QLabel* status;
    QLabel* inputIgnored;       // "Input ignored while programming", for a moment
    QTimer* inputIgnoredShown;  // hides it again
    QPushButton* programButton;
    QPushButton* nextButton;
    QPushButton* closeButton;
    ApplySerialField* serial;   // the encoder's serial, for its record
    QByteArray profileBytes;    // the profile file as read, for its record's SHA-256

private:
    void showOutcome();
    void setStatus(const QString& text, bool good);
    void showInputIgnored();
    // Takes the serial field's entry as the encoder's serial; false (and why shown) when refused.
    bool takeSerial();

    TForm1& form_;
    Profile profile_;
    QString fileName_;
    ProfileLanguage lang_;
    std::optional<Reading> before_;
    std::optional<ApplyOutcome> outcome_;
    std::optional<RestoreSource> restore_;
    int programmed_ = 0;
};

// The Apply dialog's encoder serial field. A barcode scanner types the serial and Enter: Enter
// presses the dialog's default button (Program, then Next encoder), and after each verdict the
// field has the focus again with its text selected, so the next scan replaces it.
#pragma once

#include "profiles/profile.h"

#include <QWidget>

class QLineEdit;

class ApplySerialField : public QWidget {
public:
    ApplySerialField(ProfileLanguage lang, QWidget* parent);

    // The serial as typed (surrounding blanks dropped), or nothing and `why` filled when it
    // cannot be recorded.
    std::optional<QString> accepted(QString& why) const;
    void focusForNext();

    QLineEdit* edit;

private:
    ProfileLanguage lang_;
};

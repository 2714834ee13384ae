/*
 * Builds the Apply dialog's serial row, a label bound as buddy to a line edit, and checks the
 * typed serial against the record rules before it is used. focusForNext readies the field for the
 * next scan.
 */
#include "profiles/apply_serial_field.h"

#include "records/operation_record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

ApplySerialField::ApplySerialField(ProfileLanguage lang, QWidget* parent) : QWidget(parent), lang_(lang)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(inLanguage(lang, "Encoder serial:", "Seriale encoder:"), this);
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("serial"));
    edit->setPlaceholderText(inLanguage(lang, "scan or type; Enter programs", "leggere o digitare; Invio programma"));
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
}

std::optional<QString> ApplySerialField::accepted(QString& why) const
{
    // Blanks around the text are dropped before the check, and that trimmed text is what gets
    // returned. An empty problem text means the serial is accepted.
    const QString serial = edit->text().trimmed();
    const QString problem =
        records::serialProblem(serial, lang_ == ProfileLanguage::Italian ? QStringLiteral("it") : QStringLiteral("en"));
    if (problem.isEmpty())
        return serial;
    why = inLanguage(lang_, "Serial refused: %1", "Seriale rifiutato: %1").arg(problem);
    return std::nullopt;
}

void ApplySerialField::focusForNext()
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

// Appending the record of a finished calibration run. A record that cannot be stored is never
// lost silently: the log and a warning box show the file and the record itself.
#include "calibration/parameter_block.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "calibration/calibration_state.h"
#include "records/window_records.h"
#include "calibration/recorded_serials.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace {
QString blockPath = QStringLiteral("MV40_PAR_Block_NOW.txt");
}

QString parameterBlockPath() { return blockPath; }
void setParameterBlockPath(const QString& path) { blockPath = path; }

QByteArray latin1OrQuestionMark(const QString& text)
{
    QByteArray out;
    for (const char32_t c : text.toUcs4())
        out.append(c <= 0xFF ? char(c) : '?');
    return out;
}

QByteArray parameterBlockRecord(const QDateTime& localTime, const QByteArray& serial,
                                const std::array<std::uint16_t, 7>& values)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    QByteArray record = "\r\n";
    record += QStringLiteral("%1/%2/%3 %4:%5:%6;")
                  .arg(d.year()).arg(d.month()).arg(d.day())
                  .arg(t.hour()).arg(t.minute()).arg(t.second())
                  .toLatin1();
    record += serial;
    record += ';';
    for (const std::uint16_t v : values) {
        record += QByteArray::number(v);
        record += ';';
    }
    return record;
}

AppendFailure appendToExistingFile(const QString& path, const QByteArray& record)
{
    QFile file(path);
    if (!file.exists())
        return AppendFailure::Missing;
    // ExistingOnly: the file is never created, even if it vanished since the check above.
    // Unbuffered: a write that fails leaves nothing behind in a buffer that closing would
    // push out after the file was cut back.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return AppendFailure::NotOpened;
    const qint64 before = file.size();
    if (!file.isSequential() && !file.seek(before))
        return AppendFailure::NotOpened;
    const bool written = file.write(record) == record.size() && file.flush();
    file.close();
    if (written && file.error() == QFileDevice::NoError)
        return AppendFailure::None;
    // Never leave a partial record: the next one would continue its line.
    if (file.isSequential() || QFile::resize(path, before))
        return AppendFailure::NotWritten;
    return AppendFailure::PartlyWritten;
}

void TForm1::appendParameterBlock()
{
    std::array<std::uint16_t, 7> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = calibrationValues[i].history[0];
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray record = parameterBlockRecord(now, serialNumberText, values);

    const QString path = parameterBlockPath();
    const AppendFailure failure = appendToExistingFile(path, record);
    records::recordCalibration(*this, Edit5->text(), record, failure == AppendFailure::None);
    if (failure == AppendFailure::None) {
        noteSerialRecorded(serialNumberText, now.time());
        return;
    }

    const bool italian = Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QString reason;
    switch (failure) {
    case AppendFailure::Missing:
        reason = italian ? QStringLiteral("il file non esiste (non viene mai creato)")
                         : QStringLiteral("the file does not exist (it is never created)");
        break;
    case AppendFailure::NotOpened:
        reason = italian ? QStringLiteral("il file non si apre in scrittura")
                         : QStringLiteral("the file cannot be opened for writing");
        break;
    case AppendFailure::PartlyWritten:
        reason = italian ? QStringLiteral("scrittura non riuscita; il file non si è potuto riportare alla lunghezza di prima e può finire con un record incompleto")
                         : QStringLiteral("writing to the file failed, and the file could not be cut back to its length before: it may end in a partial record");
        break;
    default:
        reason = italian ? QStringLiteral("scrittura non riuscita")
                         : QStringLiteral("writing to the file failed");
        break;
    }
    const QString message = (italian ? QStringLiteral("Record NON salvato in %1: %2. Record:")
                                     : QStringLiteral("Record NOT saved to %1: %2. Record:"))
                                .arg(fullPath, reason);
    const QString recordText = QString::fromLatin1(record.mid(2));  // without the leading CR LF
    Memo3->addLine(message);
    Memo3->addLine(recordText);
    Memo3->scrollToEnd();

    // Not modal in the blocking sense: the monitor's tick returns at once.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("MV40_PAR_Block"),
                                message + QLatin1Char('\n') + recordText, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("recordNotSavedBox"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

#include "records/window_records.h"

#include "app/Unit1.h"
#include "app/session_state.h"
#include "calibration/calibration_state.h"
#include "encoder/picture.h"
#include "link/log_sink.h"
#include "profiles/profile_apply.h"
#include "protocol/transfer_failures.h"
#include "records/profile_run.h"

#include <QPointer>
#include <exception>

namespace records {

namespace {

QString rowOperation(const TForm1& f, const TImage* icon)
{
    if (icon == f.Image10)
        return QStringLiteral("resolution");
    if (icon == f.Image11)
        return QStringLiteral("direction");
    if (icon == f.Image12)
        return QStringLiteral("index-length");
    if (icon == f.Image13)
        return QStringLiteral("index-position");
    if (icon == f.Image17)
        return QStringLiteral("output-circuit");
    if (icon == f.Image18)
        return QStringLiteral("max-speed");
    return QStringLiteral("parameter");
}

// Why a row's handler failed, from the log lines it left (the same words as an apply's rows).
QString failureReason(std::uint64_t failuresBefore, std::size_t firstLine)
{
    RowResult row;
    for (const std::string& line : loggedLines(firstLine, loggedLineCount()))
        row.reasonLines << QString::fromStdString(line);
    if (transferFailureCount() != failuresBefore && row.reasonLines.isEmpty())
        return QStringLiteral("a transfer failed");
    return rowFailureReason(row, ProfileLanguage::English);
}

// The session's values after an operation; without the status when it was not read back, so a
// record never carries an earlier read's status as the one the operation left.
QJsonObject valuesAfter(bool statusRead)
{
    QJsonObject values = sessionValues();
    if (!statusRead)
        for (const char* key : {"statusWord1", "statusWord2", "chipStatus", "controllerError", "controllerStatus"})
            values.remove(QLatin1String(key));
    return values;
}

// The encoder picture is of the session's connected encoder.
bool pictureOfSession()
{
    return session.encoderConnected && session.encoderFamily != EncoderFamily::None &&
           picture::family() == session.encoderFamily;
}

// The session's values around a parameter row, with "settings": every setting the encoder works
// with and keeps, as a profile's values, so the record can be restored and shown as the window
// shows its rows. A setting whose value in
// effect is not known, has another value pending, or is known not to be saved (saved differs, or
// changed by this tool with no store since) is "?": the record does not say what it keeps.
QJsonObject rowValues(const TForm1& form)
{
    QJsonObject values = sessionValues();
    const HeldProfile held = heldByEncoder(session.encoderFamily, form.ComboBox1->itemIndex());
    Reading kept;
    kept.profile = held.inEffect;
    for (const QString& key : profileKeys(session.encoderFamily)) {
        const bool savedDiffers = !held.unknownSaved.contains(key) && !sameProfileValue(held.saved, held.inEffect, key);
        if (held.unknownInEffect.contains(key) || held.pendingDiffers.contains(key) ||
            held.changedUnsaved.contains(key) || savedDiffers)
            kept.unreadable << key;
    }
    // A linear encoder's resolution is its interpolation's, in µm: one stands for the other.
    if (isLinearFamily(session.encoderFamily) && kept.unreadable.contains(QLatin1String(kKeyInterpolation)) &&
        !kept.unreadable.contains(QLatin1String(kKeyResolution)))
        kept.unreadable << QLatin1String(kKeyResolution);
    values.insert(QStringLiteral("settings"), readingValues(kept));
    return values;
}

// Why the encoder does not hold the row's setting as a stored one, by the encoder picture: its
// value in effect unknown, not known to be saved, or another value left pending. Empty when it
// holds it.
template <class T>
QString notHeld(const picture::Setting<T>& s)
{
    if (!s.inEffect)
        return QStringLiteral("what the encoder holds is not known");
    if (s.pendingDiffers)
        return QStringLiteral("another value is left pending");
    if (!s.saved)
        return QStringLiteral("not known to be saved");
    if (s.saved != s.inEffect)
        return QStringLiteral("in effect until switched off, not saved");
    return QString();
}

QString rowNotHeld(const TForm1& f, const TImage* icon)
{
    const bool spi = session.encoderFamily == EncoderFamily::SpiRotary;
    if (icon == f.Image10)
        return spi ? notHeld(picture::spiResolution()) : notHeld(picture::countsPerPeriod());
    if (icon == f.Image11)
        return notHeld(picture::directionStandard());
    if (icon == f.Image12)
        return notHeld(picture::indexLengthCode());
    // The SPI family places and stores its index itself and has no register to read it back:
    // both mode pulses taken are all there is to judge by.
    if (icon == f.Image13)
        return spi ? QString() : notHeld(picture::indexPosition());
    if (icon == f.Image17)
        return notHeld(picture::outputCircuit());
    if (icon == f.Image18)
        return spi ? notHeld(picture::spiSpeedField()) : notHeld(picture::filterCode());
    return QString();
}

std::optional<OperationRecord> configureRecord;
// The window the open configure record belongs to: a record left open by a window that is gone
// is dropped, never finished through it.
QPointer<QObject> configureWindow;

RowHandlerListener& rowListener()
{
    static RowHandlerListener listener;
    return listener;
}

}  // namespace

RowRecord::RowRecord(const TForm1& form, const TImage* icon)
    : record_(form, rowOperation(form, icon)), icon_(icon), failures_(transferFailureCount()),
      firstLine_(loggedLineCount()), unwinding_(std::uncaught_exceptions())
{
    if (pictureOfSession())
        record_.setBefore(rowValues(form));
}

RowRecord::~RowRecord()
{
    // Only an exception leaves a handler without its finish: the row is not what it should be.
    if (!finished_ && std::uncaught_exceptions() > unwinding_) {
        try {
            record_.finish(Verdict::Failed, QStringLiteral("an unexpected error ended the handler"));
            if (rowListener())
                rowListener()(icon_, false);
        } catch (...) {  // nothing may leave a destructor while an exception is on its way
        }
    }
}

void RowRecord::finish(bool succeeded)
{
    finished_ = true;
    // The record's verdict is what the encoder holds: a handler that ended with its tick still
    // gets a failed record when the picture does not have the row's setting in effect and saved.
    const QString held = succeeded ? rowNotHeld(record_.form(), icon_) : QString();
    if (pictureOfSession())
        record_.setAfter(rowValues(record_.form()));
    if (succeeded && held.isEmpty())
        record_.finish(Verdict::Ok);
    else
        record_.finish(Verdict::Failed, succeeded ? held : failureReason(failures_, firstLine_));
    if (rowListener())
        rowListener()(icon_, succeeded);
}

RowHandlerWatch::RowHandlerWatch(RowHandlerListener listener) : previous_(std::move(rowListener()))
{
    rowListener() = std::move(listener);
}

RowHandlerWatch::~RowHandlerWatch() { rowListener() = std::move(previous_); }

ApplyRecord::ApplyRecord(const TForm1& form, const QString& fileName, const QByteArray& profileBytes,
                         const QString& restoredRecordId)
    : record_(form, restoredRecordId.isEmpty() ? QStringLiteral("apply") : QStringLiteral("restore")),
      unwinding_(std::uncaught_exceptions())
{
    record_.setProfile(fileName, profileBytes);
    record_.setSourceId(restoredRecordId);
}

ApplyRecord::~ApplyRecord()
{
    if (!finished_ && std::uncaught_exceptions() > unwinding_) {
        try {
            record_.finish(Verdict::Failed, QStringLiteral("an unexpected error ended the apply"));
        } catch (...) {  // nothing may leave a destructor while an exception is on its way
        }
    }
}

void ApplyRecord::finish(const ApplyOutcome& outcome)
{
    finished_ = true;
    record_.setBefore(readingValues(outcome.before));
    record_.setAfter(readingValues(outcome.after));
    const OutcomeVerdict v = verdictOf(outcome);
    record_.finish(v.verdict, v.detail);
}

void ApplyRecord::finish(Verdict verdict, const QString& reason)
{
    finished_ = true;
    record_.finish(verdict, reason);
}

void beginConfigureRecord(const TForm1& form)
{
    // The run before wrote to the encoder too: it is not dropped unrecorded.
    finishConfigureRecord(Verdict::Failed, QStringLiteral("interrupted: the configure sequence was started again"));
    configureRecord.emplace(form, QStringLiteral("configure"));
    configureWindow = const_cast<TForm1*>(&form);
}

void finishConfigureRecord(Verdict verdict, const QString& detail, bool statusRead)
{
    if (!configureRecord)
        return;
    if (!configureWindow) {
        configureRecord.reset();
        return;
    }
    configureRecord->setAfter(valuesAfter(statusRead));
    configureRecord->finish(verdict, detail);
    configureRecord.reset();
}

void recordCalibration(const TForm1& form, const QString& serial, const QByteArray& parameterBlockRecord,
                       bool appendedToFile)
{
    OperationRecord record(form, QStringLiteral("calibration"));
    setEncoderSerial(serial);
    QJsonObject after = sessionValues();
    // The line as the parameter-block file holds it (without its leading CR LF).
    after["parameterBlock"] = QString::fromLatin1(parameterBlockRecord.mid(2));
    record.setAfter(after);
    record.finish(appendedToFile ? Verdict::Ok : Verdict::Failed,
                  appendedToFile ? QString() : QStringLiteral("not appended to the parameter-block file"));
}

void recordCalibrationFailed(const TForm1& form, const QString& reason, bool statusRead)
{
    OperationRecord record(form, QStringLiteral("calibration"));
    QJsonObject after = valuesAfter(statusRead);
    QJsonObject values;
    for (const CalibrationValue& v : calibrationValues)
        values[QLatin1String(v.name)] = v.history[0];
    after["calibrationValues"] = values;
    record.setAfter(after);
    record.finish(Verdict::Failed, reason);
}

ClearErrorsRecord::ClearErrorsRecord(const TForm1& form) : record_(form, QStringLiteral("clear-errors")) {}

void ClearErrorsRecord::finish(StatusReading closingRead)
{
    record_.setAfter(valuesAfter(closingRead.read));
    if (!closingRead.read)
        record_.finish(Verdict::Failed, QStringLiteral("the status could not be read back"));
    else if (closingRead.problem)
        record_.finish(Verdict::Failed, QStringLiteral("the status is not clear"));
    else
        record_.finish(Verdict::Ok);
}

void ClearErrorsRecord::refuse(const QString& reason) { record_.finish(Verdict::Refused, reason); }

}  // namespace records

// The window's and the headless commands' side of recording: one object per operation notes
// when it started and what the encoder held, and on finish() commits the record with the
// interface, model entry, family and encoder serial of the session. A record that reaches
// neither the store nor the spool is never dropped silently: the window shows it in a warning
// box, a headless run prints it on standard error and ends with its own exit code.
#pragma once

#include "app/command_line.h"
#include "records/recorder.h"

#include <QElapsedTimer>
#include <QJsonObject>

class TForm1;

namespace records {

// The interface and encoder an operation ran on.
struct EncoderSnapshot {
    QString interfaceDescription;
    QString interfaceSerial;
    int modelEntry = -1;
    QString family;
};
// From the session's open interface and, when given, the window's model list.
EncoderSnapshot snapshotEncoder(const TForm1* form);

// Fills the encoder fields and the serial, commits, and reports a record that waits or is lost.
CommitResult commitAndReport(const TForm1* form, Record record, const EncoderSnapshot& encoder);

class OperationRecord {
public:
    // `operation`: "apply", "resolution", "configure", "calibration", "clear-errors", ...
    OperationRecord(const TForm1& form, const QString& operation);

    // The values before and after; by default the session's values as last read back.
    void setBefore(const QJsonObject& values) { record_.before = values; }
    void setAfter(const QJsonObject& values) { after_ = values; }
    void setProfile(const QString& fileName, const QByteArray& bytes);
    // A restore: the record whose settings it puts back.
    void setSourceId(const QString& id) { record_.sourceId = id; }

    CommitResult finish(Verdict verdict, const QString& detail = QString());
    const TForm1& form() const { return form_; }

private:
    const TForm1& form_;
    Record record_;
    std::optional<QJsonObject> after_;
    QElapsedTimer started_;
};

// The settings the encoder holds in effect by the encoder picture (a setting it does not know is
// left out) and the status the session last read, as a record's values.
QJsonObject sessionValues();

// The encoder serial of the records that follow: --serial, the Apply dialog's field, the
// calibration's prompt. Cleared when another encoder is connected.
void setEncoderSerial(const QString& serial);
QString encoderSerial();
// Another encoder is connected in the window: its serial is not known yet. (A headless run keeps
// its --serial: it names the one encoder of the run.)
void forgetEncoderSerial();
// Why a typed serial cannot be recorded, or empty: too long, or holding control characters. In
// Italian when `languageCode` is "it".
QString serialProblem(const QString& serial, const QString& languageCode = QString());
inline constexpr int kMaxSerialLength = 64;

// --read and --apply exit with kExitRecordNotSaved (app/command_line.h) when their record was
// written neither to the store nor to the spool (the record is printed on standard error).

// Headless runs report on standard error instead of in the window.
void setHeadlessRecording(bool headless);
// True once a record could be written neither to the store nor to the spool.
bool recordLost();
// Back to a fresh process's state (tests that run many cases in one process).
void resetRecording();

}  // namespace records

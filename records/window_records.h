// The window's records: one per parameter row's handler, per apply, per configure sequence,
// per calibration record and per clear-errors, each committed before its verdict is shown.
#pragma once

#include "diagnostics/status_outcome.h"
#include "records/operation_record.h"

#include <functional>
#include <optional>

class TImage;
struct ApplyOutcome;

namespace records {

// A parameter row's handler (HandlerFrame): the row comes from the row's result icon. A handler
// that an exception ends leaves a failed record too.
class RowRecord {
public:
    RowRecord(const TForm1& form, const TImage* icon);
    ~RowRecord();
    RowRecord(const RowRecord&) = delete;
    RowRecord& operator=(const RowRecord&) = delete;
    void finish(bool succeeded);

private:
    OperationRecord record_;
    const TImage* icon_;
    std::uint64_t failures_;
    std::size_t firstLine_;
    int unwinding_;
    bool finished_ = false;
};

// Hears every parameter row's handler end, nested ones included: its result icon and whether it
// succeeded. Apply judges the rows it programs by it. One listener at a time; the previous one
// is back when the watch ends.
using RowHandlerListener = std::function<void(const TImage* icon, bool succeeded)>;
class RowHandlerWatch {
public:
    explicit RowHandlerWatch(RowHandlerListener listener);
    ~RowHandlerWatch();
    RowHandlerWatch(const RowHandlerWatch&) = delete;
    RowHandlerWatch& operator=(const RowHandlerWatch&) = delete;

private:
    RowHandlerListener previous_;
};

// An apply of a profile in the window: the profile file's name and bytes, the values the change
// list was made from and the outcome of programming and reading back.
// An exception that ends the apply leaves a failed record.
class ApplyRecord {
public:
    // A restore is recorded as operation "restore" with the id of the record it restores.
    ApplyRecord(const TForm1& form, const QString& fileName, const QByteArray& profileBytes,
                const QString& restoredRecordId = QString());
    ~ApplyRecord();
    ApplyRecord(const ApplyRecord&) = delete;
    ApplyRecord& operator=(const ApplyRecord&) = delete;
    void finish(const ApplyOutcome& outcome);
    // An attempt that ended before programming: refused (another family) or failed (no encoder).
    void finish(Verdict verdict, const QString& reason);

private:
    OperationRecord record_;
    int unwinding_;
    bool finished_ = false;
};

// The configure sequence runs over many timer ticks: begun by Configure, finished by its end.
// A run begun again before its end is recorded as failed.
void beginConfigureRecord(const TForm1& form);
// `statusRead`: the status words were read back at its end (or not cleared at all); when not,
// the record carries no status words, rather than those of an earlier read.
void finishConfigureRecord(Verdict verdict, const QString& detail = QString(), bool statusRead = true);

// The calibration record appended to the parameter-block file, with the serial as typed.
void recordCalibration(const TForm1& form, const QString& serial, const QByteArray& parameterBlockRecord,
                       bool appendedToFile);
// A run that settled but whose end did not leave the status clear: no serial, no file line.
void recordCalibrationFailed(const TForm1& form, const QString& reason, bool statusRead);

// Clearing the status words: before is the status as last read, after as read again. Ok only
// when the closing read answered and flags nothing.
class ClearErrorsRecord {
public:
    explicit ClearErrorsRecord(const TForm1& form);
    void finish(StatusReading closingRead);
    // Not cleared: stores to the encoder are refused.
    void refuse(const QString& reason);

private:
    OperationRecord record_;
};

}  // namespace records

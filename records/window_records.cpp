#include "records/window_records.h"

#include "app/Unit1.h"
#include "app/session_state.h"
#include "profiles/profile_apply.h"
#include "protocol/transfer_failures.h"
#include "records/profile_run.h"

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

QString failureReason(std::uint64_t failuresBefore)
{
    return transferFailureCount() != failuresBefore ? QStringLiteral("a transfer failed")
                                                     : QStringLiteral("the readback did not confirm the value");
}

std::optional<OperationRecord> configureRecord;

}  // namespace

RowRecord::RowRecord(const TForm1& form, const TImage* icon)
    : record_(form, rowOperation(form, icon)), failures_(transferFailureCount())
{
}

void RowRecord::finish(bool succeeded)
{
    record_.finish(succeeded ? Verdict::Ok : Verdict::Failed, succeeded ? QString() : failureReason(failures_));
}

ApplyRecord::ApplyRecord(const TForm1& form, const QString& fileName, const QByteArray& profileBytes)
    : record_(form, QStringLiteral("apply"))
{
    record_.setProfile(fileName, profileBytes);
}

void ApplyRecord::finish(const ApplyOutcome& outcome)
{
    record_.setBefore(readingValues(outcome.before));
    record_.setAfter(readingValues(outcome.after));
    if (outcome.verified())
        record_.finish(Verdict::Ok);
    else if (outcome.transferFailed)
        record_.finish(Verdict::Failed, QStringLiteral("a transfer failed"));
    else
        record_.finish(Verdict::Differs, outcome.differing.join(QLatin1Char(' ')));
}

void ApplyRecord::finish(Verdict verdict, const QString& reason) { record_.finish(verdict, reason); }

void beginConfigureRecord(const TForm1& form) { configureRecord.emplace(form, QStringLiteral("configure")); }

void finishConfigureRecord(bool verified, bool rewritten)
{
    if (!configureRecord)
        return;
    configureRecord->finish(verified ? Verdict::Ok : Verdict::Failed,
                            verified ? (rewritten ? QStringLiteral("registers rewritten and verified") : QString())
                                     : QStringLiteral("a register stays wrong after the second verification"));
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

ClearErrorsRecord::ClearErrorsRecord(const TForm1& form)
    : record_(form, QStringLiteral("clear-errors")), failures_(transferFailureCount())
{
}

void ClearErrorsRecord::finish()
{
    const QJsonObject after = sessionValues();
    bool clear = true;
    for (const char* key : {"statusWord1", "statusWord2", "chipStatus", "controllerError", "controllerStatus"})
        clear = clear && after.value(QLatin1String(key)).toInt() == 0;
    if (transferFailureCount() != failures_)
        record_.finish(Verdict::Failed, QStringLiteral("a transfer failed"));
    else
        record_.finish(clear ? Verdict::Ok : Verdict::Failed, clear ? QString() : QStringLiteral("the status is not clear"));
}

}  // namespace records

/*
 * Builds the single record of a --read or --apply run from what the run noted in the process-wide
 * ProfileRun. noteOutcome and noteUnexpected store values and a verdict as the run goes.
 * recordProfileRun then takes the verdict from the exit code unless one was noted, commits once
 * through commitAndReport, and turns the commit's result into an exit code. The record's id comes
 * from a record made at static initialization, and its duration from a clock started then.
 */
#include "records/profile_run.h"

#include "profiles/profile_apply.h"
#include "profiles/profile_file.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace records {

namespace {
// Started on first call, which the initializer of started forces at static initialization.
QElapsedTimer& runClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}
// Supplies the record's id; commitAndReport restamps its time at commit.
const Record started = [] {
    runClock();
    return newRecord();
}();
}  // namespace

// Written through writeProfile and parsed back, so the keys are the profile's. format and version
// are removed, and each unreadable key is set to "?" over whatever value it had.
QJsonObject readingValues(const Reading& reading)
{
    QJsonObject values = QJsonDocument::fromJson(writeProfile(reading.profile)).object();
    for (const char* key : {"format", "version"})
        values.remove(QLatin1String(key));
    for (const QString& key : reading.unreadable)
        values[key] = QStringLiteral("?");
    return values;
}

// Checks run in a fixed order and the first that applies wins: verified, exception, failed rows,
// transfer failure, differing keys, rows not held, and finally not verified. Differs is reached
// only when no row and no transfer failed.
OutcomeVerdict verdictOf(const ApplyOutcome& outcome)
{
    if (outcome.verified())
        return {Verdict::Ok, QString()};
    if (outcome.unexpectedError)
        return {Verdict::Failed, QStringLiteral("unexpected error: ") + *outcome.unexpectedError};
    QStringList failed;
    for (const QString& key : outcome.failedRows())
        failed << QStringLiteral("%1: %2; holds %3")
                      .arg(key, rowFailureReason(*outcome.result(key), ProfileLanguage::English), heldValue(outcome, key));
    if (!failed.isEmpty())
        return {Verdict::Failed, failed.join(QStringLiteral(", "))};
    if (outcome.transferFailed) {
        QStringList during;
        for (const QString& key : outcome.rowsWithTransferFailures())
            during << QStringLiteral("%1 (stored; holds %2)").arg(key, heldValue(outcome, key));
        return {Verdict::Failed, during.isEmpty() ? QStringLiteral("a transfer failed while reading back")
                                                  : QStringLiteral("a transfer failed during ") + during.join(QStringLiteral(", "))};
    }
    if (!outcome.differing.isEmpty())
        return {Verdict::Differs, outcome.differing.join(QLatin1Char(' '))};
    if (!outcome.notHeld.isEmpty()) {
        QStringList rows;
        for (const QString& key : outcome.notHeld)
            rows << QStringLiteral("%1: not saved; holds %2").arg(key, heldValue(outcome, key));
        return {Verdict::Failed, rows.join(QStringLiteral(", "))};
    }
    return {Verdict::Failed, QStringLiteral("not verified")};
}

void noteOutcome(const ApplyOutcome& outcome)
{
    ProfileRun& run = profileRun();
    run.before = readingValues(outcome.before);
    run.after = readingValues(outcome.after);
    run.differing = outcome.differing;
    const OutcomeVerdict v = verdictOf(outcome);
    run.verdict = v.verdict;
    run.verdictDetail = v.detail;
}

void noteUnexpected(const QString& message)
{
    ProfileRun& run = profileRun();
    run.verdict = Verdict::Failed;
    run.verdictDetail = QStringLiteral("unexpected error: ") + (message.isEmpty() ? QStringLiteral("(no message)") : message);
}

// Station and interface fields stay empty when there is no recorder or no encoder snapshot.
ReportPlace reportPlace()
{
    ReportPlace place;
    place.serial = encoderSerial();
    if (const Recorder* recorder = currentRecorder())
        place.station = recorder->options().station.station;
    const EncoderSnapshot encoder = profileRun().encoder.value_or(EncoderSnapshot{});
    place.interfaceDescription = encoder.interfaceDescription;
    place.interfaceSerial = encoder.interfaceSerial;
    place.timeUtc = storedTime(QDateTime::currentDateTimeUtc());
    return place;
}

ProfileRun& profileRun()
{
    static ProfileRun run;
    return run;
}

// Example: rc 1 with differing keys a and b gives Differs with detail "a b", unless noteOutcome
// noted a verdict, which replaces both. Without a recorder the commit is Where::Off and rc is
// returned unchanged.
int recordProfileRun(int rc)
{
    ProfileRun& run = profileRun();
    // Nowhere gives kExitRecordNotSaved, records set aside give kExitRecordRefused, and anything
    // else keeps rc.
    if (run.committed)
        return run.committed->where == CommitResult::Where::Nowhere ? kExitRecordNotSaved
               : run.committed->setAside > 0                        ? kExitRecordRefused
                                                                    : rc;
    Record r = started;
    r.operation = run.operation;
    r.sourceId = run.sourceId;
    r.profileName = run.profileName;
    if (!run.profileBytes.isEmpty())
        r.profileSha256 = QString::fromLatin1(QCryptographicHash::hash(run.profileBytes, QCryptographicHash::Sha256).toHex());
    r.before = run.before;
    r.after = run.after;
    switch (rc) {
    case 0:
        r.verdict = Verdict::Ok;
        break;
    case 1:
        r.verdict = Verdict::Differs;
        r.verdictDetail = run.differing.isEmpty() ? run.error : run.differing.join(QLatin1Char(' '));
        break;
    case 2:
        r.verdict = Verdict::Refused;
        r.verdictDetail = run.error;
        break;
    default:
        r.verdict = Verdict::Failed;
        r.verdictDetail = run.error;
        break;
    }
    if (run.verdict) {
        r.verdict = *run.verdict;
        r.verdictDetail = run.verdictDetail;
    }
    r.durationMs = runClock().elapsed();
    // A null form makes commitAndReport report on standard error.
    const CommitResult result = commitAndReport(nullptr, r, run.encoder.value_or(EncoderSnapshot{}));
    run.committed = result;
    // committed is now set, so this call takes the first branch and only maps the result to an
    // exit code.
    return recordProfileRun(rc);  // the exit code for the record, as above
}

}  // namespace records

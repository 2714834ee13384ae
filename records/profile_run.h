// The record of a --read or --apply run. The command notes what it learns as it goes; its exit
// code then gives the verdict, and the one record is committed before the process ends.
#pragma once

#include "records/operation_record.h"

struct ReportPlace;
struct Reading;
struct ApplyOutcome;

namespace records {

struct ProfileRun {
    QString operation;  // "read", "apply" or "restore"
    QString sourceId;   // a restore: the record whose settings it puts back
    QString profileName;
    QByteArray profileBytes;
    std::optional<EncoderSnapshot> encoder;
    QJsonObject before;
    QJsonObject after;
    QStringList differing;
    QString error;  // the last message printed
    // The verdict of the outcome noted, which the exit code alone cannot tell (a failed store
    // and a value that differs both exit 1).
    std::optional<Verdict> verdict;
    QString verdictDetail;
    std::optional<CommitResult> committed;  // once the record is out
};
// The run of this process.
ProfileRun& profileRun();

// A reading's values as a record holds them (the profile's keys; "?" for an unreadable one).
QJsonObject readingValues(const Reading& reading);
// An apply's verdict for its record: ok only when verified; a row whose store failed, a
// transfer that failed or an exception on the way is failed (with the rows, why, and what the
// encoder holds); otherwise differs with the keys.
struct OutcomeVerdict {
    Verdict verdict;
    QString detail;
};
OutcomeVerdict verdictOf(const ApplyOutcome& outcome);

// The values read back after programming, the keys that differ and the verdict.
void noteOutcome(const ApplyOutcome& outcome);
// An exception ended the run (or a step of it): the record says failed, with its message.
void noteUnexpected(const QString& message);

// The serial, station, interface and UTC time now, for the run's --report line.
ReportPlace reportPlace();

// Commits the run's record, once, with the verdict noted or else the one of exit code `rc` (0
// verified, 1 differs, 2 refused, 3..5 and 8 failed), and returns the code to exit with:
// kExitRecordNotSaved when it could not be saved anywhere. Called again, it commits nothing and
// returns `rc` or kExitRecordNotSaved as the first commit went.
int recordProfileRun(int rc);

}  // namespace records

// The record of a --read or --apply run. The command notes what it learns as it goes; its exit
// code then gives the verdict, and the one record is committed before the process ends.
#pragma once

#include "records/operation_record.h"

struct ReportPlace;
struct Reading;
struct ApplyOutcome;

namespace records {

struct ProfileRun {
    QString operation;  // "read" or "apply"
    QString profileName;
    QByteArray profileBytes;
    std::optional<EncoderSnapshot> encoder;
    QJsonObject before;
    QJsonObject after;
    QStringList differing;
    QString error;  // the last message printed
};
// The run of this process.
ProfileRun& profileRun();

// A reading's values as a record holds them (the profile's keys; "?" for an unreadable one).
QJsonObject readingValues(const Reading& reading);
// The values read back after programming and the keys that differ.
void noteOutcome(const ApplyOutcome& outcome);

// The serial, station, interface and UTC time now, for the run's --report line.
ReportPlace reportPlace();

// Commits the run's record for exit code `rc` (0 verified, 1 differs, 2 refused, 3..5 failed)
// and returns the code to exit with: kExitRecordNotSaved when it could not be saved anywhere.
int recordProfileRun(int rc);

}  // namespace records

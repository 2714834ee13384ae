// Profiles and reports on disk: a profile written through a temporary so a failed write never
// leaves half a profile, and the CSV report of a series (reading: profile_reading.h).
#pragma once

#include "profiles/profile.h"
#include "profiles/profile_reading.h"

#include <QString>

struct ApplyOutcome;

// The error text, or empty.
QString writeProfileFile(const QString& path, const Profile& profile, ProfileLanguage lang);

// Where and to what a report line belongs; its columns follow the verdict, so the columns of
// earlier reports keep their places.
struct ReportPlace {
    QString serial;
    QString station;
    QString interfaceDescription;
    QString interfaceSerial;
    QString timeUtc;  // "2026-12-13T07:05:01.123Z"
};

// Appends one line for an encoder (local time stamp, model, every value read back, verdict,
// then the place), with the header line first when the file is new or empty. The error text,
// or empty; after a failure the file is as it was before (a file this call created is removed
// again).
QString appendReportLine(const QString& path, const ApplyOutcome& outcome, ProfileLanguage lang,
                         const ReportPlace& place = {});
// The report's header and one of its lines, as written.
QString reportHeader();
QString reportLine(const QString& timeStamp, const ApplyOutcome& outcome, const ReportPlace& place = {});

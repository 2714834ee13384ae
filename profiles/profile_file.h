// Profiles and reports on disk: a profile read (checked whole) from a file, written through a
// temporary so a failed write never leaves half a profile, and the CSV report of a series.
#pragma once

#include "profiles/profile.h"

#include <QString>

struct ApplyOutcome;

ProfileReadResult readProfileFile(const QString& path, int modelCount, EncoderFamily connected,
                                  ProfileLanguage lang);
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
// then the place), creating the file with its header line when it does not exist. The error
// text, or empty.
QString appendReportLine(const QString& path, const ApplyOutcome& outcome, ProfileLanguage lang,
                         const ReportPlace& place = {});
// The report's header and one of its lines, as written.
QString reportHeader();
QString reportLine(const QString& timeStamp, const ApplyOutcome& outcome, const ReportPlace& place = {});

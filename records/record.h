// One record of the store: what was done to which encoder, where, by whom, and how it ended.
// Records are only ever added; the id makes forwarding from the spool idempotent.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace records {

enum class Verdict { Ok, Differs, Failed, Refused };
QString verdictName(Verdict verdict);
std::optional<Verdict> verdictFromName(const QString& name);

// Who and where: the same for every record of one run of the tool.
struct Station {
    QString station;       // host name unless the configuration names it
    QString operatorName;  // login name
    QString toolVersion;
    QString edition;       // "OEM", "standard", "standard+service"
};
// The station of this process: `configuredName` or the host name, the login name.
Station thisStation(const QString& configuredName, const QString& toolVersion, const QString& edition);

struct Record {
    QString id;                // UUID, no braces
    QDateTime timeUtc;         // of the verdict, to the millisecond
    int utcOffsetSeconds = 0;  // the station's offset at that time
    Station station;
    QString interfaceDescription;
    QString interfaceSerial;
    int modelEntry = -1;
    QString family;
    QString encoderSerial;     // empty when not known; at most kRecordedSerialLength characters
    bool serialCut = false;    // the serial given was longer and is cut to kRecordedSerialLength
    QString operation;         // "apply", "resolution", "calibration", "clear-errors", ...
    QJsonObject before;
    QJsonObject after;
    QString profileName;
    QString profileSha256;     // hex, of the profile file's bytes
    Verdict verdict = Verdict::Failed;
    QString verdictDetail;     // differing keys (space separated) or the reason
    qint64 durationMs = 0;
    QDateTime received;        // when the line's server took it (its own clock); invalid when not known
    QString sourceId;          // a restore: the id of the record whose settings it put back
};

// A serial longer than this (a scanner gone wrong, a pasted file) is recorded cut, marked as cut:
// the operation is still recorded, and the store's serial index keeps its key small.
inline constexpr int kRecordedSerialLength = 64;
void cutSerial(Record& record);

// A fresh id and the time now.
Record newRecord();

// The UTC time as stored: "2026-12-13T07:05:01.123Z" (sorts as text).
QString storedTime(const QDateTime& utc);
QDateTime timeFromStored(const QString& text);

QJsonObject toJson(const Record& record);
Record fromJson(const QJsonObject& object);

// The verdict as people read it: "ok", "differs: resolution direction", "failed: <reason>".
QString verdictText(const Record& record);

}  // namespace records

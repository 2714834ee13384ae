// "Restore as shipped": the settings an encoder was given by an earlier, verified apply, as a
// profile that the usual apply (diff, program, read back) puts on the encoder again. Used by the
// History view and by --restore alike.
#pragma once

#include "profiles/profile.h"
#include "records/record.h"

#include <optional>
#include <vector>

// The profile of a record's values (`after` of an apply), or why there is none: a value that was
// not read back ("?"), a setting missing, a family or model entry the edition does not offer.
struct ValuesProfile {
    std::optional<Profile> profile;
    QString problem;
};
ValuesProfile profileOfValues(const QJsonObject& values, int modelCount, ProfileLanguage lang);

// The values a restore of the record puts back: an apply's or a restore's after-values, a
// parameter row's "settings" (empty for a row recorded before rows carried them).
QJsonObject restorableValues(const records::Record& record);

// Whether the record can be restored at all: an "ok" apply, restore or parameter row whose
// after-values make a whole profile. Empty when it can, else why not.
QString restoreSourceProblem(const records::Record& record, int modelCount, ProfileLanguage lang);

// A parameter row's record ("resolution", "direction", ...): its after-values are every setting
// the encoder held, as read back after the row's write.
bool isRowOperation(const QString& operation);

// A session at the encoder writes row after row; what it left is in its last ok row record, so
// an earlier one of the same session is not restored. The session is the run of row records on
// one station, interface and operator that no other operation interrupts. `newerNearestFirst`:
// the same encoder's records newer than `record`, the nearest first. Empty when nothing newer
// in its session supersedes it.
QString restoreSessionProblem(const records::Record& record, const std::vector<const records::Record*>& newerNearestFirst,
                              ProfileLanguage lang);

// Against the connected encoder: its family and model entry must be the record's.
QString restoreTargetProblem(const records::Record& record, EncoderFamily connected, int connectedModel,
                             ProfileLanguage lang);

// The name the restore's record carries as its profile: "restore of <serial> <time>".
QString restoreProfileName(const records::Record& record);

// --restore SERIAL: the newest "ok" apply of SERIAL in the run's record store (or still in its
// spool), as the profile to apply; the run's record becomes a restore naming it. A --serial that
// names another encoder is refused. `exitCode` says why there is none: 2, or 6 when the store
// cannot be read.
struct RestoreCommandSource {
    std::optional<Profile> profile;
    QString error;
    int exitCode = 2;
};
RestoreCommandSource restoreCommandSource(const QString& serial, int modelCount, ProfileLanguage lang);

// Profiles against the connected encoder: what the window read back, what a profile would
// change, programming the changed rows through the window's own handlers, and the verdict of a
// full readback. Used by the window's Save/Apply and by the command line alike.
#pragma once

#include "profiles/profile.h"
#include "profiles/profile_held.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TForm1;

// The settings the last readback left in the window and the session. Rows that could not be
// read as a profile value (a speed setting that matches no list entry, an index length code
// other than 90 or 180) are listed in `unreadable`.
struct Reading {
    Profile profile;
    QStringList unreadable;  // profile keys
    bool transferFailed = false;
    bool complete() const { return unreadable.isEmpty() && !transferFailed; }
};

// The profile's model entry count for the window's edition.
int modelEntryCount(const TForm1& form);
ProfileLanguage windowLanguage(const TForm1& form);

Reading readingFromWindow(const TForm1& form);
// Reads every parameter back through the window's readback, then takes the reading.
Reading readBack(TForm1& form, QObject* sender);

// Why a reading cannot be saved, or empty.
QString readingProblem(const Reading& reading, ProfileLanguage lang);

struct ProfileRow {
    QString key;
    bool changed = false;
};
// One row per profile key of the target's family, in programming order.
std::vector<ProfileRow> profileChanges(const Reading& current, const Profile& target);

// A row apply programmed: whether its handler (or the nested one that stores it) succeeded,
// and if not, why, as the log gave it while that handler ran.
struct RowResult {
    QString key;
    bool succeeded = false;
    bool transferFailed = false;  // a transfer failed while it was programmed (perhaps retried)
    QStringList reasonLines;  // the log lines of its handler, as logged
};

struct ApplyOutcome {
    Reading before;
    Reading after;
    QStringList differing;  // keys whose value read back is not the profile's
    std::vector<RowResult> programmed;  // in programming order
    bool transferFailed = false;
    // An exception ended a handler on the way (its message), so nothing is verified.
    std::optional<QString> unexpectedError;
    Profile target;
    // What the encoder holds after the apply, in effect and saved, from the encoder picture.
    HeldProfile held;
    // Programmed rows whose handler succeeded but whose target the encoder does not hold in
    // effect and saved, and rows left with a different value pending.
    QStringList notHeld;
    // Keys of the programmed rows whose handler did not succeed.
    QStringList failedRows() const;
    const RowResult* result(const QString& key) const;
    // Keys of the programmed rows during which a transfer failed.
    QStringList rowsWithTransferFailures() const;
    bool verified() const
    {
        return !transferFailed && !unexpectedError && differing.isEmpty() && failedRows().isEmpty() &&
               notHeld.isEmpty();
    }
};

// How far the programming of a changed row has got.
enum class RowMark { Waiting, Programming, Done, Failed };
using RowProgress = std::function<void(const QString& key, RowMark mark)>;

// Programs every changed row through the handlers the user's own actions run, in an order that
// lets the handlers' own nested writes store a row once where they can: resolution (with the
// speed when the new list's top entry is the profile's), index length (with the direction of
// the pulse-width families), direction, output circuit, maximum speed. Then reads everything
// back and compares. `before` is the reading the change list was made from; `progress` hears
// of each row as its handler starts and ends.
ApplyOutcome programProfile(TForm1& form, const Reading& before, const Profile& target, QObject* sender,
                            const RowProgress& progress = {});

// The row's name for people, in the language: "Resolution", "Risoluzione".
QString rowName(const QString& key, ProfileLanguage lang);
// A value for people, in the window's texts ("Inverted", "90°el (gated A, B)").
QString rowValueText(const TForm1& form, const Profile& profile, const QString& key);
// Why a failed row failed, short ("encoder never ready"), from its handler's log lines.
QString rowFailureReason(const RowResult& row, ProfileLanguage lang);
// What the encoder holds for the row after the apply, in the profile's words ("?" unknown), with
// " (in effect until switched off, not saved)" where the target took effect but is not saved.
QString heldValue(const ApplyOutcome& outcome, const QString& key, ProfileLanguage lang = ProfileLanguage::English,
                  const TForm1* form = nullptr);
// One line of verdict: every value equals the profile, or which rows failed (why, and what the
// encoder now holds) and which differ. With `form`, values in the window's texts.
QString verdictText(const ApplyOutcome& outcome, ProfileLanguage lang, const TForm1* form = nullptr);

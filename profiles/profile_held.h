// What the connected encoder holds, as profile values, from the encoder picture: one profile of
// the values in effect and one of the values saved. A row is unknown in a layer when the picture
// does not know every byte it needs (nothing is saved as far as the tool knows until it stored
// it in this connection) or its code is in no table.
#pragma once

#include "profiles/profile.h"

#include <QStringList>

struct HeldProfile {
    Profile inEffect;
    Profile saved;
    QStringList unknownInEffect;  // profile keys
    QStringList unknownSaved;
    QStringList pendingDiffers;   // keys with a value written, not activated, unlike the one in effect
    QStringList changedUnsaved;   // keys this tool changed in effect with no store since

    // The encoder holds the target's value of `key` in effect and saved.
    bool holds(const Profile& target, const QString& key) const;
    // In effect until it is switched off, not saved.
    bool inEffectOnly(const Profile& target, const QString& key) const;
};

// The picture's view of the encoder, for the rows of `family`'s profile.
HeldProfile heldByEncoder(EncoderFamily family, int model);

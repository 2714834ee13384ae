// JSON readers keep one value of a key that an object holds twice; a profile must not hold one
// setting twice, so the document's keys are looked at before its values.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct RepeatedKey {
    QString key;
    qsizetype offset;  // byte position of the key's second occurrence
};

// The first key that appears twice in one object of `document`, a well-formed JSON text.
std::optional<RepeatedKey> firstRepeatedKey(const QByteArray& document);

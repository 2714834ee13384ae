// The serial number prompt's rules, apart from the window.
#pragma once

#include <QString>

// What the record carries for an entry: "0" when empty, "1" + the entry when it has exactly
// eight characters, the entry as typed otherwise.
QString serialNumberFromEntry(const QString& entry);

// A serial that would break the record's line: it holds ";" or a control character.
bool serialBreaksRecord(const QString& entry);

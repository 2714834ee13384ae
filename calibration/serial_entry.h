// The serial number prompt's rules, apart from the window, and opening the prompt.
#pragma once

#include <QString>

class TForm1;

// What the record carries for an entry: "0" when empty, "1" + the entry when it has exactly
// eight characters, the entry as typed otherwise.
QString serialNumberFromEntry(const QString& entry);

// A serial that would break the record's line: it holds ";" or a control character.
bool serialBreaksRecord(const QString& entry);

// Shows Panel7 with the last entry kept and fully selected, and no refusal message.
void openSerialPrompt(TForm1& form);

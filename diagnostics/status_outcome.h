// What the latest status read and the latest clearing of the status words really read back. A
// verdict about the encoder's status (a clear-errors record, the end of a calibration run or of
// the configure sequence) is given only from these, never from values left by an earlier read.
#pragma once

#include <QString>

struct StatusReading {
    bool read = false;     // every status word or register answered, in this operation
    bool problem = false;  // the family's verdict rule flags a problem in what was read
    bool clear() const { return read && !problem; }
};

// Button4Click's latest read.
StatusReading lastStatusRead();
// clearStatusWords' last try: its two reads, taken before that try wrote anything.
StatusReading lastStatusClearing();
void noteStatusRead(StatusReading reading);
void noteStatusClearing(StatusReading reading);

// Why a clearing did not end clear, for a record: the words as last read, or that they did not
// answer.
QString statusNotClearedReason(StatusReading reading, quint16 statusWord1, quint16 statusWord2);
// The same as a fixed Italian line of the configuration page's log.
QString statusNotClearedLine(StatusReading reading, quint16 statusWord1, quint16 statusWord2);

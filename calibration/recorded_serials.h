// The serial numbers recorded since the tool started, so a serial confirmed a second time is
// asked about before it goes into a second record.
#pragma once

#include <QByteArray>
#include <QTime>

#include <optional>

// When `serial` (as the record carries it) was last recorded; empty if it was not.
std::optional<QTime> serialRecordedAt(const QByteArray& serial);

// Notes a record with `serial` that reached the parameter-block file at `at`.
void noteSerialRecorded(const QByteArray& serial, const QTime& at);

// Forgets every serial (tests that share a process).
void forgetRecordedSerials();

// The parameter-block file: one record per calibrated encoder, appended to a file that must
// already exist. The record is bytes as they land on disk: CR LF first, Latin-1 text.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

// "MV40_PAR_Block_NOW.txt" in the working directory unless the command line names another.
QString parameterBlockPath();
void setParameterBlockPath(const QString& path);

// Latin-1 bytes of `text`; a character outside Latin-1 becomes "?".
QByteArray latin1OrQuestionMark(const QString& text);

// "\r\n2024/3/7 9:5:2;112345678;30000;12;65530;200;100;5;250;"
QByteArray parameterBlockRecord(const QDateTime& localTime, const QByteArray& serial,
                                const std::array<std::uint16_t, 7>& values);

// NotWritten: the file was cut back to its length before the write. PartlyWritten: it could
// not be, and may end in part of the record.
enum class AppendFailure { None, Missing, NotOpened, NotWritten, PartlyWritten };

// Appends `record` at the end of the existing file at `path`; never creates it and never
// changes its earlier bytes. A write that fails part-way is undone.
AppendFailure appendToExistingFile(const QString& path, const QByteArray& record);

// A record as one element of --history's JSON array, written straight into a byte buffer (std::string: Qt 6.4's QByteArray::append of a few bytes
// costs a generic insert): the
// same bytes as QJsonDocument's indented form of toJson(record), one level deeper, without
// building the QJsonObject and re-indenting its text (over a million records that was most of
// the command's time).
#pragma once

#include "records/record.h"

#include <QStringView>

#include <string>

namespace records {

// The element, its lines after the first indented by four spaces, no final line break.
void appendRecordElement(std::string& out, const Record& record);

// A string as Qt's JSON writer writes it: quoted, `"` `\` and control characters escaped, other
// characters as UTF-8, a lone surrogate as \uXXXX.
void appendJsonString(std::string& out, QStringView text);

}  // namespace records

// A record as one element of --history's JSON array, written straight into a byte buffer: the
// same bytes as QJsonDocument's indented form of toJson(record), one level deeper, without
// building the QJsonObject and re-indenting its text (over a million records that was most of
// the command's time).
#pragma once

#include "records/record.h"

#include <QByteArray>
#include <QStringView>

namespace records {

// The element, its lines after the first indented by four spaces, no final line break.
void appendRecordElement(QByteArray& out, const Record& record);

// A string as Qt's JSON writer writes it: quoted, `"` `\` and control characters escaped, other
// characters as UTF-8, a lone surrogate as \uXXXX.
void appendJsonString(QByteArray& out, QStringView text);

}  // namespace records

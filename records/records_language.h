// The records' messages in the reader's language: composed in English where they arise (the
// stores, the spool, the location parser), put into Italian where they are shown.
#pragma once

#include <QString>

namespace records {

// `text` in Italian when `languageCode` is Italian and it is one of the records' messages (a
// reason inside it too); otherwise as it is.
QString recordsText(const QString& text, const QString& languageCode);

}  // namespace records

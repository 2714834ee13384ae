// The log lines the tool composes itself (why no interface was found, a device without access,
// failures no driver reports), in the window's language. Driver status lines have no translation and stay as logged.
#pragma once

#include <QString>

// `line` in the language `code` ("it"/"IT" for Italian); unchanged where it has no translation.
QString translateLogLine(const QString& line, const QString& code);

// Tooltip texts of the status icons, in the language `code`.
QString succeededAtText(const QString& time, const QString& code);
QString failedAtText(const QString& time, const QString& code);
QString failedWithoutLinesText(const QString& time, const QString& code);

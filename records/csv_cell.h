// CSV as spreadsheets open it: RFC 4180 quoting, CRLF line ends, and no cell that a
// spreadsheet would run as a formula (a serial such as "=HYPERLINK(...)").
#pragma once

#include <QString>

namespace records {

inline constexpr const char* kCsvLineEnd = "\r\n";

inline QString csvCell(const QString& text)
{
    QString cell = text;
    // The usual defence: a leading ' makes the spreadsheet take the cell as text.
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')) ||
        cell.contains(QLatin1Char('\r'))) {
        cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

}  // namespace records

#include "app/simulate_option.h"

#include <QRegularExpression>

namespace {
// The serial number the plain --simulate has always listed, and the Nth of a count.
QString numberedSerial(int n) { return QStringLiteral("SIM%1B").arg(n, 4, 10, QLatin1Char('0')); }

// What fits the 15 characters of a device list entry and reads back unchanged in a trace.
bool plainSerial(const QString& serial)
{
    if (serial.size() > 15)
        return false;
    for (const QChar c : serial)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    return true;
}
}  // namespace

SimulatedInterfaces simulatedInterfaces(const QString& value)
{
    SimulatedInterfaces result;
    if (value.isEmpty()) {
        result.serials << numberedSerial(1);
        return result;
    }
    // A value that starts like a number is a count: "3x" is a typing error, not a serial number.
    const QChar first = value.front();
    const bool looksLikeCount =
        first.isDigit() || ((first == QLatin1Char('+') || first == QLatin1Char('-')) && value.size() > 1 &&
                            value.at(1).isDigit());
    bool isCount = false;
    const int count = value.toInt(&isCount);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (looksLikeCount && !(isCount && digits.match(value).hasMatch())) {
        result.error = QStringLiteral("--simulate=%1: expected a count of 1 to %2 interfaces, or serial "
                                      "numbers that do not start with a digit.")
                           .arg(value)
                           .arg(kMostSimulatedInterfaces);
        return result;
    }
    if (isCount) {
        if (count < 1 || count > kMostSimulatedInterfaces) {
            result.error = QStringLiteral("--simulate=%1: expected 1 to %2 interfaces.")
                               .arg(value)
                               .arg(kMostSimulatedInterfaces);
            return result;
        }
        for (int n = 1; n <= count; ++n)
            result.serials << numberedSerial(n);
        return result;
    }
    // Blank and repeated serial numbers are allowed: real interfaces have them too.
    const QStringList serials = value.split(QLatin1Char(','));
    if (serials.size() > kMostSimulatedInterfaces) {
        result.error = QStringLiteral("--simulate: at most %1 serial numbers.").arg(kMostSimulatedInterfaces);
        return result;
    }
    for (const QString& serial : serials) {
        if (!plainSerial(serial)) {
            result.error = QStringLiteral("--simulate: \"%1\" is no serial number (at most 15 "
                                          "printable characters, no blank).")
                               .arg(serial);
            return result;
        }
    }
    result.serials = serials;
    return result;
}

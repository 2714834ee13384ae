#include "parameters/number_format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QString formatFixed(double value, int decimals)
{
    constexpr int significant = 8;
    const double magnitude = std::fabs(value);
    const int integerDigits = magnitude < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    const int keep = std::max(0, significant - integerDigits);
    if (keep < decimals) {
        // Round away the digits beyond the eighth before padding to the fixed width.
        const double scale = std::pow(10.0, keep);
        value = std::round(value * scale) / scale;
    }
    // No group separators: the field texts are read back as numbers by the write handlers.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// Number texts shown in the parameter fields and speed lists.
#pragma once

#include <QString>

// Fixed-point text with `decimals` decimals, rounded to at most eight significant digits, with
// the decimal separator of the user's locale (QLocale()).
QString formatFixed(double value, int decimals);

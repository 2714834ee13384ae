// Numbers typed into the parameter fields. A text that is not a number gives no value, so that
// a typo never reaches the encoder.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A whole number in decimal digits with an optional sign (blanks around it are allowed).
// Numbers beyond the 64-bit range saturate, so they clamp like any number above a limit.
std::optional<std::int64_t> parseWholeNumber(const QString& text);

// A decimal number with either a full stop or a comma as the decimal separator, whatever the
// locale, and an optional exponent. Group separators (a second separator, blanks inside),
// "nan", "inf" and the like are refused. A number too large for a double comes back as an
// infinity of its sign, one too small as 0.
std::optional<double> parseDecimal(const QString& text);

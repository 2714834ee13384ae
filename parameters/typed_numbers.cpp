#include "parameters/typed_numbers.h"

#include <QRegularExpression>

#include <charconv>
#include <limits>
#include <string>

namespace {

// The power of ten of the first significant digit of a well-formed decimal text ("123" gives 2,
// "0.05" gives -2), with its exponent applied. Only called for texts beyond the double range.
long long decimalMagnitude(const QString& t)
{
    const auto e = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    QString mantissa = e >= 0 ? t.left(e) : t;
    mantissa.remove(QLatin1Char('+')).remove(QLatin1Char('-'));
    long long exponent = 0;
    if (e >= 0) {
        bool ok = false;
        exponent = t.mid(e + 1).toLongLong(&ok);
        if (!ok)  // an exponent beyond 64 bits
            exponent = t.at(e + 1) == QLatin1Char('-') ? -(1LL << 62) : (1LL << 62);
    }
    const auto point = mantissa.indexOf(QLatin1Char('.'));
    const QString integer = point >= 0 ? mantissa.left(point) : mantissa;
    const QString fraction = point >= 0 ? mantissa.mid(point + 1) : QString();
    long long magnitude = 0;
    qsizetype lead = 0;
    while (lead < integer.size() && integer[lead] == QLatin1Char('0'))
        ++lead;
    if (lead < integer.size()) {
        magnitude = integer.size() - lead - 1;
    } else {
        qsizetype zeros = 0;
        while (zeros < fraction.size() && fraction[zeros] == QLatin1Char('0'))
            ++zeros;
        magnitude = -(zeros + 1);
    }
    return magnitude + exponent;
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^([+-]?)([0-9]+)$"));
    const auto m = whole.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const bool negative = m.captured(1) == QLatin1String("-");
    const std::string digits = m.captured(2).toStdString();
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void)end;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    if (error == std::errc::result_out_of_range || magnitude > std::uint64_t(max))
        return negative ? -max : max;
    const auto value = std::int64_t(magnitude);
    return negative ? -value : value;
}

std::optional<double> parseDecimal(const QString& text)
{
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)([eE][+-]?[0-9]+)?$"));
    QString t = text.trimmed();
    if (!decimal.match(t).hasMatch())
        return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::string s = t.toStdString();
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);  // from_chars takes no plus sign
    const bool negative = s[0] == '-';
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, s.data() + s.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a double: its decimal magnitude tells an overflow from an underflow.
        const bool tiny = decimalMagnitude(t) < 0;
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return value;
}

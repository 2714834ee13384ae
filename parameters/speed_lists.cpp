#include "parameters/speed_lists.h"

#include "parameters/number_format.h"

#include <cstdlib>

std::optional<SpeedList> rotarySpeedList(std::int32_t pulses)
{
    if (pulses == 0)
        return std::nullopt;
    SpeedList list;
    // 64-bit products: a typed resolution out of the encoder's range must not overflow.
    const auto capped = static_cast<std::int32_t>(std::int64_t{pulses} * 12000 / 60);  // Hz at 12000 rpm
    const auto cappedKhz = static_cast<std::int32_t>(std::int64_t{pulses} * 12000 / 60000);
    const QString cappedEntry = QStringLiteral("12000rpm (%1KHz)").arg(cappedKhz);
    struct Step {
        std::int32_t numerator;
        const char* frequency;
    };
    constexpr Step steps[] = {{6000000, "100"}, {18000000, "300"}, {30000000, "500"}};
    for (const Step& s : steps) {
        const std::int32_t rpm = s.numerator / pulses;
        if (rpm >= 12000) {
            list.entries << cappedEntry;
            list.top = capped;
            return list;
        }
        list.entries << QStringLiteral("%1rpm (%2KHz)").arg(rpm).arg(QLatin1String(s.frequency));
    }
    list.top = 500000;
    return list;
}

std::optional<SpeedList> linearSpeedList(EncoderFamily family, std::int32_t counts)
{
    if (counts == 0 || !isLinearFamily(family))
        return std::nullopt;
    const bool lxm7 = family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm7B;
    const bool fastEntries = family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm3A;
    const std::int32_t rateFactor = lxm7 ? 2000 : 5000;
    // Speed numerators: frequency x 4 x pole pitch / 10^6, so numerator / counts is in m/s.
    const double n[5] = {lxm7 ? 2500.0 : 1000.0, lxm7 ? 5000.0 : 2000.0, lxm7 ? 10000.0 : 4000.0,
                         lxm7 ? 16660.0 : 6664.0, lxm7 ? 25000.0 : 10000.0};
    const std::int64_t r = std::int64_t{counts} * rateFactor;  // counts per second at 10 m/s
    auto entry = [counts](double numerator, const char* khz) {
        return formatFixed(numerator / counts, 4) + QStringLiteral(" m/s (%1 KHz)").arg(QLatin1String(khz));
    };

    SpeedList list;
    if (r < 500000) {
        list.entries << QStringLiteral("10,000 m/s (") + formatFixed(static_cast<double>(r / 4000), 2) +
                            QStringLiteral(" KHz)");
        list.top = static_cast<std::int32_t>(r);
    } else {
        list.entries << entry(n[0], "125");
        list.top = 125000;
    }
    if (r >= 1000000) {
        list.entries << entry(n[1], "250");
        list.top = 250000;
    }
    if (r >= 2000000) {
        list.entries << entry(n[2], "500");
        list.top = 500000;
    }
    if (fastEntries) {
        if (r >= 3332000) {
            list.entries << entry(n[3], "833");
            list.top = 833000;
        }
        if (r >= 5000000) {
            list.entries << entry(n[4], "1250");
            list.top = 1250000;
        }
    }
    return list;
}

std::uint32_t spiMaxRpmFor(std::int32_t pulses)
{
    if (pulses <= 0)
        return 0;
    return 45000000u / static_cast<std::uint32_t>(pulses);
}

QStringList spiSpeedList(std::int32_t pulses, std::uint32_t maxRpm)
{
    QStringList entries;
    if (pulses <= 0)
        return entries;
    auto entry = [maxRpm](std::uint32_t cap) {
        return QString::number(maxRpm > cap ? cap : maxRpm);
    };
    const std::int64_t counts = 4 * static_cast<std::int64_t>(pulses);
    entries << entry(2250);
    if (counts <= 0x20000)
        entries << entry(4500);
    if (counts <= 0x10000)
        entries << entry(9000);
    return entries;
}

int spiSpeedEntry(std::uint8_t register14, int count)
{
    switch (register14 & 0x60) {
    case 0x00:
        return count > 0 ? 0 : -1;
    case 0x20:
        return count > 1 ? 1 : -1;
    case 0x40:
        return count > 2 ? 2 : -1;
    default:
        return -1;
    }
}

std::int32_t spiResolutionFrom(std::uint8_t r15, std::uint8_t r16, std::uint8_t r17)
{
    const std::int32_t raw = (r15 & 0x7F) + ((r16 & 0x7F) << 7) + ((r17 & 0x0F) << 14);
    return (raw + 1) / 4;
}

std::int32_t filterFrequency(std::uint16_t filterCode)
{
    return 6250000 / (static_cast<std::int32_t>(filterCode) + 1);
}

int linearSpeedEntry(std::int32_t f)
{
    // Centres: 1.1 x 125, 250, 500 and 833 kHz.
    constexpr std::int32_t centres[] = {137500, 275000, 550000, 916300};
    for (int i = 0; i < 4; ++i)
        if (std::abs(f - centres[i]) < 100000)
            return i;
    return 4;
}

std::optional<int> rotarySpeedEntry(std::int32_t f, std::int32_t referenceFrequency, int count)
{
    const std::int32_t d1 = std::abs(f - 110000);
    const std::int32_t d3 = std::abs(f - 330000);
    const std::int32_t dr = std::abs(f - referenceFrequency);
    switch (count) {
    case 1:
        return 0;
    case 2:
        return d1 < dr ? 0 : 1;
    case 3:
        if (d1 < d3 && d1 < dr)
            return 0;
        return d3 < dr ? 1 : 2;
    default:
        return std::nullopt;
    }
}

#include "app/position_math.h"

namespace {
// Readings at or above this are dropped; the bound sits a little above 2^18 on purpose.
constexpr std::uint32_t kSpiPositionLimit = 262200;
}  // namespace

std::uint32_t grayToBinary(std::uint32_t x)
{
    x ^= x >> 16;
    x ^= x >> 8;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x;
}

QString counterHex(std::uint32_t value)
{
    return QString::asprintf("0x%04X   %04X", static_cast<unsigned>(value >> 16),
                             static_cast<unsigned>(value & 0xFFFFu));
}

PwmPositionView pwmPositionView(std::uint32_t counter, std::uint32_t countsPerPeriod,
                                bool directionStandard, EncoderFamily family)
{
    PwmPositionView view;
    view.raw = counterHex(counter);
    std::uint32_t value = counter;
    if (countsPerPeriod == 0) {
        view.lastPosition = value;
        view.corrected = counterHex(value);
        view.shown = QString::number(static_cast<std::int32_t>(value));
        return view;
    }
    // A negative count: step back by 2^32 mod period so the unsigned remainder below equals the
    // signed count reduced into 0..period-1.
    if (value & 0x80000000u)
        value -= static_cast<std::uint32_t>((std::uint64_t{1} << 32) % countsPerPeriod);
    view.corrected = counterHex(value);
    value %= countsPerPeriod;
    view.lastPosition = value;
    std::uint32_t shown = directionStandard ? value : countsPerPeriod - value - 1;
    if (family == EncoderFamily::PwmRotary)
        shown >>= 2;  // counts to pulses; the linear families show counts
    view.shown = QString::number(static_cast<std::int32_t>(shown));
    return view;
}

std::uint32_t spiGrayPosition(std::uint8_t reg19, std::uint8_t reg20, std::uint8_t reg21)
{
    return (std::uint32_t{reg19} << 10) | (std::uint32_t{reg20} << 2) | (std::uint32_t{reg21} >> 6);
}

std::optional<QString> spiPositionText(std::uint32_t grayRaw, std::uint32_t positionOffset,
                                       std::uint32_t positionShift)
{
    const std::uint32_t offsetValue = grayToBinary(grayRaw) - positionOffset;
    const std::uint32_t value = positionShift < 32 ? offsetValue >> positionShift : 0;
    if (value >= kSpiPositionLimit)
        return std::nullopt;
    return QString::number(value >> 2);
}

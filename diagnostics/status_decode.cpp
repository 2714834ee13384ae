#include "diagnostics/status_decode.h"

namespace {

struct BitLine {
    int bit;
    const char* line;
};

constexpr BitLine kStatusWord1[] = {
    {0, "SP_0 - adcof"}, {1, "SP_1 - adcuf"}, {2, "SP_2 - adapt"}, {3, "SP_3 - vtop"},
    {4, "SP_4 - ospeed"}, {5, "SP_5 - fatal"}, {6, "SP_6 - lag"}, {7, "SP_7 - ab"},
    {11, "SP_11 - xtal"},
};

constexpr BitLine kStatusWord2[] = {
    {0, "EE_0 - timeout"}, {1, "EE_1 - stuck"}, {2, "EE_2 - id"}, {3, "EE_3 - cfg"},
    {4, "EE_4 - par0"}, {5, "EE_5 - par1"}, {6, "EE_6 - base"}, {7, "EE_7 - lut"},
    {8, "EE_8 - mode"},
};

constexpr BitLine kRegister23[] = {
    {0, "µC_err_0 - SPI"}, {1, "µC_err_1 - ABZ"}, {2, "µC_err_2 - I2C add"},
    {3, "µC_err_3 - I2C reg"}, {4, "µC_err_4 - TMO task"}, {5, "µC_err_5 - power up"},
    {6, "µC_err_6 - ADSSI"}, {7, "µC_err_7 - POSOK timeout"},
};

constexpr BitLine kRegister24[] = {
    {0, "µC_st_0 - busy"}, {1, "µC_st_1 - error"}, {2, "µC_st_2 - ic_err_pin"},
};

template <std::size_t N>
void appendSet(QStringList& out, unsigned value, const BitLine (&table)[N])
{
    for (const BitLine& row : table)
        if (value & (1u << row.bit))
            out << QString::fromUtf8(row.line);
}

}  // namespace

bool pwmStatusProblem(std::uint16_t statusWord1, std::uint16_t statusWord2)
{
    return (statusWord1 & 0x08FF) != 0 || (statusWord2 & 0x01FF) != 0;
}

QStringList pwmStatusLines(std::uint16_t statusWord1, std::uint16_t statusWord2)
{
    QStringList out;
    appendSet(out, statusWord1, kStatusWord1);
    appendSet(out, statusWord2, kStatusWord2);
    return out;
}

bool spiStatusHealthy(std::uint8_t r18, std::uint8_t r23, std::uint8_t r24)
{
    return (r18 & 0x07) == 0x01 && r23 == 0 && (r24 & 0x07) == 0;
}

QStringList spiStatusLines(std::uint8_t r18, std::uint8_t r23, std::uint8_t r24)
{
    QStringList out;
    // Bit 0 of the chip status is "position ok": it is flagged when clear.
    if (!(r18 & 0x01))
        out << QStringLiteral("ic_st_0 - posok");
    if (r18 & 0x02)
        out << QStringLiteral("ic_st_1 - errs");
    if (r18 & 0x04)
        out << QStringLiteral("ic_st_2 - errp");
    appendSet(out, r23, kRegister23);
    appendSet(out, r24, kRegister24);
    return out;
}

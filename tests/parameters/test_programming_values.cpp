// What typed values become on the way to the encoder: clamping to each family's limits, the
// texts the fields show, the words and bytes written, the speed settings and the index word.
#include "parameters/index_position_word.h"
#include "parameters/resolution_values.h"
#include "parameters/speed_settings.h"
#include "parameters/typed_numbers.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class ProgrammingValues : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(ProgrammingValues, TypedWholeNumbers)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"1024", 1024}, {" 7 ", 7}, {"-3", -3}, {"+5", 5}, {"0", 0},
        {"99999999999", 99999999999LL}, {"99999999999999999999999", max}, {"-99999999999999999999999", -max},
        {"", std::nullopt}, {"  ", std::nullopt}, {"abc", std::nullopt}, {"12a", std::nullopt},
        {"1.5", std::nullopt}, {"1,5", std::nullopt}, {"1 000", std::nullopt}, {"0x10", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST_F(ProgrammingValues, TypedDecimalsTakeEitherSeparatorInEveryLocale)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"3,5", 3.5}, {"3.5", 3.5}, {",5", 0.5}, {"2.", 2.0}, {"-0,25", -0.25}, {"1250,0000", 1250.0},
        {"0,0763", 0.0763}, {"1e3", 1000.0}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0},
        {"", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"infinity", std::nullopt},
        {"1,250.5", std::nullopt}, {"1.250,5", std::nullopt}, {"1 250", std::nullopt},
        {"3,5,1", std::nullopt}, {",", std::nullopt}, {"0x1p3", std::nullopt}, {"e5", std::nullopt},
    };
    for (QLocale locale : {QLocale(QLocale::English), QLocale(QLocale::Italian), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases)
            EXPECT_EQ(parseDecimal(QString::fromUtf8(c.text)), c.value) << c.text << " in " << locale.name().toStdString();
    }
    // A tiny number written out in full, beyond what a double holds.
    EXPECT_EQ(parseDecimal("0." + QString(400, QLatin1Char('0')) + "1"), 0.0);
}

TEST_F(ProgrammingValues, RotaryResolutionClampsToTheFamilysLimits)
{
    const struct {
        std::int64_t pulses;
        std::uint32_t counts;
        std::uint16_t word;
        const char* shown;  // null: the typed text stays
    } pwm[] = {
        {0, 4, 4, "1"}, {-7, 4, 4, "1"}, {1, 4, 4, nullptr}, {1024, 4096, 4096, nullptr},
        {16383, 65532, 65532, nullptr}, {16384, 65536, 0, "16384"}, {20000, 65536, 0, "16384"},
        {99999999999LL, 65536, 0, "16384"}, {std::numeric_limits<std::int64_t>::max(), 65536, 0, "16384"},
        {-std::numeric_limits<std::int64_t>::max(), 4, 4, "1"},
    };
    for (const auto& c : pwm) {
        const auto r = pwmRotaryResolution(c.pulses);
        EXPECT_EQ(r.counts, c.counts) << c.pulses;
        EXPECT_EQ(r.word, c.word) << c.pulses;
        EXPECT_EQ(r.shown, c.shown ? std::optional<QString>(c.shown) : std::nullopt) << c.pulses;
    }

    const struct {
        std::int64_t pulses;
        std::uint32_t field;
        const char* shown;
        std::uint8_t speedBits;
    } spi[] = {
        {1024, 4095, nullptr, 0x40}, {16384, 65535, nullptr, 0x40}, {16385, 65539, nullptr, 0x20},
        {32768, 131071, nullptr, 0x20}, {32769, 131075, nullptr, 0x00}, {65536, 262143, nullptr, 0x00},
        {70000, 262143, "65536", 0x00}, {99999999999LL, 262143, "65536", 0x00}, {0, 3, "1", 0x40},
        {-1, 3, "1", 0x40},
    };
    for (const auto& c : spi) {
        const auto r = spiRotaryResolution(c.pulses);
        EXPECT_EQ(r.field, c.field) << c.pulses;
        EXPECT_EQ(r.counts, c.field + 1) << c.pulses;
        EXPECT_EQ(r.shown, c.shown ? std::optional<QString>(c.shown) : std::nullopt) << c.pulses;
        EXPECT_EQ(spiTopSpeedBits(r.field), c.speedBits) << c.pulses;
    }
}

TEST_F(ProgrammingValues, SpiCountsFieldSpreadsOverThreeRegistersWithParity)
{
    // 1024 pulses: field 4095 = 0x7F, 0x1F, 0 (0x1F has five ones: parity bit set).
    const auto b = spiResolutionBytes(4095, 0xB0);
    EXPECT_EQ(b.w15, 0xFF);
    EXPECT_EQ(b.w16, 0x9F);
    EXPECT_EQ(b.w17, 0x30);  // the control bits of register 17 kept, low nibble 0, parity even
    const auto top = spiResolutionBytes(262143, 0x20);
    EXPECT_EQ(top.w15, 0xFF);
    EXPECT_EQ(top.w16, 0xFF);
    EXPECT_EQ(top.w17, 0xAF);
}

TEST_F(ProgrammingValues, LinearResolutionAndInterpolationLimits)
{
    using F = EncoderFamily;
    const struct {
        F family;
        double resolution;
        double interpolation;
        const char* edit2;
    } byResolution[] = {
        {F::LinearLxm7A, 3.0, 5000.0 / 3.0, "3.0000"},
        {F::LinearLxm7B, 2000.0, 4.0, "1250,0000"},
        {F::LinearLxm7A, 1250.0, 4.0, "1250,0000"},
        {F::LinearLxm7A, 0.0763, 65536.0, "0,0763"},
        {F::LinearLxm7A, 0.0, 65536.0, "0,0763"},
        {F::LinearLxm7A, -3.0, 65536.0, "0,0763"},
        {F::LinearLxm3B, 600.0, 4.0, "500,0000"},
        {F::LinearLxm3A, 0.03052, 65536.0, "0,03052"},
        {F::LinearLxm3A, 2.0, 1000.0, "2.0000"},
        {F::LinearLxm3A, std::numeric_limits<double>::infinity(), 4.0, "500,0000"},
    };
    for (const auto& c : byResolution) {
        const auto s = linearFromResolution(c.family, c.resolution);
        EXPECT_DOUBLE_EQ(s.interpolation, c.interpolation) << c.resolution;
        EXPECT_EQ(s.edit2, c.edit2) << c.resolution;
    }

    const auto high = linearFromInterpolation(F::LinearLxm3A, 70000);
    EXPECT_EQ(high.interpolation, 65536.0);
    EXPECT_EQ(high.edit7, "65536");
    EXPECT_EQ(high.edit2, "0,03052");
    EXPECT_FALSE(high.resolution);
    const auto low = linearFromInterpolation(F::LinearLxm7B, 3);
    EXPECT_EQ(low.interpolation, 4.0);
    EXPECT_EQ(low.edit7, "4");
    EXPECT_EQ(low.edit2, "1250,0000");
    const auto plain = linearFromInterpolation(F::LinearLxm7A, 4096);
    EXPECT_FALSE(plain.edit7);
    EXPECT_EQ(plain.edit2, "1.2207");
    EXPECT_DOUBLE_EQ(*plain.resolution, 5000.0 / 4096);

    EXPECT_EQ(linearCountsWord(65536.0), 0);
    EXPECT_EQ(linearCountsWord(5000.0 / 3.0), 1666);
    EXPECT_EQ(linearCountsWord(4.0), 4);
}

TEST_F(ProgrammingValues, SpeedEntriesBecomeFilterCodesAndSpeedFields)
{
    // 1024 pulses (4096 counts): F = 1.1 x 204800 = 225280.
    const struct {
        int count, entry;
        std::uint32_t counts;
        std::int32_t reference;
        std::optional<std::uint8_t> code;
    } rotary[] = {
        {2, 1, 4096, 225280, 26}, {2, 0, 4096, 110000, 55}, {3, 0, 65536, 110000, 55},
        {3, 1, 65536, 330000, 17}, {3, 2, 65536, 550000, 10}, {1, 0, 400, 22000, 127},
        {1, 0, 884, 48620, 127}, {1, 0, 880, 48400, 127}, {1, 0, 440, 24200, 127},  // slowest filter
        {1, 0, 65536, 110000, 55}, {2, 1, 20000, 330000, 17},
        {4, 0, 4096, 77777, 79},    // no such list: the reference stays
        {2, -1, 4096, 77777, 79},
    };
    for (const auto& c : rotary) {
        const std::int32_t ref = rotaryReferenceFrequency(c.count, c.entry, c.counts, 77777);
        EXPECT_EQ(ref, c.reference) << c.count << "/" << c.entry << "/" << c.counts;
        EXPECT_EQ(rotaryFilterCode(ref), c.code) << ref;
    }
    EXPECT_EQ(rotaryFilterCode(0), std::nullopt);  // never read: no code, no division by zero

    const std::optional<std::uint8_t> linear[] = {48, 23, 11, 6, 3};
    for (int entry = 0; entry < 5; ++entry)
        EXPECT_EQ(linearFilterCode(entry), linear[entry]);
    EXPECT_EQ(linearFilterCode(-1), std::nullopt);
    EXPECT_EQ(linearFilterCode(5), std::nullopt);

    EXPECT_EQ(spiSpeedBits(0), 0x00);
    EXPECT_EQ(spiSpeedBits(1), 0x20);
    EXPECT_EQ(spiSpeedBits(2), 0x40);
}

TEST_F(ProgrammingValues, IndexPositionWordIsTheShaftsFractionOfARevolution)
{
    const struct {
        std::uint32_t counter, counts, position;
        std::uint16_t word;
    } cases[] = {
        {1024, 4096, 1024, 4096},
        {0xFFFFFFFF, 4096, 4095, 16380},  // -1
        {4096 + 5, 4096, 5, 20},
        {0xFFFFFFFF, 10000, 9999, 16382},  // 2^32 mod 10000 = 7296 subtracted first
        {0x80000000, 65536, 0, 0},
        {70000, 65536, 4464, 1116},
    };
    for (const auto& c : cases) {
        const IndexPosition at = indexPositionWord(c.counter, c.counts);
        EXPECT_EQ(at.position, c.position) << c.counter << "/" << c.counts;
        EXPECT_EQ(at.word, c.word) << c.counter << "/" << c.counts;
    }
}

}  // namespace

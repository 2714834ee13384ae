// Tables of the speed lists, their entry selection, the SPI resolution decode, the position
// scale and the direction codes, with the number texts under an English and an Italian locale.
#include "parameters/direction_codes.h"
#include "parameters/number_format.h"
#include "parameters/position_scale.h"
#include "parameters/speed_lists.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

using SpeedListTest = EnglishLocale;

}  // namespace

TEST_F(SpeedListTest, RotaryListsCapAt12000Rpm)
{
    struct Case {
        std::int32_t pulses;
        QStringList entries;
        std::int32_t top;
    };
    const Case cases[] = {
        {16384, {"366rpm (100KHz)", "1098rpm (300KHz)", "1831rpm (500KHz)"}, 500000},
        {1024, {"5859rpm (100KHz)", "12000rpm (204KHz)"}, 204800},
        {100, {"12000rpm (20KHz)"}, 20000},
        {2000, {"3000rpm (100KHz)", "9000rpm (300KHz)", "12000rpm (400KHz)"}, 400000},
    };
    for (const Case& c : cases) {
        const auto list = rotarySpeedList(c.pulses);
        ASSERT_TRUE(list) << c.pulses;
        EXPECT_EQ(list->entries, c.entries) << c.pulses;
        EXPECT_EQ(list->top, c.top) << c.pulses;
    }
    EXPECT_FALSE(rotarySpeedList(0)) << "0 pulses leaves the list untouched";
}

TEST_F(SpeedListTest, LinearListsByFamily)
{
    struct Case {
        EncoderFamily family;
        std::int32_t counts;
        QStringList entries;
        std::int32_t top;
    };
    const Case cases[] = {
        {EncoderFamily::LinearLxm7A, 100, {"10,000 m/s (50.00 KHz)"}, 200000},
        {EncoderFamily::LinearLxm7A, 4096,
         {"0.6104 m/s (125 KHz)", "1.2207 m/s (250 KHz)", "2.4414 m/s (500 KHz)",
          "4.0674 m/s (833 KHz)", "6.1035 m/s (1250 KHz)"},
         1250000},
        {EncoderFamily::LinearLxm7B, 4096,
         {"0.6104 m/s (125 KHz)", "1.2207 m/s (250 KHz)", "2.4414 m/s (500 KHz)"}, 500000},
        // LXM3: rate factor 5000; 200 counts = 1,000,000 counts/s at 10 m/s.
        {EncoderFamily::LinearLxm3A, 200, {"5.0000 m/s (125 KHz)", "10.0000 m/s (250 KHz)"}, 250000},
        {EncoderFamily::LinearLxm3B, 1000,
         {"1.0000 m/s (125 KHz)", "2.0000 m/s (250 KHz)", "4.0000 m/s (500 KHz)"}, 500000},
        {EncoderFamily::LinearLxm3A, 1000,
         {"1.0000 m/s (125 KHz)", "2.0000 m/s (250 KHz)", "4.0000 m/s (500 KHz)",
          "6.6640 m/s (833 KHz)", "10.0000 m/s (1250 KHz)"},
         1250000},
        // Just below and at the 833 kHz threshold of 3,332,000 counts/s.
        {EncoderFamily::LinearLxm7A, 1665,
         {"1.5015 m/s (125 KHz)", "3.0030 m/s (250 KHz)", "6.0060 m/s (500 KHz)"}, 500000},
        {EncoderFamily::LinearLxm7A, 1666,
         {"1.5006 m/s (125 KHz)", "3.0012 m/s (250 KHz)", "6.0024 m/s (500 KHz)",
          "10.0000 m/s (833 KHz)"},
         833000},
        // Exactly 500,000 counts/s: the first regular entry.
        {EncoderFamily::LinearLxm7A, 250, {"10.0000 m/s (125 KHz)"}, 125000},
    };
    for (const Case& c : cases) {
        const auto list = linearSpeedList(c.family, c.counts);
        ASSERT_TRUE(list) << c.counts;
        EXPECT_EQ(list->entries, c.entries) << c.counts;
        EXPECT_EQ(list->top, c.top) << c.counts;
    }
    EXPECT_FALSE(linearSpeedList(EncoderFamily::LinearLxm7A, 0));
}

TEST_F(SpeedListTest, SpiListAndMaxRpm)
{
    struct Case {
        std::uint8_t r15, r16, r17;
        std::int32_t pulses;
        std::uint32_t maxRpm;
        QStringList entries;
    };
    const Case cases[] = {
        {0x7F, 0x1F, 0x00, 1024, 43945, {"2250", "4500", "9000"}},    // field 4095
        {0x7F, 0x7F, 0x0F, 65536, 686, {"686"}},                      // field 262143
        {0xFF, 0xFF, 0xFF, 65536, 686, {"686"}},                      // parity and control bits masked
        {0x7F, 0x7F, 0x01, 8192, 5493, {"2250", "4500", "5493"}},     // third entry below its cap
        {0x7F, 0x7F, 0x03, 16384, 2746, {"2250", "2746", "2746"}},    // 65536 counts: all three
        {0x03, 0x00, 0x04, 16385, 2746, {"2250", "2746"}},            // 65540 counts: two entries
        {0x7F, 0x7F, 0x07, 32768, 1373, {"1373", "1373"}},            // 131072 counts: two entries
        {0x03, 0x00, 0x08, 32769, 1373, {"1373"}},                    // above 32768 pulses: one
        {0x02, 0x00, 0x00, 0, 0, {}},                                 // resolution 0: empty, no division
    };
    for (const Case& c : cases) {
        const std::int32_t pulses = spiResolutionFrom(c.r15, c.r16, c.r17);
        EXPECT_EQ(pulses, c.pulses);
        EXPECT_EQ(spiMaxRpmFor(pulses), c.maxRpm) << pulses;
        EXPECT_EQ(spiSpeedList(pulses, spiMaxRpmFor(pulses)), c.entries) << pulses;
    }
}

TEST(SpeedEntry, SpiSelectionByRegister14)
{
    struct Case {
        std::uint8_t r14;
        int count;
        int entry;
    };
    const Case cases[] = {
        {0x00, 3, 0}, {0x20, 3, 1}, {0x40, 3, 2}, {0x60, 3, -1},
        {0x20, 1, -1}, {0x40, 2, -1}, {0x20, 2, 1}, {0x00, 0, -1},
        {0x9F, 3, 0},  // the other bits do not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(spiSpeedEntry(c.r14, c.count), c.entry) << int(c.r14) << " " << c.count;
}

TEST(SpeedEntry, LinearSelectionByFilterFrequency)
{
    struct Case {
        std::uint16_t code;
        std::int32_t frequency;
        int entry;
    };
    const Case cases[] = {
        {48, 127551, 0}, {23, 260416, 1}, {11, 520833, 2}, {6, 892857, 3}, {3, 1562500, 4},
        {127, 48828, 0}, {0, 6250000, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterFrequency(c.code), c.frequency);
        EXPECT_EQ(linearSpeedEntry(filterFrequency(c.code)), c.entry) << c.code;
    }
}

TEST(SpeedEntry, RotarySelectionByListLength)
{
    struct Case {
        std::int32_t f, reference;
        int count;
        std::optional<int> entry;
    };
    const Case cases[] = {
        {127551, 550000, 1, 0},
        {127551, 225280, 2, 0},      // nearer 110 kHz than the reference
        {240384, 225280, 2, 1},      // nearer the reference
        {127551, 550000, 3, 0},
        {312500, 550000, 3, 1},
        {520833, 550000, 3, 2},
        {330000, 330000, 3, 2},      // a tie with the reference goes to the last entry
        {127551, 550000, 0, std::nullopt},
        {127551, 550000, 4, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rotarySpeedEntry(c.f, c.reference, c.count), c.entry) << c.f << " " << c.count;
}

TEST(PositionScale, ScalesIntoThe18BitRange)
{
    struct Case {
        std::uint32_t counts, shift, offset;
    };
    const Case cases[] = {
        {4096, 6, 0}, {40000, 2, 51072}, {262144, 0, 0}, {4, 16, 0}, {3, 16, 32768},
    };
    for (const Case& c : cases) {
        computePositionScale(c.counts);
        EXPECT_EQ(session.positionShift, c.shift) << c.counts;
        EXPECT_EQ(session.positionOffset, c.offset) << c.counts;
    }
}

TEST(DirectionCodes, TableByFamilyAndIndexLength)
{
    struct Case {
        EncoderFamily family;
        std::uint16_t indexLength;
        std::uint8_t standard, inverted;
    };
    const Case cases[] = {
        {EncoderFamily::PwmRotary, 0, 0x26, 0x27},
        {EncoderFamily::PwmRotary, 1, 0x23, 0x27},
        {EncoderFamily::LinearLxm7A, 0, 0x27, 0x26},
        {EncoderFamily::LinearLxm3B, 1, 0x27, 0x23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directionCode(c.family, c.indexLength, true), c.standard);
        EXPECT_EQ(directionCode(c.family, c.indexLength, false), c.inverted);
        EXPECT_EQ(directionIsStandard(c.family, c.indexLength, c.standard), true);
        EXPECT_EQ(directionIsStandard(c.family, c.indexLength, c.inverted), false);
    }
    EXPECT_FALSE(directionIsStandard(EncoderFamily::PwmRotary, 1, 0x26)) << "not in the 180°el column";
    EXPECT_FALSE(directionIsStandard(EncoderFamily::PwmRotary, 2, 0x26)) << "unknown index length";
    EXPECT_FALSE(directionCode(EncoderFamily::SpiRotary, 0, true));
}

TEST(NumberFormat, LocaleSeparatorAndEightSignificantDigits)
{
    struct Case {
        double value;
        int decimals;
        const char* english;
        const char* italian;
    };
    const Case cases[] = {
        {50.0, 4, "50.0000", "50,0000"},
        {0.6103515625, 4, "0.6104", "0,6104"},
        {1250.0, 4, "1250.0000", "1250,0000"},          // no group separator
        {12345.678912, 4, "12345.6790", "12345,6790"},  // eighth digit is the last kept
        {25000.0, 4, "25000.0000", "25000,0000"},
        {50.0, 2, "50.00", "50,00"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromUtf8(c.english));
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromUtf8(c.italian));
    }
}

TEST(NumberFormat, ItalianSpeedListKeepsTheLiteralComma)
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    EXPECT_EQ(linearSpeedList(EncoderFamily::LinearLxm7A, 100)->entries,
              QStringList{"10,000 m/s (50,00 KHz)"});
    EXPECT_EQ(linearSpeedList(EncoderFamily::LinearLxm7B, 4096)->entries,
              (QStringList{"0,6104 m/s (125 KHz)", "1,2207 m/s (250 KHz)", "2,4414 m/s (500 KHz)"}));
}

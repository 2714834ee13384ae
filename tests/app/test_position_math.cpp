// The position monitor's arithmetic as one table per protocol: counter in, texts out.
#include "app/position_math.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct PwmCase {
    const char* name;
    EncoderFamily family;
    std::uint32_t countsPerPeriod;
    bool standard;
    std::uint32_t counter;
    const char* raw;
    const char* corrected;
    const char* shown;
};

TEST(PositionMath, PulseWidthCounterTable)
{
    const PwmCase cases[] = {
        // -1 with 10000 counts: 2^32 mod 10000 = 7296 is taken off, remainder 9999, 2499 pulses.
        {"minus one", EncoderFamily::PwmRotary, 10000, true, 0xFFFFFFFF, "0xFFFF   FFFF",
         "0xFFFF   E37F", "2499"},
        {"minus one inverted", EncoderFamily::PwmRotary, 10000, false, 0xFFFFFFFF,
         "0xFFFF   FFFF", "0xFFFF   E37F", "0"},
        {"linear shows counts", EncoderFamily::LinearLxm7A, 65536, true, 0x00012345,
         "0x0001   2345", "0x0001   2345", "9029"},
        {"one period on", EncoderFamily::PwmRotary, 4096, true, 4096 + 5, "0x0000   1005",
         "0x0000   1005", "1"},
        {"one period on inverted", EncoderFamily::PwmRotary, 4096, false, 4096 + 5,
         "0x0000   1005", "0x0000   1005", "1022"},
        {"full 16-bit period needs no correction", EncoderFamily::LinearLxm3B, 65536, true,
         0xFFFF0010, "0xFFFF   0010", "0xFFFF   0010", "16"},
        {"hex is zero-padded", EncoderFamily::LinearLxm7B, 1000, true, 0x0001A2F0,
         "0x0001   A2F0", "0x0001   A2F0", "248"},
        // Before a readback there is no period: no correction, shown raw and signed.
        {"no period yet, negative", EncoderFamily::PwmRotary, 0, true, 0xFFFFFFFE,
         "0xFFFF   FFFE", "0xFFFF   FFFE", "-2"},
        {"no period yet, inverted", EncoderFamily::PwmRotary, 0, false, 123456,
         "0x0001   E240", "0x0001   E240", "123456"},
    };
    for (const PwmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PwmPositionView v = pwmPositionView(c.counter, c.countsPerPeriod, c.standard, c.family);
        EXPECT_EQ(v.raw, c.raw);
        EXPECT_EQ(v.corrected, c.corrected);
        EXPECT_EQ(v.shown, c.shown);
    }
}

TEST(PositionMath, PulseWidthWorkingValueIsTheReducedCounter)
{
    EXPECT_EQ(pwmPositionView(0xFFFFFFFF, 10000, false, EncoderFamily::PwmRotary).lastPosition, 9999u);
    EXPECT_EQ(pwmPositionView(0xFFFFFFFE, 0, true, EncoderFamily::PwmRotary).lastPosition,
              0xFFFFFFFEu);
}

TEST(PositionMath, NegativeCountsReduceLikeSignedRemainders)
{
    for (std::uint32_t period : {3u, 1000u, 4096u, 10000u, 65535u}) {
        for (std::int32_t count : {-1, -2, -999, -65536, -1000000}) {
            const auto v = pwmPositionView(static_cast<std::uint32_t>(count), period, true,
                                           EncoderFamily::LinearLxm7A);
            const std::int64_t expected = ((std::int64_t{count} % period) + period) % period;
            EXPECT_EQ(v.lastPosition, expected) << period << " " << count;
        }
    }
}

TEST(PositionMath, GrayDecodingInvertsGrayEncoding)
{
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 255u, 0x2AAAAu, 0x3FFFFu, 0x12345678u, 0xFFFFFFFFu})
        EXPECT_EQ(grayToBinary(n ^ (n >> 1)), n) << n;
    EXPECT_EQ(grayToBinary(0b11), 2u);
    EXPECT_EQ(grayToBinary(0x3FFFF), 0x2AAAAu);
}

TEST(PositionMath, SpiRegistersFormThe18BitPosition)
{
    EXPECT_EQ(spiGrayPosition(0xFF, 0xFF, 0xC0), 0x3FFFFu);
    EXPECT_EQ(spiGrayPosition(0x00, 0x00, 0x3F), 0u);  // only bits 7..6 of register 21 count
    EXPECT_EQ(spiGrayPosition(0x80, 0x01, 0x40), (0x80u << 10) | (0x01u << 2) | 1u);
}

struct SpiCase {
    const char* name;
    std::uint32_t grayRaw;
    std::uint32_t offset;
    std::uint32_t shift;
    std::optional<QString> shown;
};

TEST(PositionMath, SpiPositionTable)
{
    auto gray = [](std::uint32_t n) { return n ^ (n >> 1); };
    const SpiCase cases[] = {
        {"gray 0b11 decodes to 2", 0b11, 0, 0, QStringLiteral("0")},
        {"gray 0x3FFFF decodes to 0x2AAAA", 0x3FFFF, 0, 0, QStringLiteral("43690")},
        {"offset taken off", gray(5000), 1000, 0, QStringLiteral("1000")},
        {"then shifted", gray(5000), 1000, 2, QStringLiteral("250")},
        {"below the offset is dropped", gray(999), 1000, 0, std::nullopt},
        {"below the offset is dropped after a shift", gray(999), 1000, 4, std::nullopt},
        {"last accepted value", gray(262199), 0, 0, QStringLiteral("65549")},
        {"bound is dropped", gray(262200), 0, 0, std::nullopt},
    };
    for (const SpiCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spiPositionText(c.grayRaw, c.offset, c.shift), c.shown);
    }
}

}  // namespace

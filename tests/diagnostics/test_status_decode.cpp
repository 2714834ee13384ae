// The status decode tables and verdict rules of both families.
#include "diagnostics/status_decode.h"

#include <gtest/gtest.h>

TEST(PwmStatusDecode, VerdictAndLinesInTableOrder)
{
    struct Case {
        std::uint16_t word1, word2;
        bool problem;
        QStringList lines;
    };
    const Case cases[] = {
        {0x0800, 0x0000, true, {"SP_11 - xtal"}},
        {0x0700, 0xFE00, false, {}},  // bits outside the tables are neither decoded nor judged
        {0x0000, 0x0000, false, {}},
        {0xF0FF, 0x0000, true,
         {"SP_0 - adcof", "SP_1 - adcuf", "SP_2 - adapt", "SP_3 - vtop", "SP_4 - ospeed",
          "SP_5 - fatal", "SP_6 - lag", "SP_7 - ab"}},
        {0x0000, 0x01FF, true,
         {"EE_0 - timeout", "EE_1 - stuck", "EE_2 - id", "EE_3 - cfg", "EE_4 - par0",
          "EE_5 - par1", "EE_6 - base", "EE_7 - lut", "EE_8 - mode"}},
        {0x0801, 0x0100, true, {"SP_0 - adcof", "SP_11 - xtal", "EE_8 - mode"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pwmStatusProblem(c.word1, c.word2), c.problem) << c.word1 << " " << c.word2;
        EXPECT_EQ(pwmStatusLines(c.word1, c.word2), c.lines) << c.word1 << " " << c.word2;
    }
}

TEST(SpiStatusDecode, VerdictAndLinesInTableOrder)
{
    struct Case {
        std::uint8_t r18, r23, r24;
        bool healthy;
        QStringList lines;
    };
    const Case cases[] = {
        {0x01, 0x00, 0x00, true, {}},
        {0xF9, 0x00, 0xF8, true, {}},  // only the low three bits of 18 and 24 count
        {0x00, 0x00, 0x00, false, {"ic_st_0 - posok"}},
        {0x05, 0x00, 0x00, false, {"ic_st_2 - errp"}},
        {0x03, 0x00, 0x00, false, {"ic_st_1 - errs"}},
        {0x01, 0x81, 0x00, false, {"µC_err_0 - SPI", "µC_err_7 - POSOK timeout"}},
        {0x01, 0x00, 0x07, false, {"µC_st_0 - busy", "µC_st_1 - error", "µC_st_2 - ic_err_pin"}},
        {0x06, 0x7E, 0x02, false,
         {"ic_st_0 - posok", "ic_st_1 - errs", "ic_st_2 - errp", "µC_err_1 - ABZ",
          "µC_err_2 - I2C add", "µC_err_3 - I2C reg", "µC_err_4 - TMO task", "µC_err_5 - power up",
          "µC_err_6 - ADSSI", "µC_st_1 - error"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spiStatusHealthy(c.r18, c.r23, c.r24), c.healthy) << int(c.r18);
        EXPECT_EQ(spiStatusLines(c.r18, c.r23, c.r24), c.lines) << int(c.r18) << " " << int(c.r23);
    }
}

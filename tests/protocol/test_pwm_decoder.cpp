// The pulse-width frame layout and the reply decoder, on laid-out frames and synthetic captures.
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> frame(std::size_t length) { return {frameBuffer, frameBuffer + length}; }

std::vector<std::uint8_t> cell(bool one)
{
    return one ? std::vector<std::uint8_t>{0xFF, 0xFF, 0x00} : std::vector<std::uint8_t>{0xFF, 0x00, 0x00};
}

TEST(PwmFrameLayout, QueryOfStatusWord)
{
    ASSERT_EQ(layOutFrame(0xC0809A, 24), 115u);
    std::vector<std::uint8_t> expected(42, 0x00);
    for (int bit = 23; bit >= 0; --bit) {
        const auto c = cell((0xC0809A >> bit) & 1);
        expected.insert(expected.end(), c.begin(), c.end());
    }
    expected.push_back(0xFF);
    EXPECT_EQ(frame(115), expected);
    // Spot checks straight from the layout rules.
    EXPECT_EQ(frame(115)[42], 0xFF);
    EXPECT_EQ(frame(115)[43], 0xFF);  // first bit of 0xC0 is 1
    EXPECT_EQ(frame(115)[48], 0xFF);  // third cell (a 0) starts high...
    EXPECT_EQ(frame(115)[49], 0x00);  // ...and falls after one slot
    EXPECT_EQ(frame(115)[114], 0xFF);
}

TEST(PwmFrameLayout, WriteOfCommandTwoHasOneOneCellInItsLastWord)
{
    ASSERT_EQ(layOutFrame(std::uint64_t(0xA0) << 32 | std::uint64_t(0x80B0) << 16 | 0x0002, 40), 163u);
    const auto f = frame(163);
    for (int k = 24; k < 40; ++k) {
        const bool one = f[std::size_t(43 + 3 * k)] == 0xFF;
        EXPECT_EQ(one, k == 38) << "cell " << k;  // the fifteenth of the last sixteen
        EXPECT_EQ(f[std::size_t(42 + 3 * k)], 0xFF);
        EXPECT_EQ(f[std::size_t(44 + 3 * k)], 0x00);
    }
    EXPECT_EQ(f[162], 0xFF);
    // Bytes beyond the frame stay cleared.
    EXPECT_EQ(frameBuffer[163], 0x00);
}

// A capture built phase by phase: (level, samples) pairs, the rest of the window `rest`.
struct Capture {
    std::vector<bool> samples;
    Capture& low(int n) { samples.insert(samples.end(), std::size_t(n), false); return *this; }
    Capture& high(int n) { samples.insert(samples.end(), std::size_t(n), true); return *this; }
    Capture& cell(int h, int l) { return high(h).low(l); }
    // 16 cells of `word`, mid-window phases.
    Capture& word(std::uint16_t w)
    {
        for (int b = 15; b >= 0; --b)
            ((w >> b) & 1) ? cell(12, 5) : cell(5, 12);
        return *this;
    }
    void load(bool rest) const
    {
        std::memset(captureBuffer, 0, kCaptureBufferSize);
        for (std::size_t i = 0; i < 400; ++i) {
            const bool level = i < samples.size() ? samples[i] : rest;
            if (level)
                captureBuffer[i / 8] |= std::uint8_t(0x80 >> (i % 8));
        }
    }
};

struct DecodeCase {
    const char* name;
    Capture capture;
    bool rest;  // level after the listed phases, to the end of the window
    bool ok;
};

Capture good(int start = 4) { return Capture{}.low(start).word(0xA55A); }

// 21 cells filling 372 samples after the start, so the final high runs 400 - 372 - start.
Capture longCells(int start)
{
    Capture c = Capture{}.low(start).word(0xA55A);
    for (int i = 0; i < 5; ++i)
        c.cell(16, 4);
    return c;
}

TEST(PwmDecoder, Windows)
{
    // 16 mid-window cells take 272 samples; the start phase comes before them.
    const std::vector<DecodeCase> cases = {
        {"good reply", good(), true, true},
        {"start of 1 low sample", good(1), true, true},
        {"start of 7 low samples", good(7), true, true},
        {"start of 8 low samples", good(8), true, false},
        {"first sample high", Capture{}.high(3).low(4).word(0xA55A), true, false},
        {"cell 3 high 16 low", Capture{}.low(4).cell(3, 16).word(0x1234), true, true},
        {"cell 16 high 3 low", Capture{}.low(4).cell(16, 3).word(0x1234), true, true},
        {"cell 8 high 8 low", Capture{}.low(4).cell(8, 8).word(0x1234), true, false},
        {"cell 2 high 10 low", Capture{}.low(4).cell(2, 10).word(0x1234), true, false},
        {"cell 17 high 5 low", Capture{}.low(4).cell(17, 5).word(0x1234), true, false},
        {"cell 12 high 17 low", Capture{}.low(4).cell(12, 17).word(0x1234), true, false},
        {"25 high samples after 16 cells", good().high(25), false, true},
        {"25 high samples to the end of the window", longCells(3), true, true},
        {"24 high samples to the end of the window", longCells(4), true, false},
        {"41 high before 16 bits, good cells after",
         Capture{}.low(4).cell(41, 5).word(0xFFFF), true, false},
        {"all low", Capture{}, false, false},
        {"answer cut before the final high", good(), false, false},
    };
    for (const auto& c : cases) {
        c.capture.load(c.rest);
        EXPECT_EQ(pwmDecodeCapture(PWM_READ_WORD), c.ok) << c.name;
    }
}

TEST(PwmDecoder, ReplyWordFollowsTheCommandEvenWhenDecodingFails)
{
    struct Case {
        std::uint8_t command;
        bool complete;
        std::uint16_t before;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {PWM_READ_WORD, true, 0xFFFF, 0x1234},
        {PWM_READ_BYTE, true, 0xFFFF, 0x0034},
        {PWM_WRITE_BYTE, true, 0xBEEF, 0xBEEF},  // other commands leave it alone
        {PWM_READ_WORD, false, 0xFFFF, 0x1234},  // cut answer: the bits decoded so far
        {PWM_READ_BYTE, false, 0xFFFF, 0x0034},
    };
    for (const auto& c : cases) {
        std::memset(replyBytes, 0, sizeof replyBytes);
        pwmReplyWord = c.before;
        Capture{}.low(4).word(0x1234).load(c.complete);
        EXPECT_EQ(pwmDecodeCapture(c.command), c.complete);
        EXPECT_EQ(pwmReplyWord, c.expected) << int(c.command);
    }
}

TEST(PwmDecoder, SevenEightBoundaryDecidesTheBit)
{
    // 7 high + 8 low is a 0, 8 high + 7 low is a 1; the word's cells follow.
    std::memset(replyBytes, 0, sizeof replyBytes);
    Capture{}.low(4).cell(7, 8).cell(8, 7).word(0x0000).load(true);
    ASSERT_TRUE(pwmDecodeCapture(PWM_READ_WORD));
    EXPECT_EQ(pwmReplyWord, 0x4000);
}

TEST(PwmDecoder, BitsAfterAnErrorAreNotStored)
{
    std::memset(replyBytes, 0, sizeof replyBytes);
    Capture{}.low(4).cell(12, 5).cell(2, 10).word(0xFFFF).load(true);
    EXPECT_FALSE(pwmDecodeCapture(PWM_READ_WORD));
    EXPECT_EQ(pwmReplyWord, 0x8000);  // only the first cell made it
}

}  // namespace

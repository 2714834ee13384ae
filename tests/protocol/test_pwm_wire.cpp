// pwmQuery and pwmWrite through the driver API against the simulated pulse-width encoder.
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"
#include "protocol/silent_failures.h"
#include "protocol/register_map.h"
#include "support/protocol_fixture.h"

#include <random>

namespace {

using Fault = sim::PwmEncoder::Fault;

class PwmWire : public ProtocolFixture {};

TEST_F(PwmWire, QueryIsPurgeOneFrameWriteAndOneCaptureOf50Bytes)
{
    auto encoder = connectPwm();
    const std::size_t from = sim::calls().size();
    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    EXPECT_EQ(callsSince(from), (std::vector<std::string>{"FT_Purge", "FT_Write", "FT_Write", "FT_Read"}));
    const auto& w = sim::writes(device);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 463u);
    EXPECT_EQ(std::vector<std::uint8_t>(w[0].begin(), w[0].begin() + 3),
              (std::vector<std::uint8_t>{0x80, 0x03, 0x0B}));
    for (std::size_t i = 0; i < 115; ++i) {
        const std::vector<std::uint8_t> command(w[0].begin() + 3 + 4 * i, w[0].begin() + 7 + 4 * i);
        EXPECT_EQ(command, (std::vector<std::uint8_t>{0x11, 0x00, 0x00, frameBuffer[i]})) << i;
    }
    ASSERT_EQ(w[1].size(), 150u);
    for (std::size_t i = 0; i < 150; i += 3)
        EXPECT_EQ(w[1][i], 0x20);
    EXPECT_EQ(pwmReplyWord, 0x1000);  // 4096 counts
    ASSERT_EQ(encoder->frames().size(), 1u);
    EXPECT_TRUE(encoder->frames()[0].query);
    EXPECT_TRUE(log.empty());
}

TEST_F(PwmWire, QueryTakesAboutFortyOneMillisecondsOfLineTime)
{
    connectPwm();
    const Micros start = clockMicros();
    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    const Micros spent = clockMicros() - start;
    // 115 slots and 400 samples at 31.23 µs a clock period.
    EXPECT_NEAR(double(spent), (115 * 8 + 1 + 400) * 31.233, 50.0);
}

TEST_F(PwmWire, RoundTripsWithRandomisedPhasesAcrossTheWholeWindows)
{
    auto encoder = connectPwm();
    std::mt19937 values(7);
    for (unsigned seed = 1; seed <= 60; ++seed) {
        encoder->randomisePhases(seed);
        const auto word = std::uint16_t(values());
        encoder->setWord(0x8060, word);
        ASSERT_TRUE(pwmQuery(PWM_READ_WORD, 0x8060)) << "seed " << seed;
        EXPECT_EQ(pwmReplyWord, word) << "seed " << seed;
        ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, 0x8060)) << "seed " << seed;
        EXPECT_EQ(pwmReplyWord, word & 0xFF) << "seed " << seed;
    }
    // The extremes of the windows, one after another.
    const sim::PwmEncoder::Phases extremes[] = {{1, 3, 8}, {7, 7, 16}, {1, 7, 8}, {7, 3, 16}};
    for (const auto& phases : extremes) {
        encoder->setPhases(phases);
        ASSERT_TRUE(pwmQuery(PWM_READ_WORD, 0x8060));
        EXPECT_EQ(pwmReplyWord, encoder->wordAt(0x8060));
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(PwmWire, WritesLandInTheRegisterSpace)
{
    auto encoder = connectPwm();
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_COUNTS, 0x2710));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    EXPECT_TRUE(encoder->pending(reg::PWM_COUNTS));
    EXPECT_TRUE(encoder->pending(reg::PWM_DIRECTION));
    // Written values take effect with command code 2, written here directly.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, reg::PWM_COMMAND_ACTIVATE));
    EXPECT_EQ(encoder->wordAt(reg::PWM_COUNTS), 0x2710);
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), 0x27);
    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    EXPECT_EQ(pwmReplyWord, 0x2710);
    ASSERT_EQ(encoder->frames().size(), 4u);
    EXPECT_FALSE(encoder->frames()[1].query);
    EXPECT_EQ(encoder->frames()[1].command, PWM_WRITE_BYTE);
    EXPECT_EQ(encoder->frames()[1].word1, reg::PWM_DIRECTION);
    EXPECT_EQ(encoder->frames()[1].word2, 0x27);
    EXPECT_EQ(encoder->rejectedFrames(), 0);
}

// No driver error stands behind a reply that does not decode, so the codec says so itself: one
// line per failed query, naming the read; none while a polling loop keeps replies quiet.
TEST_F(PwmWire, EveryFaultModeFailsWithOneLineNamingTheRead)
{
    const Fault faults[] = {Fault::NoAnswer, Fault::LateStart, Fault::BadPhase, Fault::StuckHigh,
                            Fault::CutShort};
    auto encoder = connectPwm();
    for (const Fault fault : faults) {
        log.clear();
        encoder->setFault(fault);
        EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS)) << int(fault);
        EXPECT_EQ(log, std::vector<std::string>{"No valid reply from the encoder to the read of 0x8046 (C0)."})
            << int(fault);
        log.clear();
        {
            const QuietReplies quiet;
            EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS)) << int(fault);
        }
        EXPECT_TRUE(log.empty()) << int(fault);
    }
    encoder->setFault(Fault::None);
    EXPECT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    EXPECT_TRUE(log.empty());
}

TEST_F(PwmWire, NoEncoderMeansNoAnswer)
{
    sim::attach(device, nullptr);
    ASSERT_TRUE(connectInterface(kPwmModel));
    log.clear();
    EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_1));
    EXPECT_EQ(log, std::vector<std::string>{"No valid reply from the encoder to the read of 0x809A (C0)."});
}

TEST_F(PwmWire, DriverFailuresAreLoggedOnce)
{
    struct Case {
        const char* call;
        int nth;
        FT_STATUS status;
        std::string line;
        std::size_t writes;  // FT_Writes that reached the interface
    };
    const Case cases[] = {
        {"FT_Write", 1, FT_IO_ERROR, "Error: I/O error using SPI_WriteBytes", 0},
        {"FT_Read", 1, FT_DEVICE_NOT_FOUND, "Error: device not found using SPI_ReadBytes", 2},
    };
    auto encoder = connectPwm();
    for (const auto& c : cases) {
        log.clear();
        sim::clearWrites(device);
        sim::failCall(c.call, c.nth, c.status);
        EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS)) << c.call;
        EXPECT_EQ(log, std::vector<std::string>{c.line});
        EXPECT_EQ(sim::writes(device).size(), c.writes) << c.call;
    }
    log.clear();
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    EXPECT_FALSE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"});
}

TEST_F(PwmWire, ShortCaptureWithSuccessStatusFails)
{
    connectPwm();
    pwmReplyWord = 0xBEEF;
    sim::shortRead(1, 49);
    EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    EXPECT_EQ(log, std::vector<std::string>{"No error using SPI_ReadBytes"});
    EXPECT_EQ(pwmReplyWord, 0xBEEF);
}

TEST_F(PwmWire, EncoderIgnoresMalformedFrames)
{
    auto encoder = connectPwm();
    for (const char* refusal : {"lead-in of 10245 us", "cell 1 of 1249 us high, 250 us low", "query with command 40",
                                "set-bits command inside a frame", "write frame A0 8052 0127",
                                "write frame 40 8052 0027", "query with command 80"})
        expectViolation(refusal);
    struct Case {
        const char* name;
        std::size_t slot;       // slot of the laid-out query to change
        std::uint8_t value;
    };
    const Case cases[] = {
        {"lead-in one slot short", 0, 0xFF},
        {"cell with two slots high and two low", 44, 0xFF},  // bit 0's last slot
        {"first bit flipped to 0: not a read command", 43, 0x00},
    };
    for (const auto& c : cases) {
        layOutFrame(std::uint64_t(PWM_READ_WORD) << 16 | reg::PWM_COUNTS, 24);
        frameBuffer[c.slot] = c.value;
        ASSERT_EQ(mpsseWriteBytes(currentHandle(), frameBuffer, 115, false, false, false, false, false), FT_OK);
        EXPECT_FALSE(pwmDecodeReply(PWM_READ_WORD)) << c.name;
    }
    // Options that change the waveform make the frame unrecognisable as well.
    layOutFrame(std::uint64_t(PWM_READ_WORD) << 16 | reg::PWM_COUNTS, 24);
    mpsseWriteBytes(currentHandle(), frameBuffer, 115, false, false, false, false, true);
    EXPECT_FALSE(pwmDecodeReply(PWM_READ_WORD));
    // So do delay commands after the stop slot of a write: trailer, tail.
    const std::size_t writeLength = layOutFrame(std::uint64_t(PWM_WRITE_BYTE) << 32 |
                                                    std::uint64_t(reg::PWM_DIRECTION) << 16 | 0x27,
                                                40);
    mpsseWriteBytes(currentHandle(), frameBuffer, writeLength, false, true, false, false, false);
    mpsseWriteBytes(currentHandle(), frameBuffer, writeLength, false, false, false, true, false);
    // A byte write whose high byte is not 0, and a query with a write command.
    EXPECT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x0127));
    EXPECT_TRUE(pwmWrite(0x40, reg::PWM_DIRECTION, 0x27));
    EXPECT_FALSE(pwmQuery(PWM_WRITE_WORD, reg::PWM_COUNTS));
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), 0x26);
    EXPECT_TRUE(encoder->frames().empty());
    EXPECT_GE(encoder->rejectedFrames(), 6);
}

TEST_F(PwmWire, EncoderJudgesTimeNotClockPeriods)
{
    auto encoder = connectPwm();
    expectViolation("lead-in of 3360 us");   // divisor 299: every slot a third as long
    expectViolation("lead-in of 52472 us");  // divide-by-5 on: five times as long
    const auto send = [](std::vector<std::uint8_t> bytes) {
        DWORD written = 0;
        ASSERT_EQ(FT_Write(currentHandle(), bytes.data(), DWORD(bytes.size()), &written), FT_OK);
    };
    send({0x86, 0x2B, 0x01});
    EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    send({0x86, 0xA8, 0x03, 0x8B});
    EXPECT_FALSE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    send({0x8A});
    EXPECT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    EXPECT_EQ(encoder->frames().size(), 1u);
}

TEST_F(PwmWire, ReplyBelongsToTheCaptureRightAfterTheQuery)
{
    connectPwm();
    struct Case {
        const char* name;
        void (*between)();
    };
    const Case cases[] = {
        {"release", [] { releaseLines(currentHandle()); }},
        {"500 ms", [] { waitMs(500); }},
        {"3 ms", [] { waitMs(3); }},
        {"purge", [] { FT_Purge(currentHandle(), FT_PURGE_RX | FT_PURGE_TX); }},
    };
    for (const auto& c : cases) {
        layOutFrame(std::uint64_t(PWM_READ_WORD) << 16 | reg::PWM_COUNTS, 24);
        ASSERT_EQ(mpsseWriteBytes(currentHandle(), frameBuffer, 115, false, false, false, false, false), FT_OK);
        c.between();
        EXPECT_FALSE(pwmDecodeReply(PWM_READ_WORD)) << c.name;
    }
    // 1 ms later is still in time.
    layOutFrame(std::uint64_t(PWM_READ_WORD) << 16 | reg::PWM_COUNTS, 24);
    ASSERT_EQ(mpsseWriteBytes(currentHandle(), frameBuffer, 115, false, false, false, false, false), FT_OK);
    waitMs(1);
    EXPECT_TRUE(pwmDecodeReply(PWM_READ_WORD));
}

}  // namespace

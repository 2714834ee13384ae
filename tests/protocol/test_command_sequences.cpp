// The command sequences against the simulated encoders: parity, the SPI mode pulse and the
// pulse-width activate-and-save handshake, checked by what reached the encoder and when.
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "support/protocol_fixture.h"
#include "support/timeline.h"

#include <bit>

namespace {

using Transfer = sim::SpiEncoder::Transfer;

TEST(WithParity, BitSevenMakesTheOnesEven)
{
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x03, 0x03}, {0x07, 0x87}, {0x80, 0x00}, {0xFF, 0xFF}, {0x00, 0x00}, {0x01, 0x81},
        {0x7F, 0xFF}, {0x83, 0x03}, {0x20, 0xA0}, {0x50, 0x50},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(withParity(in), out) << int(in);
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t p = withParity(std::uint8_t(v));
        EXPECT_EQ(p & 0x7F, v & 0x7F);
        EXPECT_EQ(std::popcount(unsigned(p)) % 2, 0);
    }
}

class ModePulse : public ProtocolFixture {};

TEST_F(ModePulse, WritesTheValueThenZeroThreeHundredMillisecondsLater)
{
    auto encoder = connectSpi();
    WireTimeline wire;
    ASSERT_TRUE(pulseModeRegister(4));
    // Every SPI transfer waits 2 ms first.
    EXPECT_TRUE(wire.matches({{2, "command 32 = 04"}, {302, "command 32 = 00"}, {0, "end"}}));
    EXPECT_EQ(encoder->mode(), 0);
}

TEST_F(ModePulse, FailedFirstWriteSendsNothingMore)
{
    auto encoder = connectSpi();
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    EXPECT_FALSE(pulseModeRegister(1));
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"});
    EXPECT_TRUE(encoder->transfers().empty());
    EXPECT_EQ(sim::writes(device).size(), 1u);  // only the release
}

TEST_F(ModePulse, FailedSecondWriteLeavesTheModeAtTheValue)
{
    auto encoder = connectSpi();
    sim::failCall("FT_Write", 3, FT_IO_ERROR);  // burst 1, release 1, burst 2
    EXPECT_FALSE(pulseModeRegister(1));
    EXPECT_EQ(encoder->mode(), 1);
    EXPECT_EQ(encoder->stores(), 1);
}

class CommandHandshake : public ProtocolFixture {
protected:
    // The encoder's frames in short form: "Q" for a command register poll, "2"/"4" for codes.
    std::string order() const
    {
        std::string out;
        for (const auto& f : encoder->frames()) {
            if (f.query && f.word1 == commandRegister)
                out += 'Q';
            else if (!f.query && f.word1 == commandRegister)
                out += char('0' + f.word2);
            else
                out += '?';
        }
        return out;
    }
    std::shared_ptr<sim::PwmEncoder> encoder;
};

TEST_F(CommandHandshake, ReadyAtOnce)
{
    encoder = connectPwm();
    WireTimeline wire;
    EXPECT_TRUE(runCommand2Then4());
    EXPECT_TRUE(wire.matches({
        {100, "Q E0 80B0"},
        {100, "W A0 80B0 0002"},
        {200, "Q E0 80B0"},
        {100, "W A0 80B0 0004"},
        {200, "W A0 80B0 0004"},
        {100, "end"},
    }));
    EXPECT_TRUE(log.empty());
}

TEST_F(CommandHandshake, BusyForSomePollsThenReady)
{
    encoder = connectPwm();
    encoder->setBusyPolls(3);
    EXPECT_TRUE(runCommand2Then4());
    EXPECT_EQ(order(), "Q2QQQQ44");
    EXPECT_EQ(encoder->commandsReceived(4), 2);
}

TEST_F(CommandHandshake, NeverReadyMeansElevenPollsAndNoCommand)
{
    encoder = connectPwm();
    encoder->setNeverReady(true);
    const Micros start = clockMicros();
    EXPECT_FALSE(runCommand2Then4());
    EXPECT_EQ(order(), std::string(11, 'Q'));
    EXPECT_GE(clockMicros() - start, 1'100'000);
    // No driver error stands behind it: one line of its own, none for the unready polls.
    EXPECT_EQ(log, std::vector<std::string>{
                       "The encoder never became ready for a command: register 0x80B0 did not read 0 in 11 polls."});
}

TEST_F(CommandHandshake, NotReadyAfterActivateStopsBeforeTheSaves)
{
    encoder = connectPwm();
    encoder->setBusyPolls(20);
    EXPECT_FALSE(runCommand2Then4());
    EXPECT_EQ(order(), "Q2" + std::string(11, 'Q'));
}

TEST_F(CommandHandshake, UnansweredPollsCountAsNotReady)
{
    encoder = connectPwm();
    encoder->setFault(sim::PwmEncoder::Fault::NoAnswer);
    EXPECT_FALSE(runCommand2Then4());
    EXPECT_EQ(order(), std::string(11, 'Q'));
    EXPECT_EQ(log, std::vector<std::string>{
                       "The encoder never became ready for a command: register 0x80B0 did not read 0 in 11 polls."});
}

TEST_F(CommandHandshake, FailedActivateGoesStraightToBothSavesAndFails)
{
    encoder = connectPwm();
    const std::uint8_t before = encoder->byteAt(reg::PWM_DIRECTION);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    encoder->clearFrames();
    // Writes: poll frame, poll capture, then the activate frame fails.
    sim::failCall("FT_Write", 3, FT_IO_ERROR);
    // The saves go out, but they store only what code 2 made take effect: the new value is
    // neither in effect nor saved, so the sequence must not report success.
    EXPECT_FALSE(runCommand2Then4());
    EXPECT_EQ(order(), "Q44");
    EXPECT_EQ(encoder->commandsReceived(4), 2);
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), before);
    EXPECT_EQ(encoder->savedByte(reg::PWM_DIRECTION), before);
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"});
}

TEST_F(CommandHandshake, ResultIsTrueWhenEitherSaveWentOut)
{
    struct Case {
        std::vector<int> failingWrites;  // counted from the start of the sequence
        bool result;
        std::string order;
    };
    // Writes: Q frame 1, Q capture 2, code 2: 3, Q frame 4, Q capture 5, code 4: 6, code 4: 7.
    const Case cases[] = {
        {{6}, true, "Q2Q4"},
        {{7}, true, "Q2Q4"},
        {{6, 7}, false, "Q2Q"},
    };
    for (const auto& c : cases) {
        SetUp();
        encoder = connectPwm();
        for (int nth : c.failingWrites)
            sim::failCall("FT_Write", nth, FT_IO_ERROR);
        EXPECT_EQ(runCommand2Then4(), c.result);
        EXPECT_EQ(order(), c.order);
    }
}

TEST_F(CommandHandshake, SaveSurvivesAPowerCycleAndActivateAloneDoesNot)
{
    encoder = connectPwm();
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    runCommand2();
    EXPECT_EQ(order(), "?Q2");
    encoder->powerCycle();
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), 0x26);

    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    ASSERT_TRUE(runCommand2Then4());
    encoder->powerCycle();
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), 0x27);
}

TEST_F(CommandHandshake, RunCommand2GivesUpSilentlyWhenNeverReady)
{
    encoder = connectPwm();
    encoder->setNeverReady(true);
    runCommand2();
    EXPECT_EQ(order(), std::string(11, 'Q'));
}

}  // namespace

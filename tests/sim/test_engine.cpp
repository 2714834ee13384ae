// The MPSSE engine emulator on its own: what it executes, what it answers, what an attached
// line device sees, and how much line time a burst takes.
#include "sim/mpsse_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Records every period and answers ClockIn periods from a fixed DI bit pattern.
class Recorder : public sim::LineDevice {
public:
    bool period(const sim::LinePeriod& p) override
    {
        periods.push_back(p);
        if (p.kind != sim::LinePeriod::ClockIn || diBits.empty())
            return true;
        const bool level = diBits[next % diBits.size()] == '1';
        ++next;
        return level;
    }
    void burstEnd() override { ++bursts; }
    void highByte(std::uint8_t value, std::uint8_t direction) override
    {
        highBytes.push_back({value, direction});
    }

    std::string diBits;
    std::size_t next = 0;
    std::vector<sim::LinePeriod> periods;
    std::vector<Bytes> highBytes;
    int bursts = 0;
};

Bytes drain(sim::MpsseEngine& engine)
{
    Bytes out(engine.readQueue().begin(), engine.readQueue().end());
    engine.readQueue().clear();
    return out;
}

sim::MpsseEngine mpsseEngine()
{
    sim::MpsseEngine engine;
    engine.setMpsse(true);
    return engine;
}

bool write(sim::MpsseEngine& engine, const Bytes& bytes, sim::LineDevice* device = nullptr)
{
    return engine.write(bytes.data(), bytes.size(), device);
}

}  // namespace

TEST(MpsseEngine, AnswersOnlyUnknownOpcodesWithBadCommand)
{
    auto engine = mpsseEngine();
    // Every accepted command, none of which answers anything.
    write(engine, {0x80, 0x0B, 0x0B, 0x82, 0x04, 0xFF, 0x86, 0x2B, 0x01, 0x8A, 0x8B, 0x97, 0x96,
                   0x8D, 0x8C, 0x85, 0x84, 0x9E, 0x00, 0x00, 0x11, 0x00, 0x00, 0x55});
    EXPECT_TRUE(engine.readQueue().empty());

    for (const std::uint8_t bad : {0xAA, 0xAB, 0x00, 0x47, 0xFA, 0xFF}) {
        SCOPED_TRACE(int(bad));
        write(engine, {bad});
        EXPECT_EQ(drain(engine), (Bytes{0xFA, bad}));
    }
    // The engine goes on after a bad command.
    write(engine, {0xAA, 0x80, 0x01, 0x03, 0xAB});
    EXPECT_EQ(drain(engine), (Bytes{0xFA, 0xAA, 0xFA, 0xAB}));
    EXPECT_EQ(engine.lowValue(), 0x01);
    EXPECT_EQ(engine.lowDirection(), 0x03);
}

TEST(MpsseEngine, SuppressedEchoIsSilentForThatByteOnly)
{
    auto engine = mpsseEngine();
    engine.suppressEcho(0xAB);
    write(engine, {0xAB, 0xAA});
    EXPECT_EQ(drain(engine), (Bytes{0xFA, 0xAA}));
}

TEST(MpsseEngine, CommandSplitAcrossWritesMatchesOneWrite)
{
    const Bytes stream{0x8A, 0x80, 0x0B, 0x0B, 0x86, 0x2B, 0x01, 0x11, 0x01, 0x00, 0xA5,
                       0x5A, 0xAA, 0x20, 0x01, 0x00, 0x82, 0x04, 0xFF, 0x11, 0x00, 0x00, 0x3C, 0xAB};
    Recorder whole;
    whole.diBits = "1101";
    auto reference = mpsseEngine();
    write(reference, stream, &whole);
    const Bytes answer = drain(reference);
    const Micros lineTime = reference.takeLineTime();
    ASSERT_EQ(answer.size(), 2u + 2u + 2u);  // FA AA, two clocked-in bytes, FA AB

    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        Recorder split;
        split.diBits = whole.diBits;
        auto engine = mpsseEngine();
        write(engine, Bytes(stream.begin(), stream.begin() + long(cut)), &split);
        write(engine, Bytes(stream.begin() + long(cut), stream.end()), &split);
        EXPECT_EQ(drain(engine), answer);
        EXPECT_EQ(split.periods.size(), whole.periods.size());
        EXPECT_EQ(engine.lowValue(), reference.lowValue());
        EXPECT_EQ(engine.highValue(), 0x04);
        EXPECT_EQ(engine.divisor(), 299);
        EXPECT_EQ(engine.takeLineTime(), lineTime);
    }
}

TEST(MpsseEngine, IncompleteCommandWaitsAndRunsNothing)
{
    auto engine = mpsseEngine();
    Recorder device;
    EXPECT_FALSE(write(engine, {0x11, 0x02}, &device));  // length not complete yet
    EXPECT_FALSE(write(engine, {0x00, 0x01, 0x02}, &device));  // two of three data bytes
    EXPECT_TRUE(device.periods.empty());
    EXPECT_TRUE(write(engine, {0x03, 0xAA}, &device));
    EXPECT_EQ(device.periods.size(), 24u);
    EXPECT_EQ(drain(engine), (Bytes{0xFA, 0xAA}));
}

TEST(MpsseEngine, BytesBeforeMpsseModeAreNotExecuted)
{
    sim::MpsseEngine engine;
    EXPECT_FALSE(write(engine, {0xAA, 0x80, 0x0B, 0x0B}));
    EXPECT_TRUE(engine.readQueue().empty());
    EXPECT_EQ(engine.lowValue(), 0);
    engine.setMpsse(true);
    write(engine, {0xAA});
    EXPECT_EQ(drain(engine), (Bytes{0xFA, 0xAA}));
}

TEST(MpsseEngine, ResetRestoresPowerOnStateButKeepsReadQueue)
{
    auto engine = mpsseEngine();
    write(engine, {0x8A, 0x84, 0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03, 0xAA, 0x11, 0x05});
    engine.reset();
    EXPECT_FALSE(engine.mpsse());
    EXPECT_EQ(engine.lowValue(), 0);
    EXPECT_EQ(engine.lowDirection(), 0);
    EXPECT_EQ(engine.divisor(), 0);
    EXPECT_TRUE(engine.divideBy5());
    EXPECT_FALSE(engine.loopback());
    EXPECT_EQ(drain(engine), (Bytes{0xFA, 0xAA}));
    // The cut-off 0x11 was dropped: these bytes are fresh commands.
    engine.setMpsse(true);
    write(engine, {0xAB});
    EXPECT_EQ(drain(engine), (Bytes{0xFA, 0xAB}));
}

TEST(MpsseEngine, LineDeviceSeesEveryPeriodInOrder)
{
    auto engine = mpsseEngine();
    Recorder device;
    device.diBits = "10110010";
    write(engine, {0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0xA5, 0x20, 0x00, 0x00, 0x82, 0x04, 0xFF},
          &device);

    ASSERT_EQ(device.periods.size(), 1u + 8u + 8u);
    EXPECT_EQ(device.periods[0].kind, sim::LinePeriod::Hold);
    EXPECT_EQ(device.periods[0].value, 0x03);
    EXPECT_EQ(device.periods[0].direction, 0x0B);
    std::string doBits;
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(device.periods[i].kind, sim::LinePeriod::ClockOut);
        EXPECT_EQ(device.periods[i].value & sim::kCS, 0);
        doBits += (device.periods[i].value & sim::kDO) ? '1' : '0';
    }
    EXPECT_EQ(doBits, "10100101");  // 0xA5, MSB first
    for (int i = 9; i < 17; ++i)
        EXPECT_EQ(device.periods[i].kind, sim::LinePeriod::ClockIn);
    EXPECT_EQ(drain(engine), (Bytes{0xB2}));  // DI assembled MSB first
    // DO keeps the last bit clocked out.
    EXPECT_EQ(engine.lowValue(), 0x03);
    EXPECT_EQ(device.highBytes, (std::vector<Bytes>{{0x04, 0xFF}}));
}

TEST(MpsseEngine, ClockInReadsPullUpOrLoopback)
{
    auto engine = mpsseEngine();
    write(engine, {0x20, 0x01, 0x00});
    EXPECT_EQ(drain(engine), (Bytes{0xFF, 0xFF}));  // nothing drives DI
    write(engine, {0x84, 0x80, 0x00, 0x0B, 0x20, 0x00, 0x00, 0x85});
    EXPECT_EQ(drain(engine), (Bytes{0x00}));  // loopback reads DO back
}

TEST(MpsseEngine, LineTimeFollowsDivisorAndMasterClock)
{
    struct Case {
        Bytes setup;
        Micros expectedPerByte;  // eight clock periods
    };
    const Case cases[] = {
        {{0x8A, 0x86, 0x2B, 0x01}, 80},    // 60 MHz / 600 = 100 kHz
        {{0x8A, 0x86, 0xA8, 0x03}, 249},   // 60 MHz / 1874 = 32,017 Hz, 31.23 us a bit
        {{0x86, 0x2B, 0x01}, 400},         // divide-by-5 still on: 20 kHz
        {{0x8A, 0x86, 0x00, 0x00}, 0},     // 30 MHz: well under a microsecond
    };
    for (const Case& c : cases) {
        auto engine = mpsseEngine();
        write(engine, c.setup);
        EXPECT_EQ(engine.takeLineTime(), 0);
        write(engine, {0x11, 0x00, 0x00, 0x00});
        EXPECT_EQ(engine.takeLineTime(), c.expectedPerByte);
    }
    // The fraction is carried, so 1000 bytes at divisor 936 take 1000 * 8 * 31.2333 us.
    auto engine = mpsseEngine();
    write(engine, {0x8A, 0x86, 0xA8, 0x03});
    Micros total = 0;
    for (int i = 0; i < 1000; ++i) {
        write(engine, {0x20, 0x00, 0x00});
        total += engine.takeLineTime();
    }
    EXPECT_EQ(total, 249866);
}

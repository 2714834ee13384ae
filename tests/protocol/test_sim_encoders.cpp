// The simulated encoders' register behaviour as the programming Parts rely on it, driven
// through the real protocol operations.
#include "link/aux_line.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/demo_encoder.h"
#include "support/protocol_fixture.h"
#include "support/violations.h"

namespace {

class SpiEncoderRegisters : public ProtocolFixture {
protected:
    std::uint8_t read(std::uint8_t r)
    {
        EXPECT_TRUE(spiSetAddress(r));
        EXPECT_TRUE(spiRead(r));
        return spiReadTable[r];
    }
    std::shared_ptr<sim::SpiEncoder> encoder;
};

TEST_F(SpiEncoderRegisters, OddParityChangesNothingAndLatchesTheParityErrorUntilAStore)
{
    encoder = connectSpi();
    expectViolation("odd parity");
    EXPECT_EQ(read(18), 0x01);
    // Bit 5 of 17 is set first so that the counts field would be writable.
    ASSERT_TRUE(spiWrite(17, withParity(read(17) | 0x20)));
    for (const std::uint8_t r : {7, 14, 15, 17}) {
        const std::uint8_t before = read(r);
        ASSERT_TRUE(spiWrite(r, std::uint8_t(withParity(0x11) ^ 0x80)));
        EXPECT_EQ(read(r), before) << int(r);
        EXPECT_EQ(read(18), 0x05) << int(r);
    }
    ASSERT_TRUE(pulseModeRegister(1));
    EXPECT_EQ(read(18), 0x01);
    // A byte held with broken parity shows too, and is mended by rewriting it with the same
    // field, which the lock allows: the configuration refresh does so without unlocking.
    ASSERT_TRUE(spiWrite(17, withParity(read(17) & 0x5F)));
    encoder->setReg(15, 0x7F);
    EXPECT_EQ(read(18), 0x05);
    // The read of a byte without even parity fails, and leaves the byte for the refresh.
    ASSERT_TRUE(spiSetAddress(15));
    EXPECT_FALSE(spiRead(15));
    EXPECT_TRUE(spiLastReadOddParity());
    ASSERT_TRUE(spiWrite(15, withParity(spiReadTable[15])));
    EXPECT_EQ(read(15), 0xFF);
    EXPECT_EQ(read(18), 0x01);
}

TEST_F(SpiEncoderRegisters, ReadOnlyRegistersRefuseWrites)
{
    encoder = connectSpi();
    expectViolation("read-only or unknown register");
    encoder->raise(18, 0x06);
    for (const std::uint8_t r : {18, 19, 25, 26}) {
        const std::uint8_t before = encoder->reg(r);
        ASSERT_TRUE(spiWrite(r, 0x06));
        ASSERT_TRUE(spiCommand(r, 0x06));
        EXPECT_EQ(encoder->reg(r), before) << int(r);
    }
    EXPECT_EQ(read(18), 0x07);
    EXPECT_EQ(encoder->rejectedTransfers(), 8);
}

TEST_F(SpiEncoderRegisters, ResolutionNeedsTheUnlockBitInOrder)
{
    encoder = connectSpi();
    expectViolation("write 15 = 12 refused: counts field locked");
    // Straight to register 15 without setting bit 5 of 17 first: refused.
    ASSERT_TRUE(spiWrite(15, withParity(0x12)));
    EXPECT_EQ(read(15), 0xFF);
    // The order the resolution handler uses: unlock, write, lock.
    const std::uint8_t r17 = read(17);
    ASSERT_TRUE(spiWrite(17, withParity(r17 | 0x20)));
    ASSERT_TRUE(spiWrite(15, withParity(0x12)));
    ASSERT_TRUE(spiWrite(16, withParity(0x01)));
    ASSERT_TRUE(spiWrite(17, withParity((r17 | 0x20) & 0xF0)));
    ASSERT_TRUE(spiWrite(17, withParity(read(17) & 0x5F)));
    EXPECT_EQ(encoder->counts(), 0x12u + (1u << 7) + 1);
    EXPECT_EQ(read(18), 0x01);
}

TEST_F(SpiEncoderRegisters, NewResolutionReachesThePositionOnlyAfterModes4Then1)
{
    encoder = connectSpi();
    encoder->setShaft(1000, 0);
    // 1024 pulses (4096 counts) to 256 pulses (1024 counts): field 1023.
    ASSERT_TRUE(spiWrite(17, withParity(read(17) | 0x20)));
    ASSERT_TRUE(spiWrite(15, withParity(0x7F)));
    ASSERT_TRUE(spiWrite(16, withParity(0x07)));
    ASSERT_TRUE(spiWrite(17, withParity(read(17) & 0x5F)));
    EXPECT_EQ(encoder->counts(), 1024u);
    EXPECT_EQ(encoder->effectiveCounts(), 4096u);
    ASSERT_TRUE(pulseModeRegister(1));  // a store alone does not switch the position output
    EXPECT_EQ(encoder->effectiveCounts(), 4096u);
    ASSERT_TRUE(pulseModeRegister(4));
    EXPECT_EQ(encoder->effectiveCounts(), 4096u);
    ASSERT_TRUE(pulseModeRegister(1));
    EXPECT_EQ(encoder->effectiveCounts(), 1024u);
    // The position output now spans 1024 counts: shift 8, offset 0.
    ASSERT_TRUE(spiCommand(32, 2));
    const std::uint32_t gray = std::uint32_t(read(19)) << 10 | std::uint32_t(read(20)) << 2 | read(21) >> 6;
    std::uint32_t x = gray;
    for (int s = 16; s >= 1; s /= 2)
        x ^= x >> s;
    EXPECT_EQ(x, 1000u << 8);
}

TEST_F(SpiEncoderRegisters, SpeedFieldNeedsBit4Of17Clear)
{
    encoder = connectSpi();
    expectViolation("write 14 = 30 refused: speed field locked");
    ASSERT_TRUE(spiWrite(14, withParity(0x10 | 0x20)));
    EXPECT_EQ(read(14), 0x50);  // still entry 2: bit 4 of 17 is set
    // Index length alone may change at any time.
    ASSERT_TRUE(spiWrite(14, withParity(0x40)));
    EXPECT_EQ(read(14), withParity(0x40));
    ASSERT_TRUE(spiWrite(17, withParity(read(17) & 0x6F)));
    ASSERT_TRUE(spiWrite(14, withParity(0x20)));
    ASSERT_TRUE(spiWrite(17, withParity(read(17) | 0x10)));
    EXPECT_EQ(read(14), withParity(0x20));
}

TEST_F(SpiEncoderRegisters, StatusBitsClearWhenWrittenBack)
{
    encoder = connectSpi();
    encoder->raise(23, 0x81);
    encoder->raise(24, 0x06);
    EXPECT_EQ(read(23), 0x81);
    ASSERT_TRUE(spiCommand(23, 0x01));
    EXPECT_EQ(read(23), 0x80);
    ASSERT_TRUE(spiWrite(24, 0x06));
    EXPECT_EQ(read(24), 0x00);
}

TEST_F(SpiEncoderRegisters, PositionMovesOnlyInPositionOutputMode)
{
    encoder = connectSpi();
    encoder->setShaft(1000, 0);  // 4096 counts: reading = count << 6
    const auto reading = [this] {
        const std::uint32_t raw = std::uint32_t(read(19)) << 10 | std::uint32_t(read(20)) << 2 |
                                  std::uint32_t(read(21)) >> 6;
        std::uint32_t x = raw;
        for (int s = 16; s >= 1; s /= 2)
            x ^= x >> s;
        return x;
    };
    EXPECT_EQ(reading(), 0u);
    ASSERT_TRUE(spiCommand(32, 2));
    EXPECT_EQ(reading(), 1000u << 6);
    encoder->setShaft(2000, 0);
    ASSERT_TRUE(spiCommand(32, 0));
    EXPECT_EQ(reading(), 1000u << 6);
}

TEST_F(SpiEncoderRegisters, StoreAndIndexModes)
{
    encoder = connectSpi();
    ASSERT_TRUE(spiWrite(22, 1));
    encoder->powerCycle();
    EXPECT_EQ(read(22), 0);
    ASSERT_TRUE(spiWrite(22, 1));
    ASSERT_TRUE(pulseModeRegister(1));
    encoder->powerCycle();
    EXPECT_EQ(read(22), 1);

    encoder->setShaft(4096 * 3 + 77, 0);
    ASSERT_TRUE(pulseModeRegister(4));
    EXPECT_EQ(encoder->indexPosition(), 77);
}

// Locked: every configuration register but 17 takes the write (no violation) and keeps its
// value, in effect and after a store; 17's write enables still work. Each kept write is logged.
TEST_F(SpiEncoderRegisters, LockedRegistersTakeWritesAndKeepTheirValues)
{
    encoder = connectSpi();
    encoder->setLocked(true);
    ASSERT_TRUE(spiWrite(17, withParity(read(17) | 0x20)));  // counts unlocked
    EXPECT_EQ(read(17) & 0x20, 0x20);
    for (const std::uint8_t r : {7, 14, 15, 22}) {
        const std::uint8_t before = read(r);
        ASSERT_TRUE(spiWrite(r, withParity(std::uint8_t(before ^ 0x01))));
        EXPECT_EQ(read(r), before) << int(r);
    }
    ASSERT_TRUE(pulseModeRegister(1));
    EXPECT_EQ(encoder->savedReg(7), 0xA0);
    ASSERT_EQ(encoder->playedFaults().size(), 4u);
    EXPECT_EQ(encoder->playedFaults()[0].what, "locked 7 keeps A0 (written 21)");
    EXPECT_EQ(sim::playedFaults().size(), 4u);
    EXPECT_TRUE(encoder->violations().empty());
}

class PwmEncoderRegisters : public ProtocolFixture {
protected:
    std::uint16_t query(std::uint8_t command, std::uint16_t address)
    {
        EXPECT_TRUE(pwmQuery(command, address)) << std::hex << address;
        return pwmReplyWord;
    }
    std::shared_ptr<sim::PwmEncoder> encoder;
};

TEST_F(PwmEncoderRegisters, ConfigurationPageImageAgreesWithTheParameters)
{
    encoder = connectPwm();
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_COUNTS), 4096);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_DIRECTION), 0x26);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH), 0x00);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_FILTER), 0x1A);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_CHIP_BASE + 0x0C), 0x87);
}

// A written value is pending until command code 2 and kept over a power cycle only after code 4:
// word, byte and status-word writes alike.
TEST_F(PwmEncoderRegisters, WritesTakeEffectWithCode2AndSurviveAPowerCycleWithCode4)
{
    struct Case {
        std::uint8_t command;
        std::uint16_t address;
        std::uint16_t value;
        std::uint16_t before;  // word read at the address before and after a power cycle
    };
    const Case cases[] = {
        {PWM_WRITE_WORD, reg::PWM_COUNTS, 0x2710, 4096},
        {PWM_WRITE_BYTE, 0x8047, 0x20, 4096 >> 8},  // the high byte of the counts word
        {PWM_WRITE_BYTE, reg::PWM_IMAGE_END - 1, 0x5A, 0},
        {PWM_WRITE_WORD, reg::PWM_STATUS_1, 0, 0x0800},
    };
    for (const auto& c : cases) {
        SetUp();
        encoder = connectPwm();
        encoder->raiseStatus(reg::PWM_STATUS_1, 0x0800);
        const auto word = [&] { return c.command == PWM_WRITE_BYTE ? encoder->byteAt(c.address) : encoder->wordAt(c.address); };
        ASSERT_EQ(word(), c.before);
        ASSERT_TRUE(pwmWrite(c.command, c.address, c.value));
        EXPECT_EQ(word(), c.before) << std::hex << c.address;
        runCommand2();
        EXPECT_EQ(word(), c.value) << std::hex << c.address;
        encoder->powerCycle();
        if (c.address != reg::PWM_STATUS_1) {  // status bits do not come back after a power cycle
            EXPECT_EQ(word(), c.before) << std::hex << c.address;
        }
        ASSERT_TRUE(pwmWrite(c.command, c.address, c.value));
        ASSERT_TRUE(runCommand2Then4());
        encoder->powerCycle();
        EXPECT_EQ(word(), c.value) << std::hex << c.address;
        TearDown();
    }
}

TEST_F(PwmEncoderRegisters, CommandsWhileBusyAreIgnored)
{
    encoder = connectPwm();
    expectViolation("command 2 while busy");
    expectViolation("command 4 while busy");
    encoder->setBusyPolls(2);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, 2));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_FILTER, 0x10));
    // Busy for two polls after code 2: a second code 2 without polling is not taken.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, 2));
    EXPECT_EQ(encoder->commandsReceived(2), 1);
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), 0x27);
    EXPECT_TRUE(encoder->pending(reg::PWM_FILTER));
    EXPECT_NE(query(PWM_READ_BYTE, reg::PWM_COMMAND), 0);
    EXPECT_NE(query(PWM_READ_BYTE, reg::PWM_COMMAND), 0);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_COMMAND), 0);
    // A save keeps it busy for 200 ms: the second code 4 100 ms later is ignored.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, 4));
    waitMs(100);
    EXPECT_NE(query(PWM_READ_BYTE, reg::PWM_COMMAND), 0);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, 4));
    EXPECT_EQ(encoder->commandsReceived(4), 1);
    waitMs(100);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_COMMAND), 0);
    EXPECT_EQ(encoder->savedByte(reg::PWM_DIRECTION), 0x27);
    EXPECT_EQ(encoder->violations().size(), 2u);
}

// Busy after activate: code 2 makes the values take effect, then the command register reads
// busy until a power cycle, so the code 4 that would save them is ignored (a violation, as any
// code written while busy) and a power cycle brings the old values back.
TEST_F(PwmEncoderRegisters, BusyAfterActivateLeavesTheValueInEffectAndNeverSaved)
{
    encoder = connectPwm();
    expectViolation("command 4 while busy");
    encoder->setBusyAfterActivate(true);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, 2));
    EXPECT_EQ(encoder->byteAt(reg::PWM_DIRECTION), 0x27);
    for (int poll = 0; poll < 20; ++poll)
        ASSERT_EQ(query(PWM_READ_BYTE, reg::PWM_COMMAND), 2) << poll;
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_COMMAND, 4));
    EXPECT_EQ(encoder->commandsReceived(4), 0);
    EXPECT_EQ(encoder->savedByte(reg::PWM_DIRECTION), 0x26);
    ASSERT_EQ(encoder->playedFaults().size(), 1u);
    EXPECT_EQ(encoder->playedFaults()[0].what, "busy after command 2 until switched off");
    encoder->powerCycle();
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_COMMAND), 0);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_DIRECTION), 0x26);
}

// Locked: the chip window takes writes and code 2 activates nothing there; the status words
// still clear and the commands still run.
TEST_F(PwmEncoderRegisters, LockedRegistersTakeWritesAndKeepTheirValues)
{
    encoder = connectPwm();
    encoder->setLocked(true);
    encoder->raiseStatus(reg::PWM_STATUS_1, 0x0800);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_COUNTS, 2048));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_1, 0));
    ASSERT_TRUE(runCommand2Then4());
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_COUNTS), 4096);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_DIRECTION), 0x26);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_1), 0);
    EXPECT_GE(encoder->commandsReceived(4), 1);
    EXPECT_EQ(encoder->savedByte(reg::PWM_DIRECTION), 0x26);
    EXPECT_FALSE(encoder->pending(reg::PWM_DIRECTION));
    // Counts low and high byte, direction: three kept writes.
    ASSERT_EQ(encoder->playedFaults().size(), 3u);
    EXPECT_EQ(encoder->playedFaults()[2].what, "locked 8052 keeps 26 (written 27)");
}

// A fault set for one reply spoils the next reply only; each spoiled reply is logged.
TEST_F(PwmEncoderRegisters, AFaultForOneReplySpoilsOnlyTheNext)
{
    encoder = connectPwm();
    encoder->setFaultOnce(sim::PwmEncoder::Fault::BadPhase);
    EXPECT_FALSE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_DIRECTION), 0x26);
    ASSERT_EQ(encoder->playedFaults().size(), 1u);
    EXPECT_EQ(encoder->playedFaults()[0].what, "reply to 8052 spoiled: bad phase");
}

TEST_F(PwmEncoderRegisters, StatusWordsTakeOnlyAWordWriteOfZeroAndKeepStickyBits)
{
    encoder = connectPwm();
    expectViolation("status word 809A written with 80 0001");
    encoder->raiseStatus(reg::PWM_STATUS_1, 0x0800);
    encoder->raiseStatus(reg::PWM_STATUS_2, 0x0011, true);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_1, 0x0001));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_2, 0));
    runCommand2();
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_1), 0x0800);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_2), 0x0011);  // sticky
}

TEST_F(PwmEncoderRegisters, ReadOnlyAndUnknownAddressesRefuseWrites)
{
    encoder = connectPwm();
    expectViolation("write to read-only");
    EXPECT_FALSE(pwmQuery(PWM_READ_WORD, 0x1234));  // unknown: no answer
    const std::uint16_t addresses[] = {reg::PWM_CAL_DGAIN, reg::PWM_CAL_DPH, reg::PWM_CAL_AGAIN,
                                       reg::PWM_CAL_AOFFC, reg::PWM_IMAGE_END, 0x8080, reg::PWM_POSITION_LOW, 0x1234};
    for (const std::uint16_t a : addresses) {
        const std::uint16_t before = encoder->wordAt(a);
        ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, a, 0x55));
        ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, a, 0x55AA));
        EXPECT_FALSE(encoder->pending(a)) << std::hex << a;
        runCommand2();
        EXPECT_EQ(encoder->wordAt(a), before) << std::hex << a;
    }
    // A word write must not reach past the writable window either.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_IMAGE_END - 1, 0x55AA));
    EXPECT_EQ(encoder->rejectedFrames(), 2 * 8 + 1);
}

TEST_F(PwmEncoderRegisters, PositionCounterIsSigned32BitAndLatchedByItsLowWord)
{
    encoder = connectPwm();
    encoder->setShaft(-1, 0);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_POSITION_LOW), 0xFFFF);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_POSITION_HIGH), 0xFFFF);
    // Moving across a 16-bit boundary between the two reads does not tear the value.
    encoder->setShaft(0xFFFF, 20.0);  // one count every 50 ms; a query takes about 41 ms
    const std::uint32_t low = query(PWM_READ_WORD, reg::PWM_POSITION_LOW);
    const std::uint32_t high = query(PWM_READ_WORD, reg::PWM_POSITION_HIGH);
    EXPECT_EQ(high << 16 | low, 0xFFFFu);
    EXPECT_GT(encoder->shaftPosition(), 0xFFFF);
}

TEST_F(PwmEncoderRegisters, CalibrationValuesSettleWhileTheAuxLineIsLow)
{
    encoder = connectPwm();
    encoder->setSettleMs(1000);
    encoder->setNeverSettles(6);
    const std::uint16_t before = query(PWM_READ_WORD, reg::PWM_CAL_DGAIN);
    waitMs(500);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_CAL_DGAIN), before);  // line high: nothing moves

    ASSERT_TRUE(auxLineLow());
    waitMs(500);
    const std::uint16_t halfway = query(PWM_READ_WORD, reg::PWM_CAL_DGAIN);
    EXPECT_GT(halfway, before);
    EXPECT_LT(halfway, 30000);
    waitMs(600);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_CAL_DGAIN), 30000);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_CAL_AGAIN), 100);
    // The one that never settles keeps moving by more than the tolerance.
    std::vector<int> wandering;
    for (int i = 0; i < 5; ++i) {
        wandering.push_back(query(PWM_READ_BYTE, reg::PWM_CAL_AOFFC));
        waitMs(100);
    }
    EXPECT_GT(*std::max_element(wandering.begin(), wandering.end()) -
                  *std::min_element(wandering.begin(), wandering.end()),
              4);

    ASSERT_TRUE(auxLineHigh());
    const std::uint16_t frozen = query(PWM_READ_BYTE, reg::PWM_CAL_AOFFC);
    waitMs(300);
    EXPECT_EQ(query(PWM_READ_BYTE, reg::PWM_CAL_AOFFC), frozen);
}

class DemoEncoderBothProtocols : public ProtocolFixture {};

TEST_F(DemoEncoderBothProtocols, AnswersEveryModelEntry)
{
    auto demo = connectWith(std::make_shared<sim::DemoEncoder>(), kSpiModel);
    ASSERT_TRUE(spiSetAddress(25));
    ASSERT_TRUE(spiRead(25));
    EXPECT_EQ(spiReadTable[25], 0x30);
    ASSERT_TRUE(spiSetAddress(18));
    ASSERT_TRUE(spiRead(18));
    EXPECT_EQ(spiReadTable[18], 0x01);

    for (int model = 1; model <= 6; ++model) {
        ASSERT_TRUE(connectInterface(model));
        ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_1)) << model;
        EXPECT_EQ(pwmReplyWord, 0);
        ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
        EXPECT_EQ(pwmReplyWord, 4096);
        EXPECT_TRUE(runCommand2Then4());
    }
    // Back on SPI after pulse-width traffic, and the shaft turns.
    ASSERT_TRUE(connectInterface(kSpiModel));
    ASSERT_TRUE(spiSetAddress(25));
    ASSERT_TRUE(spiRead(25));
    EXPECT_EQ(spiReadTable[25], 0x30);
    EXPECT_GT(demo->pwm().shaftPosition(), 0);
    for (const auto& line : log)
        EXPECT_EQ(line.find("SPI_"), std::string::npos) << line;
}

}  // namespace

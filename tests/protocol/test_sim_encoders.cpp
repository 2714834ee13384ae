// The simulated encoders' register behaviour as the programming Parts rely on it, driven
// through the real protocol operations.
#include "link/aux_line.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/demo_encoder.h"
#include "support/protocol_fixture.h"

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

TEST_F(SpiEncoderRegisters, ParityErrorShowsInRegister18UntilRewritten)
{
    encoder = connectSpi();
    EXPECT_EQ(read(18), 0x01);
    ASSERT_TRUE(spiWrite(7, 0x00 | 0x01));  // one bit set and no parity bit: odd
    EXPECT_EQ(read(18), 0x05);
    ASSERT_TRUE(spiWrite(7, withParity(0x01)));
    EXPECT_EQ(read(18), 0x01);
    // A counts byte with a broken parity bit is mended by rewriting it with the same field,
    // which the lock allows: the configuration refresh does so without unlocking.
    encoder->setReg(15, 0x7F);
    EXPECT_EQ(read(18), 0x05);
    ASSERT_TRUE(spiWrite(15, withParity(read(15))));
    EXPECT_EQ(read(15), 0xFF);
    EXPECT_EQ(read(18), 0x01);
}

TEST_F(SpiEncoderRegisters, ResolutionNeedsTheUnlockBitInOrder)
{
    encoder = connectSpi();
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

TEST_F(SpiEncoderRegisters, SpeedFieldNeedsBit4Of17Clear)
{
    encoder = connectSpi();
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
    // A byte write to the high byte of the counts word shows in the word.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, 0x8047, 0x20));
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_COUNTS), 0x2000);
}

TEST_F(PwmEncoderRegisters, StatusWordsClearOnlyByWritingZero)
{
    encoder = connectPwm();
    encoder->raiseStatus(reg::PWM_STATUS_1, 0x0800);
    encoder->raiseStatus(reg::PWM_STATUS_2, 0x0011, true);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_1), 0x0800);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_1, 0x0001));
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_1), 0x0800);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_1, 0));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_2, 0));
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_1), 0);
    EXPECT_EQ(query(PWM_READ_WORD, reg::PWM_STATUS_2), 0x0011);  // sticky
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

TEST_F(PwmEncoderRegisters, UnknownAddressesGetNoAnswer)
{
    encoder = connectPwm();
    EXPECT_FALSE(pwmQuery(PWM_READ_WORD, 0x1234));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, 0x1234, 1));
    EXPECT_EQ(encoder->rejectedFrames(), 1);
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

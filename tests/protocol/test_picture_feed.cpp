// The encoder picture as the protocol layer feeds it: after each wire outcome the picture must
// say what the simulated encoder really holds (in effect, saved, pending), and never more.
#include "encoder/picture.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "support/protocol_fixture.h"

namespace {

// Pulse-width fixture. Each test starts with a connected simulated encoder, an empty picture for
// PwmRotary and known direction and index length bytes in the encoder.
class PicturePwm : public ProtocolFixture {
protected:
    std::shared_ptr<sim::PwmEncoder> encoder;
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        encoder = connectPwm();
        // The reset clears whatever an earlier test taught the picture, so every layer starts
        // unknown.
        picture::reset(EncoderFamily::PwmRotary);
        // In these tests 0x26 reads back as the standard direction and 0x27 as the other one.
        encoder->setByte(reg::PWM_DIRECTION, 0x26);
        encoder->setByte(reg::PWM_INDEX_LENGTH, 0);
    }
    // The picture's layers for the direction byte against the encoder's.
    void expectDirectionAgrees()
    {
        // A layer the picture does not know yet is skipped, while a known layer must equal the
        // encoder's.
        const picture::Cell c = picture::pwm(reg::PWM_DIRECTION);
        if (c.inEffect) {
            EXPECT_EQ(*c.inEffect, encoder->byteAt(reg::PWM_DIRECTION));
        }
        if (c.saved) {
            EXPECT_EQ(*c.saved, encoder->savedByte(reg::PWM_DIRECTION));
        }
        // The encoder may hold a pending value equal to the one in effect, for example after the
        // in-effect byte is written back; the picture must not count that as a difference.
        EXPECT_EQ(c.pendingDiffers(), encoder->pending(reg::PWM_DIRECTION) && c.pending != c.inEffect);
    }
};

TEST_F(PicturePwm, NothingIsKnownBeforeTheEncoderAnswers)
{
    EXPECT_FALSE(picture::directionStandard().inEffect);
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH));
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));
    EXPECT_EQ(picture::directionStandard().inEffect, true);
    // A read reports only the value in effect, so the saved and pending layers stay unknown.
    EXPECT_FALSE(picture::directionStandard().saved);  // nothing said what it has saved
    EXPECT_FALSE(picture::directionStandard().pending);
}

TEST_F(PicturePwm, WriteIsPendingUntilCode2AndSavedByCode4)
{
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH));
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    auto d = picture::directionStandard();
    // Before code 2 the write is only pending: the value in effect is still standard, and the
    // pending one is not.
    EXPECT_EQ(d.inEffect, true);
    EXPECT_EQ(d.pending, false);
    EXPECT_TRUE(d.pendingDiffers);
    expectDirectionAgrees();

    ASSERT_TRUE(runCommand2Then4());
    d = picture::directionStandard();
    // Code 2 put the value in effect and code 4 saved it, so every layer agrees on non-standard.
    EXPECT_TRUE(d.holds(false));
    EXPECT_FALSE(d.pendingDiffers);
    expectDirectionAgrees();
}

TEST_F(PicturePwm, BusyAfterCode2LeavesItInEffectNotSaved)
{
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH));
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));
    ASSERT_TRUE(runCommand2Then4());  // saves what is in effect: standard
    // Thirty busy polls outlast the eleven the handshake allows. Code 2 still goes out, but the
    // saves never do.
    encoder->setBusyPolls(30);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    EXPECT_FALSE(runCommand2Then4());
    const auto d = picture::directionStandard();
    EXPECT_TRUE(d.inEffectOnly(false));
    // The save from the first sequence is still the standard one.
    EXPECT_EQ(d.saved, true);
    expectDirectionAgrees();
}

TEST_F(PicturePwm, NeverReadyLeavesThePendingValueThatDiffers)
{
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH));
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));
    // A never-ready encoder gets no code at all, so the write stays pending.
    encoder->setNeverReady(true);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    EXPECT_FALSE(runCommand2Then4());
    EXPECT_TRUE(picture::directionStandard().pendingDiffers);
    expectDirectionAgrees();
    // Writing the value in effect back leaves nothing a later code 2 would change.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x26));
    EXPECT_FALSE(picture::directionStandard().pendingDiffers);
    expectDirectionAgrees();
}

TEST_F(PicturePwm, ReplyThatContradictsTheStoreMakesTheSavedValueUnknown)
{
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_INDEX_LENGTH));
    // From here the encoder's direction reply disagrees with what the earlier write and store
    // imply.
    encoder->setStuckRegister(reg::PWM_DIRECTION);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    ASSERT_TRUE(runCommand2Then4());
    // Without a fresh read, the picture follows the successful write and store.
    EXPECT_TRUE(picture::directionStandard().holds(false));  // what the wire alone says
    ASSERT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));
    const auto d = picture::directionStandard();
    EXPECT_EQ(d.inEffect, true);
    // A reply that contradicts the store makes the saved value unknown rather than leaving it
    // wrong.
    EXPECT_FALSE(d.saved);
    EXPECT_FALSE(d.holds(false));
    expectDirectionAgrees();
}

TEST_F(PicturePwm, FailedFramesChangeNothingAndCountsComposeFromTheirWord)
{
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    EXPECT_FALSE(pwmWrite(PWM_WRITE_WORD, reg::PWM_COUNTS, 4000));
    // A frame that failed on the wire leaves nothing pending in the picture.
    EXPECT_FALSE(picture::countsPerPeriod().pending);
    encoder->setWord(reg::PWM_COUNTS, 0);
    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, reg::PWM_COUNTS));
    // A counts word of 0 is shown in the picture as 65536 counts per period.
    EXPECT_EQ(picture::countsPerPeriod().inEffect, 65536u);
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_COUNTS, 4000));
    ASSERT_TRUE(runCommand2Then4());
    EXPECT_TRUE(picture::countsPerPeriod().holds(4000));
    EXPECT_EQ(encoder->savedWord(reg::PWM_COUNTS), 4000);
}

TEST_F(PicturePwm, LeftPendingRefusesStoresUntilReset)
{
    // Leaving the picture pending blocks stores until picture::reset and keeps this message as the
    // reason.
    picture::leavePending("The encoder holds unsaved changes: switch it off and on.");
    EXPECT_FALSE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
    EXPECT_FALSE(runCommand2Then4());
    EXPECT_TRUE(pwmQuery(PWM_READ_BYTE, reg::PWM_DIRECTION));  // reads still go
    EXPECT_TRUE(pwmWrite(PWM_WRITE_WORD, reg::PWM_STATUS_1, 0));  // clearing status is no store
    EXPECT_FALSE(encoder->pending(reg::PWM_DIRECTION));
    // Neither code 2 nor code 4 reached the encoder while stores were refused.
    EXPECT_EQ(encoder->commandsReceived(2) + encoder->commandsReceived(4), 0);
    EXPECT_EQ(picture::storesRefused(), "The encoder holds unsaved changes: switch it off and on.");
    picture::reset(EncoderFamily::PwmRotary);
    // The reset also lifts the refusal, so the same write goes through again.
    EXPECT_FALSE(picture::storesRefused());
    EXPECT_TRUE(pwmWrite(PWM_WRITE_BYTE, reg::PWM_DIRECTION, 0x27));
}

// SPI fixture: a connected SPI encoder, an empty picture for SpiRotary, and a stored output
// circuit of 0.
class PictureSpi : public ProtocolFixture {
protected:
    std::shared_ptr<sim::SpiEncoder> encoder;
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        encoder = connectSpi();
        picture::reset(EncoderFamily::SpiRotary);
        encoder->setStoredReg(reg::SPI_OUTPUT_CIRCUIT, 0);
    }
};

TEST_F(PictureSpi, WriteIsInEffectAtOnceAndSavedByTheStore)
{
    // Over SPI a write takes effect at once but is not saved until a store pulse.
    ASSERT_TRUE(spiWrite(reg::SPI_OUTPUT_CIRCUIT, 1));
    EXPECT_EQ(picture::outputCircuit().inEffect, 1);
    EXPECT_FALSE(picture::outputCircuit().saved);
    ASSERT_TRUE(pulseModeRegister(reg::SPI_MODE_STORE));
    EXPECT_TRUE(picture::outputCircuit().holds(1));
    EXPECT_EQ(encoder->savedReg(reg::SPI_OUTPUT_CIRCUIT), 1);
}

TEST_F(PictureSpi, OnlyAReadOfTheSelectedRegisterCounts)
{
    // Different contents in registers 14 and 22 make a read of the wrong register visible.
    encoder->setReg(14, 0x90);
    encoder->setReg(22, 1);
    ASSERT_TRUE(spiSetAddress(14));
    sim::failCall("FT_Write", 1, FT_IO_ERROR);  // the select of 22 fails: 14 stays selected
    EXPECT_FALSE(spiSetAddress(22));
    EXPECT_TRUE(spiRead(22));  // reads 14's byte into the table's place for 22
    // The register selected was 14, not 22, so the picture ignores that read.
    EXPECT_FALSE(picture::outputCircuit().inEffect);
    ASSERT_TRUE(spiSetAddress(22));
    ASSERT_TRUE(spiRead(22));
    EXPECT_EQ(picture::outputCircuit().inEffect, 1);
}

TEST_F(PictureSpi, LeftPendingRefusesConfigurationWritesAndStores)
{
    picture::leavePending("left pending");
    EXPECT_FALSE(spiWrite(reg::SPI_OUTPUT_CIRCUIT, 1));
    EXPECT_FALSE(pulseModeRegister(reg::SPI_MODE_STORE));
    EXPECT_FALSE(pulseModeRegister(reg::SPI_MODE_SET_INDEX));
    EXPECT_TRUE(spiCommand(reg::SPI_MODE, reg::SPI_MODE_POSITION_OUTPUT));  // position output still runs
    // No store reached the encoder, and the refused write left the output circuit at 0.
    EXPECT_EQ(encoder->stores(), 0);
    EXPECT_EQ(encoder->reg(reg::SPI_OUTPUT_CIRCUIT), 0);
}

}  // namespace

// Connect interface, Connect encoder and the model list change, on the real window against the
// simulated interface and encoders: layout per family, identification, states and icons.
#include "support/window_fixture.h"

#include "app/session_state.h"
#include "link/interface_session.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/demo_encoder.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"

#include <algorithm>

namespace {

// Two images count as the same picture when their picture keys are equal.
bool shows(const TImage* icon, const TImage* picture)
{
    return icon->pictureKey() == picture->pictureKey();
}

// True when any single write to the device contains the needle as contiguous bytes; a sequence
// split across two writes does not match.
bool wroteSequence(int device, std::vector<std::uint8_t> needle)
{
    for (const auto& w : sim::writes(device))
        if (std::search(w.begin(), w.end(), needle.begin(), needle.end()) != w.end())
            return true;
    return false;
}

class ConnectionTest : public WindowFixture {
protected:
    // The encoder's state as the window shows it after Connect encoder.
    void expectConnected(bool connected)
    {
        // Panel1 is visible whether or not the encoder connected, but it and Image9 and Image28
        // are enabled only when connected. Image8 shows the success or failure picture, while
        // Panel2 and the six listed icons stay hidden.
        TForm1& f = *form;
        EXPECT_EQ(session.encoderConnected, connected);
        EXPECT_TRUE(f.Image8->isVisibleTo(&f));
        EXPECT_TRUE(shows(f.Image8, connected ? f.successPicture() : f.failurePicture()));
        EXPECT_TRUE(f.Panel1->isVisibleTo(&f));
        EXPECT_EQ(f.Panel1->isEnabled(), connected);
        EXPECT_EQ(f.Image9->isEnabled(), connected);
        EXPECT_EQ(f.Image28->isEnabled(), connected);
        EXPECT_FALSE(f.Panel2->isVisibleTo(&f));
        for (TImage* icon : {f.Image10, f.Image11, f.Image12, f.Image13, f.Image17, f.Image18})
            EXPECT_FALSE(icon->isVisibleTo(&f)) << icon->objectName().toStdString();
    }
};

// ---- layout per family ----

struct FamilyCase {
    const char* name;
    int modelEntry;
    EncoderFamily family;
    bool outputCircuitRow;
    bool indexPositionRow;
    bool interpolationField;
    // Each removed row moves the rows below up by 40 pixels.
    int rowsUp;  // rows removed above the speed row
    bool configurationButton;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class ConnectFamily : public ConnectionTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ConnectFamily, LaysOutThePageIdentifiesAndReadsBack)
{
    const FamilyCase& c = GetParam();
    const int device = addInterface();
    auto encoder = sim::attachDemoEncoder(device);
    TForm1& f = createWindow(options(false, true, "en"));
    // A successful readback of another family first, so every moved item starts elsewhere.
    f.ComboBox1->setItemIndex(c.family == EncoderFamily::SpiRotary ? 3 : 0);
    f.ComboBox1->setItemIndex(c.modelEntry);
    // Clearing here leaves only what Button2Click sends, so the first recorded transfer is the
    // identification.
    encoder->pwm().clearFrames();
    encoder->spi().clearTransfers();
    f.Button2Click(f.Button2);

    EXPECT_EQ(session.encoderFamily, c.family);
    expectConnected(true);

    // The identification is the first thing on the wire.
    if (c.family == EncoderFamily::SpiRotary) {
        const auto& t = encoder->spi().transfers();
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[0].kind, sim::SpiEncoder::Transfer::Select);
        EXPECT_EQ(t[0].address, reg::SPI_IDENTIFICATION);
        EXPECT_EQ(t[1].kind, sim::SpiEncoder::Transfer::Read);
        EXPECT_EQ(t[1].address, reg::SPI_IDENTIFICATION);
        EXPECT_TRUE(encoder->pwm().frames().empty());
    } else {
        const auto& fr = encoder->pwm().frames();
        // The identification query on the PWM status register must come first, with at least one
        // more frame after it.
        ASSERT_GE(fr.size(), 2u);  // the readback follows
        EXPECT_TRUE(fr[0].query);
        EXPECT_EQ(fr[0].command, PWM_READ_WORD);
        EXPECT_EQ(fr[0].word1, reg::PWM_STATUS_1);
    }

    // Visible relative to Panel1, so the result does not depend on whether the window itself is
    // shown.
    auto visible = [&](QWidget* w) { return w->isVisibleTo(f.Panel1); };
    EXPECT_EQ(visible(f.Label16), c.outputCircuitRow);
    EXPECT_EQ(visible(f.ComboBox5), c.outputCircuitRow);
    EXPECT_EQ(visible(f.Label7), c.indexPositionRow);
    EXPECT_EQ(visible(f.Button3), c.indexPositionRow);
    EXPECT_EQ(visible(f.Rectangle4), c.indexPositionRow);
    EXPECT_EQ(visible(f.Label33), c.interpolationField);
    EXPECT_EQ(visible(f.Edit7), c.interpolationField);
    // Rows every family has keep their place.
    EXPECT_EQ(f.Label4->y(), 50);
    EXPECT_EQ(f.Edit2->y(), 46);
    EXPECT_EQ(f.ComboBox4->y(), 126);

    // For example, a linear family has rowsUp 2, so up is 80, Label17 sits at 170 and Button6 at
    // 245.
    const int up = 40 * c.rowsUp;
    EXPECT_EQ(f.Label17->y(), 250 - up);
    for (QWidget* w : {static_cast<QWidget*>(f.ComboBox6), static_cast<QWidget*>(f.Image18),
                       static_cast<QWidget*>(f.Label20)})
        EXPECT_EQ(w->y(), 246 - up) << w->objectName().toStdString();
    EXPECT_EQ(f.Label8->y(), 290 - up);
    EXPECT_EQ(f.Label9->y(), 290 - up);
    EXPECT_EQ(f.Button4->y(), 285 - up);
    EXPECT_EQ(f.Button5->y(), 285 - up);
    EXPECT_EQ(f.Image14->y(), 286 - up);
    EXPECT_EQ(f.Button6->y(), 325 - up);
    // The backdrops follow their buttons.
    EXPECT_EQ(f.Rectangle5->pos(), QPoint(f.Button4->x(), f.Button4->y() + 1));
    EXPECT_EQ(f.Rectangle6->pos(), QPoint(f.Button5->x(), f.Button5->y() + 1));
    EXPECT_EQ(f.Rectangle7->pos(), QPoint(f.Button6->x(), f.Button6->y() + 1));

    // Only the linear families have the interpolation field, so it also picks the caption set.
    const bool linear = c.interpolationField;
    EXPECT_EQ(f.Label4->text(), (linear ? f.Label35 : f.Label34)->text());
    EXPECT_EQ(f.Label6->text(), (linear ? f.Label37 : f.Label36)->text());
    EXPECT_EQ(f.Label17->text(), (linear ? f.Label39 : f.Label38)->text());
    // The SPI family has its own hint, and among the PWM families the linear and rotary ones
    // differ.
    const TLabel* hint = c.family == EncoderFamily::SpiRotary ? f.Label21
                         : linear                            ? f.Label32
                                                             : f.Label22;
    EXPECT_EQ(f.Label20->text(), hint->text());
    EXPECT_EQ(f.Button11->isEnabled(), c.configurationButton);
}

// Entry order matches ComboBox1's items; entries 1 and 2 are different models of the same family
// and layout.
INSTANTIATE_TEST_SUITE_P(
    Families, ConnectFamily,
    ::testing::Values(
        FamilyCase{"Spi", 0, EncoderFamily::SpiRotary, true, true, false, 0, false},
        FamilyCase{"PwmRotary", 1, EncoderFamily::PwmRotary, false, true, false, 1, true},
        FamilyCase{"PwmRotaryMv25", 2, EncoderFamily::PwmRotary, false, true, false, 1, true},
        FamilyCase{"Lxm7A", 3, EncoderFamily::LinearLxm7A, false, false, true, 2, true},
        FamilyCase{"Lxm7B", 4, EncoderFamily::LinearLxm7B, false, false, true, 2, true},
        FamilyCase{"Lxm3A", 5, EncoderFamily::LinearLxm3A, false, false, true, 2, true},
        FamilyCase{"Lxm3B", 6, EncoderFamily::LinearLxm3B, false, false, true, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, CaptionsAreCopiedInTheCurrentLanguage)
{
    const int device = addInterface();
    sim::attachDemoEncoder(device);
    TForm1& f = createWindow(options(false, false, "it"));
    // Entry 3 (Lxm7A) is linear, so Label4 is copied from Label35.
    f.ComboBox1->setItemIndex(3);
    const QString italian = f.Label4->text();
    EXPECT_EQ(italian, f.Label35->text());
    EXPECT_NE(italian, "Interpolation:");  // the holder's translation, not the design text

    // The language switch comes before the reconnect, so the reconnect must copy the captions
    // again from the English holders.
    f.Image1Click(f.Image1);  // English
    f.Button2Click(f.Button2);
    EXPECT_EQ(f.Label4->text(), f.Label35->text());
    EXPECT_NE(f.Label4->text(), italian);
    EXPECT_EQ(f.Label17->text(), f.Label39->text());
    EXPECT_EQ(f.Label20->text(), f.Label32->text());
}

// ---- identification ----

struct IdentificationCase {
    const char* name;
    std::uint8_t register25;
    bool connected;
};

void PrintTo(const IdentificationCase& c, std::ostream* os) { *os << c.name; }

class SpiIdentification : public ConnectionTest,
                          public ::testing::WithParamInterface<IdentificationCase> {};

TEST_P(SpiIdentification, Register25DecidesWhetherTheEncoderIsThere)
{
    const int device = addInterface();
    auto encoder = sim::attachSpiEncoder(device);
    // The identification register's value alone decides the result; the bounds cases bracket 16
    // and 96.
    encoder->setReg(reg::SPI_IDENTIFICATION, GetParam().register25);
    TForm1& f = createWindow();
    // Selecting the SPI entry reconnects and runs the identification.
    f.ComboBox1->setItemIndex(0);  // reconnects and identifies
    expectConnected(GetParam().connected);
    EXPECT_TRUE(session.interfaceConnected);
}

// 16 and 96 are accepted and their neighbours 15 and 97 are not, so the accepted range is 16 to 96
// inclusive.
INSTANTIATE_TEST_SUITE_P(Bounds, SpiIdentification,
                         ::testing::Values(IdentificationCase{"Below", 15, false},
                                           IdentificationCase{"Lowest", 16, true},
                                           IdentificationCase{"Highest", 96, true},
                                           IdentificationCase{"Above", 97, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Identification needs both transfers to succeed: a byte that an earlier read left in the
// register table, or a read of a register selected earlier, must not identify an encoder.
TEST_F(ConnectionTest, FailedSpiReadIsNotIdentifiedByTheByteLeftInTheTable)
{
    const int device = addInterface();
    sim::attachSpiEncoder(device);
    TForm1& f = createWindow();
    f.ComboBox1->setItemIndex(0);
    ASSERT_TRUE(session.encoderConnected);
    const QString resolution = f.Edit2->text();

    // Leaves a valid identification byte in the table, so the check must come from the read's
    // success and not from the stored value.
    spiReadTable[reg::SPI_IDENTIFICATION] = 0x30;  // as an earlier identification left it
    // The next read on interface 1 returns no bytes.
    sim::shortRead(1, 0);                          // the identification read delivers nothing
    f.Button2Click(f.Button2);
    expectConnected(false);
    // After a failed identification, the earlier field values stay shown even though the page is
    // disabled.
    EXPECT_EQ(f.Edit2->text(), resolution);  // earlier values stay, the page is disabled

    // The short read affected one read only, so this attempt identifies normally.
    f.Button2Click(f.Button2);  // answering again
    expectConnected(true);
}

TEST_F(ConnectionTest, FailedSpiAddressTransferIsNotIdentified)
{
    const int device = addInterface();
    auto encoder = sim::attachSpiEncoder(device);
    TForm1& f = createWindow();
    f.ComboBox1->setItemIndex(0);
    ASSERT_TRUE(session.encoderConnected);

    // Register 25 is still selected in the encoder, so the read alone would answer 0x30.
    ASSERT_TRUE(spiSetAddress(reg::SPI_IDENTIFICATION));
    // Only the next FT_Write fails, which is the identification's address transfer.
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    f.Button2Click(f.Button2);
    // The read still went out and reached the encoder, which answered from the selected register
    // 25.
    EXPECT_EQ(encoder->transfers().back().kind, sim::SpiEncoder::Transfer::Read);
    EXPECT_EQ(spiReadTable[reg::SPI_IDENTIFICATION], 0x30);
    expectConnected(false);
    // The failed write is logged under the SPI call that made it.
    EXPECT_EQ(logLines().back(), "Error: I/O error using SPI_WriteBytes");
}

TEST_F(ConnectionTest, SilentPulseWidthEncoderLeavesThePageDisabled)
{
    const int device = addInterface();
    auto encoder = sim::attachPwmEncoder(device);
    // The encoder decodes frames but never answers.
    encoder->setFault(sim::PwmEncoder::Fault::NoAnswer);
    TForm1& f = createWindow();
    f.Button2Click(f.Button2);
    expectConnected(false);
    EXPECT_EQ(session.encoderFamily, EncoderFamily::PwmRotary);
    // Nothing beyond the identification query was sent.
    ASSERT_EQ(encoder->frames().size(), 1u);
    EXPECT_EQ(encoder->frames()[0].word1, reg::PWM_STATUS_1);
}

TEST_F(ConnectionTest, WithoutInterfaceTheFamilyIsNoneAndThePageStaysDisabled)
{
    TForm1& f = createWindow();
    ASSERT_FALSE(session.interfaceConnected);
    f.Button2Click(f.Button2);
    EXPECT_EQ(session.encoderFamily, EncoderFamily::None);
    expectConnected(false);
}

// ---- reconnection ----

TEST_F(ConnectionTest, ModelChangeReconnectsWithTheNewClockAndRebuildsThePage)
{
    const int device = addInterface();
    auto encoder = sim::attachDemoEncoder(device);
    TForm1& f = createWindow();
    f.Button2Click(f.Button2);
    ASSERT_EQ(session.encoderFamily, EncoderFamily::PwmRotary);
    // The first connect uses the PWM family's divisor, 936.
    EXPECT_EQ(sim::divisor(device), 936);
    EXPECT_FALSE(f.Label16->isVisibleTo(f.Panel1));

    sim::clearWrites(device);
    encoder->spi().clearTransfers();
    f.ComboBox1->setItemIndex(0);
    // Divisor bytes follow opcode 0x86 low byte first: 0x2B + 0x01 × 256 = 299.
    EXPECT_TRUE(wroteSequence(device, {0x86, 0x2B, 0x01}));  // divisor 299: 100 kHz
    EXPECT_EQ(sim::divisor(device), 299);
    EXPECT_EQ(session.encoderFamily, EncoderFamily::SpiRotary);
    expectConnected(true);
    EXPECT_TRUE(f.Label16->isVisibleTo(f.Panel1));
    // The SPI family removes no rows, so Button6 is at its base position, 325.
    EXPECT_EQ(f.Button6->y(), 325);
    EXPECT_FALSE(encoder->spi().transfers().empty());

    sim::clearWrites(device);
    f.ComboBox1->setItemIndex(1);
    // 0xA8 + 0x03 × 256 = 936; the PWM layout removes one row, so Button6 moves to 325 − 40 = 285.
    EXPECT_TRUE(wroteSequence(device, {0x86, 0xA8, 0x03}));  // divisor 936: about 32 kHz
    EXPECT_EQ(session.encoderFamily, EncoderFamily::PwmRotary);
    EXPECT_EQ(f.Button6->y(), 285);
}

TEST_F(ConnectionTest, ModelChangeWithoutInterfaceDoesNotConnectTheEncoder)
{
    TForm1& f = createWindow(options(false, false, "en"));
    // A model change with no interface attached must not show the encoder page or icon.
    f.ComboBox1->setItemIndex(4);
    EXPECT_FALSE(session.interfaceConnected);
    EXPECT_FALSE(f.Panel1->isVisibleTo(&f));
    EXPECT_FALSE(f.Image8->isVisibleTo(&f));
    EXPECT_EQ(session.encoderFamily, EncoderFamily::None);
}

TEST_F(ConnectionTest, FailedConnectInterfaceAfterASuccess)
{
    const int device = addInterface();
    sim::attachDemoEncoder(device);
    TForm1& f = createWindow();
    f.Button2Click(f.Button2);
    ASSERT_TRUE(session.encoderConnected);
    ASSERT_TRUE(f.Button2->isEnabled());

    // The device disappears while its session is open, so the reconnect attempt fails.
    sim::unplug(device);
    f.Button1Click(f.Button1);
    EXPECT_FALSE(session.interfaceConnected);
    // A failed interface disables Connect encoder and hides everything the earlier encoder success
    // showed.
    EXPECT_FALSE(f.Button2->isEnabled());
    EXPECT_TRUE(shows(f.Image7, f.failurePicture()));
    EXPECT_TRUE(f.Image7->isVisibleTo(&f));
    EXPECT_FALSE(f.Image8->isVisibleTo(&f));
    EXPECT_FALSE(f.Panel1->isVisibleTo(&f));
    EXPECT_FALSE(f.Panel2->isVisibleTo(&f));
}

TEST_F(ConnectionTest, ClosingTheWindowClosesAnInterfaceWhoseInitialisationFailed)
{
    const int device = addInterface();
    // The interface does not echo the 0xAA check, so initialisation fails while the device stays
    // open.
    sim::suppressEcho(device, 0xAA);
    TForm1& f = createWindow();
    ASSERT_FALSE(session.interfaceConnected);
    // The failed interface is kept open, so closing the window must close it.
    ASSERT_TRUE(sim::isOpen(device));  // kept until a later Connect interface
    f.close();
    EXPECT_FALSE(sim::isOpen(device));
}

TEST_F(ConnectionTest, ConnectInterfaceDrivesTheAuxiliaryLineHigh)
{
    const int device = addInterface();
    TForm1& f = createWindow();
    sim::clearWrites(device);
    f.Button1Click(f.Button1);
    ASSERT_TRUE(session.interfaceConnected);
    ASSERT_FALSE(sim::writes(device).empty());
    // The last write sets the low-byte pins: opcode 0x82, value 0x04 and direction 0xFF, which
    // leaves bit 2 high.
    EXPECT_EQ(sim::writes(device).back(), (std::vector<std::uint8_t>{0x82, 0x04, 0xFF}));
    EXPECT_EQ(sim::highValue(device) & 0x04, 0x04);
}

}  // namespace

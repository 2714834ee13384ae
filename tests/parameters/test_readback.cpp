// Connect encoder through the window against the simulated encoders: the values in the fields
// and lists, the selected speed entry, and the exact queries or transfers on the wire.
#include "app/session_state.h"
#include "protocol/register_map.h"
#include "protocol/command_sequences.h"
#include "sim/demo_encoder.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/window_fixture.h"

#include <QLocale>

#include <ostream>
#include <utility>
#include <vector>

namespace {

using Query = std::pair<std::uint8_t, std::uint16_t>;

// Queries as the simulated encoder decoded them from the wire.
std::vector<Query> queriesOf(const sim::PwmEncoder& enc)
{
    std::vector<Query> out;
    for (const auto& f : enc.frames())
        if (f.query)
            out.emplace_back(f.command, f.word1);
    return out;
}

const std::vector<Query> kPwmReadback = {
    {0xC0, reg::PWM_COUNTS},   {0xE0, reg::PWM_INDEX_LENGTH}, {0xE0, reg::PWM_DIRECTION},
    {0xE0, reg::PWM_FILTER},   {0xC0, reg::PWM_STATUS_1},     {0xC0, reg::PWM_STATUS_2},
};

struct PwmCase {
    const char* name;
    int modelEntry;
    std::uint16_t counts;  // register value; 0 stands for 65536
    std::uint8_t indexLength, direction, filter;
    const char* edit2;
    const char* edit7;  // linear only
    int directionIndex;
    QStringList speeds;
    int speedIndex;
    std::int32_t referenceFrequency;
};

const PwmCase kPwmCases[] = {
    {"RotaryCountsZero", 1, 0, 1, 0x27, 11, "16384", nullptr, 1,
     {"366rpm (100KHz)", "1098rpm (300KHz)", "1831rpm (500KHz)"}, 2, 550000},
    {"Rotary1024", 2, 4096, 0, 0x26, 48, "1024", nullptr, 0,
     {"5859rpm (100KHz)", "12000rpm (204KHz)"}, 0, 225280},
    {"Lxm7A", 3, 4096, 0, 0x27, 6, "1.2207", "4096", 0,
     {"0.6104 m/s (125 KHz)", "1.2207 m/s (250 KHz)", "2.4414 m/s (500 KHz)",
      "4.0674 m/s (833 KHz)", "6.1035 m/s (1250 KHz)"},
     3, 1375000},
    // Filter selection 4 beyond a three-entry list selects nothing.
    {"Lxm7BEntryBeyondList", 4, 4096, 1, 0x23, 3, "1.2207", "4096", 1,
     {"0.6104 m/s (125 KHz)", "1.2207 m/s (250 KHz)", "2.4414 m/s (500 KHz)"}, -1, 550000},
    {"Lxm3A", 5, 100, 0, 0x27, 48, "20.0000", "100", 0, {"10.0000 m/s (125 KHz)"}, 0, 137500},
    {"Lxm3BSlow", 6, 50, 0, 0x26, 23, "40.0000", "50", 1, {"10,000 m/s (62.00 KHz)"}, -1, 275000},
};

void PrintTo(const PwmCase& c, std::ostream* os) { *os << c.name; }

class PwmReadback : public WindowFixture, public ::testing::WithParamInterface<PwmCase> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

}  // namespace

TEST_P(PwmReadback, ConnectShowsParametersAndQueriesInOrder)
{
    const PwmCase& c = GetParam();
    const int dev = addInterface();
    auto enc = sim::attachPwmEncoder(dev);
    enc->setWord(reg::PWM_COUNTS, c.counts);
    enc->setByte(reg::PWM_INDEX_LENGTH, c.indexLength);
    enc->setByte(reg::PWM_DIRECTION, c.direction);
    enc->setByte(reg::PWM_FILTER, c.filter);
    TForm1& f = createWindow(options(false, false, "en"));
    enc->clearFrames();
    if (c.modelEntry == f.ComboBox1->itemIndex())
        f.Button2->click();
    else
        f.ComboBox1->setItemIndex(c.modelEntry);  // reconnects the interface, then the encoder

    ASSERT_TRUE(session.encoderConnected);
    EXPECT_EQ(f.Edit2->text(), QString::fromUtf8(c.edit2));
    if (c.edit7) {
        EXPECT_EQ(f.Edit7->text(), QString::fromUtf8(c.edit7));
        EXPECT_EQ(f.Label33->text(), "interpolation: ");
    }
    EXPECT_EQ(f.ComboBox4->itemIndex(), c.indexLength);
    EXPECT_EQ(f.ComboBox3->itemIndex(), c.directionIndex);
    EXPECT_EQ(session.directionStandard, c.directionIndex == 0);
    EXPECT_EQ(f.ComboBox6->items(), c.speeds);
    EXPECT_EQ(f.ComboBox6->itemIndex(), c.speedIndex);
    EXPECT_EQ(session.referenceFrequency, c.referenceFrequency);
    EXPECT_FALSE(session.readingParameters);

    // Identification, then the readback with its closing status read; nothing written.
    std::vector<Query> expected = {{0xC0, reg::PWM_STATUS_1}};
    expected.insert(expected.end(), kPwmReadback.begin(), kPwmReadback.end());
    EXPECT_EQ(queriesOf(*enc), expected);
    EXPECT_EQ(enc->frames().size(), expected.size());

    EXPECT_EQ(f.Memo1->lines(), QStringList{"No error"});
    EXPECT_EQ(f.Image14->pictureKey(), f.successPicture()->pictureKey());
    EXPECT_FALSE(f.Image14->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Families, PwmReadback, ::testing::ValuesIn(kPwmCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct SpiCase {
    const char* name;
    std::uint8_t r15, r16, r17, r14;
    const char* edit2;
    QStringList speeds;
    int speedIndex;
    std::uint32_t shift, offset;
};

const SpiCase kSpiCases[] = {
    {"Pulses1024", 0x7F, 0x1F, 0x00, 0x40, "1024", {"2250", "4500", "9000"}, 2, 6, 0},
    // One entry: speed bits 0x20 leave the list without a selection.
    {"Pulses65536", 0x7F, 0x7F, 0x0F, 0x20, "65536", {"686"}, -1, 0, 0},
    // A resolution of 0: no speed, no scale, nothing divided by zero.
    {"ResolutionZero", 0x00, 0x00, 0x00, 0x10, "0", {}, -1, 0, 0},
};

void PrintTo(const SpiCase& c, std::ostream* os) { *os << c.name; }

class SpiReadback : public WindowFixture, public ::testing::WithParamInterface<SpiCase> {};

}  // namespace

TEST_P(SpiReadback, ConnectShowsParametersAndTransfersInOrder)
{
    const SpiCase& c = GetParam();
    const int dev = addInterface();
    auto enc = sim::attachSpiEncoder(dev);
    enc->setReg(reg::SPI_IDENTIFICATION, 0x30);
    enc->setReg(reg::SPI_RESOLUTION_0, withParity(c.r15));
    enc->setReg(reg::SPI_RESOLUTION_1, withParity(c.r16));
    enc->setReg(reg::SPI_RESOLUTION_2, withParity(c.r17));
    enc->setReg(reg::SPI_INDEX_SPEED, withParity(c.r14));
    enc->setReg(reg::SPI_DIRECTION, withParity(0x00));  // Inverted
    enc->setReg(reg::SPI_OUTPUT_CIRCUIT, 1);
    enc->setReg(reg::SPI_CHIP_STATUS, 0x01);
    TForm1& f = createWindow(options(false, false, "en"));
    enc->clearTransfers();
    f.ComboBox1->setItemIndex(0);

    ASSERT_TRUE(session.encoderConnected);
    EXPECT_EQ(f.Edit2->text(), QString::fromUtf8(c.edit2));
    EXPECT_EQ(f.ComboBox3->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox4->itemIndex(), c.r14 & 0x10 ? 0 : 1);
    EXPECT_EQ(f.ComboBox5->itemIndex(), 1);
    EXPECT_EQ(f.ComboBox6->items(), c.speeds);
    EXPECT_EQ(f.ComboBox6->itemIndex(), c.speedIndex);
    EXPECT_EQ(session.positionShift, c.shift);
    EXPECT_EQ(session.positionOffset, c.offset);
    EXPECT_FALSE(session.readingParameters);

    using T = sim::SpiEncoder::Transfer;
    std::vector<std::pair<int, int>> expected = {{T::Select, 25}, {T::Read, 25}, {T::Select, 0}};
    for (int r = 0; r <= 18; ++r)
        expected.insert(expected.end(), {{T::Select, r}, {T::Read, r}});
    for (int r : {18, 23, 24, 22})
        expected.insert(expected.end(), {{T::Select, r}, {T::Read, r}});
    std::vector<std::pair<int, int>> seen;
    for (const auto& t : enc->transfers())
        seen.emplace_back(t.kind, t.address);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(f.Memo1->lines(), QStringList{"No error"});
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SpiReadback, ::testing::ValuesIn(kSpiCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ReadbackWindow : public WindowFixture {};

TEST_F(ReadbackWindow, ItalianLocaleWritesComputedNumbersWithAComma)
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const int dev = addInterface();
    auto enc = sim::attachPwmEncoder(dev);
    enc->setWord(reg::PWM_COUNTS, 100);
    TForm1& f = createWindow(options(false, false, "it"));
    f.ComboBox1->setItemIndex(3);  // LXM7-A

    EXPECT_EQ(f.Edit2->text(), "50,0000");
    EXPECT_EQ(f.Edit7->text(), "100");
    EXPECT_EQ(f.Label33->text(), "interpolazione: ");
    EXPECT_EQ(f.ComboBox6->items(), QStringList{"10,000 m/s (50,00 KHz)"});
    EXPECT_EQ(session.referenceFrequency, 220000);
}

TEST_F(ReadbackWindow, FailedQueryLeavesItsControlAndTheOthersGoOn)
{
    const int dev = addInterface();
    auto enc = sim::attachPwmEncoder(dev);
    enc->setWord(reg::PWM_COUNTS, 4096);
    enc->setByte(reg::PWM_INDEX_LENGTH, 1);
    enc->setByte(reg::PWM_DIRECTION, 0x23);
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2->click();
    ASSERT_EQ(f.Edit2->text(), "1024");
    ASSERT_EQ(f.ComboBox4->itemIndex(), 1);

    // The encoder changes; then only the index length query goes unanswered.
    enc->setWord(reg::PWM_COUNTS, 8192);
    enc->setByte(reg::PWM_INDEX_LENGTH, 0);
    enc->setByte(reg::PWM_DIRECTION, 0x27);
    sim::failCall("FT_Read", 2, FT_IO_ERROR);  // one capture per query: the second query
    f.readPwmParameters(nullptr);

    EXPECT_EQ(f.Edit2->text(), "2048");
    EXPECT_EQ(f.ComboBox4->itemIndex(), 1) << "unanswered query changed its list";
    EXPECT_EQ(session.indexLengthCode, 1);
    // 0x27 is Inverted in the 180°el column that the kept index length selects.
    EXPECT_EQ(f.ComboBox3->itemIndex(), 1);
    EXPECT_FALSE(session.directionStandard);
}

TEST_F(ReadbackWindow, FailedFirstSpiSelectChangesNothing)
{
    const int dev = addInterface();
    auto enc = sim::attachSpiEncoder(dev);
    enc->setReg(reg::SPI_IDENTIFICATION, 0x30);
    enc->setReg(reg::SPI_RESOLUTION_0, withParity(0x7F));
    enc->setReg(reg::SPI_RESOLUTION_1, withParity(0x1F));
    TForm1& f = createWindow(options(false, false, "en"));
    f.ComboBox1->setItemIndex(0);
    ASSERT_EQ(f.Edit2->text(), "1024");
    const QStringList speeds = f.ComboBox6->items();

    enc->setReg(reg::SPI_RESOLUTION_1, withParity(0x3F));
    enc->clearTransfers();
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    f.readSpiParameters(nullptr);

    EXPECT_EQ(f.Edit2->text(), "1024");
    EXPECT_EQ(f.ComboBox6->items(), speeds);
    EXPECT_FALSE(session.readingParameters);
    EXPECT_TRUE(enc->transfers().empty());
}

TEST_F(ReadbackWindow, DemoEncoderConnectsInEveryModelEntry)
{
    const int dev = addInterface();
    sim::attachDemoEncoder(dev);
    TForm1& f = createWindow(options(false, false, "en"));
    for (int entry : {0, 1, 2, 3, 4, 5, 6}) {
        f.ComboBox1->setItemIndex(entry);
        ASSERT_TRUE(session.encoderConnected) << entry;
        EXPECT_FALSE(f.Edit2->text().isEmpty()) << entry;
        EXPECT_GT(f.ComboBox6->itemCount(), 0) << entry;
        EXPECT_EQ(f.Memo1->lines(), QStringList{"No error"}) << entry;
        EXPECT_EQ(f.Image14->pictureKey(), f.successPicture()->pictureKey()) << entry;
        EXPECT_GE(f.ComboBox6->itemIndex(), 0) << entry;
    }
}

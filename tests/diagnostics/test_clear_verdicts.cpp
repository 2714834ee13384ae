// Clear error's verdict, in the window and in its record, is the closing status read's: a tick
// and an "ok" record only when that read answered and flags nothing, never from words or
// registers left by an earlier read. One table row per way, both families.
#include "app/session_state.h"
#include "encoder/picture.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"
#include "records/recorder.h"
#include "records/sql_store.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/local_recorder.h"
#include "support/window_fixture.h"

#include <QTemporaryDir>

#include <functional>
#include <string>

using records::Record;
using records::Verdict;

namespace {

enum class Shown { Success, Attention, Failure };

class ClearVerdictBase;

struct ClearCase {
    const char* id;
    bool spi;
    std::function<void(ClearVerdictBase&)> before;  // after connecting and a status read
    Verdict verdict;
    const char* reason;
    Shown shown;
    const char* label9;  // nullptr: hidden
};

void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.id; }

class ClearVerdictBase : public WindowFixture {
public:
    TForm1& window() { return *form; }
    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;

protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        recorder = installLocalRecorder(dir, "station-3", "standard");
    }
    void TearDown() override
    {
        form.reset();
        records::installRecorder(nullptr);
        recorder.reset();
        WindowFixture::TearDown();
    }

    TForm1& connect(bool spiFamily)
    {
        const int dev = addInterface();
        if (spiFamily) {
            spi = sim::attachSpiEncoder(dev);
            spi->setReg(reg::SPI_IDENTIFICATION, 0x30);
            spi->setReg(reg::SPI_RESOLUTION_0, withParity(0x7F));
            spi->setReg(reg::SPI_RESOLUTION_1, withParity(0x1F));
            spi->setReg(reg::SPI_CHIP_STATUS, 0x01);
        } else {
            pwm = sim::attachPwmEncoder(dev);
            pwm->setWord(reg::PWM_COUNTS, 4096);
        }
        TForm1& f = createWindow(options(false, false, "en"));
        if (spiFamily)
            f.ComboBox1->setItemIndex(0);
        else
            f.Button2->click();
        return f;
    }

    std::vector<Record> clearRecords()
    {
        records::SqlStore store(recorder->options().store, 1);
        std::vector<Record> out;
        for (const Record& r : store.history(std::nullopt, std::nullopt).value_or(std::vector<Record>{}))
            if (r.operation == "clear-errors")
                out.push_back(r);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<records::Recorder> recorder;
};

class ClearVerdict : public ClearVerdictBase, public ::testing::WithParamInterface<ClearCase> {};

class ClearRefused : public ClearVerdictBase, public ::testing::WithParamInterface<bool> {};

TEST_P(ClearVerdict, FollowsTheClosingReadAlone)
{
    const ClearCase& c = GetParam();
    TForm1& f = connect(c.spi);
    f.Button4Click(f.Button4);
    c.before(*this);
    f.Button5Click(f.Button5);

    const TImage* picture = c.shown == Shown::Success     ? f.successPicture()
                            : c.shown == Shown::Attention ? f.attentionPicture()
                                                          : f.failurePicture();
    EXPECT_EQ(f.Image14->pictureKey(), picture->pictureKey());
    EXPECT_EQ(!f.Label9->isHidden(), c.label9 != nullptr);
    if (c.label9)
        EXPECT_EQ(f.Label9->text(), c.label9);
    const std::vector<Record> recorded = clearRecords();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, c.verdict);
    EXPECT_EQ(recorded.front().verdictDetail.toStdString(), c.reason);
    // The status the closing read found; none when it did not answer.
    const char* key = c.spi ? "controllerError" : "statusWord1";
    EXPECT_EQ(recorded.front().after.contains(key), c.label9 != nullptr);
}

const ClearCase kCases[] = {
    {"PwmBitCleared", false, [](ClearVerdictBase& t) { t.pwm->raiseStatus(reg::PWM_STATUS_1, 0x0004); },
     Verdict::Ok, "", Shown::Success, "No error"},
    {"PwmBitNeverClears", false, [](ClearVerdictBase& t) { t.pwm->raiseStatus(reg::PWM_STATUS_2, 0x0008, true); },
     Verdict::Failed, "the status is not clear", Shown::Attention, "Warning"},
    // Bits outside the verdict rule: the window says "No error", so does the record.
    {"PwmUnflaggedBitStays", false, [](ClearVerdictBase& t) { t.pwm->raiseStatus(reg::PWM_STATUS_1, 0x1000, true); },
     Verdict::Ok, "", Shown::Success, "No error"},
    // The clearing read both words at 0; the closing read does not answer.
    {"PwmClosingReadFails", false, [](ClearVerdictBase&) { sim::failCall("FT_Read", 2 + 1, FT_IO_ERROR); },
     Verdict::Failed, "the status could not be read back", Shown::Failure, nullptr},
    // A read of the clearing failed, but the closing read shows the encoder clear.
    {"PwmClearingReadFailsClosingReadClear", false,
     [](ClearVerdictBase&) { sim::failCall("FT_Read", 1, FT_IO_ERROR); }, Verdict::Ok, "", Shown::Success,
     "No error"},
    // A healthy SPI encoder reads 0x01 in register 18: clear, not "not clear".
    {"SpiHealthy", true, [](ClearVerdictBase&) {}, Verdict::Ok, "", Shown::Success, "No error"},
    {"SpiErrorBitsWrittenBack", true,
     [](ClearVerdictBase& t) {
         t.spi->raise(reg::SPI_CONTROLLER_ERROR, 0x81);
         t.window().Button4Click(t.window().Button4);
     },
     Verdict::Ok, "", Shown::Success, "No error"},
    // The "No error" of the read before must not stand beside the cross.
    {"SpiClosingReadFails", true,
     [](ClearVerdictBase&) { sim::failCall("FT_Read", 18 + 1, FT_IO_ERROR); },  // after the refresh's reads
     Verdict::Failed, "the status could not be read back", Shown::Failure, nullptr},
};

// An encoder left holding unsaved changes: clearing would activate and save them. Nothing is
// written; the status is read and shown; the record says refused and why.
TEST_P(ClearRefused, WritesNothingAndIsRecordedRefused)
{
    TForm1& f = connect(GetParam());
    f.Button4Click(f.Button4);
    if (GetParam())
        spi->raise(reg::SPI_CONTROLLER_ERROR, 0x01);
    else
        pwm->raiseStatus(reg::PWM_STATUS_1, 0x0004);
    f.Button4Click(f.Button4);
    if (pwm)
        pwm->clearFrames();
    else
        spi->clearTransfers();
    picture::leavePending("The encoder holds unsaved changes: switch it off and on.");
    f.Button5Click(f.Button5);

    if (pwm) {
        for (const auto& frame : pwm->frames())
            EXPECT_TRUE(frame.query) << std::hex << frame.word1;
        EXPECT_EQ(pwm->wordAt(reg::PWM_STATUS_1), 0x0004);
    } else {
        for (const auto& t : spi->transfers())
            EXPECT_TRUE(t.kind != sim::SpiEncoder::Transfer::Write && t.kind != sim::SpiEncoder::Transfer::Command)
                << t.address;
        EXPECT_EQ(spi->reg(reg::SPI_CONTROLLER_ERROR), 0x01);
    }
    EXPECT_EQ(f.Image14->pictureKey(), f.attentionPicture()->pictureKey());
    EXPECT_TRUE(f.Memo3->lines().contains("The encoder holds unsaved changes: switch it off and on."));
    const std::vector<Record> recorded = clearRecords();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().verdict, Verdict::Refused);
    EXPECT_EQ(recorded.front().verdictDetail, "The encoder holds unsaved changes: switch it off and on.");
}

INSTANTIATE_TEST_SUITE_P(Family, ClearRefused, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Spi" : "PulseWidth"); });

INSTANTIATE_TEST_SUITE_P(Ways, ClearVerdict, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace

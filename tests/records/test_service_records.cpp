// Records of the configuration page and of clearing errors: the configure sequence's outcome,
// the calibration record with the serial as typed (the parameter-block line beside it), and
// clear-errors with the status before and after.
#include "calibration/config_page_fixture.h"
#include "records/sql_store.h"
#include "support/local_recorder.h"

using records::Record;
using records::Verdict;

namespace {

class ServiceRecords : public ConfigPage {
protected:
    void SetUp() override
    {
        ConfigPage::SetUp();
        recorder = installLocalRecorder(dir, "station-3", "standard+service");
    }
    void TearDown() override
    {
        form.reset();
        recorder.reset();
        ConfigPage::TearDown();
    }

    std::vector<Record> newestFirst()
    {
        records::SqlStore store(recorder->options().store, 1000);
        return store.history(std::nullopt, std::nullopt).value_or(std::vector<Record>{});
    }

    std::unique_ptr<records::Recorder> recorder;
};

}  // namespace

TEST_F(ServiceRecords, ConfigureCalibrationAndClearErrorsAreRecorded)
{
    writeFile("");
    TForm1& f = openPage("en");
    f.CheckBox1->setChecked(false);
    f.Button12Click(f.Button12);
    runSequence();
    ASSERT_FALSE(newestFirst().empty());
    const Record configure = newestFirst().front();
    EXPECT_EQ(configure.operation, "configure");
    EXPECT_EQ(configure.verdict, Verdict::Ok);
    EXPECT_EQ(configure.family, "PwmRotary");

    holdCalibration({30000, 12, 65530, 200, 100, 5, 250});
    f.Button13Click(f.Button13);
    ASSERT_GT(ticksUntilPrompt(40), 0);
    f.Edit5->setText("12345678");
    f.Button17Click(f.Button17);
    tick2();
    const Record calibration = newestFirst().front();
    EXPECT_EQ(calibration.operation, "calibration");
    EXPECT_EQ(calibration.verdict, Verdict::Ok);
    EXPECT_EQ(calibration.encoderSerial, "12345678");
    EXPECT_TRUE(calibration.after.value("parameterBlock").toString().endsWith(";112345678;30000;12;65530;200;100;5;250;"))
        << calibration.after.value("parameterBlock").toString().toStdString();

    pwm->setWord(reg::PWM_STATUS_1, 0x0004);
    f.Button4Click(f.Button4);
    f.Button5Click(f.Button5);
    const Record cleared = newestFirst().front();
    EXPECT_EQ(cleared.operation, "clear-errors");
    EXPECT_EQ(cleared.encoderSerial, "12345678");
    EXPECT_EQ(cleared.before.value("statusWord1").toInt(), 4);
    EXPECT_EQ(cleared.after.value("statusWord1").toInt(), 0);
    EXPECT_EQ(cleared.verdict, Verdict::Ok);
}

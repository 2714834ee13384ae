// A long session in the VCD: ten minutes of the window's position monitor on a pulse-width
// encoder, on the virtual clock. The dump stays within its stated size per minute, and sigrok-cli
// with the shipped decoder reads every poll back. Labelled "large" (a few seconds of sigrok).
#include "support/window_fixture.h"
#include "vcd/sigrok_run.h"

#include "app/session_state.h"
#include "link/clock.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class LargeVcd : public WindowFixture {};

TEST_F(LargeVcd, TenMinutesOfPositionMonitorStayWithinTheirSizeAndDecode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString vcd = dir.filePath(QStringLiteral("monitor.vcd"));
    const int device = addInterface();
    auto encoder = sim::attachPwmEncoder(device);
    encoder->setWord(reg::PWM_COUNTS, 4096);
    encoder->setShaft(0, 2000);  // counts a second: every poll reads a new position
    ASSERT_TRUE(sim::startVcd(vcd.toStdString()));
    TForm1& f = createWindow(options(false, true, "en"));
    if (f.ComboBox1->itemIndex() != 1)
        f.ComboBox1->setItemIndex(1);  // the rotary pulse-width entry connects
    else
        f.Button2Click(f.Button2);
    ASSERT_TRUE(session.encoderConnected);

    f.Image9Click(f.Image9);
    const Micros start = clockMicros();
    constexpr int kTicks = 10 * 60 * 5;  // the monitor polls every 200 ms
    for (int tick = 1; tick <= kTicks; ++tick) {
        f.Timer1Timer(f.Timer1);
        ASSERT_NE(f.Edit1->text(), "? ? ?") << "tick " << tick;
        passTime(start + Micros(tick) * 200'000 - clockMicros());
    }
    ASSERT_TRUE(sim::stopVcd());

    // 2 queries and their captures every 200 ms: about 13,200 clock periods a second, each
    // two SK edges with their timestamps.
    const double megabytesPerMinute = double(QFileInfo(vcd).size()) / 1e6 / 10;
    RecordProperty("megabytes_per_minute", QString::number(megabytesPerMinute, 'f', 1).toStdString());
    EXPECT_LT(megabytesPerMinute, 30.0);

    int rc = -1;
    const QString out = runSigrok({"-I", "vcd:downsample=1000", "-i", vcd, "-P", "encoder_pw:do=DO:di=DI", "-A",
                                   "encoder_pw=frame:reply:warning"},
                                  {QStringLiteral("SIGROKDECODE_DIR=" ENCODER_SIGROK_DECODERS),
                                   QStringLiteral("PYTHONDONTWRITEBYTECODE=1")},
                                  &rc);
    ASSERT_EQ(rc, 0) << out.left(2000).toStdString();
    EXPECT_EQ(out.count(QLatin1String("Query C0 A18E")), kTicks);
    EXPECT_EQ(out.count(QLatin1String("Query C0 A190")), kTicks);
    EXPECT_GE(out.count(QLatin1String(": Reply ")), 2 * kTicks);
    EXPECT_FALSE(out.contains(QLatin1String("Warning"))) << out.left(2000).toStdString();
}

}  // namespace

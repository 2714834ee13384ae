// The wire timeline of connecting and of the position monitor, one table per action and family:
// every exchange in order, every mandated wait as its gap.
#include "app/session_state.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/timeline.h"
#include "support/window_fixture.h"

namespace {

class WireScenario : public WindowFixture {};

// The readback and status read of a pulse-width encoder as Connect encoder runs them.
Timeline pwmConnectAndReadback()
{
    return {{0, "Q C0 809A"},   {0, "Q C0 8046"},   {0, "Q E0 8054"}, {0, "Q E0 8052"},
            {0, "Q E0 8055"},   {300, "Q C0 809A"}, {0, "Q C0 809C"}, {500, "end"}};
}

}  // namespace

TEST_F(WireScenario, ConnectInterfaceInitialisesThenRaisesTheAuxLine)
{
    addInterface();
    attachEncoder(0, std::make_shared<sim::PwmEncoder>());
    WireTimeline wire;
    TForm1& f = createWindow(options(false, false, "en"));  // entry 1: the slower clock
    // 1 ms on the empty queue poll and 50 ms before synchronising; 20 ms after the clock set-up,
    // 30 ms after loopback off; then the aux line goes high at once.
    const Timeline init{{51, "setup 8A"}, {0, "setup 97"}, {0, "setup 8D"}, {0, "setup 86 03A8"},
                        {20, "setup 85"}, {30, "aux high"}, {0, "end"}};
    EXPECT_TRUE(wire.matches(init));

    // Connect encoder on that pulse-width entry: the identification, then the readback.
    wire.start();
    f.Button2Click(nullptr);
    EXPECT_TRUE(wire.matches(pwmConnectAndReadback()));
}

TEST_F(WireScenario, SpiMonitorStartAndStopPulseTheModeRegisterWithTheirWaits)
{
    addInterface();
    auto spi = sim::attachSpiEncoder(0);
    TForm1& f = createWindow(options(false, false, "en"));
    f.ComboBox1->setItemIndex(0);
    ASSERT_TRUE(session.encoderConnected);

    WireTimeline wire;
    f.Image9Click(nullptr);
    EXPECT_TRUE(wire.matches({{302, "command 32 = 02"}, {300, "end"}}));
    wire.start();
    f.Timer1Timer(nullptr);
    EXPECT_TRUE(wire.matches({{2, "select 19"}, {2, "read 19 = *"}, {2, "select 20"}, {2, "read 20 = *"},
                              {2, "select 21"}, {2, "read 21 = *"}, {0, "end"}}));
    wire.start();
    f.Image28Click(nullptr);
    EXPECT_TRUE(wire.matches({{2, "command 32 = 00"}, {300, "end"}}));
    // Stopping an idle monitor sends nothing.
    wire.start();
    f.Image28Click(nullptr);
    EXPECT_TRUE(wire.matches({{0, "end"}}));
}

TEST_F(WireScenario, PwmMonitorStartsWithoutTrafficAndTicksReadBothWords)
{
    addInterface();
    attachEncoder(0, std::make_shared<sim::PwmEncoder>());
    TForm1& f = createWindow(options(false, false, "en"));
    f.Button2Click(nullptr);
    ASSERT_TRUE(session.encoderConnected);

    WireTimeline wire;
    f.Image9Click(nullptr);
    f.Timer1Timer(nullptr);
    f.Image28Click(nullptr);
    EXPECT_TRUE(wire.matches({{0, "Q C0 A18E"}, {0, "Q C0 A190"}, {0, "end"}}));
    EXPECT_FALSE(f.Timer1->isActive());
}

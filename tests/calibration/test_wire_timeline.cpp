// Scenario tests: the wire timeline of single ticks of the configure sequence and of the
// calibration monitor, as the simulated encoder decoded it, with the tool's waits as gaps.
#include "config_page_fixture.h"

#include "support/timeline.h"

namespace {

class Timelines : public ConfigPage {
protected:
    // Runs the sequence up to the tick that will handle `address` in `step`.
    void tickUntil(int step, int address)
    {
        while (!(session.configStep == step && configAddress == address)) {
            tick3();
            if (form->Panel4->isVisibleTo(form.get())) {
                pwm->powerCycle();
                form->Button16Click(form->Button16);
            }
        }
    }

    // runCommand2Then4 on an encoder that is ready at every poll, after its first poll.
    const Timeline commandsAfterFirstPoll = {{100, "W A0 80B0 0002"},
                                             {100 + 100, "Q E0 80B0"},
                                             {100, "W A0 80B0 0004"},
                                             {100 + 100, "W A0 80B0 0004"}};
};

TEST_F(Timelines, ConfigureStartsWithASecondOfLineTwoLowThenOneRegisterPerTick)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    WireTimeline wire;
    tick3();
    tick3();
    tick3();
    EXPECT_TRUE(wire.matches({{0, "aux low"},
                              {1000, "aux high"},
                              {0, "W A0 8044 0001"},
                              {100, "W A0 8045 0000"},
                              {100, "end"}}));
}

TEST_F(Timelines, LastImageRegisterIsFollowedByActivateAndSave)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    tickUntil(1, 0x27);
    WireTimeline wire;
    tick3();
    // The step's own 100 ms, then the first readiness poll's.
    EXPECT_TRUE(wire.matches(Timeline{{0, "W A0 8067 0000"}, {100 + 100, "Q E0 80B0"}} +
                             commandsAfterFirstPoll + Timeline{{100 + 300, "end"}}));
}

TEST_F(Timelines, WrongRegisterIsRewrittenActivatedAndSavedInItsTick)
{
    TForm1& f = openPage();
    f.Button12Click(f.Button12);
    tickUntil(6, 0x8050);
    pwm->setByte(0x8050, 0x21);
    WireTimeline wire;
    tick3();
    EXPECT_TRUE(wire.matches(Timeline{{0, "Q E0 8050"}, {0, "W A0 8050 0020"},
                                      {100 + 100, "Q E0 80B0"}} +
                             commandsAfterFirstPoll + Timeline{{100 + 300, "end"}}));
    EXPECT_EQ(pwm->savedByte(0x8050), 0x20);
}

TEST_F(Timelines, TickThatEndsTheRunRaisesLineTwoThenClearsTheStatus)
{
    TForm1& f = openPage();
    holdCalibration({30000, 12, 65530, 200, 100, 5, 250});
    f.Button13Click(f.Button13);
    for (int n = 1; n < 35; ++n)
        tick2();
    ASSERT_FALSE(f.Panel7->isVisibleTo(&f));
    const Timeline sevenReads = {{0, "Q C0 806C"}, {0, "Q C0 806E"}, {0, "Q C0 8070"},
                                 {0, "Q C0 8072"}, {0, "Q E0 8074"}, {0, "Q E0 8075"},
                                 {0, "Q E0 8076"}};
    WireTimeline wire;
    tick2();
    ASSERT_TRUE(f.Panel7->isVisibleTo(&f));
    EXPECT_TRUE(wire.matches(sevenReads + Timeline{{0, "aux high"},
                                                   {300, "Q C0 809A"},
                                                   {0, "Q C0 809C"},
                                                   {100, "end"}}));  // slower while prompting

    // The confirming tick reads the seven values once more and records; the run is over.
    f.Button17Click(f.Button17);
    wire.start();
    tick2();
    EXPECT_TRUE(wire.matches(sevenReads + Timeline{{100, "end"}}));
    EXPECT_FALSE(f.Timer2->isActive());
}

}  // namespace

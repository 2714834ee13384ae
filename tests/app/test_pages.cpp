// The configuration page: open and close sizes, the readback on closing, the power-cycle prompt.
#include "support/window_fixture.h"

#include "app/session_state.h"
#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"

namespace {

class Pages : public WindowFixture {
protected:
    TForm1& serviceWindow()
    {
        const int device = addInterface();
        sim::attachDemoEncoder(device);
        return createWindow(options(false, true, "en"));
    }
};

TEST_F(Pages, OpeningWidensTheWindowAndLeavesTheParametersPage)
{
    TForm1& f = serviceWindow();
    f.Button2Click(f.Button2);
    f.Image16->show();
    f.Image26->show();
    f.Panel4->show();
    session.serialConfirmed = true;
    session.calibrationFinished = true;
    const std::size_t writes = sim::writes(0).size();

    f.Button11Click(f.Button11);
    EXPECT_EQ(f.size(), QSize(1200, 600));
    EXPECT_EQ(f.Rectangle1->width(), 1200);
    EXPECT_TRUE(f.Panel3->isVisibleTo(&f));
    EXPECT_TRUE(f.Panel1->isVisibleTo(&f));
    EXPECT_FALSE(f.Panel4->isVisibleTo(&f));
    EXPECT_FALSE(f.Image16->isVisibleTo(&f));
    EXPECT_FALSE(f.Image26->isVisibleTo(&f));
    EXPECT_FALSE(session.serialConfirmed);
    EXPECT_FALSE(session.calibrationFinished);
    EXPECT_EQ(sim::writes(0).size(), writes);  // opening talks to no one
}

TEST_F(Pages, ClosingNarrowsTheWindowAndReadsTheParametersAgain)
{
    TForm1& f = serviceWindow();
    f.Button2Click(f.Button2);
    f.Button11Click(f.Button11);
    f.Image10->show();
    f.Edit2->setText("stale");
    const std::size_t writes = sim::writes(0).size();

    f.Button15Click(f.Button15);
    EXPECT_EQ(f.size(), QSize(600, 600));
    EXPECT_FALSE(f.Panel3->isVisibleTo(&f));
    EXPECT_TRUE(f.Panel1->isVisibleTo(&f));
    EXPECT_FALSE(f.Image10->isVisibleTo(&f));
    EXPECT_GT(sim::writes(0).size(), writes);
    EXPECT_EQ(f.Edit2->text(), "1024");  // the --simulate encoder's resolution
}

TEST_F(Pages, ClosingReadsTheLastFamilyEvenWhenItsIdentificationFailed)
{
    TForm1& f = serviceWindow();
    f.Button2Click(f.Button2);
    session.encoderConnected = false;  // as after a failed Connect encoder on the same family
    f.Button11Click(f.Button11);
    const std::size_t writes = sim::writes(0).size();
    f.Button15Click(f.Button15);
    EXPECT_GT(sim::writes(0).size(), writes);
}

TEST_F(Pages, ClosingWithoutAFamilyReadsNothing)
{
    TForm1& f = serviceWindow();
    ASSERT_EQ(session.encoderFamily, EncoderFamily::None);
    f.Button11Click(f.Button11);
    const std::size_t writes = sim::writes(0).size();
    f.Button15Click(f.Button15);
    EXPECT_EQ(sim::writes(0).size(), writes);
    EXPECT_TRUE(f.Panel1->isVisibleTo(&f));
}

TEST_F(Pages, PowerCyclePromptAdvancesTheConfigurationStepEachTime)
{
    TForm1& f = serviceWindow();
    f.Button11Click(f.Button11);
    session.configStep = 4;
    f.Panel4->show();
    f.Button16Click(f.Button16);
    EXPECT_FALSE(f.Panel4->isVisibleTo(&f));
    f.Button16Click(f.Button16);
    EXPECT_EQ(session.configStep, 6);
}

TEST_F(Pages, ServiceButtonOpensThePageThroughItsClick)
{
    TForm1& f = serviceWindow();
    f.Button11->click();
    EXPECT_EQ(f.size(), QSize(1200, 600));
    f.Button15->click();
    EXPECT_EQ(f.size(), QSize(600, 600));
}

}  // namespace

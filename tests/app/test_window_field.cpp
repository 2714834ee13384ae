// The window in the field: kept on its screen when it widens, disabled buttons legible in both
// editions, drop-downs wide enough for their entries, and the first Connect interface after the
// window is first painted, with the same calls on the wire.
#include "support/window_fixture.h"

#include "app/session_state.h"
#include "app/window_placement.h"
#include "sim/sim_interface.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QApplication>
#include <QScreen>

namespace {

TEST(WindowPlacement, WidenedFrameStaysWithinTheAvailableArea)
{
    struct Case {
        const char* name;
        QRect frame;
        QRect available;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits as it is", {100, 50, 600, 630}, {0, 0, 1366, 738}, {100, 50}},
        {"widened on a laptop: moved left", {383, 54, 1200, 630}, {0, 0, 1366, 738}, {166, 54}},
        {"wider than the screen: left edge", {383, 54, 1200, 630}, {0, 0, 1024, 738}, {0, 54}},
        {"taller than the room below: moved up", {100, 300, 600, 630}, {0, 0, 1366, 738}, {100, 108}},
        {"second screen to the right", {2500, 100, 1200, 630}, {1600, 0, 1600, 900}, {2000, 100}},
        {"left of the area", {1500, -20, 600, 630}, {1600, 0, 1600, 900}, {1600, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedFramePosition(c.frame, c.available), c.expected) << c.name;
}

TEST_F(WindowFixture, ConfigurationPageKeepsTheWindowOnScreenAndNarrowingPutsItBack)
{
    TForm1& f = createWindow(options(false, true));
    f.show();
    const QRect area = f.screen()->availableGeometry();
    const QPoint before(area.right() - 620, area.top() + 10);
    f.move(before);

    f.Button11Click(f.Button11);
    EXPECT_EQ(f.width(), 1200);
    const QRect frame = f.frameGeometry();
    if (frame.width() <= area.width())
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.width();
    else
        EXPECT_EQ(frame.left(), area.left());
    // Opening it again while open does not lose where the window stood.
    f.Button11Click(f.Button11);

    f.Button15Click(f.Button15);
    EXPECT_EQ(f.width(), 600);
    EXPECT_EQ(f.pos(), before);
}

TEST_F(WindowFixture, DisabledButtonsStayLegibleInBothEditions)
{
    for (const bool oem : {true, false}) {
        SCOPED_TRACE(oem ? "OEM edition" : "standard edition");
        TForm1& f = createWindow(options(oem, !oem));
        // TButton has no meta-object of its own: findChildren<TButton*> would give every QPushButton.
        for (QPushButton* button : f.findChildren<QPushButton*>()) {
            auto* b = dynamic_cast<TButton*>(button);
            if (!b)
                continue;
            const QPalette p = b->palette();
            const QColor text = p.color(QPalette::Disabled, QPalette::ButtonText);
            const QColor face = p.color(QPalette::Disabled, QPalette::Button);
            EXPECT_GE(contrastRatio(text, face), 4.5) << b->objectName().toStdString();
            // Dimmed, so a disabled button still looks disabled.
            EXPECT_NE(text, p.color(QPalette::Active, QPalette::ButtonText))
                << b->objectName().toStdString();
        }
        // The face follows the backdrop under the button: the text also reads on the backdrop.
        const std::pair<TButton*, TRectangle*> onBackdrops[] = {
            {f.Button1, f.Rectangle2}, {f.Button2, f.Rectangle3}, {f.Button5, f.Rectangle6},
            {f.Button6, f.Rectangle7}, {f.Button8, f.Rectangle8}, {f.Button11, f.Rectangle16}};
        for (const auto& [button, backdrop] : onBackdrops)
            EXPECT_GE(contrastRatio(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
                                    QColor::fromRgba(backdrop->fillColor())),
                      4.5)
                << button->objectName().toStdString();
        form.reset();
    }
}

TEST_F(WindowFixture, DropDownIsWideEnoughForItsLongestEntry)
{
    TForm1& f = createWindow();
    f.show();
    for (TComboBox* list : {f.ComboBox2, f.ComboBox1}) {
        list->showPopup();
        QAbstractItemView* view = list->view();
        for (int i = 0; i < list->count(); ++i)
            EXPECT_LE(view->fontMetrics().horizontalAdvance(list->itemText(i)),
                      view->viewport()->width() - 8)
                << list->itemText(i).toStdString();
        list->hidePopup();
    }
}

TEST_F(WindowFixture, ClosedListShowsEveryInterfaceEntryWhole)
{
    TForm1& f = createWindow();
    f.show();
    QStyleOptionComboBox option;
    option.initFrom(f.ComboBox2);
    const int room = f.ComboBox2->style()
                         ->subControlRect(QStyle::CC_ComboBox, &option,
                                          QStyle::SC_ComboBoxEditField, f.ComboBox2)
                         .width() - 2;
    const QString longest = QStringLiteral("RTC40/VXP40 PROG TOOL");
    ASSERT_GT(f.ComboBox2->fontMetrics().horizontalAdvance(longest), room)
        << "the entry fits at the designed size; this test no longer shows anything";
    const QFont fitted = f.ComboBox2->fittedFont(longest, room);
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(longest), room);
    EXPECT_GE(fitted.pointSizeF(), f.ComboBox2->font().pointSizeF() * 0.75);
    // A short entry keeps the designed size.
    EXPECT_EQ(f.ComboBox2->fittedFont(QStringLiteral("MV40"), room), f.ComboBox2->font());
}

TEST_F(WindowFixture, FirstConnectFollowsTheFirstPaintWithTheSameWireCalls)
{
    addInterface();
    createWindow();
    const std::vector<std::string> designed = sim::calls();
    const bool connected = session.interfaceConnected;
    ASSERT_TRUE(connected);
    form.reset();

    sim::install();
    session = SessionState{};
    addInterface();
    WindowOptions o = englishOptions();
    o.connectAfterFirstPaint = true;
    TForm1& f = createWindow(o);
    EXPECT_TRUE(sim::calls().empty());
    EXPECT_FALSE(f.Image7->isVisibleTo(&f));
    f.show();
    for (int i = 0; i < 20 && sim::calls().empty(); ++i) {
        f.repaint();
        QApplication::processEvents();
    }
    EXPECT_EQ(sim::calls(), designed);
    EXPECT_EQ(session.interfaceConnected, connected);
    EXPECT_EQ(f.Image7->pictureKey(), f.successPicture()->pictureKey());
}

}  // namespace

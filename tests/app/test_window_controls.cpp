// The control kinds' behaviour that the handlers rely on: list changes, field exits, clickable
// images, memo lines, and exceptions escaping handlers.
#include "app/app_exceptions.h"
#include "app/controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ListControl, ClearRunsNoHandlerAndOnlyADifferentIndexRunsIt)
{
    QWidget parent;
    TComboBox list(&parent);
    QList<int> changes;
    QObject::connect(&list, &QComboBox::currentIndexChanged, [&](int i) { changes << i; });

    list.addItemText("a");
    list.addItemText("b");
    EXPECT_EQ(list.itemIndex(), -1);  // adding selects nothing
    list.setItemIndex(1);
    list.setItemIndex(1);  // same index: nothing
    list.clearItems();
    EXPECT_EQ(list.itemIndex(), -1);
    list.addItemText("c");
    list.addItemText("d");
    list.setItemIndex(0);  // a rebuilt list's top entry reaches the handler
    EXPECT_EQ(changes, (QList<int>{1, 0}));
    EXPECT_EQ(list.items(), (QStringList{"c", "d"}));
    EXPECT_EQ(list.itemCount(), 2);
}

TEST(EditControl, ExitRunsOnEveryFocusLossButOneFromADialogOrDeactivation)
{
    QWidget parent;
    TEdit edit(&parent);
    QList<Qt::FocusReason> exits;
    Qt::FocusReason current{};
    edit.onExit = [&] { exits << current; };
    for (Qt::FocusReason r : {Qt::TabFocusReason, Qt::MouseFocusReason, Qt::ActiveWindowFocusReason,
                              Qt::PopupFocusReason, Qt::OtherFocusReason}) {
        current = r;
        QFocusEvent out(QEvent::FocusOut, r);
        QApplication::sendEvent(&edit, &out);
    }
    EXPECT_EQ(exits, (QList<Qt::FocusReason>{Qt::TabFocusReason, Qt::MouseFocusReason,
                                             Qt::OtherFocusReason}));
}

TEST(ImageControl, DisabledImageIgnoresClicksAndPicturesAreShared)
{
    QWidget parent;
    TImage source(&parent), icon(&parent);
    QPixmap tick(8, 8);
    tick.fill(Qt::green);
    source.setPicture(tick);
    icon.copyPicture(&source);
    EXPECT_EQ(icon.pictureKey(), source.pictureKey());

    icon.resize(32, 32);
    int clicks = 0;
    icon.onClick = [&] { ++clicks; };
    auto click = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&icon, &press);
        QApplication::sendEvent(&icon, &release);
    };
    click();
    icon.setEnabled(false);
    click();
    EXPECT_EQ(clicks, 1);
}

TEST(MemoControl, LinesInOrder)
{
    QWidget parent;
    TMemo memo(&parent);
    EXPECT_TRUE(memo.lines().isEmpty());
    memo.addLine("one");
    memo.addLine("   ");
    memo.addLine("three");
    memo.scrollToEnd();
    EXPECT_EQ(memo.lines(), (QStringList{"one", "   ", "three"}));
    memo.clearLines();
    EXPECT_TRUE(memo.lines().isEmpty());
}

TEST(RectangleControl, AlignedRectangleFollowsItsParent)
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    TRectangle r(&parent);
    r.setAlignment(TRectangle::Align::Client);
    EXPECT_EQ(r.geometry(), QRect(0, 0, 300, 200));
    parent.resize(500, 100);
    EXPECT_EQ(r.geometry(), QRect(0, 0, 500, 100));
}

TEST(HandlerExceptions, ShownWithTheirTextAndTheToolGoesOn)
{
    QStringList shown;
    setExceptionPresenter([&](const QString& m) { shown << m; });
    int after = 0;
    runGuarded([] { throw std::invalid_argument("'12a' is not a valid integer value"); });
    runGuarded([] { throw 42; });
    runGuarded([&] { ++after; });
    setExceptionPresenter(nullptr);
    EXPECT_EQ(shown, (QStringList{"'12a' is not a valid integer value", ""}));
    EXPECT_EQ(after, 1);
}

}  // namespace

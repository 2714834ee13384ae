// Test main of the USB-stack tests: the binary runs itself again under umockdev's preload
// library (so CTest needs no wrapper), then one QApplication on the offscreen platform for the
// window test.
#include "usb/preload.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!usb::runUnderUmockdev(argv))
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

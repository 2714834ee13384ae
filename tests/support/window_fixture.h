// Window tests: the real window on the offscreen platform, against the simulated interface, on
// the virtual clock. Attach encoders before createWindow() (FormCreate connects the interface).
#pragma once

#include "app/Unit1.h"
#include "sim/line_device.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lists an accepted interface (or any description) and returns its device index.
    int addInterface(const std::string& description = "KIT_TR/MV40 B",
                     const std::string& serial = "SIM0001B");
    void attachEncoder(int device, std::shared_ptr<sim::LineDevice> encoder);

    // Creates the window (FormCreate runs inside). Default: the built edition, start language "en".
    TForm1& createWindow(WindowOptions options = englishOptions());
    static WindowOptions englishOptions();
    static WindowOptions options(bool oem, bool service, const QString& language = "en");

    // The driver status lines that reached the log memo Memo3.
    QStringList logLines() const;

    std::unique_ptr<TForm1> form;
};

// USB-stack tests: the real libftdi1 backend over the real libftdi1 and libusb, against chips
// emulated by umockdev (emulated_ft2232h.h), on the virtual clock, with a fresh interface
// session and the link's log lines collected in `log`.
#pragma once

#include "usb/emulated_ft2232h.h"

#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/ftdi_api.h"
#include "link/interface_session.h"
#include "link/log_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class UsbStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        useVirtualClock();
        useFtdiApi(nullptr);
        selectD2xxBackend(ftdiBackend());
        resetInterfaceSession();
        setLogSink([this](const std::string& line) { log.push_back(line); });
        testbed = std::make_unique<usb::Testbed>();
    }

    void TearDown() override
    {
        closeAllDevices();
        for (FT_HANDLE h : opened)
            FT_Close(h);
        setLogSink(nullptr);
        testbed.reset();
    }

    // An interface whose channel B carries an accepted description: "KIT_TR/MV40 B".
    usb::EmulatedFt2232h& addInterface(const std::string& product = "KIT_TR/MV40",
                                       const std::string& serial = "FT4MV40")
    {
        return testbed->addChip({"FTDI", product, serial});
    }

    // FT_OpenEx that the fixture closes again at the end.
    FT_STATUS open(const std::string& key, DWORD flags, FT_HANDLE& handle)
    {
        const FT_STATUS st = FT_OpenEx(const_cast<char*>(key.c_str()), flags, &handle);
        if (st == FT_OK)
            opened.push_back(handle);
        return st;
    }

    std::vector<FT_DEVICE_LIST_INFO_NODE> listDevices()
    {
        DWORD n = 0;
        EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
        if (n > 0) {
            EXPECT_EQ(FT_GetDeviceInfoList(nodes.data(), &n), FT_OK);
        }
        nodes.resize(n);
        return nodes;
    }

    std::unique_ptr<usb::Testbed> testbed;
    std::vector<FT_HANDLE> opened;
    std::vector<std::string> log;
};

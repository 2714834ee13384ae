// Device-link tests: the simulated interface as the driver backend, the virtual clock, a fresh
// interface session, and the log lines the link reports collected in `log`.
#pragma once

#include "link/clock.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "link/trace.h"
#include "sim/sim_interface.h"
#include "support/process_records.h"
#include "support/violations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        useVirtualClock();
        resetProcessRecords();
        resetViolationExpectations();
        setLogSink([this](const std::string& line) { log.push_back(line); });
    }

    void TearDown() override
    {
        // Nothing a test opened outlives it, initialised or not.
        closeAllDevices();
        checkViolations();
        stopTrace();
        setLogSink(nullptr);
        if (!tracePath.empty())
            std::remove(tracePath.c_str());
    }

    // Lists an accepted interface and returns its device number.
    int addInterface(const std::string& description = "KIT_TR/MV40 B",
                     const std::string& serial = "SIM0001B")
    {
        return sim::addDevice(description, serial);
    }

    // Traces every driver call from now on into a file of this test.
    void startTracing()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        tracePath = ::testing::TempDir() + "trace_" + name;
        std::remove(tracePath.c_str());
        ASSERT_TRUE(startTrace(tracePath));
    }

    std::vector<std::string> traceLines() const
    {
        std::ifstream in(tracePath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> log;
    std::string tracePath;
};

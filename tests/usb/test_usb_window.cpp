// The window end to end over the real USB stack: at start the tool finds the emulated
// interface, then connects the encoder and reads its parameters, and every driver call, byte
// and reply on the way is the same as over the simulated interface.
#include "usb/window_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace {

// Handle numbers count per backend and per process: numbered here by first appearance.
std::vector<std::string> withHandlesInOrder(const std::vector<std::string>& trace)
{
    static const std::regex handle(" h=([0-9]+)");
    std::map<std::string, int> numbers{{"0", 0}};
    std::vector<std::string> out;
    for (const std::string& line : trace) {
        std::smatch m;
        std::string rewritten = line;
        if (std::regex_search(line, m, handle)) {
            auto [it, added] = numbers.try_emplace(m[1].str(), int(numbers.size()));
            rewritten = m.prefix().str() + " h=" + std::to_string(it->second) + m.suffix().str();
        }
        out.push_back(rewritten);
    }
    return out;
}

::testing::AssertionResult sameTrace(const std::vector<std::string>& real,
                                     const std::vector<std::string>& simulated)
{
    const auto a = withHandlesInOrder(real), b = withHandlesInOrder(simulated);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(end)", y = i < b.size() ? b[i] : "(end)";
        if (x != y)
            return ::testing::AssertionFailure()
                   << "call " << i << " of " << a.size() << " differs:\n  real USB: "
                   << x.substr(0, 300) << "\n  simulated: " << y.substr(0, 300);
    }
    return ::testing::AssertionSuccess();
}

class UsbWindow : public ::testing::TestWithParam<int> {};

TEST_P(UsbWindow, ConnectsAndReadsBackWithTheSameWireTraceAsTheSimulator)
{
    const usb::WindowRun simulated = usb::runWindow(usb::Backend::Simulated, GetParam(), nullptr);
    ASSERT_TRUE(simulated.encoderConnected);

    usb::Testbed testbed;
    const usb::WindowRun real = usb::runWindow(usb::Backend::RealUsbStack, GetParam(), &testbed);
    EXPECT_TRUE(real.interfaceConnected);
    EXPECT_TRUE(real.encoderConnected);
    EXPECT_EQ(real.log, simulated.log);
    ASSERT_GT(real.trace.size(), 20u);
    EXPECT_TRUE(sameTrace(real.trace, simulated.trace));
    for (const auto& e : real.chipEvents)
        ADD_FAILURE() << e.at << " us: channel " << e.channel << ": " << e.what;
}

INSTANTIATE_TEST_SUITE_P(PulseWidth, UsbWindow, ::testing::Values(1));

// Over a real chip FT_Write returns before the chip has run a transfer's 5 ms burst; unless the
// stream waits it out, the next transfer's purge 2 ms later discards the rest of it (the tail and
// the release), the encoder refuses the select and the identification reads 0.
INSTANTIATE_TEST_SUITE_P(Spi, UsbWindow, ::testing::Values(0));

}  // namespace

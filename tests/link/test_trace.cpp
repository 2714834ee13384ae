// The wire trace: one line per driver call in the documented format, on the tool's clock.
#include "support/sim_fixture.h"

#include <regex>

TEST_F(SimFixture, TraceHasOneLinePerCallInTheDocumentedFormat)
{
    const int dev = addInterface();
    startTracing();
    sim::suppressEcho(dev, 0xAB);
    const std::size_t callsBefore = sim::calls().size();
    connectInterface(0);

    const auto lines = traceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# encoder set-up wire trace v1");
    EXPECT_EQ(lines.size() - 1, sim::calls().size() - callsBefore);

    const std::regex format(R"(^(\d+)\.(\d{3}) (FT_\w+) h=(\d+) st=(\d+)( [^:]*)?( :( [0-9A-F]{2})+)?$)");
    double last = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_EQ(m[3].str(), sim::calls()[callsBefore + i - 1]);
        const double t = std::stod(m[1].str() + "." + m[2].str());
        EXPECT_GE(t, last);
        last = t;
    }

    auto find = [&](const std::string& needle) {
        for (const auto& l : lines)
            if (l.find(needle) != std::string::npos)
                return l;
        return std::string();
    };
    // No close of the never-opened slot; the open and the sync exchange.
    EXPECT_EQ(find("FT_Close"), "");
    EXPECT_EQ(find("FT_OpenEx"), "0.000 FT_OpenEx h=1 st=0 serial=\"SIM0001B\" flags=1");
    EXPECT_EQ(find("FT_Write"), "51.000 FT_Write h=1 st=0 n=1/1 : AA");
    EXPECT_EQ(find("FT_Read h=1 st=0 n=2"), "51.000 FT_Read h=1 st=0 n=2/2 : FA AA");
    EXPECT_NE(find("FT_GetDeviceInfoList"), "");
    EXPECT_NE(find("[\"KIT_TR/MV40 B\" \"SIM0001B\" loc=1-1]"), "");
    EXPECT_EQ(lines.back().substr(0, 8), "551.000 ");  // the half-second poll for the 0xAB echo
}

TEST_F(SimFixture, TraceRecordsFailuresAndShortReads)
{
    addInterface();
    ASSERT_TRUE(connectInterface(0));
    startTracing();
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    std::uint8_t out[3] = {0x20, 0x03, 0x00};
    DWORD n = 0;
    FT_Write(currentHandle(), out, 3, &n);
    FT_Write(currentHandle(), out, 3, &n);
    std::uint8_t in[8];
    FT_Read(currentHandle(), in, 8, &n);

    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find(" FT_Write h=1 st=4 n=0/3 : 20 03 00"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" FT_Write h=1 st=0 n=3/3 : 20 03 00"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" FT_Read h=1 st=0 n=4/8 : FF FF FF FF"), std::string::npos)
        << lines[3];
}

TEST_F(SimFixture, DeviceStringsAreEscapedSoEveryCallStaysOneLine)
{
    sim::addDevice("Odd\nname \"x\"\\\xE9", "S\r1");
    startTracing();
    const std::size_t callsBefore = sim::calls().size();
    EXPECT_FALSE(connectInterface(0));
    FT_HANDLE h = nullptr;
    FT_OpenEx(const_cast<char*>("S\r1"), FT_OPEN_BY_SERIAL_NUMBER, &h);

    const auto lines = traceLines();
    EXPECT_EQ(lines.size() - 1, sim::calls().size() - callsBefore);
    EXPECT_NE(lines[2].find(R"( ["Odd\x0Aname \x22x\x22\x5C\xE9" "S\x0D1" loc=1-1])"), std::string::npos)
        << lines[2];
    EXPECT_NE(lines.back().find(R"(FT_OpenEx h=1 st=0 serial="S\x0D1" flags=1)"), std::string::npos)
        << lines.back();
}

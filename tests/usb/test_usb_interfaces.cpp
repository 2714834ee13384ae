// Several interfaces on one station, over the real USB stack: a run limited to one interface
// (--interface) reaches that chip and no other, whether the interfaces are told apart by serial
// number or, when the serials are shared or blank, by location; the window opens each of two
// interfaces with one serial by its location.
#include "usb/usb_fixture.h"

#include "app/Unit1.h"
#include "app/interface_options.h"
#include "app/session_state.h"
#include "link/interface_choice.h"
#include "link/interface_listing.h"
#include "link/trace.h"
#include "profiles/profile_command.h"
#include "protocol/register_map.h"
#include "sim/demo_encoder.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

struct Station {
    usb::EmulatedFt2232h* chip;
    std::shared_ptr<sim::DemoEncoder> encoder;
};

// What one `--read --interface NAME` run printed and traced.
struct HeadlessRun {
    int exitCode = -1;
    std::string out, err;
    std::vector<std::string> opens;  // the FT_OpenEx lines of the trace, without the time
};

class UsbStation : public UsbStack {
protected:
    // An interface whose encoder on channel B reads back `pulses` pulses per revolution, so a
    // readback names the chip it came from.
    Station addStation(const std::string& serial, int pulses)
    {
        usb::EmulatedFt2232h& chip = addInterface("KIT_TR/MV40", serial);
        auto encoder = std::make_shared<sim::DemoEncoder>();
        encoder->pwm().setWord(reg::PWM_COUNTS, std::uint16_t(pulses * 4));
        chip.attach(1, encoder);
        return {&chip, encoder};
    }

    // --read --interface NAME as main() runs it, with the wire trace on.
    HeadlessRun readThrough(const QString& name)
    {
        char path[] = "/tmp/encoder-trace-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        startTrace(path);
        session = SessionState{};
        HeadlessRun run;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ProfileCommand read;
        read.interfaceName = name;
        run.exitCode = runProfileCommand(read);
        run.out = ::testing::internal::GetCapturedStdout();
        run.err = ::testing::internal::GetCapturedStderr();
        stopTrace();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (line.find(" FT_OpenEx ") != std::string::npos)
                run.opens.push_back(line.substr(line.find(' ') + 1));
        std::remove(path);
        chooseInterface(std::nullopt);
        return run;
    }
};

// The chip was never touched: nothing claimed, written or requested on either channel.
::testing::AssertionResult untouched(const usb::EmulatedFt2232h& chip)
{
    for (int channel : {0, 1})
        if (!chip.outTransfers(channel).empty() || !chip.requests(channel).empty())
            return ::testing::AssertionFailure() << "channel " << channel << " of " << chip.location()
                                                 << " was used";
    return ::testing::AssertionSuccess();
}

TEST_F(UsbStation, EachRunReachesOnlyTheInterfaceItNamesBySerialOrLocation)
{
    const Station first = addStation("FT4MV40", 1024);   // usb:1-1
    const Station second = addStation("FT7XP02", 2048);  // usb:1-2

    const HeadlessRun bySerial = readThrough(QStringLiteral("FT7XP02B"));
    EXPECT_EQ(bySerial.exitCode, 0) << bySerial.err;
    EXPECT_THAT(bySerial.out, HasSubstr("\"resolution\": 2048"));
    EXPECT_THAT(bySerial.opens, ::testing::ElementsAre("FT_OpenEx h=1 st=0 serial=\"FT7XP02B\" flags=1"));
    EXPECT_TRUE(untouched(*first.chip));
    EXPECT_FALSE(second.chip->outTransfers(1).empty());
    EXPECT_EQ(second.chip->claimed(), 0u);  // released at the end

    const HeadlessRun byLocation = readThrough(QStringLiteral("usb:1-1"));
    EXPECT_EQ(byLocation.exitCode, 0) << byLocation.err;
    EXPECT_THAT(byLocation.out, HasSubstr("\"resolution\": 1024"));
    EXPECT_THAT(byLocation.opens, ::testing::ElementsAre(HasSubstr("serial=\"FT4MV40B\"")));
    EXPECT_TRUE(second.chip->outTransfers(0).empty());
}

TEST_F(UsbStation, AnInterfaceAnotherProcessHoldsIsListedInUseAndRefusedWithExit3)
{
    const Station first = addStation("FT4MV40", 1024);
    const Station second = addStation("FT7XP02", 2048);
    second.chip->holdElsewhere(1);

    std::vector<FT_DEVICE_LIST_INFO_NODE> entries;
    ASSERT_EQ(listAllDevices(entries), FT_OK);
    EXPECT_THAT(interfaceListing(entries),
                HasSubstr("\"FT7XP02B\"  usb:1-2:B  accepted      in use"));

    const HeadlessRun busy = readThrough(QStringLiteral("FT7XP02B"));
    EXPECT_EQ(busy.exitCode, kExitNoInterface);
    EXPECT_THAT(busy.err, HasSubstr("the interface at usb:1-2:B is in use by another process"));
    EXPECT_TRUE(busy.opens.empty());
    EXPECT_TRUE(untouched(*first.chip));

    // The other interface is still free for a run of its own.
    const HeadlessRun free = readThrough(QStringLiteral("FT4MV40B"));
    EXPECT_EQ(free.exitCode, 0) << free.err;
    EXPECT_THAT(free.out, HasSubstr("\"resolution\": 1024"));
}

// Without --interface a run takes the one programming interface there is (channel A of the chip
// is none); with two it opens neither and names both, so a script cannot program whichever came
// last.
TEST_F(UsbStation, WithoutInterfaceARunTakesTheOneThereIsAndRefusesTwoNamingEach)
{
    const Station first = addStation("FT4MV40", 1024);
    const HeadlessRun one = readThrough(QString());
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_THAT(one.out, HasSubstr("\"resolution\": 1024"));

    const Station second = addStation("FT7XP02", 2048);
    const HeadlessRun two = readThrough(QString());
    EXPECT_EQ(two.exitCode, kExitNoInterface);
    EXPECT_THAT(two.err, HasSubstr("encoder-setup: 2 programming interfaces found: name the one to use with "
                                   "--interface SERIAL or --interface usb:LOCATION:\n"));
    EXPECT_THAT(two.err, HasSubstr("  \"FT4MV40B\"  usb:1-1:B\n"));
    EXPECT_THAT(two.err, HasSubstr("  \"FT7XP02B\"  usb:1-2:B\n"));
    EXPECT_TRUE(two.out.empty());
    EXPECT_TRUE(two.opens.empty());
    EXPECT_TRUE(untouched(*second.chip));
}

// A service account outside the group, or a user without a seat: the refusal names both ways in.
TEST_F(UsbStation, AnInterfaceWithoutPermissionIsRefusedNamingTheRuleAndTheGroup)
{
    const Station station = addStation("FT4MV40", 1024);
    testbed->denyAccess(*station.chip);
    const HeadlessRun denied = readThrough(QStringLiteral("FT4MV40B"));
    EXPECT_EQ(denied.exitCode, kExitNoInterface);
    EXPECT_THAT(denied.err, HasSubstr("encoder-setup: --interface: usb:1-1:B: No permission to open the FTDI device "
                                      "\"KIT_TR/MV40 B\": the udev rule 60-encoder-setup.rules grants it to the user "
                                      "at a local seat and to the group encoder-setup."));
    EXPECT_THAT(denied.err, HasSubstr("(sudo usermod -aG encoder-setup "));
    EXPECT_TRUE(denied.opens.empty());
}

// Two chips that left the factory with one serial number, and two with none: the serial names
// neither, each location names its own.
class SharedSerials : public UsbStation, public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedSerials, EachLocationReachesItsOwnChipAndTheSerialIsRefusedWithBothLocations)
{
    const Station first = addStation(GetParam(), 1024);
    const Station second = addStation(GetParam(), 2048);
    const std::string serial = std::string(GetParam()) + "B";

    std::vector<FT_DEVICE_LIST_INFO_NODE> entries;
    ASSERT_EQ(listAllDevices(entries), FT_OK);
    const std::string marks = *GetParam() ? "shared serial" : "blank serial, shared serial";
    EXPECT_THAT(interfaceListing(entries), HasSubstr("usb:1-1:B  accepted      can open  \"KIT_TR/MV40 B\"  " + marks));

    const HeadlessRun ambiguous = readThrough(QString::fromStdString(serial));
    EXPECT_EQ(ambiguous.exitCode, kExitNoInterface);
    EXPECT_THAT(ambiguous.err, HasSubstr("names 2 interfaces, at usb:1-2:B, usb:1-1:B"));
    EXPECT_TRUE(ambiguous.opens.empty());
    EXPECT_TRUE(untouched(*first.chip));
    EXPECT_TRUE(untouched(*second.chip));

    const HeadlessRun one = readThrough(QStringLiteral("usb:1-1"));
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_THAT(one.out, HasSubstr("\"resolution\": 1024"));
    EXPECT_THAT(one.opens, ::testing::ElementsAre(HasSubstr("loc=1-1 ch=B (0x01010002) flags=4")));
    EXPECT_TRUE(untouched(*second.chip));

    const HeadlessRun two = readThrough(QStringLiteral("usb:1-2:B"));
    EXPECT_EQ(two.exitCode, 0) << two.err;
    EXPECT_THAT(two.out, HasSubstr("\"resolution\": 2048"));
    EXPECT_THAT(two.opens, ::testing::ElementsAre(HasSubstr("loc=1-2 ch=B (0x01020002) flags=4")));
}

INSTANTIATE_TEST_SUITE_P(SameAndBlank, SharedSerials, ::testing::Values("FT4MV40", ""),
                         [](const auto& info) { return std::string(*info.param ? "Same" : "Blank"); });

TEST_F(UsbStation, TheWindowOpensTwoInterfacesWithOneSerialEachByItsLocation)
{
    const Station first = addStation("FT4MV40", 1024);
    const Station second = addStation("FT4MV40", 2048);
    {
        WindowOptions options;
        options.startLanguage = QStringLiteral("en");
        TForm1 form(options);  // connects the interface
        EXPECT_TRUE(session.interfaceConnected);
        // Both are open, each its own chip: the second open by serial would have reached the first.
        EXPECT_EQ(first.chip->claimed(), 0b10u);
        EXPECT_EQ(second.chip->claimed(), 0b10u);
        EXPECT_THAT(form.Memo3->lines(),
                    Contains(QStringLiteral("Interfaces share the serial number \"FT4MV40B\" (usb:1-2:B, "
                                            "usb:1-1:B): each is opened by its location.")));
        // libusb lists the chip found last first, so the first chip is the one in use.
        EXPECT_EQ(form.ComboBox2->toolTip(),
                  QStringLiteral("Interface in use: serial number \"FT4MV40B\", location usb:1-1:B"));
        form.Button2Click(form.Button2);
        EXPECT_TRUE(session.encoderConnected);
        EXPECT_EQ(form.Edit2->text(), QStringLiteral("1024"));
    }
    EXPECT_EQ(first.chip->claimed(), 0u);
    EXPECT_EQ(second.chip->claimed(), 0u);
}

}  // namespace

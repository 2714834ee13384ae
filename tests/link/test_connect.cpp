// The interface session against the simulated interface: which devices are accepted, what
// reaches each one during initialisation, and what is logged when something goes wrong.
#include "support/sim_fixture.h"
#include "support/timeline.h"

#include <algorithm>

namespace {

// The five writes of a successful initialisation with the given divisor bytes.
std::vector<Bytes> initWrites(std::uint8_t divLow, std::uint8_t divHigh)
{
    return {{0xAA}, {0xAB}, {0x8A, 0x97, 0x8D}, {0x80, 0x0B, 0x0B, 0x86, divLow, divHigh}, {0x85}};
}

struct Connect : SimFixture {
    // Devices 0.. with these descriptions and serials "S0", "S1", ...
    void addDevices(std::initializer_list<const char*> descriptions)
    {
        for (const char* d : descriptions)
            sim::addDevice(d, "S" + std::to_string(serials++));
    }
    int serials = 0;
};

}  // namespace

TEST_F(Connect, InitialisesTheInterfaceExactlyAsTheChipExpects)
{
    const int dev = addInterface();
    EXPECT_TRUE(connectInterface(0));
    EXPECT_EQ(sim::writes(dev), initWrites(0x2B, 0x01));
    EXPECT_TRUE(deviceSlots[0].open);
    EXPECT_EQ(currentSlot, 0);
    EXPECT_EQ(clockDivisor, 299u);
    EXPECT_EQ(sim::divisor(dev), 299);
    EXPECT_EQ(sim::lowValue(dev), 0x0B);
    EXPECT_EQ(sim::lowDirection(dev), 0x0B);
    // No slot held a handle before: nothing is closed and nothing logged.
    EXPECT_TRUE(log.empty()) << log.front();
    // Waited: one empty queue poll (1 ms), then 50, 20 and 30 ms; line time is negligible.
    EXPECT_EQ(clockMicros() / 1000, 101);

    const std::vector<std::string> expectedCalls{
        "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList", "FT_OpenEx",
        "FT_ResetDevice", "FT_GetQueueStatus", "FT_SetUSBParameters", "FT_SetChars",
        "FT_SetTimeouts", "FT_SetLatencyTimer", "FT_SetBitMode", "FT_SetBitMode",
        "FT_Write", "FT_GetQueueStatus", "FT_Read", "FT_Write", "FT_GetQueueStatus", "FT_Read",
        "FT_Write", "FT_Write", "FT_Write"};
    EXPECT_EQ(sim::calls(), expectedCalls);
}

TEST_F(Connect, DescriptionMatching)
{
    const struct {
        const char* description;
        bool accepted;
    } cases[] = {
        {"KIT_TR/MV40 B", true},
        {"kit_tr/mv40 b", true},          // ASCII letters fold
        {"KIT_TR/MV40 B and more", true},  // compared over the prefix only
        {"KIT_TR/MV40", false},           // ends after the eleventh character
        {"KIT_TR/MV40 ", false},
        {"KIT_TR/MV40 A", false},
        {"KIT_TR/MV40 USB", true},
        {"KIT_TR/MV40 US", false},
        {"VXP40_PROG_TOOL B", true},
        {"VXP40-PROG-TOOL SV", true},
        {"vxp40-prog-tool sv2", true},
        {"VXP40_PROG_TOOL SV", false},    // '_' and '-' do not fold together
        {"KIT-TR/MV40 B", false},
        {"QZ7R A", true},
        {"qz7r a", true},
        {"QZ7R", false},
        {"QZ7R B", false},
        {"\xC4IT_TR/MV40 B", false},      // no folding beyond ASCII
        {"", false},
        {"FT232R USB UART", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        sim::install();
        resetInterfaceSession();
        const int dev = addInterface(c.description, "S1");
        EXPECT_EQ(connectInterface(1), c.accepted);
        EXPECT_EQ(sim::isOpen(dev), c.accepted);
        EXPECT_EQ(std::count(sim::calls().begin(), sim::calls().end(), "FT_OpenEx"),
                  c.accepted ? 1 : 0);
    }
}

TEST_F(Connect, EveryMatchingDeviceIsInitialisedAndTheLastBecomesCurrent)
{
    addDevices({"KIT_TR/MV40 B", "FT232R USB UART", "QZ7R A"});
    EXPECT_TRUE(connectInterface(2));
    EXPECT_EQ(sim::writes(0), initWrites(0xA8, 0x03));
    EXPECT_TRUE(sim::writes(1).empty());
    EXPECT_FALSE(sim::isOpen(1));
    EXPECT_EQ(sim::writes(2), initWrites(0xA8, 0x03));
    EXPECT_TRUE(deviceSlots[0].open);
    EXPECT_FALSE(deviceSlots[1].open);
    EXPECT_TRUE(deviceSlots[2].open);
    EXPECT_EQ(currentSlot, 2);
    EXPECT_NE(currentHandle(), deviceSlots[0].handle);
}

TEST_F(Connect, LastOpenedIsCurrentEvenWhenItsInitialisationFails)
{
    addDevices({"KIT_TR/MV40 B", "QZ7R A"});
    sim::suppressEcho(1, 0xAA);
    EXPECT_FALSE(connectInterface(0));
    EXPECT_TRUE(deviceSlots[0].open);
    EXPECT_FALSE(deviceSlots[1].open);
    EXPECT_EQ(currentSlot, 1);
    EXPECT_TRUE(sim::isOpen(1));  // the handle stays open until the next connect
}

TEST_F(Connect, FailedOpenKeepsThePreviousCurrentSlot)
{
    addDevices({"KIT_TR/MV40 B", "QZ7R A"});
    sim::failCall("FT_OpenEx", 2, FT_DEVICE_NOT_OPENED);
    EXPECT_TRUE(connectInterface(0));
    EXPECT_EQ(currentSlot, 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Error: device not opened using FT_OpenEx"), 1);
}

TEST_F(Connect, DivisorBytesFollowTheModelIndex)
{
    const struct {
        int model;
        Bytes clockBytes;
        std::uint16_t divisor;
    } cases[] = {
        {0, {0x80, 0x0B, 0x0B, 0x86, 0x2B, 0x01}, 299},
        {1, {0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03}, 936},
        {2, {0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03}, 936},
        {6, {0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03}, 936},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        sim::install();
        resetInterfaceSession();
        const int dev = addInterface();
        ASSERT_TRUE(connectInterface(c.model));
        ASSERT_EQ(sim::writes(dev).size(), 5u);
        EXPECT_EQ(sim::writes(dev)[3], c.clockBytes);
        EXPECT_EQ(sim::divisor(dev), c.divisor);
    }
}

TEST_F(Connect, NoModelSelectedOpensAndClosesAtOnce)
{
    for (const int model : {-1, 7}) {
        SCOPED_TRACE(model);
        sim::install();
        resetInterfaceSession();
        const int dev = addInterface();
        EXPECT_FALSE(connectInterface(model));
        EXPECT_FALSE(sim::isOpen(dev));
        EXPECT_TRUE(sim::writes(dev).empty());
        EXPECT_FALSE(deviceSlots[0].open);
        const std::vector<std::string> tail(sim::calls().end() - 2, sim::calls().end());
        EXPECT_EQ(tail, (std::vector<std::string>{"FT_OpenEx", "FT_Close"}));
    }
}

TEST_F(Connect, NoModelSelectedNeverReportsAnEarlierFlagAsConnected)
{
    // Both opened and initialised; then, without a model, the second device cannot be opened,
    // so the first, closed again at once, stays current.
    addDevices({"KIT_TR/MV40 B", "QZ7R A"});
    ASSERT_TRUE(connectInterface(0));
    sim::failCall("FT_OpenEx", 2, FT_DEVICE_NOT_OPENED);
    EXPECT_FALSE(connectInterface(-1));
    EXPECT_EQ(currentSlot, 0);
    EXPECT_FALSE(sim::isOpen(0));
    EXPECT_FALSE(deviceSlots[0].open);
}

TEST_F(Connect, MissingSyncEchoLogsOneLineAndLeavesSlotNotOpen)
{
    for (const std::uint8_t sync : {0xAA, 0xAB}) {
        SCOPED_TRACE(int(sync));
        sim::install();
        resetInterfaceSession();
        log.clear();
        const int dev = addInterface();
        sim::suppressEcho(dev, sync);
        EXPECT_FALSE(connectInterface(0));
        EXPECT_FALSE(deviceSlots[0].open);
        const std::string name = sync == 0xAA ? "'0xAA'" : "'0xAB'";
        EXPECT_EQ(log, (std::vector<std::string>{
                           "No error using synchronization MPSSE with command " + name}));
        EXPECT_EQ(sim::writes(dev).back(), Bytes{sync});  // nothing written after the failure
    }
}

TEST_F(Connect, FailedSyncPollStillReadsAndReportsTheReadsStatus)
{
    const int dev = addInterface();
    // The first poll belongs to the initialisation's queue check; the second is the sync poll.
    sim::failCall("FT_GetQueueStatus", 2, FT_IO_ERROR);
    EXPECT_FALSE(connectInterface(0));
    const auto& calls = sim::calls();
    const auto failedPoll = std::find(calls.begin() + 6, calls.end(), "FT_GetQueueStatus");
    ASSERT_NE(failedPoll, calls.end());
    EXPECT_EQ(failedPoll[1], "FT_Read");
    EXPECT_EQ(log, (std::vector<std::string>{"No error using synchronization MPSSE with command '0xAA'"}));
    EXPECT_EQ(sim::writes(dev).back(), Bytes{0xAA});
}

TEST_F(Connect, InitialisationWaitsBetweenTheSetUpCommands)
{
    addInterface();
    WireTimeline wire;
    EXPECT_TRUE(connectInterface(1));
    // 1 ms on an empty queue poll, 50 ms, the clock set-up, 20 ms, loopback off, 30 ms.
    EXPECT_TRUE(wire.matches({
        {51, "setup 8A"},
        {0, "setup 97"},
        {0, "setup 8D"},
        {0, "setup 86 03A8"},
        {20, "setup 85"},
        {30, "end"},
    }));
}

TEST_F(Connect, SyncPollGivesUpAfterHalfASecond)
{
    const int dev = addInterface();
    sim::suppressEcho(dev, 0xAA);
    connectInterface(0);
    // 1 ms first poll, 50 ms wait, then the bounded poll of 1 ms steps.
    EXPECT_EQ(clockMicros() / 1000, 51 + 500);
}

TEST_F(Connect, SetupFailuresAreCollectedIntoOneLine)
{
    const int dev = addInterface();
    sim::failCall("FT_SetChars", 1, FT_DEVICE_NOT_FOUND);  // 2
    sim::failCall("FT_SetLatencyTimer", 1, FT_IO_ERROR);   // | 4 = 6
    EXPECT_FALSE(connectInterface(0));
    EXPECT_EQ(log, (std::vector<std::string>{"Error: invalid parameter using MV40_SPI_Initial"}));
    EXPECT_TRUE(sim::writes(dev).empty());
    EXPECT_FALSE(deviceSlots[0].open);
}

TEST_F(Connect, StaleInputIsDiscardedBeforeSynchronising)
{
    const int dev = addInterface();
    sim::queueReadBytes(dev, Bytes(600, 0x55));
    startTracing();
    EXPECT_TRUE(connectInterface(0));
    const auto lines = traceLines();
    const auto firstRead = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(" FT_Read ") != std::string::npos;
    });
    ASSERT_NE(firstRead, lines.end());
    EXPECT_NE(firstRead->find("n=512/512"), std::string::npos) << *firstRead;
    EXPECT_NE(firstRead[-1].find("FT_GetQueueStatus h="), std::string::npos);
    EXPECT_NE(firstRead[-1].find(" st=0 rx=600"), std::string::npos);
}

TEST_F(Connect, EnumerationProblemsMakeConnectFalse)
{
    const struct {
        const char* call;
        std::vector<std::string> lines;
    } cases[] = {
        {nullptr, {"No interface found: the driver lists no FTDI device."}},  // no device at all
        {"FT_CreateDeviceInfoList", {"Error: I/O error using FT_CreateDeviceInfoList"}},
        {"FT_GetDeviceInfoList", {"Error: I/O error using FT_GetDeviceInfoList"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call ? c.call : "no device");
        sim::install();
        resetInterfaceSession();
        if (c.call) {
            addInterface();
            ASSERT_TRUE(connectInterface(0));
            sim::failCall(c.call, 1, FT_IO_ERROR);
        }
        log.clear();
        EXPECT_FALSE(connectInterface(0));
        EXPECT_EQ(log, c.lines);
        EXPECT_FALSE(deviceSlots[currentSlot].open);
    }
}

TEST_F(Connect, ReconnectClosesAndReopensWithAFreshHandle)
{
    const int dev = addInterface();
    ASSERT_TRUE(connectInterface(0));
    const FT_HANDLE first = currentHandle();
    log.clear();
    ASSERT_TRUE(connectInterface(1));
    EXPECT_NE(currentHandle(), first);
    EXPECT_EQ(sim::divisor(dev), 936);
    // Step one closed the slot; the per-device close finds nothing left to close.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(std::count(sim::calls().begin(), sim::calls().end(), "FT_Close"), 1);
    EXPECT_EQ(FT_SetLatencyTimer(first, 1), FT_INVALID_HANDLE);
}

TEST_F(Connect, EntriesWithoutASlotAreIgnored)
{
    for (int i = 0; i < 11; ++i)
        sim::addDevice("FT232R USB UART", "U" + std::to_string(i));
    const int late = addInterface();  // list index 11
    EXPECT_FALSE(connectInterface(0));
    EXPECT_FALSE(sim::isOpen(late));
    EXPECT_EQ(deviceCount, 12u);
}

TEST_F(Connect, CloseAllClosesOpenSlotsInOrder)
{
    addDevices({"KIT_TR/MV40 B", "FT232R USB UART", "FT232R USB UART", "QZ7R A"});
    ASSERT_TRUE(connectInterface(0));
    ASSERT_TRUE(deviceSlots[0].open && deviceSlots[3].open);
    const FT_HANDLE h0 = deviceSlots[0].handle;
    const FT_HANDLE h3 = deviceSlots[3].handle;
    startTracing();
    closeAllDevices();
    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("FT_Close h=" + std::to_string(reinterpret_cast<std::uintptr_t>(h0)) +
                            " st=0"),
              std::string::npos);
    EXPECT_NE(lines[2].find("FT_Close h=" + std::to_string(reinterpret_cast<std::uintptr_t>(h3)) +
                            " st=0"),
              std::string::npos);
    EXPECT_FALSE(deviceSlots[0].open || deviceSlots[3].open);
    EXPECT_FALSE(sim::isOpen(0) || sim::isOpen(3));
}

// A slot whose initialisation failed keeps its handle until a later connect; closing all of
// them at the end must release it too, or the driver's context for it leaks.
TEST_F(Connect, CloseAllAlsoClosesASlotWhoseInitialisationFailed)
{
    addDevices({"KIT_TR/MV40 B", "QZ7R A"});
    sim::suppressEcho(1, 0xAA);
    ASSERT_FALSE(connectInterface(0));
    ASSERT_TRUE(sim::isOpen(1));
    log.clear();
    closeAllDevices();
    EXPECT_FALSE(sim::isOpen(0));
    EXPECT_FALSE(sim::isOpen(1));
    EXPECT_FALSE(deviceSlots[1].held);
    EXPECT_TRUE(log.empty()) << log.front();
    // A second close-all finds nothing left to close.
    const auto before = sim::calls().size();
    closeAllDevices();
    EXPECT_EQ(sim::calls().size(), before);
}

TEST_F(Connect, CloseAllKeepsTheFlagOfAFailedClose)
{
    addDevices({"KIT_TR/MV40 B", "FT232R USB UART", "FT232R USB UART", "QZ7R A"});
    ASSERT_TRUE(connectInterface(0));
    log.clear();
    sim::unplug(0);
    closeAllDevices();
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using FT_Close"});
    EXPECT_TRUE(deviceSlots[0].open);
    EXPECT_FALSE(deviceSlots[3].open);
    // The driver let the handle go with the failed close: a second close-all (the fixture's)
    // does not close it again.
    const auto closes = std::count(sim::calls().begin(), sim::calls().end(), "FT_Close");
    closeAllDevices();
    EXPECT_EQ(std::count(sim::calls().begin(), sim::calls().end(), "FT_Close"), closes);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(deviceSlots[0].open);
}

// A handle whose initialisation failed is released by the next connect, once, with no line
// logged; the driver never sees a null handle.
TEST_F(Connect, ConnectAfterAFailedInitialisationReleasesTheOldHandleOnce)
{
    addInterface();
    sim::failCall("FT_SetChars", 1, FT_IO_ERROR);
    ASSERT_FALSE(connectInterface(0));
    ASSERT_TRUE(deviceSlots[0].held);
    const FT_HANDLE failed = currentHandle();
    log.clear();
    startTracing();
    ASSERT_TRUE(connectInterface(0));
    closeAllDevices();
    closeAllDevices();  // a second close (the fixture's) finds nothing
    EXPECT_TRUE(log.empty()) << log.front();
    std::vector<std::string> closes;
    for (const std::string& line : traceLines())
        if (line.find(" FT_Close ") != std::string::npos)
            closes.push_back(line.substr(line.find("FT_Close")));
    const auto number = [](FT_HANDLE h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); };
    EXPECT_EQ(closes, (std::vector<std::string>{"FT_Close h=" + number(failed) + " st=0",
                                                "FT_Close h=" + number(deviceSlots[0].handle) + " st=0"}));
    EXPECT_EQ(sim::openHandleCount(), 0u);
}

// The simulated interface as a driver backend, through the FT_* calls: device list, handles,
// reads and their time-outs, and the injected faults.
#include "sim/wire_log.h"
#include "support/sim_fixture.h"

#include <functional>

namespace {

// Test fixture whose helpers wrap the FT_* calls and check each status with EXPECT, so a failed
// call is reported while the test goes on with whatever came back.
struct Backend : SimFixture {
    FT_HANDLE open(const char* serial = "SIM0001B")
    {
        // The handle starts null, so a test that goes on after a failed open passes null on, and
        // later calls reject it.
        FT_HANDLE h = nullptr;
        EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        return h;
    }
    FT_HANDLE openMpsse(const char* serial = "SIM0001B")
    {
        FT_HANDLE h = open(serial);
        // Mode 0x02 with mask 0x00 switches the interface to MPSSE. Bytes written before this
        // switch are logged but never answered, as the bit-mode test shows.
        EXPECT_EQ(FT_SetBitMode(h, 0x00, 0x02), FT_OK);
        return h;
    }
    FT_STATUS write(FT_HANDLE h, Bytes bytes)
    {
        DWORD written = 0;
        // The written count is dropped; callers see only the status.
        return FT_Write(h, bytes.data(), DWORD(bytes.size()), &written);
    }
    Bytes read(FT_HANDLE h, DWORD count, FT_STATUS expected = FT_OK)
    {
        // The buffer is sized to the request and then cut to what arrived, so a short or timed-out
        // read returns just the delivered bytes.
        Bytes buffer(count);
        DWORD received = 0;
        EXPECT_EQ(FT_Read(h, buffer.data(), count, &received), expected);
        buffer.resize(received);
        return buffer;
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> list(DWORD room = 20)
    {
        DWORD count = 0;
        // The snapshot must be taken first: FT_GetDeviceInfoList reports from it, and its count is
        // ignored here because the caller's room caps the result instead.
        EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(room);
        // n goes in as the room and comes back as the number of nodes filled.
        DWORD n = room;
        EXPECT_EQ(FT_GetDeviceInfoList(nodes.data(), &n), FT_OK);
        nodes.resize(n);
        return nodes;
    }
};

// Every call that takes a handle, each with harmless arguments.
const std::vector<std::pair<const char*, std::function<FT_STATUS(FT_HANDLE)>>> handleCalls{
    {"FT_Close", [](FT_HANDLE h) { return FT_Close(h); }},
    {"FT_ResetDevice", [](FT_HANDLE h) { return FT_ResetDevice(h); }},
    {"FT_GetQueueStatus", [](FT_HANDLE h) { DWORD n = 0; return FT_GetQueueStatus(h, &n); }},
    {"FT_Read", [](FT_HANDLE h) { std::uint8_t b[4]; DWORD n = 0; return FT_Read(h, b, 4, &n); }},
    {"FT_Write", [](FT_HANDLE h) { std::uint8_t b[1] = {0xAA}; DWORD n = 0; return FT_Write(h, b, 1, &n); }},
    {"FT_Purge", [](FT_HANDLE h) { return FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX); }},
    {"FT_SetUSBParameters", [](FT_HANDLE h) { return FT_SetUSBParameters(h, 16384, 16384); }},
    {"FT_SetChars", [](FT_HANDLE h) { return FT_SetChars(h, 0, 0, 0, 0); }},
    {"FT_SetTimeouts", [](FT_HANDLE h) { return FT_SetTimeouts(h, 300, 300); }},
    {"FT_SetLatencyTimer", [](FT_HANDLE h) { return FT_SetLatencyTimer(h, 1); }},
    {"FT_SetBitMode", [](FT_HANDLE h) { return FT_SetBitMode(h, 0x00, 0x02); }},
};

}  // namespace

TEST_F(Backend, DefaultListsOneAcceptedInterface)
{
    // Flags 0 means the device is not opened; bit 0 is the opened flag, as the snapshot test
    // checks.
    sim::installDefault();
    const auto nodes = list();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].Description, "KIT_TR/MV40 B");
    EXPECT_STREQ(nodes[0].SerialNumber, "SIM0001B");
    EXPECT_EQ(nodes[0].Flags, 0u);
    EXPECT_TRUE(descriptionAccepted(nodes[0].Description));
}

TEST_F(Backend, ListIsSnapshotCappedByCallersRoomAndTruncatesTexts)
{
    // Three devices, the first opened below, so the snapshot holds one opened node and two idle
    // ones.
    addInterface("KIT_TR/MV40 B", "A1");
    sim::addDevice(std::string(70, 'D'), std::string(20, 'S'));
    addInterface("QZ7R A", "C3");
    const FT_HANDLE h = open("A1");

    DWORD count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    EXPECT_EQ(count, 3u);
    sim::addDevice("added after the snapshot", "D4");

    FT_DEVICE_LIST_INFO_NODE nodes[3]{};
    // With room for two of three, the call fills two nodes, sets n to 2, and leaves the
    // zero-initialised third node alone.
    DWORD n = 2;  // room for two only
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(nodes[0].Flags & 1, 1u);  // opened
    EXPECT_EQ(nodes[0].ftHandle, h);
    // Texts are cut to fit with their terminator: 70 'D's become 63 and 20 'S's become 15.
    EXPECT_EQ(std::string(nodes[1].Description), std::string(63, 'D'));
    EXPECT_EQ(std::string(nodes[1].SerialNumber), std::string(15, 'S'));
    EXPECT_EQ(nodes[2].Description[0], '\0');  // untouched

    // list() takes a fresh snapshot, so the device added after the first one now counts: 3 + 1 =
    // 4.
    EXPECT_EQ(list().size(), 4u);  // a new snapshot sees the added device
}

TEST_F(Backend, OpenBySerialOrLocation)
{
    addInterface("KIT_TR/MV40 B", "A1");
    addInterface("KIT_TR/MV40 B", "B2");
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("B2"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_FALSE(sim::isOpen(0));
    EXPECT_TRUE(sim::isOpen(1));
    // A second open of a device that is already open fails with FT_DEVICE_NOT_OPENED, not
    // FT_DEVICE_NOT_FOUND.
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("B2"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_OPENED);
    // Serial matching is exact: a different case ("b2") or a prefix ("A") finds nothing.
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("b2"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("A"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_INVALID_PARAMETER);
    // Only serial and location opening are taken; flag 2, by description, is refused as a bad
    // parameter.
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("A1"), 2, &h), FT_INVALID_PARAMETER);  // by description

    // Each device sits at a port of its own; the location ID itself is the argument.
    const auto nodes = list();
    EXPECT_EQ(nodes[0].LocId, 0x01010000u);  // 1-1
    EXPECT_EQ(nodes[1].LocId, 0x01020000u);  // 1-2
    // The location ID is cast into the pointer argument itself, not passed by address.
    EXPECT_EQ(FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t(0x01010000)), FT_OPEN_BY_LOCATION, &h), FT_OK);
    EXPECT_TRUE(sim::isOpen(0));
    // Only ports 1 and 2 exist here, so port 3's ID finds nothing.
    EXPECT_EQ(FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t(0x01030000)), FT_OPEN_BY_LOCATION, &h),
              FT_DEVICE_NOT_FOUND);
}

TEST_F(Backend, ADeviceAnotherProcessHoldsIsListedOpenedAndCannotBeOpened)
{
    addInterface("KIT_TR/MV40 B", "A1");
    sim::holdElsewhere(0);
    // A device held by another process shows the opened flag although this process holds no handle
    // to it.
    EXPECT_EQ(list()[0].Flags, 1u);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("A1"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_OPENED);
}

TEST_F(Backend, SimulatedInterfacesOnePerSerialEachAtItsOwnPort)
{
    // One device per entry, duplicates and the empty serial included; nothing is merged or
    // skipped.
    sim::installInterfaces({"X1", "X1", ""});
    const auto nodes = list();
    ASSERT_EQ(nodes.size(), 3u);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_STREQ(nodes[i].Description, "KIT_TR/MV40 B");
        // The port number is the index plus one, in bits 16 and up: for i = 2 this is 0x01030000.
        EXPECT_EQ(nodes[i].LocId, 0x01000000u | DWORD(i + 1) << 16);
    }
    EXPECT_STREQ(nodes[1].SerialNumber, "X1");
    EXPECT_STREQ(nodes[2].SerialNumber, "");
}

TEST_F(Backend, NullUnknownAndClosedHandlesAreRejectedEverywhere)
{
    addInterface();
    const FT_HANDLE first = open();
    // Handles are a counter that starts at 1. A closed number is not handed out again, so the next
    // open gets 2.
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first), 1u);
    ASSERT_EQ(FT_Close(first), FT_OK);
    const FT_HANDLE second = open();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second), 2u);  // never reused

    // Null, a number never issued (77), and a closed handle must each be refused by every call in
    // the table.
    const FT_HANDLE bad[] = {nullptr, reinterpret_cast<FT_HANDLE>(77), first};
    for (const auto& [name, call] : handleCalls)
        for (const FT_HANDLE h : bad) {
            SCOPED_TRACE(std::string(name) + " on handle " +
                         std::to_string(reinterpret_cast<std::uintptr_t>(h)));
            EXPECT_EQ(call(h), FT_INVALID_HANDLE);
        }
    // No refused FT_Write reached the device's write log.
    EXPECT_TRUE(sim::writes(0).empty());
    // The live handle still works and a reinstall never revives an old number.
    EXPECT_EQ(FT_SetLatencyTimer(second, 1), FT_OK);
    sim::installDefault();
    // A reinstall invalidates live handles but keeps the counter, so the next open gets 3.
    EXPECT_EQ(FT_Close(second), FT_INVALID_HANDLE);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(open()), 3u);
}

TEST_F(Backend, ReadTakesWhatIsQueuedAndWaitsTheTimeoutWhenShort)
{
    addInterface();
    const FT_HANDLE h = openMpsse();
    // Each of 0xAA and 0xAB is answered with 0xFA and the byte itself, which queues four bytes.
    ASSERT_EQ(write(h, {0xAA, 0xAB}), FT_OK);

    Micros before = clockMicros();
    // Three of the four queued bytes are taken at once, and the simulated clock does not move.
    EXPECT_EQ(read(h, 3), (Bytes{0xFA, 0xAA, 0xFA}));
    EXPECT_EQ(clockMicros(), before);  // enough bytes: no wait
    before = clockMicros();
    // Only one byte is left for four asked, so the read waits out the default 300 ms timeout.
    EXPECT_EQ(read(h, 4), (Bytes{0xAB}));
    EXPECT_EQ(clockMicros() - before, 300'000);

    // A shorter read timeout shortens the wait on an empty queue to 40 ms.
    ASSERT_EQ(FT_SetTimeouts(h, 40, 40), FT_OK);
    before = clockMicros();
    EXPECT_TRUE(read(h, 1).empty());
    EXPECT_EQ(clockMicros() - before, 40'000);
}

TEST_F(Backend, QueueStatusAdvancesTheClockOnlyWhenEmpty)
{
    addInterface();
    const FT_HANDLE h = openMpsse();
    DWORD n = 99;
    Micros before = clockMicros();
    // On an empty queue each status query costs 1 ms of simulated time.
    ASSERT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(clockMicros() - before, 1000);

    // 0xAA is answered with two bytes (0xFA, 0xAA), so the count is 2 and no time passes.
    write(h, {0xAA});
    before = clockMicros();
    ASSERT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(clockMicros(), before);

    // Reset keeps the queue, a receive purge empties it.
    ASSERT_EQ(FT_ResetDevice(h), FT_OK);
    ASSERT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    ASSERT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(Backend, BitModeGatesTheEngineAndWriteSpendsLineTime)
{
    addInterface();
    const FT_HANDLE h = open();
    write(h, {0xAA});  // not in MPSSE mode yet
    ASSERT_EQ(FT_SetBitMode(h, 0x00, 0x02), FT_OK);
    // The divisor is set by 0x86 with the low byte first: 0x2B and 0x01 give 0x012B = 299. The
    // command 0x80 sets the low pins to 0x0B.
    write(h, {0x8A, 0x86, 0x2B, 0x01, 0x80, 0x0B, 0x0B});
    EXPECT_EQ(sim::divisor(0), 299);
    EXPECT_EQ(sim::lowValue(0), 0x0B);

    const Micros before = clockMicros();
    // After 0x11 the length 0x0009 means ten data bytes: 10 x 8 = 80 clock periods of 10 us, or
    // 800 us.
    write(h, {0x11, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // 80 periods of 10 us
    EXPECT_EQ(clockMicros() - before, 800);
    EXPECT_EQ(sim::writes(0).size(), 3u);  // every write is recorded, executed or not

    EXPECT_EQ(FT_SetBitMode(h, 0x00, 0x00), FT_OK);
    // Leaving MPSSE mode resets the divisor to 0. Mode 0x03 is refused.
    EXPECT_EQ(sim::divisor(0), 0);
    EXPECT_EQ(FT_SetBitMode(h, 0x00, 0x03), FT_INVALID_PARAMETER);
    DWORD n = 0;
    FT_GetQueueStatus(h, &n);
    EXPECT_EQ(n, 0u);  // the 0xAA before MPSSE mode got no answer
}

TEST_F(Backend, AttachedDeviceGetsBurstEndAfterEachExecutingWrite)
{
    struct Counter : sim::LineDevice {
        bool period(const sim::LinePeriod&) override { ++periods; return false; }
        void burstEnd() override { ++bursts; }
        int periods = 0, bursts = 0;
    };
    // The counter answers false for every period, which the read below shows as DI held low.
    const int dev = addInterface();
    auto counter = std::make_shared<Counter>();
    sim::attach(dev, counter);
    const FT_HANDLE h = openMpsse();
    write(h, {0x80, 0x00, 0x0B, 0x20, 0x01, 0x00});
    // One period for the low-pin command (0x80) and 16 for two bytes clocked in (0x20 with length
    // 0x0001 + 1).
    EXPECT_EQ(counter->periods, 1 + 16);
    EXPECT_EQ(counter->bursts, 1);
    EXPECT_EQ(read(h, 2), (Bytes{0x00, 0x00}));  // the device holds DI low
    // The length and data are missing, so nothing executes and no burst end is sent.
    write(h, {0x11, 0x00});  // incomplete: nothing executed
    EXPECT_EQ(counter->bursts, 1);
}

TEST_F(Backend, FailedCallReturnsStatusAndDoesNothingElse)
{
    addInterface();
    const FT_HANDLE h = openMpsse();
    // The second FT_Write fails with FT_IO_ERROR and the first FT_GetQueueStatus with
    // FT_OTHER_ERROR. Other calls are unaffected.
    sim::failCall("FT_Write", 2, FT_IO_ERROR);
    sim::failCall("FT_GetQueueStatus", 1, FT_OTHER_ERROR);
    EXPECT_EQ(write(h, {0xAA}), FT_OK);
    EXPECT_EQ(write(h, {0xAB}), FT_IO_ERROR);
    EXPECT_EQ(write(h, {0x8A}), FT_OK);
    // The failed write is left out of the device's write log, while the calls log below still
    // lists it.
    EXPECT_EQ(sim::writes(0), (std::vector<Bytes>{{0xAA}, {0x8A}}));

    DWORD n = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_OTHER_ERROR);
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    // The failed 0x8A would have queued nothing either way; the 0xAA alone queued two bytes.
    EXPECT_EQ(n, 2u);  // only the 0xAA was executed

    const std::vector<std::string> tail(sim::calls().end() - 5, sim::calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"FT_Write", "FT_Write", "FT_Write",
                                              "FT_GetQueueStatus", "FT_GetQueueStatus"}));
}

// Faults placed by the running count of driver calls: every FT_* call counts, whatever its
// function or outcome; a write-kind fault fails exactly call n, the read and status kinds the
// first call of their function at or after n; each firing is logged as a played fault.
TEST_F(Backend, CallFaultsCountEveryDriverCallOfTheRun)
{
    DWORD n = 0;
    // The calls after arming: 1 Write, 2 Purge(bad handle), 3 GetQueueStatus, 4 Read, 5 Read.
    const auto play = [&](int nth, sim::CallFault kind) {
        sim::install();
        sim::clearWireLog();
        addInterface();
        const FT_HANDLE d = openMpsse();
        // Taken before arming, so the check below counts exactly the five calls, including the
        // purge refused for its null handle.
        const std::uint64_t before = sim::driverCallCount();
        sim::failDriverCall(nth, kind);
        std::vector<FT_STATUS> st;
        st.push_back(write(d, {0x20, 0x09, 0x00}));
        st.push_back(FT_Purge(nullptr, FT_PURGE_RX));
        st.push_back(FT_GetQueueStatus(d, &n));
        DWORD got[2] = {};
        std::uint8_t buffer[4];
        st.push_back(FT_Read(d, buffer, 4, &got[0]));
        st.push_back(FT_Read(d, buffer, 4, &got[1]));
        EXPECT_EQ(sim::driverCallCount() - before, 5u);
        FT_Close(d);
        return std::make_pair(st, std::vector<DWORD>{got[0], got[1]});
    };
    using S = std::vector<FT_STATUS>;
    using R = std::vector<DWORD>;
    struct Case {
        int nth;
        sim::CallFault kind;
        S statuses;
        R received;
        const char* played;  // "" for none
    };
    const auto W = sim::CallFault::Write, Rd = sim::CallFault::Read, St = sim::CallFault::Status;
    const FT_STATUS ok = FT_OK, io = FT_IO_ERROR, inv = FT_INVALID_HANDLE;
    // In the 0x20 command, length 0x0009 asks for ten bytes, so each read of four normally gets 4.
    // With nth 4 and kind Write, the first read fails with FT_IO_ERROR and gets 0, and the second
    // gets 4.
    const Case cases[] = {
        {1, W, S{io, inv, ok, ok, ok}, R{0, 0}, "call 3 FT_Write failed with FT_IO_ERROR"},  // nothing queued
        {2, W, S{ok, io, ok, ok, ok}, R{4, 4}, "call 4 FT_Purge failed"},
        {4, W, S{ok, inv, ok, io, ok}, R{0, 4}, "call 6 FT_Read failed"},
        {1, Rd, S{ok, inv, ok, ok, ok}, R{0, 4}, "call 6 FT_Read delivers no byte"},  // the first read at or after 1
        {5, Rd, S{ok, inv, ok, ok, ok}, R{4, 0}, "call 7 FT_Read delivers no byte"},
        {1, St, S{ok, inv, io, ok, ok}, R{4, 4}, "call 5 FT_GetQueueStatus failed"},
        {4, St, S{ok, inv, ok, ok, ok}, R{4, 4}, ""},  // no queue query after call 4
        {7, W, S{ok, inv, ok, ok, ok}, R{4, 4}, ""},  // beyond the run (6 is its FT_Close)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << c.nth << " kind " << int(c.kind));
        // The device is opened first (calls 1 and 2), so the fifth call from arming is call 7.
        const auto [statuses, received] = play(c.nth, c.kind);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(received, c.received);
        if (*c.played) {
            ASSERT_EQ(sim::playedFaults().size(), 1u);
            EXPECT_NE(sim::playedFaults()[0].what.find(c.played), std::string::npos) << sim::playedFaults()[0].what;
        } else {
            EXPECT_TRUE(sim::playedFaults().empty());
        }
    }
}

// An action placed at call k runs just before it: an encoder fault switched on there already
// holds for that call.
TEST_F(Backend, ActionAtACallRunsJustBeforeIt)
{
    addInterface();
    const FT_HANDLE h = openMpsse();
    std::vector<std::string> seen;
    // Numbering counts from arming: the write is call 1 and the queue query call 2, so the action
    // fires once, between the query and the second write.
    sim::atDriverCall(2, [&] { seen.push_back("action after " + sim::calls().back()); });
    write(h, {0x8A});
    DWORD n = 0;
    FT_GetQueueStatus(h, &n);
    write(h, {0x8A});
    ASSERT_EQ(seen.size(), 1u);
    // The call is counted (and listed) before its action runs.
    EXPECT_EQ(seen[0], "action after FT_GetQueueStatus");
    EXPECT_EQ(sim::calls().back(), "FT_Write");
}

TEST_F(Backend, ShortReadDeliversPartAndDropsTheRest)
{
    addInterface();
    const FT_HANDLE h = openMpsse();
    // In the 0x20 command, length 0x0009 clocks ten bytes in.
    write(h, {0x20, 0x09, 0x00});  // ten bytes
    sim::shortRead(2, 3);
    // The first read takes 2 of the 10 queued bytes, which leaves 8.
    EXPECT_EQ(read(h, 2).size(), 2u);
    const Micros before = clockMicros();
    // The second read asks 5 and gets 3 after the full timeout. The other 2 are dropped, which
    // leaves 8 - 5 = 3.
    EXPECT_EQ(read(h, 5).size(), 3u);
    EXPECT_EQ(clockMicros() - before, 300'000);
    EXPECT_EQ(read(h, 5).size(), 3u);  // the two undelivered bytes are gone
}

TEST_F(Backend, UnpluggedDeviceFailsItsCallsAndLeavesTheList)
{
    addInterface("KIT_TR/MV40 B", "A1");
    addInterface("QZ7R A", "B2");
    const FT_HANDLE h = openMpsse("A1");
    const FT_HANDLE other = openMpsse("B2");
    // Only device 0 is unplugged; the handle to B2 goes on working.
    sim::unplug(0);
    for (const auto& [name, call] : handleCalls) {
        if (std::string(name) == "FT_Close")
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(call(h), FT_IO_ERROR);
    }
    EXPECT_EQ(write(other, {0xAA}), FT_OK);

    const auto nodes = list();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].SerialNumber, "B2");
    FT_HANDLE again = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("A1"), FT_OPEN_BY_SERIAL_NUMBER, &again),
              FT_DEVICE_NOT_FOUND);
    // Close on an unplugged device still reports FT_IO_ERROR but frees the handle, so a second
    // close finds an unknown handle.
    EXPECT_EQ(FT_Close(h), FT_IO_ERROR);
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);  // the handle was released
}

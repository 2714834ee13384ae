// The libftdi1 backend, driven through the FT_* calls, against the fake of libftdi.
#include "fake_ftdi.h"

#include "link/d2xx.h"
#include "link/ftdi_enumerate.h"
#include "link/interface_session.h"
#include "link/log_sink.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using fake::Bytes;

class FtdiBackend : public ::testing::Test {
protected:
    void SetUp() override { fake::install(); }
    void TearDown() override { EXPECT_EQ(fake::misuse(), 0) << "a freed or unknown context was used"; }

    std::vector<FT_DEVICE_LIST_INFO_NODE> list()
    {
        DWORD n = 0;
        EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n);
        EXPECT_EQ(FT_GetDeviceInfoList(nodes.data(), &n), FT_OK);
        nodes.resize(n);
        return nodes;
    }

    FT_HANDLE open(const char* serial)
    {
        FT_HANDLE h = nullptr;
        EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
        return h;
    }

    // FT_Read, returning status, count received and the virtual time it took.
    struct ReadResult {
        FT_STATUS status;
        Bytes bytes;
        Micros took;
    };
    ReadResult read(FT_HANDLE h, DWORD count)
    {
        Bytes buffer(count);
        DWORD got = 12345;
        const Micros start = clockMicros();
        const FT_STATUS st = FT_Read(h, buffer.data(), count, &got);
        buffer.resize(got);
        return {st, buffer, clockMicros() - start};
    }
};

TEST_F(FtdiBackend, ListsOneNodePerChannelWithVendorNaming)
{
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "FT01");
    fake::addChip(0x6010, "KIT_TR/MV40", "FT22");
    fake::addChip(0x6011, "Quad RS232-HS", "FT44");
    fake::addChip(0x6014, "QZ7R", "FT32");
    fake::addChip(0x1234, "Not an FTDI product id", "X");

    const auto nodes = list();
    struct Expected {
        const char* description;
        const char* serial;
        ULONG id;
    };
    const Expected expected[] = {
        {"KIT_TR/MV40 USB", "FT01", 0x04036001}, {"KIT_TR/MV40 A", "FT22A", 0x04036010},
        {"KIT_TR/MV40 B", "FT22B", 0x04036010},  {"Quad RS232-HS A", "FT44A", 0x04036011},
        {"Quad RS232-HS B", "FT44B", 0x04036011}, {"Quad RS232-HS C", "FT44C", 0x04036011},
        {"Quad RS232-HS D", "FT44D", 0x04036011}, {"QZ7R", "FT32", 0x04036014},
    };
    ASSERT_EQ(nodes.size(), std::size(expected));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_STREQ(nodes[i].Description, expected[i].description) << i;
        EXPECT_STREQ(nodes[i].SerialNumber, expected[i].serial) << i;
        EXPECT_EQ(nodes[i].ID, expected[i].id) << i;
    }
    // The second channel of the dual chip is what the session accepts.
    EXPECT_TRUE(descriptionAccepted(nodes[2].Description));
    EXPECT_EQ(fake::liveContexts(), 0);
    EXPECT_EQ(fake::liveListNodes(), 0);
}

TEST_F(FtdiBackend, LongStringsKeepTheirChannelLetter)
{
    fake::addChip(0x6010, std::string(70, 'D'), "0123456789ABCDEF");
    const auto nodes = list();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(std::string(nodes[1].Description), std::string(61, 'D') + " B");
    EXPECT_EQ(std::string(nodes[1].SerialNumber), "0123456789ABCDB");
}

TEST_F(FtdiBackend, OnlyAChipKeptOutByItsPermissionsIsFlaggedSo)
{
    // libftdi fails the same way for both chips; libusb says why.
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1", -4);
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K2", -4);
    fake::failCall("libusb_open", LIBUSB_ERROR_NO_DEVICE, 2);  // the second went away meanwhile
    const auto nodes = list();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].Flags, 1u | FT_FLAGS_NO_PERMISSION);
    EXPECT_EQ(nodes[1].Flags, 1u);
}

TEST_F(FtdiBackend, ChipsWithUnreadableStringsStillListWithoutHidingOthers)
{
    fake::addChip(0x6010, "QZ7R", "", -9);          // serial missing: description arrived
    fake::addChip(0x6001, "Busy elsewhere", "B1", -4);  // cannot be opened: no strings
    fake::addChip(0x6001, "Left open", "L1", -11);  // libftdi leaves it open on the context
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");

    // Listed product id by product id: the three single-channel chips, then the dual one.
    const auto nodes = list();
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_STREQ(nodes[0].Description, "");
    // Listed, but it cannot be opened; this tool's own bit says it is for want of access.
    EXPECT_EQ(nodes[0].Flags, 1u | FT_FLAGS_NO_PERMISSION);
    EXPECT_STREQ(nodes[1].Description, "");
    EXPECT_EQ(nodes[1].Flags, 0u);
    // Read from its own chip, not from the one the failed read left open.
    EXPECT_STREQ(nodes[2].Description, "KIT_TR/MV40 USB");
    EXPECT_STREQ(nodes[2].SerialNumber, "K1");
    EXPECT_STREQ(nodes[3].Description, "QZ7R A");
    EXPECT_STREQ(nodes[3].SerialNumber, "A");
    EXPECT_STREQ(nodes[4].Description, "QZ7R B");

    // The channel without a chip serial opens by its letter alone.
    fake::clearCalls();
    FT_HANDLE h = open("B");
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(fake::liveContexts(), 1);
}

TEST_F(FtdiBackend, FailedSearchFailsTheEnumeration)
{
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    const std::pair<int, FT_STATUS> cases[] = {{-3, FT_INSUFFICIENT_RESOURCES},
                                               {-5, FT_IO_ERROR},
                                               {-6, FT_IO_ERROR},
                                               {-42, FT_OTHER_ERROR}};
    for (const auto& [code, status] : cases) {
        fake::failCall("ftdi_usb_find_all", code, 2);
        DWORD n = 99;
        EXPECT_EQ(FT_CreateDeviceInfoList(&n), status) << code;
        EXPECT_EQ(n, 0u);
        DWORD room = 20;
        FT_DEVICE_LIST_INFO_NODE nodes[20];
        EXPECT_EQ(FT_GetDeviceInfoList(nodes, &room), FT_OK);
        EXPECT_EQ(room, 0u) << "a failed enumeration leaves no stale list";
    }
    EXPECT_EQ(fake::liveContexts(), 0);
    EXPECT_EQ(fake::liveListNodes(), 0);
}

TEST_F(FtdiBackend, InfoListCopiesNoMoreThanTheRoomGiven)
{
    fake::addChip(0x6011, "Quad", "Q");
    DWORD n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 4u);
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    std::memset(nodes, 0x5A, sizeof nodes);
    DWORD room = 2;
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &room), FT_OK);
    EXPECT_EQ(room, 2u);
    EXPECT_STREQ(nodes[1].Description, "Quad B");
    EXPECT_EQ(nodes[2].Description[0], 0x5A) << "written past the room the caller gave";
}

TEST_F(FtdiBackend, OpenBySerialSelectsTheChannelBeforeOpening)
{
    const int single = fake::addChip(0x6014, "QZ7R A", "S1");
    const int dual = fake::addChip(0x6010, "KIT_TR/MV40", "D1");
    list();

    fake::clearCalls();
    FT_HANDLE b = open("D1B");
    const std::vector<std::string> expected = {"ftdi_set_interface 2", "ftdi_usb_open_dev 1"};
    std::vector<std::string> picked;
    for (const std::string& c : fake::calls())
        if (c.rfind("ftdi_set_interface", 0) == 0 || c.rfind("ftdi_usb_open_dev", 0) == 0)
            picked.push_back(c);
    EXPECT_EQ(picked, expected);

    FT_HANDLE a = open("D1A");
    FT_HANDLE s = open("S1");
    EXPECT_NE(a, b);
    std::uint8_t byte = 0x85;
    DWORD written = 0;
    ASSERT_EQ(FT_Write(b, &byte, 1, &written), FT_OK);
    EXPECT_EQ(fake::writes(dual, 2), std::vector<Bytes>{{0x85}});
    EXPECT_TRUE(fake::writes(dual, 1).empty());
    ASSERT_EQ(FT_Write(s, &byte, 1, &written), FT_OK);
    EXPECT_EQ(fake::writes(single, 1).size(), 1u);
    EXPECT_EQ(fake::countCalls("ftdi_set_interface 0"), 1) << "single-channel chips use any";

    // A channel already open cannot be opened twice.
    FT_HANDLE again = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("D1B"), FT_OPEN_BY_SERIAL_NUMBER, &again),
              FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(fake::liveContexts(), 3);
    EXPECT_EQ(fake::liveListNodes(), 0);
}

TEST_F(FtdiBackend, OpenFailuresMapAndReleaseTheContext)
{
    fake::addChip(0x6010, "KIT_TR/MV40", "D1");
    struct Case {
        const char* function;
        int code;
        FT_STATUS status;
    };
    const Case cases[] = {
        {"ftdi_usb_open_dev", -3, FT_DEVICE_NOT_OPENED},  {"ftdi_usb_open_dev", -5, FT_DEVICE_NOT_OPENED},
        {"ftdi_usb_open_dev", -8, FT_DEVICE_NOT_OPENED},  {"ftdi_usb_open_dev", -12, FT_DEVICE_NOT_OPENED},
        {"ftdi_usb_open_dev", -99, FT_OTHER_ERROR},       {"ftdi_set_interface", -1, FT_INVALID_PARAMETER},
        {"ftdi_set_interface", -3, FT_DEVICE_NOT_OPENED}, {"ftdi_usb_find_all", -5, FT_IO_ERROR},
    };
    for (const Case& c : cases) {
        fake::failCall(c.function, c.code);
        FT_HANDLE h = reinterpret_cast<FT_HANDLE>(7);
        EXPECT_EQ(FT_OpenEx(const_cast<char*>("D1A"), FT_OPEN_BY_SERIAL_NUMBER, &h), c.status)
            << c.function << " " << c.code;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(fake::liveContexts(), 0);
        EXPECT_EQ(fake::liveListNodes(), 0);
    }
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("NOPE"), FT_OPEN_BY_SERIAL_NUMBER, &h),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(fake::liveContexts(), 0);
    // After all that, the device still opens, by serial or by description.
    EXPECT_NE(open("D1A"), nullptr);
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("KIT_TR/MV40 B"), 2, &h), FT_OK);
    EXPECT_EQ(fake::countCalls("ftdi_set_interface 2"), 1);
}

TEST_F(FtdiBackend, HandlesAreValidatedAndNeverReused)
{
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE first = open("K1");
    ASSERT_EQ(FT_Close(first), FT_OK);
    FT_HANDLE second = open("K1");
    // Handle numbers count up for the whole process (so this holds after other tests, too).
    const auto number = [](FT_HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); };
    EXPECT_GE(number(first), 1u);
    EXPECT_EQ(number(second), number(first) + 1);
    const FT_HANDLE neverIssued = reinterpret_cast<FT_HANDLE>(number(second) + 1000);

    std::uint8_t buffer[4] = {};
    DWORD n = 0;
    const std::vector<std::function<FT_STATUS(FT_HANDLE)>> callsOnHandle = {
        [](FT_HANDLE h) { return FT_Close(h); },
        [](FT_HANDLE h) { return FT_ResetDevice(h); },
        [&](FT_HANDLE h) { return FT_GetQueueStatus(h, &n); },
        [&](FT_HANDLE h) { return FT_Read(h, buffer, 4, &n); },
        [&](FT_HANDLE h) { return FT_Write(h, buffer, 4, &n); },
        [](FT_HANDLE h) { return FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX); },
        [](FT_HANDLE h) { return FT_SetUSBParameters(h, 16384, 16384); },
        [](FT_HANDLE h) { return FT_SetChars(h, 0, 0, 0, 0); },
        [](FT_HANDLE h) { return FT_SetTimeouts(h, 300, 300); },
        [](FT_HANDLE h) { return FT_SetLatencyTimer(h, 1); },
        [](FT_HANDLE h) { return FT_SetBitMode(h, 0, 2); },
    };
    const int before = int(fake::calls().size());
    for (FT_HANDLE bad : {first, FT_HANDLE(nullptr), neverIssued})
        for (const auto& call : callsOnHandle)
            EXPECT_EQ(call(bad), FT_INVALID_HANDLE);
    EXPECT_EQ(int(fake::calls().size()), before) << "a bad handle reached libftdi";
    EXPECT_EQ(FT_SetLatencyTimer(second, 1), FT_OK) << "the live handle was disturbed";
}

TEST_F(FtdiBackend, ReadReturnsAtTheCountAsBytesArrive)
{
    const int chip = fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    fake::queueReply(chip, 1, {1, 2}, 1000);
    fake::queueReply(chip, 1, {3, 4, 5, 6, 7}, 40000);
    const ReadResult r = read(h, 5);
    EXPECT_EQ(r.status, FT_OK);
    EXPECT_EQ(r.bytes, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_GE(r.took, 40000);
    EXPECT_LE(r.took, 42000) << "kept reading after the count arrived";
    // The rest of the last transfer is not lost.
    EXPECT_EQ(read(h, 2).bytes, (Bytes{6, 7}));
}

TEST_F(FtdiBackend, ReadReturnsAtTheTimeOutWithWhatArrived)
{
    const int chip = fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    fake::queueReply(chip, 1, {9, 8, 7});
    ReadResult r = read(h, 10);
    EXPECT_EQ(r.status, FT_OK);
    EXPECT_EQ(r.bytes, (Bytes{9, 8, 7}));
    EXPECT_GE(r.took, 300000);
    EXPECT_LE(r.took, 302000);

    ASSERT_EQ(FT_SetTimeouts(h, 50, 50), FT_OK);
    r = read(h, 1);
    EXPECT_EQ(r.status, FT_OK);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_GE(r.took, 50000);
    EXPECT_LE(r.took, 52000);
    EXPECT_GE(fake::usbReadTimeout(chip, 1), 5000) << "libusb's guard must stay above ours";
}

TEST_F(FtdiBackend, QueueStatusCountsOurFifoAndLibftdiBuffer)
{
    const int chip = fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    DWORD rx = 99;
    const Micros start = clockMicros();
    ASSERT_EQ(FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 0u);
    EXPECT_LE(clockMicros() - start, 2000) << "an empty queue costs one latency period";

    fake::queueReply(chip, 1, {0xFA, 0xAA, 1, 2, 3, 4});
    ASSERT_EQ(FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 6u);
    // Taking 2 leaves 4 in our FIFO; nothing new is read while bytes wait.
    EXPECT_EQ(read(h, 2).bytes, (Bytes{0xFA, 0xAA}));
    const int reads = fake::countCalls("ftdi_read_data");
    fake::queueReply(chip, 1, {5});
    ASSERT_EQ(FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 4u);
    EXPECT_EQ(fake::countCalls("ftdi_read_data"), reads);
    EXPECT_EQ(read(h, 5).bytes, (Bytes{1, 2, 3, 4, 5})) << "FIFO first, then fresh bytes, in order";

    // Bytes held in libftdi's own buffer count too.
    fake::queueReply(chip, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(read(h, 4).bytes.size(), 4u);
    ASSERT_EQ(FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 6u);
}

TEST_F(FtdiBackend, PurgeEmptiesBothQueuesAndOurFifo)
{
    const int chip = fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    fake::queueReply(chip, 1, {1, 2, 3});
    DWORD rx = 0;
    ASSERT_EQ(FT_GetQueueStatus(h, &rx), FT_OK);
    ASSERT_EQ(rx, 3u);
    // Purging only the transmit side keeps what was received.
    EXPECT_EQ(FT_Purge(h, FT_PURGE_TX), FT_OK);
    EXPECT_EQ(fake::countCalls("ftdi_tcoflush"), 1);
    ASSERT_EQ(FT_GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 3u);
    EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(fake::countCalls("ftdi_tcioflush"), 1);
    ASSERT_EQ(FT_SetTimeouts(h, 10, 10), FT_OK);
    EXPECT_TRUE(read(h, 3).bytes.empty());
}

TEST_F(FtdiBackend, WriteIsOneTransferAndGoesOnAfterPartialWrites)
{
    const int chip = fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    ASSERT_EQ(FT_SetUSBParameters(h, 16384, 16384), FT_OK);
    EXPECT_EQ(fake::readChunk(chip, 1), 16384u);
    EXPECT_GE(fake::writeChunk(chip, 1), 69632u);

    Bytes burst(5757);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = std::uint8_t(i);
    DWORD written = 0;
    ASSERT_EQ(FT_Write(h, burst.data(), DWORD(burst.size()), &written), FT_OK);
    EXPECT_EQ(written, burst.size());
    ASSERT_EQ(fake::writes(chip, 1).size(), 1u);
    EXPECT_EQ(fake::writes(chip, 1)[0], burst);

    fake::limitWrites(100);
    ASSERT_EQ(FT_Write(h, burst.data(), 250, &written), FT_OK);
    EXPECT_EQ(written, 250u);
    ASSERT_EQ(fake::writes(chip, 1).size(), 4u);
    EXPECT_EQ(fake::writes(chip, 1)[3], Bytes(burst.begin() + 200, burst.begin() + 250));

    for (ULONG bad : {0ul, 63ul, 100ul, 65600ul})
        EXPECT_EQ(FT_SetUSBParameters(h, bad, 16384), FT_INVALID_PARAMETER) << bad;
}

TEST_F(FtdiBackend, ChangingTheReadChunkKeepsBufferedBytes)
{
    const int chip = fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    fake::queueReply(chip, 1, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(read(h, 2).bytes.size(), 2u);  // 4 left in libftdi's buffer
    ASSERT_EQ(FT_SetUSBParameters(h, 4096, 4096), FT_OK);
    EXPECT_EQ(read(h, 4).bytes, (Bytes{3, 4, 5, 6}));
}

TEST_F(FtdiBackend, SettingsReachLibftdi)
{
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    EXPECT_EQ(FT_ResetDevice(h), FT_OK);
    EXPECT_EQ(FT_SetChars(h, 0, 0, 0, 0), FT_OK);
    EXPECT_EQ(FT_SetLatencyTimer(h, 1), FT_OK);
    EXPECT_EQ(FT_SetBitMode(h, 0x00, 0x00), FT_OK);
    EXPECT_EQ(FT_SetBitMode(h, 0x00, 0x02), FT_OK);
    for (const char* expected :
         {"ftdi_usb_reset", "ftdi_set_event_char 00 00", "ftdi_set_error_char 00 00",
          "ftdi_set_latency_timer 1", "ftdi_set_bitmode 00 00", "ftdi_set_bitmode 00 02"})
        EXPECT_EQ(fake::countCalls(expected), 1) << expected;
}

TEST_F(FtdiBackend, LibftdiFailuresMapPerCall)
{
    fake::addChip(0x6001, "KIT_TR/MV40 USB", "K1");
    FT_HANDLE h = open("K1");
    std::uint8_t buffer[8] = {};
    DWORD n = 0;
    struct Case {
        const char* function;
        int code;
        FT_STATUS status;
        std::function<FT_STATUS()> call;
    };
    const Case cases[] = {
        {"ftdi_set_latency_timer", -1, FT_INVALID_PARAMETER, [&] { return FT_SetLatencyTimer(h, 1); }},
        {"ftdi_set_latency_timer", -2, FT_IO_ERROR, [&] { return FT_SetLatencyTimer(h, 1); }},
        {"ftdi_set_latency_timer", -3, FT_INVALID_HANDLE, [&] { return FT_SetLatencyTimer(h, 1); }},
        {"ftdi_set_bitmode", -1, FT_IO_ERROR, [&] { return FT_SetBitMode(h, 0, 2); }},
        {"ftdi_set_bitmode", -2, FT_INVALID_HANDLE, [&] { return FT_SetBitMode(h, 0, 2); }},
        {"ftdi_set_bitmode", -7, FT_OTHER_ERROR, [&] { return FT_SetBitMode(h, 0, 2); }},
        {"ftdi_set_error_char", -1, FT_IO_ERROR, [&] { return FT_SetChars(h, 0, 0, 0, 0); }},
        {"ftdi_usb_reset", -1, FT_IO_ERROR, [&] { return FT_ResetDevice(h); }},
        {"ftdi_tcioflush", -2, FT_IO_ERROR, [&] { return FT_Purge(h, 3); }},
        {"ftdi_read_data_set_chunksize", -1, FT_INSUFFICIENT_RESOURCES,
         [&] { return FT_SetUSBParameters(h, 16384, 16384); }},
        {"ftdi_read_data", LIBUSB_ERROR_TIMEOUT, FT_IO_ERROR, [&] { return FT_Read(h, buffer, 8, &n); }},
        {"ftdi_read_data", LIBUSB_ERROR_NO_MEM, FT_INSUFFICIENT_RESOURCES,
         [&] { return FT_Read(h, buffer, 8, &n); }},
        {"ftdi_read_data", -666, FT_IO_ERROR, [&] { return FT_GetQueueStatus(h, &n); }},
        {"ftdi_write_data", LIBUSB_ERROR_PIPE, FT_IO_ERROR, [&] { return FT_Write(h, buffer, 8, &n); }},
        {"ftdi_write_data", LIBUSB_ERROR_OTHER, FT_OTHER_ERROR, [&] { return FT_Write(h, buffer, 8, &n); }},
    };
    for (const Case& c : cases) {
        fake::failCall(c.function, c.code);
        EXPECT_EQ(c.call(), c.status) << c.function << " " << c.code;
    }
    EXPECT_EQ(FT_SetLatencyTimer(h, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetBitMode(h, 0, 2), FT_OK) << "a failure is not sticky";
}

TEST_F(FtdiBackend, UnplugMidReadReportsAnIoErrorWithWhatArrived)
{
    const int chip = fake::addChip(0x6010, "QZ7R", "Q7");
    FT_HANDLE h = open("Q7A");
    fake::queueReply(chip, 1, {0x11, 0x22}, 2000);
    fake::unplug(chip, 20000);
    const ReadResult r = read(h, 10);
    EXPECT_EQ(r.status, FT_IO_ERROR);
    EXPECT_EQ(r.bytes, (Bytes{0x11, 0x22}));
    EXPECT_LT(r.took, 300000) << "an unplug ends the read at once";

    std::uint8_t byte = 0xAA;
    DWORD n = 0;
    EXPECT_EQ(FT_Write(h, &byte, 1, &n), FT_IO_ERROR);
    EXPECT_EQ(n, 0u);
    // The handle is released even though the chip cannot release its interface.
    EXPECT_EQ(FT_Close(h), FT_IO_ERROR);
    EXPECT_EQ(fake::liveContexts(), 0);
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
    EXPECT_TRUE(list().empty());
}

// The whole initialisation of the session through this backend, with the fake chip answering
// bad commands as an MPSSE engine does.
TEST_F(FtdiBackend, SessionConnectsToTheSecondChannelOfADualChip)
{
    const int chip = fake::addChip(0x6010, "KIT_TR/MV40", "FT9");
    fake::onWrite(chip, 2, [chip](const Bytes& bytes) {
        if (bytes.size() == 1 && (bytes[0] == 0xAA || bytes[0] == 0xAB))
            fake::queueReply(chip, 2, {0xFA, bytes[0]}, 500);
    });
    std::vector<std::string> log;
    setLogSink([&](const std::string& line) { log.push_back(line); });
    resetInterfaceSession();

    EXPECT_TRUE(connectInterface(1));
    EXPECT_EQ(clockDivisor, 936u);
    const std::vector<Bytes> expected = {{0xAA}, {0xAB}, {0x8A, 0x97, 0x8D},
                                         {0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03}, {0x85}};
    EXPECT_EQ(fake::writes(chip, 2), expected);
    EXPECT_TRUE(fake::writes(chip, 1).empty());
    EXPECT_EQ(fake::countCalls("ftdi_set_interface 2"), 1);
    closeAllDevices();
    EXPECT_EQ(fake::liveContexts(), 0);
    // No close failed, so nothing is logged.
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace

// The udev rule grants access to exactly the chips the backend searches for, so a chip it lists
// without access is one the rule would have let in: to the seated user and to the group
// encoder-setup, and to nobody else.
TEST(UdevRule, GrantsSeatAndGroupAccessToTheSearchedProductsOnly)
{
    std::ifstream rule(ENCODER_SOURCE_DIR "/packaging/60-encoder-setup.rules");
    ASSERT_TRUE(rule.is_open());
    std::set<int> granted;
    std::string line;
    const std::regex product(
        R"re(^ATTR\{idProduct\}=="([0-9a-f]{4})", GROUP="encoder-setup", MODE="0660", TAG\+="uaccess"$)re");
    while (std::getline(rule, line)) {
        std::smatch m;
        if (std::regex_match(line, m, product)) {
            granted.insert(std::stoi(m[1], nullptr, 16));
        } else if (line.empty() || line[0] != '#') {
            for (const char* key : {"MODE", "GROUP", "uaccess"})
                EXPECT_EQ(line.find(key), std::string::npos) << line;
        }
    }
    EXPECT_EQ(granted, std::set<int>(std::begin(kFtdiProducts), std::end(kFtdiProducts)));
}

// The libftdi1 backend through the real USB stack.
#include "usb/usb_fixture.h"

#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "sim/pwm_encoder.h"
#include "sim/spi_encoder.h"

#include <gmock/gmock.h>

#include <ostream>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {
constexpr DWORD kOpenByDescription = 2;
}

TEST_F(UsbStack, ListsBothChannelsOfEachChipWithTheirStrings)
{
    addInterface("KIT_TR/MV40", "FT4MV40");
    testbed->addChip({"FTDI", "Dual RS232-HS", "FT9XYZ"});
    const auto nodes = listDevices();
    ASSERT_EQ(nodes.size(), 4u);
    std::vector<std::string> seen;
    for (const auto& n : nodes) {
        seen.push_back(std::string(n.Description) + "|" + n.SerialNumber);
        EXPECT_EQ(n.Type, 6u);
        EXPECT_EQ(n.ID, 0x04036010u);
    }
    // libusb lists the chip found last first; the channels of a chip stay A, B.
    EXPECT_THAT(seen, ElementsAre("Dual RS232-HS A|FT9XYZA", "Dual RS232-HS B|FT9XYZB",
                                  "KIT_TR/MV40 A|FT4MV40A", "KIT_TR/MV40 B|FT4MV40B"));
}

TEST_F(UsbStack, OpensAChannelByDescriptionOrBySerialAndClaimsOnlyThatInterface)
{
    usb::EmulatedFt2232h& chip = addInterface();
    listDevices();
    FT_HANDLE b = nullptr, a = nullptr;
    ASSERT_EQ(open("FT4MV40B", FT_OPEN_BY_SERIAL_NUMBER, b), FT_OK);
    EXPECT_EQ(chip.claimed(), 0b10u);
    ASSERT_EQ(open("KIT_TR/MV40 A", kOpenByDescription, a), FT_OK);
    EXPECT_EQ(chip.claimed(), 0b11u);
    EXPECT_NE(a, b);

    // Each handle reaches its own channel's endpoints.
    std::uint8_t bad = 0xAB;
    DWORD n = 0;
    ASSERT_EQ(FT_SetBitMode(b, 0, 2), FT_OK);
    ASSERT_EQ(FT_Write(b, &bad, 1, &n), FT_OK);
    EXPECT_THAT(chip.outTransfers(1), ElementsAre(usb::Bytes{0xAB}));
    EXPECT_TRUE(chip.outTransfers(0).empty());

    EXPECT_EQ(FT_Close(b), FT_OK);
    opened.erase(opened.begin());
    EXPECT_EQ(chip.claimed(), 0b01u);
    EXPECT_EQ(FT_Close(b), FT_INVALID_HANDLE);

    FT_HANDLE none = nullptr;
    EXPECT_EQ(open("NOSUCH", FT_OPEN_BY_SERIAL_NUMBER, none), FT_DEVICE_NOT_FOUND);
}

TEST_F(UsbStack, ConnectInterfaceRunsTheWholeInitialisationWithTheEchoCheck)
{
    usb::EmulatedFt2232h& chip = addInterface();
    ASSERT_TRUE(connectInterface(1));
    // The first connect has no handle to close: nothing is logged.
    EXPECT_THAT(log, IsEmpty());
    EXPECT_EQ(currentSlot, 1);
    EXPECT_TRUE(deviceSlots[1].open);

    // What reached the chip's channel B through libftdi, in order.
    EXPECT_THAT(chip.requests(1),
                ElementsAre("reset", "baud",  // libftdi's own, while opening
                            "reset", "event char 0x00 off", "error char 0x00 off", "latency 1",
                            "bitmode 0x00 0x00", "bitmode 0x00 0x02"));
    EXPECT_THAT(chip.outTransfers(1),
                ElementsAre(usb::Bytes{0xAA}, usb::Bytes{0xAB}, usb::Bytes{0x8A, 0x97, 0x8D},
                            usb::Bytes{0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03}, usb::Bytes{0x85}));
    EXPECT_TRUE(chip.mpsse(1));
    EXPECT_EQ(chip.divisor(1), 936);
    EXPECT_EQ(chip.latencyMs(1), 1);
    EXPECT_EQ(chip.claimed(), 0b10u);  // channel A stays free for other programs
}

TEST_F(UsbStack, PulseWidthQueryIsAnsweredByTheEncoderOnTheLines)
{
    usb::EmulatedFt2232h& chip = addInterface();
    auto encoder = std::make_shared<sim::PwmEncoder>();
    encoder->setWord(0x8050, 0x1234);
    chip.attach(1, encoder);
    ASSERT_TRUE(connectInterface(1));

    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, 0x8050));
    EXPECT_EQ(pwmReplyWord, 0x1234);
    // FT_Write returns before the chip has run the 41 ms frame; the tool's flows wait 100 ms
    // after a write before the next frame's purge, and so does this test.
    ASSERT_TRUE(pwmWrite(PWM_WRITE_WORD, 0x8050, 0xBEEF));
    waitMs(100);
    ASSERT_TRUE(pwmQuery(PWM_READ_WORD, 0x8050));
    const auto& frames = encoder->frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames[1].query);
    EXPECT_EQ(frames[1].command, PWM_WRITE_WORD);
    EXPECT_EQ(frames[1].word1, 0x8050);
    EXPECT_EQ(frames[1].word2, 0xBEEF);
    EXPECT_TRUE(frames[2].answered);
    EXPECT_EQ(encoder->rejectedFrames(), 0);
    EXPECT_EQ(chip.discardedBytes(1), 0u);
}

TEST_F(UsbStack, SpiReadIsAnsweredByTheEncoderOnTheLines)
{
    usb::EmulatedFt2232h& chip = addInterface();
    auto encoder = std::make_shared<sim::SpiEncoder>();
    encoder->setReg(reg::SPI_IDENTIFICATION, 42);
    chip.attach(1, encoder);
    ASSERT_TRUE(connectInterface(0));
    EXPECT_EQ(chip.divisor(1), 299);

    // The select burst runs 5 ms on the line after FT_Write returned, longer than the 2 ms the
    // read waits before its purge: here the burst is given its time (see the closing note of
    // the purge timing), so the transfers themselves are what is tested.
    spiReadTable[reg::SPI_IDENTIFICATION] = 0;
    ASSERT_TRUE(spiSetAddress(reg::SPI_IDENTIFICATION));
    waitMs(10);
    ASSERT_TRUE(spiRead(reg::SPI_IDENTIFICATION));
    waitMs(10);
    EXPECT_EQ(spiReadTable[reg::SPI_IDENTIFICATION], 42);
    ASSERT_TRUE(spiSetAddress(reg::SPI_IDENTIFICATION));  // runs the read's burst to its end
    EXPECT_EQ(encoder->rejectedTransfers(), 0);
    EXPECT_EQ(chip.discardedBytes(1), 0u);
}

class OpenChannel : public UsbStack {
protected:
    // Channel B opened and in MPSSE mode, latency 1 ms, without the tool's initialisation.
    void SetUp() override
    {
        UsbStack::SetUp();
        chip = &addInterface();
        listDevices();
        ASSERT_EQ(open("FT4MV40B", FT_OPEN_BY_SERIAL_NUMBER, h), FT_OK);
        ASSERT_EQ(FT_SetLatencyTimer(h, 1), FT_OK);
        ASSERT_EQ(FT_SetBitMode(h, 0, 2), FT_OK);
    }

    FT_STATUS write(usb::Bytes bytes)
    {
        DWORD n = 0;
        return FT_Write(h, bytes.data(), DWORD(bytes.size()), &n);
    }

    // Clocks `count` bytes in from DI (released: pulled up, so each reads 0xFF).
    FT_STATUS clockIn(unsigned count)
    {
        const unsigned n = count - 1;
        return write({0x20, std::uint8_t(n), std::uint8_t(n >> 8)});
    }

    usb::EmulatedFt2232h* chip = nullptr;
    FT_HANDLE h = nullptr;
};

TEST_F(OpenChannel, ReadGathersAReplyFromManyPacketsWithoutTheirStatusBytes)
{
    // 1500 bytes come as three packets of 510 data bytes each behind two status bytes, the
    // last one short; none of the status bytes may end up in the data.
    ASSERT_EQ(write({0x86, 0x00, 0x00, 0x8A}), FT_OK);  // 30 MHz: 1500 bytes in 400 us
    ASSERT_EQ(clockIn(1500), FT_OK);
    usb::Bytes got(1500);
    DWORD n = 0;
    ASSERT_EQ(FT_Read(h, got.data(), 1500, &n), FT_OK);
    EXPECT_EQ(n, 1500u);
    EXPECT_EQ(got, usb::Bytes(1500, 0xFF));
}

struct DeliveryCase {
    const char* name;
    Micros delayUs;
    int splitBytes;
};

// By name, so a test's full name (which ctest shows) holds no pointer bytes that change per build.
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class ReplyDelivery : public OpenChannel, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(ReplyDelivery, ReadWaitsForEveryByteWithinItsTimeOut)
{
    chip->delayReplies(GetParam().delayUs);
    chip->splitReplies(GetParam().splitBytes);
    ASSERT_EQ(FT_SetTimeouts(h, 300, 300), FT_OK);
    ASSERT_EQ(write({0xAA, 0xAB, 0x8A, 0x86, 0x00, 0x00}), FT_OK);
    ASSERT_EQ(clockIn(40), FT_OK);
    usb::Bytes got(44);
    DWORD n = 0;
    const Micros start = clockMicros();
    ASSERT_EQ(FT_Read(h, got.data(), 44, &n), FT_OK);
    EXPECT_EQ(n, 44u);
    usb::Bytes want{0xFA, 0xAA, 0xFA, 0xAB};
    want.resize(44, 0xFF);
    EXPECT_EQ(got, want);
    EXPECT_GE(clockMicros() - start, GetParam().delayUs);
    EXPECT_LT(clockMicros() - start, GetParam().delayUs + 50'000);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplyDelivery,
                         ::testing::Values(DeliveryCase{"AtOnce", 0, 0},
                                           DeliveryCase{"Late", 120'000, 0},
                                           DeliveryCase{"SplitAcrossPackets", 0, 3},
                                           DeliveryCase{"LateAndSplit", 40'000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenChannel, ReadTimesOutOnTheToolsClockWithWhatArrived)
{
    ASSERT_EQ(FT_SetTimeouts(h, 50, 50), FT_OK);
    ASSERT_EQ(write({0xAA}), FT_OK);
    std::uint8_t got[8] = {};
    DWORD n = 0;
    const Micros start = clockMicros();
    EXPECT_EQ(FT_Read(h, got, 8, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[0], 0xFA);
    EXPECT_EQ(got[1], 0xAA);
    const Micros waited = clockMicros() - start;
    EXPECT_GE(waited, 50'000);
    EXPECT_LE(waited, 52'000);  // one latency period past the time-out at most
}

TEST_F(OpenChannel, PurgeEmptiesTheReplyQueueAndDropsCommandsNotYetRun)
{
    ASSERT_EQ(write({0xAA}), FT_OK);
    DWORD pending = 0;
    ASSERT_EQ(FT_GetQueueStatus(h, &pending), FT_OK);
    ASSERT_EQ(pending, 2u);
    ASSERT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    ASSERT_EQ(FT_GetQueueStatus(h, &pending), FT_OK);
    EXPECT_EQ(pending, 0u);

    // A burst of 300 set-bits commands at 100 kHz runs for 3 ms: a purge right after the
    // write catches nearly all of it in the chip, and the bad command behind it never runs.
    usb::Bytes burst{0x8A, 0x86, 0x2B, 0x01};
    for (int i = 0; i < 300; ++i)
        burst.insert(burst.end(), {0x80, 0x00, 0x0B});
    burst.push_back(0xAA);
    ASSERT_EQ(write(burst), FT_OK);
    ASSERT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_GT(chip->discardedBytes(1), 890u);
    ASSERT_EQ(FT_GetQueueStatus(h, &pending), FT_OK);
    EXPECT_EQ(pending, 0u);
    EXPECT_THAT(chip->requests(1), ::testing::Contains("purge tx"));
}

TEST_F(OpenChannel, UnplugMidSessionFailsEveryTransferAndStillReleasesTheHandle)
{
    ASSERT_EQ(write({0xAA}), FT_OK);
    chip->unplug();
    std::uint8_t got[2];
    DWORD n = 0;
    EXPECT_EQ(write({0xAB}), FT_IO_ERROR);
    EXPECT_EQ(FT_Read(h, got, 2, &n), FT_IO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_IO_ERROR);
    EXPECT_EQ(FT_SetLatencyTimer(h, 2), FT_IO_ERROR);
    EXPECT_NE(FT_Close(h), FT_INVALID_HANDLE);
    opened.clear();
    EXPECT_EQ(FT_Write(h, got, 1, &n), FT_INVALID_HANDLE);
}

// A control request the chip stalls: the call that made it fails, and so does the tool's
// initialisation, with one log line.
struct StallCase {
    const char* name;
    int request;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StalledRequest : public UsbStack, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledRequest, FailsTheInitialisationWithOneLogLine)
{
    usb::EmulatedFt2232h& chip = addInterface();
    chip.stallRequest(GetParam().request);
    EXPECT_FALSE(connectInterface(1));
    EXPECT_THAT(log, ElementsAre("Error: I/O error using MV40_SPI_Initial"));
    EXPECT_FALSE(deviceSlots[1].open);
}

INSTANTIATE_TEST_SUITE_P(Requests, StalledRequest,
                         ::testing::Values(StallCase{"Latency", 0x09}, StallCase{"BitMode", 0x0B},
                                           StallCase{"EventChar", 0x06}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbStack, AStringThatFailsLeavesTheChipListedWithWhatArrived)
{
    addInterface("KIT_TR/MV40", "FT4MV40").failString(3);  // the serial
    testbed->addChip({"FTDI", "Other", "FT0002"}).failString(2);  // the description
    testbed->addChip({"FTDI", "Third", "FT0003"});
    std::vector<std::string> seen;
    for (const auto& n : listDevices())
        seen.push_back(std::string(n.Description) + "|" + n.SerialNumber);
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre("KIT_TR/MV40 A|A", "KIT_TR/MV40 B|B", " A|A",
                                                      " B|B", "Third A|FT0003A", "Third B|FT0003B"));
}

TEST_F(UsbStack, AChipWithoutAccessIsListedAndFailsToOpenWithAStatusOfItsOwn)
{
    usb::EmulatedFt2232h& chip = addInterface();
    testbed->denyAccess(chip);  // as without the udev rule
    // libftdi cannot read the strings of a chip it cannot open; sysfs still shows them.
    const auto nodes = listDevices();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[1].Description, "KIT_TR/MV40 B");
    EXPECT_STREQ(nodes[1].SerialNumber, "FT4MV40B");
    EXPECT_EQ(nodes[1].Flags, 1u | FT_FLAGS_NO_PERMISSION);  // libusb's open says why

    FT_HANDLE h = nullptr;
    EXPECT_EQ(open("FT4MV40B", FT_OPEN_BY_SERIAL_NUMBER, h), FT_DEVICE_NOT_OPENED);
    // The session finds its interface and says why it did not connect.
    EXPECT_FALSE(connectInterface(1));
    EXPECT_THAT(log, ::testing::Contains("Error: device not opened using FT_OpenEx"));
    // Both ways in: the seat, or the group a service account joins.
    EXPECT_THAT(log, ::testing::Contains(::testing::AllOf(
                         ::testing::HasSubstr("No permission to open the FTDI device \"KIT_TR/MV40 B\""),
                         ::testing::HasSubstr("local seat"),
                         ::testing::HasSubstr("sudo usermod -aG encoder-setup "))));
    EXPECT_EQ(chip.claimed(), 0u);
}

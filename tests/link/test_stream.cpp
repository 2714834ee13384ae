// The MPSSE command stream and the auxiliary line, byte for byte as they reach the simulated
// interface, and the status texts of the log lines.
#include "link/aux_line.h"
#include "link/mpsse_stream.h"
#include "support/sim_fixture.h"

namespace {

struct Run {
    unsigned count;
    std::uint8_t value, direction;
};

void append(Bytes& out, std::initializer_list<Run> runs)
{
    for (const Run& r : runs)
        for (unsigned i = 0; i < r.count; ++i)
            out.insert(out.end(), {0x80, r.value, r.direction});
}

void appendByte(Bytes& out, std::uint8_t b) { out.insert(out.end(), {0x11, 0x00, 0x00, b}); }

// The stream mpsseWriteBytes must build, written out from the delay tables.
Bytes expectedWrite(unsigned d, const Bytes& data, bool leadIn, bool trailer, bool byteGap,
                    bool tail, bool reselect)
{
    Bytes out;
    append(out, {{1, 0x03, 0x0B}});
    if (leadIn)
        append(out, {{d / 12, 0x03, 0x0B}, {d / 24, 0x01, 0x0B}, {d / 24, 0x00, 0x0B}});
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0 && reselect)
            append(out, {{1, 0x00, 0x0B}});
        appendByte(out, data[i]);
        if (byteGap)
            append(out, {{d / 12, 0x00, 0x01}, {d / 12, 0x01, 0x01}, {d / 12, 0x00, 0x01}});
    }
    if (trailer)
        append(out, {{d / 24, 0x00, 0x0B}, {d / 24, 0x01, 0x0B}, {d / 24, 0x03, 0x0B},
                     {1, 0x03, 0x00}});
    if (tail)
        append(out, {{d, 0x00, 0x01}});
    return out;
}

struct Stream : SimFixture {
    // Connects one interface (model 0: divisor 299, else 936) and forgets the set-up writes.
    int connect(int model)
    {
        const int dev = addInterface();
        EXPECT_TRUE(connectInterface(model));
        sim::clearWrites(dev);
        log.clear();
        return dev;
    }
    FT_STATUS writeBytes(const Bytes& data, bool leadIn = false, bool trailer = false,
                         bool byteGap = false, bool tail = false, bool reselect = false)
    {
        return mpsseWriteBytes(currentHandle(), data.data(), data.size(), leadIn, trailer, byteGap,
                               tail, reselect);
    }
};

}  // namespace

TEST_F(Stream, PlainWriteIsSelectThenOneCommandPerByte)
{
    const int dev = connect(1);
    EXPECT_EQ(writeBytes({0x12, 0x34}), FT_OK);
    // DO keeps the last bit of 0x34 (0) and SK its idle high, CS stays low.
    EXPECT_EQ(sim::lowValue(dev), 0x01);
    EXPECT_EQ(writeBytes({0x12, 0x34}, false, false, false, false, true), FT_OK);
    EXPECT_EQ(sim::writes(dev),
              (std::vector<Bytes>{
                  {0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0x12, 0x11, 0x00, 0x00, 0x34},
                  {0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0x12, 0x80, 0x00, 0x0B, 0x11, 0x00, 0x00, 0x34},
              }));
    EXPECT_EQ(commandFill, 0u);
}

TEST_F(Stream, DelaySequencesFollowTheDivisor)
{
    const struct {
        int model;
        unsigned divisor;
        std::size_t tailCommands, byteGapCommands;
    } cases[] = {{0, 299, 299, 72}, {1, 936, 936, 234}};
    const bool off = false, on = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divisor);
        sim::install();
        resetInterfaceSession();
        const int dev = connect(c.model);
        ASSERT_EQ(clockDivisor, c.divisor);

        writeBytes({0xA5}, off, off, off, on, off);
        ASSERT_EQ(sim::writes(dev).back().size(), 3 + 4 + 3 * c.tailCommands);
        writeBytes({0xA5}, off, off, on, off, off);
        ASSERT_EQ(sim::writes(dev).back().size(), 3 + 4 + 3 * c.byteGapCommands);

        // Every option, and every single one, against the delay tables.
        const Bytes data{0x01, 0x80, 0xFF};
        for (unsigned mask = 0; mask < 32; ++mask) {
            const bool o[5] = {bool(mask & 1), bool(mask & 2), bool(mask & 4), bool(mask & 8),
                               bool(mask & 16)};
            SCOPED_TRACE(mask);
            writeBytes(data, o[0], o[1], o[2], o[3], o[4]);
            EXPECT_EQ(sim::writes(dev).back(),
                      expectedWrite(c.divisor, data, o[0], o[1], o[2], o[3], o[4]));
        }
        if (c.divisor == 936) {
            EXPECT_EQ(sim::writes(dev).back().size(), 5757u);  // the longest stream
        }
    }
}

TEST_F(Stream, WithoutDivisorTheDelaysAreEmpty)
{
    // Before any initialisation: only the trailer's closing release remains.
    const int dev = addInterface();
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx(const_cast<char*>("SIM0001B"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    deviceSlots[0].handle = h;
    ASSERT_EQ(clockDivisor, 0u);
    writeBytes({0x12, 0x34}, true, true, true, true, true);
    EXPECT_EQ(sim::writes(dev).back(),
              (Bytes{0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0x12, 0x80, 0x00, 0x0B, 0x11, 0x00, 0x00,
                     0x34, 0x80, 0x03, 0x00}));
    mpsseReadBytes(h, 1, true, true);
    EXPECT_EQ(sim::writes(dev).back(), (Bytes{0x20, 0x00, 0x00}));
}

TEST_F(Stream, ReadClocksInThenReadsTheCount)
{
    const int dev = connect(1);
    startTracing();
    EXPECT_EQ(mpsseReadBytes(currentHandle(), 50, false, false), FT_OK);
    Bytes expected;
    for (int i = 0; i < 50; ++i)
        expected.insert(expected.end(), {0x20, 0x00, 0x00});
    EXPECT_EQ(sim::writes(dev), std::vector<Bytes>{expected});
    EXPECT_EQ(lastReadCount, 50u);
    EXPECT_EQ(captureBuffer[0], 0xFF);  // nothing attached: DI pulled up
    EXPECT_EQ(captureBuffer[49], 0xFF);
    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("FT_Write h=1 st=0 n=150/150 : 20 00 00"), std::string::npos);
    EXPECT_NE(lines[2].find("FT_Read h=1 st=0 n=50/50 : FF"), std::string::npos);

    // With gaps and tail the same read is spread out but still reads 50.
    mpsseReadBytes(currentHandle(), 2, true, true);
    Bytes gapped;
    for (int i = 0; i < 2; ++i) {
        gapped.insert(gapped.end(), {0x20, 0x00, 0x00});
        append(gapped, {{78, 0x00, 0x01}, {78, 0x01, 0x01}, {78, 0x00, 0x01}});
    }
    append(gapped, {{936, 0x00, 0x01}});
    EXPECT_EQ(sim::writes(dev).back(), gapped);
    EXPECT_EQ(lastReadCount, 2u);
}

TEST_F(Stream, ShortReadIsStoredWithSuccess)
{
    connect(0);
    sim::shortRead(1, 10);
    EXPECT_EQ(mpsseReadBytes(currentHandle(), 50, false, false), FT_OK);
    EXPECT_EQ(lastReadCount, 10u);
}

TEST_F(Stream, OversizedStreamsAreRefusedWithoutReachingTheWire)
{
    const int dev = connect(1);  // divisor 936: a gapped byte costs 706 stream bytes
    const Bytes many(100, 0x55);
    EXPECT_EQ(writeBytes(many, false, false, true, false, false), FT_INVALID_PARAMETER);
    EXPECT_EQ(mpsseReadBytes(currentHandle(), 100, true, false), FT_INVALID_PARAMETER);
    EXPECT_EQ(mpsseReadBytes(currentHandle(), kCaptureBufferSize + 1, false, false),
              FT_INVALID_PARAMETER);
    EXPECT_EQ(lastReadCount, 0u);
    EXPECT_TRUE(sim::writes(dev).empty());
    EXPECT_EQ(commandFill, 0u);
    // The next stream is whole again.
    EXPECT_EQ(writeBytes({0x12}), FT_OK);
    EXPECT_EQ(sim::writes(dev).back(), (Bytes{0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0x12}));
    EXPECT_EQ(mpsseReadBytes(currentHandle(), kCaptureBufferSize, false, false), FT_OK);
    EXPECT_EQ(lastReadCount, kCaptureBufferSize);
}

TEST_F(Stream, ReleaseAndHighByteAreSingleWrites)
{
    const int dev = connect(0);
    EXPECT_EQ(releaseLines(currentHandle()), FT_OK);
    EXPECT_EQ(setHighByte(currentHandle(), 0xFF, 0x04), FT_OK);
    EXPECT_EQ(sim::writes(dev), (std::vector<Bytes>{{0x80, 0x00, 0x00}, {0x82, 0x04, 0xFF}}));
    EXPECT_EQ(sim::lowDirection(dev), 0x00);
    EXPECT_EQ(sim::highValue(dev), 0x04);
}

TEST_F(Stream, AuxLineBytes)
{
    const int dev = connect(1);
    EXPECT_TRUE(auxLineHigh());  // what the connection flow does once the interface is open
    EXPECT_TRUE(auxLineLow());
    EXPECT_TRUE(auxLineLow());
    EXPECT_EQ(sim::writes(dev),
              (std::vector<Bytes>{{0x82, 0x04, 0xFF}, {0x82, 0x00, 0xFF}, {0x82, 0x00, 0xFF}}));
    EXPECT_EQ(sim::highValue(dev), 0x00);
    EXPECT_TRUE(log.empty());
}

TEST_F(Stream, FailedAuxWriteIsLoggedAndTheValueStillChanges)
{
    const int dev = connect(1);
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    EXPECT_FALSE(auxLineLow());
    EXPECT_EQ(highByteValue, 0x00);
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using FT_WriteGPIO"});
    EXPECT_TRUE(auxLineLow());
    EXPECT_TRUE(auxLineHigh());
    EXPECT_EQ(sim::writes(dev), (std::vector<Bytes>{{0x82, 0x00, 0xFF}, {0x82, 0x04, 0xFF}}));
}

TEST_F(Stream, UnpluggedInterfaceFailsTheTransfers)
{
    const int dev = connect(0);
    sim::unplug(dev);
    EXPECT_EQ(writeBytes({0x12}), FT_IO_ERROR);
    EXPECT_EQ(mpsseReadBytes(currentHandle(), 5, false, false), FT_IO_ERROR);
    EXPECT_EQ(lastReadCount, 0u);
    EXPECT_FALSE(auxLineHigh());
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using FT_WriteGPIO"});
}

TEST(StatusTexts, EveryCodeAndTheLogLineFormat)
{
    const char* const texts[] = {
        "No error", "Error: invalid HANDLE", "Error: device not found",
        "Error: device not opened", "Error: I/O error", "Error: insufficient resources",
        "Error: invalid parameter", "Error: invalid baud rate",
        "Error: device not opened for erase", "Error: device not opened for write",
        "Error: failed to write device", "Error: EEPROM read failed", "Error: EEPROM write failed",
        "Error: EEPROM erase failed", "Error: EEPROM not present", "Error: EEPROM not programmed",
        "Error: invalid args", "Error: not supported", "Error: other error"};
    for (FT_STATUS code = 0; code <= 18; ++code)
        EXPECT_EQ(statusText(code), texts[code]) << code;
    for (const FT_STATUS code : {19u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(statusText(code), "Error: unexpected error") << code;

    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    reportFtStatus(FT_IO_ERROR, "SPI_WriteBytes");
    reportFtStatus(FT_OK, "SPI_ReadBytes");
    reportFtStatus(42, "FT_Close");
    setLogSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Error: I/O error using SPI_WriteBytes",
                                               "No error using SPI_ReadBytes",
                                               "Error: unexpected error using FT_Close"}));
}

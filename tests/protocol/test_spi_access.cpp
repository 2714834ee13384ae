// SPI register access through the driver API: the bursts on the wire, the read table, the
// failure paths, and the simulated SPI encoder acting on the transfers.
#include "encoder/picture.h"
#include "link/mpsse_stream.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "support/protocol_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Transfer = sim::SpiEncoder::Transfer;

// The data bytes of a burst: the byte after each 0x11 0x00 0x00.
Bytes dataBytes(const Bytes& burst)
{
    Bytes out;
    for (std::size_t i = 0; i + 3 < burst.size();) {
        if (burst[i] == 0x11) {
            out.push_back(burst[i + 3]);
            i += 4;
        } else {
            i += 3;
        }
    }
    return out;
}

Bytes run(unsigned count, std::uint8_t value, std::uint8_t direction)
{
    Bytes out;
    for (unsigned i = 0; i < count; ++i)
        out.insert(out.end(), {0x80, value, direction});
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SpiAccess : public ProtocolFixture {};

TEST_F(SpiAccess, BurstLengthsAtDivisor299)
{
    connectSpi();
    struct Case {
        const char* name;
        bool (*transfer)();
        std::size_t length;
    };
    const Case cases[] = {
        {"spiSetAddress", [] { return spiSetAddress(18); }, 1487},
        {"spiWrite", [] { return spiWrite(22, 1); }, 1710},
        {"spiCommand", [] { return spiCommand(32, 0); }, 1821},
    };
    for (const auto& c : cases) {
        sim::clearWrites(device);
        ASSERT_TRUE(c.transfer()) << c.name;
        const auto& w = sim::writes(device);
        ASSERT_EQ(w.size(), 2u) << c.name;
        EXPECT_EQ(w[0].size(), c.length) << c.name;
        EXPECT_EQ(w[1], (Bytes{0x80, 0x00, 0x00})) << c.name;
    }
}

TEST_F(SpiAccess, WriteBurstIsLaidOutExactly)
{
    connectSpi();
    ASSERT_TRUE(spiWrite(23, 0x05));
    const Bytes gap = run(24, 0x00, 0x01) + run(24, 0x01, 0x01) + run(24, 0x00, 0x01);
    const Bytes expected = run(1, 0x03, 0x0B) + run(24, 0x03, 0x0B) + run(12, 0x01, 0x0B) +
                           run(12, 0x00, 0x0B) + Bytes{0x11, 0x00, 0x00, 0xA0} + gap +
                           run(1, 0x00, 0x0B) + Bytes{0x11, 0x00, 0x00, 0x17} + gap +
                           run(1, 0x00, 0x0B) + Bytes{0x11, 0x00, 0x00, 0x05} + gap +
                           run(299, 0x00, 0x01);
    EXPECT_EQ(sim::writes(device)[0], expected);

    // spiCommand differs only by the trailer before the final run.
    sim::clearWrites(device);
    ASSERT_TRUE(spiCommand(23, 0x05));
    const Bytes trailer =
        run(12, 0x00, 0x0B) + run(12, 0x01, 0x0B) + run(12, 0x03, 0x0B) + run(1, 0x03, 0x00);
    Bytes withTrailer = expected;
    withTrailer.insert(withTrailer.end() - 299 * 3, trailer.begin(), trailer.end());
    EXPECT_EQ(sim::writes(device)[0], withTrailer);
}

TEST_F(SpiAccess, BeforeInitialisationTransfersCarryNoDelays)
{
    // No interface connected: divisor 0, and the driver refuses the null handle.
    ASSERT_EQ(clockDivisor, 0u);
    EXPECT_EQ(mpsseWriteBytes(nullptr, std::array<std::uint8_t, 3>{0xA0, 0x17, 0x05}.data(), 3,
                              true, true, true, true, true),
              FT_INVALID_HANDLE);
    EXPECT_EQ(commandFill, 0u);
    // Build the same stream into the buffer through a connected handle at divisor 0.
    connectSpi();
    clockDivisor = 0;
    sim::clearWrites(device);
    expectViolation("run 0 is 1 x 03/0B, expected 25 x 03/0B");  // the encoder needs its delays
    EXPECT_TRUE(spiWrite(23, 0x05));
    EXPECT_EQ(sim::writes(device)[0],
              (Bytes{0x80, 0x03, 0x0B, 0x11, 0x00, 0x00, 0xA0, 0x80, 0x00, 0x0B, 0x11, 0x00, 0x00,
                     0x17, 0x80, 0x00, 0x0B, 0x11, 0x00, 0x00, 0x05}));
}

TEST_F(SpiAccess, EachTransferWaitsTwoMillisecondsAndPurgesFirst)
{
    connectSpi();
    const std::size_t from = sim::calls().size();
    const Micros start = clockMicros();
    ASSERT_TRUE(spiSetAddress(25));
    EXPECT_EQ(callsSince(from), (std::vector<std::string>{"FT_Purge", "FT_Write", "FT_Write"}));
    // 2 ms, then 1 + 48 + 8 + 72 + 8 + 72 + 299 clock periods of 10 µs and the release.
    EXPECT_NEAR(double(clockMicros() - start), 2000 + 509 * 10.0, 20.0);
}

TEST_F(SpiAccess, ReadStoresTheByteInItsOwnEntryOnly)
{
    auto encoder = connectSpi();
    encoder->setReg(18, 0x05);
    std::memset(spiReadTable, 0xEE, sizeof spiReadTable);
    ASSERT_TRUE(spiSetAddress(18));
    ASSERT_TRUE(spiRead(18));
    for (std::size_t r = 0; r < kSpiTableSize; ++r)
        EXPECT_EQ(spiReadTable[r], r == 18 ? 0x05 : 0xEE) << r;
    const auto& w = sim::writes(device);
    ASSERT_EQ(w.size(), 5u);  // select, release, opcode, clock-in, release
    EXPECT_EQ(dataBytes(w[2]), Bytes{0xA1});
    EXPECT_EQ(w[3].size(), 3u + 216u + 897u);
    EXPECT_EQ(Bytes(w[3].begin(), w[3].begin() + 3), (Bytes{0x20, 0x00, 0x00}));
    EXPECT_EQ(w[4], (Bytes{0x80, 0x00, 0x00}));
    ASSERT_EQ(encoder->transfers().size(), 2u);
    EXPECT_EQ(encoder->transfers()[1].kind, Transfer::Read);
    EXPECT_EQ(encoder->transfers()[1].address, 18);
}

TEST_F(SpiAccess, FailedOpcodeWriteIsLoggedTheReadGoesOnAndFails)
{
    auto encoder = connectSpi();
    picture::reset(EncoderFamily::SpiRotary);
    encoder->setReg(7, 0x6F);
    ASSERT_TRUE(spiSetAddress(7));
    spiReadTable[7] = 0;
    const std::size_t writes = sim::writes(device).size();
    sim::failCall("FT_Write", 1, FT_IO_ERROR);
    // The encoder saw no read opcode: DI stayed released and the byte clocked in is 0xFF, not
    // register 7, so the read fails and neither the table nor the picture takes it.
    EXPECT_FALSE(spiRead(7));
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"});
    EXPECT_EQ(spiReadTable[7], 0);
    EXPECT_FALSE(picture::spi(7).inEffect);
    // The wire is the read's all the same: the clock-in and the release after the failed opcode.
    EXPECT_EQ(sim::writes(device).size(), writes + 2);
    EXPECT_EQ(sim::writes(device).back(), (Bytes{0x80, 0x00, 0x00}));
}

TEST_F(SpiAccess, ReleaseThatDidNotGoOutFailsTheTransfer)
{
    // The encoder takes a transfer at the release: without it nothing was taken, and a tool that
    // called it done would tick a value the encoder never got.
    struct Case {
        const char* name;
        bool (*transfer)();
    };
    const Case cases[] = {
        {"set address", [] { return spiSetAddress(7); }},
        {"write", [] { return spiWrite(22, 1); }},
        {"store", [] { return spiCommand(32, 1); }},
    };
    auto encoder = connectSpi();
    for (const auto& c : cases) {
        log.clear();
        encoder->clearTransfers();
        picture::reset(EncoderFamily::SpiRotary);
        sim::failCall("FT_Write", 2, FT_IO_ERROR);  // the burst goes out, its release does not
        EXPECT_FALSE(c.transfer()) << c.name;
        EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using SPI_WriteBytes"}) << c.name;
        EXPECT_TRUE(encoder->transfers().empty()) << c.name;
        EXPECT_FALSE(picture::spi(22).inEffect) << c.name;
        EXPECT_FALSE(picture::spi(22).saved) << c.name;
        EXPECT_EQ(encoder->reg(22), 0) << c.name;
        EXPECT_EQ(encoder->stores(), 0) << c.name;
    }
    // A read whose release fails has its byte already: the reply stands.
    encoder->setReg(22, 1);
    ASSERT_TRUE(spiSetAddress(22));
    sim::failCall("FT_Write", 3, FT_IO_ERROR);
    EXPECT_TRUE(spiRead(22));
    EXPECT_EQ(spiReadTable[22], 1);
}

TEST_F(SpiAccess, ConfigurationByteWithoutEvenParityIsNoReply)
{
    auto encoder = connectSpi();
    picture::reset(EncoderFamily::SpiRotary);
    encoder->setReg(7, 0x80);  // one bit: odd
    encoder->setReg(23, 0x80); // error bits carry no parity
    ASSERT_TRUE(spiSetAddress(7));
    EXPECT_FALSE(spiRead(7));
    EXPECT_TRUE(spiLastReadOddParity());
    EXPECT_EQ(spiReadTable[7], 0x80);  // kept for the refresh that mends it
    EXPECT_FALSE(picture::spi(7).inEffect);
    EXPECT_EQ(log, std::vector<std::string>{
                       "SPI_ReadBytes: register 7 answered 0x80, a configuration byte without even parity."});
    ASSERT_TRUE(spiSetAddress(23));
    EXPECT_TRUE(spiRead(23));
    EXPECT_FALSE(spiLastReadOddParity());
    EXPECT_EQ(picture::spi(23).inEffect, std::optional<std::uint8_t>(0x80));
}

TEST_F(SpiAccess, FailedClockInWriteIsTheReasonTheReadReports)
{
    connectSpi();
    spiReadTable[25] = 0x11;
    // Writes of a read: the opcode burst, the clock-in command, the release. The encoder sees
    // the opcode with nothing clocked in.
    expectViolation("transfer A1 of unknown form");
    sim::failCall("FT_Write", 2, FT_IO_ERROR);
    EXPECT_FALSE(spiRead(25));
    EXPECT_EQ(log, std::vector<std::string>{"Error: I/O error using SPI_ReadBytes"});
    EXPECT_EQ(spiReadTable[25], 0x11);
    EXPECT_EQ(sim::writes(device).back(), (Bytes{0x80, 0x00, 0x00}));
}

TEST_F(SpiAccess, FailuresReturnFalseLogOnceAndStillRelease)
{
    connectSpi();
    struct Case {
        const char* name;
        bool (*transfer)();
        const char* call;
        std::string line;
    };
    const Case cases[] = {
        {"set address", [] { return spiSetAddress(7); }, "FT_Write", "Error: I/O error using SPI_WriteBytes"},
        {"write", [] { return spiWrite(7, 0xA0); }, "FT_Write", "Error: I/O error using SPI_WriteBytes"},
        {"command", [] { return spiCommand(32, 0); }, "FT_Write", "Error: I/O error using SPI_WriteBytes"},
        {"read", [] { return spiRead(7); }, "FT_Read", "Error: I/O error using SPI_ReadBytes"},
    };
    for (const auto& c : cases) {
        log.clear();
        sim::clearWrites(device);
        spiReadTable[7] = 0x5A;
        sim::failCall(c.call, 1, FT_IO_ERROR);
        EXPECT_FALSE(c.transfer()) << c.name;
        EXPECT_EQ(log, std::vector<std::string>{c.line}) << c.name;
        EXPECT_EQ(sim::writes(device).back(), (Bytes{0x80, 0x00, 0x00})) << c.name;
        EXPECT_EQ(spiReadTable[7], 0x5A) << c.name;
    }
}

TEST_F(SpiAccess, ReadThatDeliversNothingFailsAndStoresNothing)
{
    auto encoder = connectSpi();
    // A byte left in the capture buffer by an earlier transfer must not show as register 25.
    ASSERT_TRUE(spiSetAddress(18));
    ASSERT_TRUE(spiRead(18));
    spiReadTable[25] = 0x11;
    ASSERT_TRUE(spiSetAddress(25));
    sim::shortRead(1, 0);
    const Micros start = clockMicros();
    EXPECT_FALSE(spiRead(25));
    EXPECT_EQ(log, std::vector<std::string>{"No error using SPI_ReadBytes"});
    EXPECT_EQ(spiReadTable[25], 0x11);
    EXPECT_GE(clockMicros() - start, 300'000);  // the read time-out ran out
    EXPECT_EQ(sim::writes(device).back(), (Bytes{0x80, 0x00, 0x00}));
}

TEST_F(SpiAccess, ReadOfAnAddressBeyondTheTableStoresNothing)
{
    connectSpi();
    // The table has entries 0..254; address 255 has none, and the image beside it stays intact.
    std::memset(spiWriteImage, 0x33, sizeof spiWriteImage);
    std::memset(spiReadTable, 0x44, sizeof spiReadTable);
    EXPECT_FALSE(spiRead(255));
    EXPECT_TRUE(std::all_of(std::begin(spiWriteImage), std::end(spiWriteImage), [](auto b) { return b == 0x33; }));
    EXPECT_TRUE(std::all_of(std::begin(spiReadTable), std::end(spiReadTable), [](auto b) { return b == 0x44; }));
    EXPECT_EQ(sim::writes(device).back(), (Bytes{0x80, 0x00, 0x00}));
}

TEST_F(SpiAccess, EncoderActsOnSelectReadWriteAndCommand)
{
    auto encoder = connectSpi();
    ASSERT_TRUE(spiWrite(22, 1));
    ASSERT_TRUE(spiSetAddress(22));
    ASSERT_TRUE(spiRead(22));
    EXPECT_EQ(spiReadTable[22], 1);
    ASSERT_TRUE(spiCommand(32, 2));
    EXPECT_EQ(encoder->mode(), 2);
    const std::vector<Transfer> expected = {
        {Transfer::Write, 22, 1}, {Transfer::Select, 22, 0}, {Transfer::Read, 22, 1},
        {Transfer::Command, 32, 2}};
    ASSERT_EQ(encoder->transfers().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(encoder->transfers()[i].kind, expected[i].kind) << i;
        EXPECT_EQ(encoder->transfers()[i].address, expected[i].address) << i;
        EXPECT_EQ(encoder->transfers()[i].value, expected[i].value) << i;
    }
}

TEST_F(SpiAccess, EncoderRejectsBurstsThatLeaveOutAStep)
{
    auto encoder = connectSpi();
    const std::uint8_t bytes[] = {0xA0, 22, 1};
    struct Case {
        const char* name;
        bool leadIn, trailer, byteGap, tail, reselect;
    };
    for (const char* refusal : {"run 0 is 1 x 03/0B, expected 25 x 03/0B", "run 4 is 1 x 00/0B, expected 24 x 00/01",
                                "run 16 is 24 x 00/01, expected 323 x 00/01", "run 7 is byte 16, expected 1 x 00/0B",
                                "write 32 = 02 refused", "transfer A1 (divisor 299): run 8 is 299 x 00/01, expected 24 x 00/01"})
        expectViolation(refusal);
    const Case cases[] = {
        {"no lead-in", false, false, true, true, true},
        {"no byte gaps", true, false, false, true, true},
        {"no tail", true, false, true, false, true},
        {"no reselect", true, false, true, true, false},
    };
    for (const auto& c : cases) {
        encoder->clearTransfers();
        mpsseWriteBytes(currentHandle(), bytes, 3, c.leadIn, c.trailer, c.byteGap, c.tail, c.reselect);
        releaseLines(currentHandle());
        ASSERT_EQ(encoder->transfers().size(), 1u) << c.name;
        EXPECT_EQ(encoder->transfers()[0].kind, Transfer::Rejected) << c.name;
        EXPECT_EQ(encoder->reg(22), 0) << c.name;
    }
    // Delays laid out for another divisor than the one in force: one period short of the tail,
    // or every run three times too long.
    expectViolation("run 16 is 322 x 00/01, expected 323 x 00/01");
    expectViolation("run 0 is 79 x 03/0B, expected 25 x 03/0B");
    for (const std::uint32_t divisor : {298u, 936u}) {
        clockDivisor = divisor;
        ASSERT_TRUE(spiWrite(22, 1));
        EXPECT_EQ(encoder->reg(22), 0) << divisor;
    }
    clockDivisor = 299;
    // The mode register takes only a write closed by the trailer.
    ASSERT_TRUE(spiWrite(32, 2));
    EXPECT_EQ(encoder->mode(), 0);
    // A read whose clocked-in byte has no gap after it.
    encoder->clearTransfers();
    const std::uint8_t readOpcode = 0xA1;
    mpsseWriteBytes(currentHandle(), &readOpcode, 1, true, false, true, true, true);
    mpsseReadBytes(currentHandle(), 1, false, true);
    releaseLines(currentHandle());
    ASSERT_EQ(encoder->transfers().size(), 1u);
    EXPECT_EQ(encoder->transfers()[0].kind, Transfer::Rejected);
}

}  // namespace

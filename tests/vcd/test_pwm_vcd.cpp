// The pulse-width frames in --vcd, judged by the decoder shipped for sigrok (packaging/sigrok):
// every frame and reply of a session as the wire trace has them, at the virtual clock's times;
// and the decoder's warnings on frames that are not what they seem.
#include "vcd/sigrok_run.h"

#include "link/clock.h"
#include "link/d2xx.h"
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"
#include "sim/sim_interface.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The line clock of the pulse-width families: 60 MHz / (2 x 937); sigrok's rate with
// downsample=1000 of the nanosecond dump is 1 MHz, one sample a microsecond.
constexpr double kPeriodUs = 2.0 * 937 / 60;
constexpr double kSlotUs = 8 * kPeriodUs;
// An edge lands on the sample before or after it: a frame's two ends may each be off by one.
constexpr double kSampleSlack = 2.5;

// The decoder from the source tree, which its Python must not litter with bytecode.
QStringList decoderEnvironment()
{
    return {QStringLiteral("SIGROKDECODE_DIR=" ENCODER_SIGROK_DECODERS), QStringLiteral("PYTHONDONTWRITEBYTECODE=1")};
}

// The shipped decoder's annotations on `vcd`; a crash or an error of sigrok-cli fails the test.
std::vector<Annotation> decodeFrames(const QString& vcd, const char* annotations = "frame:reply:warning",
                                     const char* channels = "do=DO:di=DI")
{
    int rc = -1;
    const QString out = runSigrok({"-I", "vcd:downsample=1000:skip=0", "-i", vcd, "-P", QStringLiteral("encoder_pw:") + channels,
                                   "-A", QStringLiteral("encoder_pw=") + annotations, "--protocol-decoder-samplenum"},
                                  decoderEnvironment(), &rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    return ::annotations(out);
}

// A frame's fields as the decoder prints them, from the slot bytes the trace shows on DO.
QString frameText(const std::vector<std::uint8_t>& slotBytes)
{
    const unsigned cells = unsigned(slotBytes.size() - 43) / 3;
    std::uint64_t bits = 0;
    for (unsigned k = 0; k < cells; ++k)
        bits = bits << 1 | (slotBytes[43 + 3 * k] == 0xFF ? 1 : 0);
    if (cells == kQueryBits)
        return QString::asprintf("Query %02X %04X", unsigned(bits >> 16), unsigned(bits & 0xFFFF));
    return QString::asprintf("Write %02X %04X %04X", unsigned(bits >> 32), unsigned((bits >> 16) & 0xFFFF),
                             unsigned(bits & 0xFFFF));
}

// The reply as the tool decoded it from the capture the trace shows.
QString replyText(std::uint8_t command, const std::vector<std::uint8_t>& capture)
{
    std::memset(captureBuffer, 0, kReplyCaptureBytes);
    std::memset(replyBytes, 0, sizeof replyBytes);  // the codec clears them before each frame
    std::copy(capture.begin(), capture.end(), captureBuffer);
    if (!pwmDecodeCapture(command))
        return QStringLiteral("not understood");
    return QString::asprintf(command == PWM_READ_BYTE ? "Reply %02X" : "Reply %04X", unsigned(pwmReplyWord));
}

TEST(PwmVcd, TheShippedDecoderFindsEveryFrameAndReplyOfTheTraceAtItsTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString vcd = dir.filePath(QStringLiteral("lines.vcd")), trace = dir.filePath(QStringLiteral("wire.trace"));
    QFile profile(dir.filePath(QStringLiteral("profile.json")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"json({"direction": "inverted", "family": "PwmRotary", "format": "encoder-profile",
 "indexLength": "90", "maxSpeed": "8789rpm (300KHz)", "model": 1, "resolution": 2048, "version": 1})json");
    profile.close();

    for (const QString& command : {QStringLiteral("--read"), "--apply '" + profile.fileName() + "'"}) {
        SCOPED_TRACE(command.toStdString());
        QFile::remove(vcd);
        QFile::remove(trace);
        const ProgramRun run = runProgram(dir.path(), QStringLiteral("LC_ALL=C LANGUAGE="),
                                          "--simulate " + command + " --vcd '" + vcd + "' --trace '" + trace + "'");
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();

        // The trace's frames (a burst of one-byte clock-outs) and the replies read after them.
        struct Expected {
            QString text;
            double endMs;  // the frame's write returned when its stop slot ended
            double slotCount;
        };
        std::vector<Expected> expected;
        std::uint8_t lastCommand = 0;
        bool capture = false;
        for (const TracedCall& c : tracedCalls(QString::fromUtf8(fileContents(trace)))) {
            const Burst b = burstOf(c.bytes);
            if (c.write && (b.out.size() == 43 + 3 * kQueryBits || b.out.size() == 43 + 3 * kWriteBits)) {
                expected.push_back({frameText(b.out), c.ms, double(b.out.size())});
                lastCommand = std::uint8_t(expected.back().text.section(QLatin1Char(' '), 1, 1).toUInt(nullptr, 16));
            } else if (c.write) {
                capture = b.in == int(kReplyCaptureBytes);
            } else if (capture) {
                expected.push_back({replyText(lastCommand, c.bytes), -1, 0});
                capture = false;
            }
        }
        ASSERT_GT(expected.size(), 10u);

        const auto found = decodeFrames(vcd);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(found[i].text, expected[i].text);
            if (expected[i].endMs < 0)
                continue;
            // On the virtual clock: the lead-in starts one period (the select) after the burst
            // began and the stop slot ends with it, so the frame is its slots long (28.7 ms a
            // query, 40.7 ms a write) and its end is the trace's time of the write; the gaps
            // between frames are then the waits between the writes.
            const double endUs = expected[i].endMs * 1000;
            EXPECT_NEAR(double(found[i].end), endUs, kSampleSlack);
            EXPECT_NEAR(double(found[i].end - found[i].start), expected[i].slotCount * kSlotUs, kSampleSlack);
            if (expected[i].slotCount == 115) {
                EXPECT_NEAR(double(found[i].end - found[i].start), 28735, kSampleSlack);
            }
        }
    }
}

// Frames laid out by hand and written through the simulated interface (no encoder on it) into a
// VCD, each spoiled in one way; the decoder must warn and must not show a frame that was not
// sent. The frame has no parity: of its bits only the command's five low ones (always 0) can
// be checked, so a flipped bit is caught there.
class SpoiledFrames : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        useVirtualClock();
        sim::install();
        sim::addDevice("KIT_TR/MV40 B", "SIM0001B");
        ASSERT_EQ(FT_OpenEx(const_cast<char*>("SIM0001B"), 1, &handle), FT_OK);
        ASSERT_EQ(FT_SetBitMode(handle, 0, 0x02), FT_OK);
        send({0x8A, 0x97, 0x8D, 0x80, 0x0B, 0x0B, 0x86, 0xA8, 0x03});  // 60 MHz, divisor 936
        passTime(5000);
    }
    void TearDown() override
    {
        FT_Close(handle);
        sim::install();
        useRealClock();
    }

    void send(std::vector<std::uint8_t> bytes)
    {
        DWORD written = 0;
        ASSERT_EQ(FT_Write(handle, bytes.data(), DWORD(bytes.size()), &written), FT_OK);
    }
    // A frame of slot bytes as the codec lays it out, written as the codec writes it.
    void sendSlots(const std::vector<std::uint8_t>& slotBytes)
    {
        std::vector<std::uint8_t> stream = {0x80, 0x03, 0x0B};
        for (const std::uint8_t s : slotBytes)
            stream.insert(stream.end(), {0x11, 0x00, 0x00, s});
        send(stream);
        passTime(20'000);
    }
    static std::vector<std::uint8_t> slotsOf(std::uint64_t bits, unsigned cells)
    {
        std::vector<std::uint8_t> slotBytes(42, 0x00);
        for (unsigned k = 0; k < cells; ++k) {
            const bool one = (bits >> (cells - 1 - k)) & 1;
            slotBytes.insert(slotBytes.end(), {0xFF, std::uint8_t(one ? 0xFF : 0x00), 0x00});
        }
        slotBytes.push_back(0xFF);
        return slotBytes;
    }

    QTemporaryDir dir;
    FT_HANDLE handle = nullptr;
};

TEST_F(SpoiledFrames, EachGivesItsWarningAndNoFrame)
{
    const std::uint64_t query = std::uint64_t(PWM_READ_WORD) << 16 | 0x809A;
    const std::uint64_t write = std::uint64_t(PWM_WRITE_BYTE) << 32 | std::uint64_t(0x80B0) << 16 | 0x0002;
    std::vector<std::uint8_t> cut = slotsOf(query, 24);
    cut.resize(42 + 3 * 10);
    cut.push_back(0xFF);  // ten cells, then the line goes back high
    std::vector<std::uint8_t> badCell = slotsOf(query, 24);
    badCell[42 + 3 * 5 + 1] = 0x00;  // cell 6 high one slot, low one (the next cell starts high)
    badCell[42 + 3 * 5 + 2] = 0xFF;
    std::vector<std::uint8_t> shortLeadIn = slotsOf(query, 24);
    shortLeadIn.erase(shortLeadIn.begin(), shortLeadIn.begin() + 20);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> slotBytes;
        const char* warning;  // nullptr: a sound frame
        const char* frame;    // what the decoder must show, nullptr: none
    };
    const Case cases[] = {
        {"sound query", slotsOf(query, 24), nullptr, "Query C0 809A"},
        {"sound write", slotsOf(write, 40), nullptr, "Write A0 80B0 0002"},
        // The command's low five bits are always 0: one flipped among them is caught.
        {"flipped command bit", slotsOf(query ^ (std::uint64_t(0x04) << 16), 24), "Command C4 is no kind", "Query C4 809A"},
        {"cut short", cut, "Frame of 10 cells: cut short", nullptr},
        {"cell out of shape", badCell, "Cell 6 of 250 us high, 250 us low: no bit", nullptr},
        {"short lead-in", shortLeadIn, "Lead-in of 5498 us, not 10494 us", nullptr},
        {"write command in a query", slotsOf(std::uint64_t(PWM_WRITE_WORD) << 16 | 0x809A, 24),
         "Write word command in a query frame", "Query 80 809A"},
        {"byte write with a high byte", slotsOf(write | 0x0100, 40), "Byte write with high byte 01",
         "Write A0 80B0 0102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString vcd = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) + ".vcd");
        ASSERT_TRUE(sim::startVcd(vcd.toStdString()));
        sendSlots(c.slotBytes);
        ASSERT_TRUE(sim::stopVcd());
        QStringList texts;
        for (const Annotation& a : decodeFrames(vcd, "frame:warning", "do=DO"))
            texts << a.text;
        QStringList want;
        if (c.frame)
            want << c.frame;
        if (c.warning)
            want << c.warning;
        // The frame first, then its warning (which may say more than the case names).
        ASSERT_EQ(texts.size(), want.size()) << texts.join(" | ").toStdString();
        for (int i = 0; i < want.size(); ++i)
            EXPECT_TRUE(texts[i].startsWith(want[i])) << texts.join(" | ").toStdString();
    }
}

}  // namespace

namespace {

// What is on disk after each burst is a whole dump: a run killed right after a query and its
// capture (the window closed by a signal, a crash) leaves a file sigrok decodes up to there.
TEST_F(SpoiledFrames, TheDumpOnDiskIsWholeAfterEveryBurst)
{
    const QString vcd = dir.filePath(QStringLiteral("running.vcd"));
    ASSERT_TRUE(sim::startVcd(vcd.toStdString()));
    sendSlots(slotsOf(std::uint64_t(PWM_READ_WORD) << 16 | 0x809A, 24));
    std::vector<std::uint8_t> capture;
    for (std::size_t i = 0; i < kReplyCaptureBytes; ++i)
        capture.insert(capture.end(), {0x20, 0x00, 0x00});
    send(capture);
    const QByteArray onDisk = fileContents(vcd);  // the dump is still open
    ASSERT_TRUE(onDisk.endsWith('\n'));
    const QString copy = dir.filePath(QStringLiteral("as-killed.vcd"));
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(onDisk);
    out.close();
    QStringList texts;
    for (const Annotation& a : decodeFrames(copy, "frame:warning", "do=DO"))
        texts << a.text;
    EXPECT_EQ(texts, QStringList{QStringLiteral("Query C0 809A")});
}

}  // namespace

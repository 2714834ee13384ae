// --vcd on the SPI family, judged by sigrok's own SPI decoder: every byte the wire trace shows
// clocked out and in comes back from the VCD, in order, framed by chip select as the register
// accesses are.
#include "vcd/sigrok_run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kSamplesPerMs = 2'000;  // sigrok's rate with downsample=500 of ns

// Bytes as sigrok prints them, one a annotation; `mask` keeps the low bits of wider words.
std::vector<std::uint8_t> bytesOf(const std::vector<Annotation>& list, unsigned mask = 0xFF)
{
    std::vector<std::uint8_t> bytes;
    for (const Annotation& a : list)
        bytes.push_back(std::uint8_t(a.text.toUInt(nullptr, 16) & mask));
    return bytes;
}

class SpiVcd : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // sigrok-cli's SPI decoder on the VCD, with the extra options, showing `annotation`.
    std::vector<Annotation> decode(const QString& options, const char* annotation)
    {
        const QString out = runSigrok({"-I", "vcd:downsample=500:skip=0", "-i", path("lines.vcd"), "-P",
                                       "spi:clk=SK:cs=CS" + options, "-A", QStringLiteral("spi=") + annotation,
                                       "--protocol-decoder-samplenum"});
        return annotations(out);
    }
};

// The SPI rotary family: a --read, and an --apply that programs a resolution and a speed.
TEST_F(SpiVcd, SigroksSpiDecoderFindsEveryByteOfTheTraceFramedAsTheRegisterAccesses)
{
    ASSERT_TRUE(dir.isValid());
    QFile profile(path("profile.json"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"direction": "standard", "family": "SpiRotary", "format": "encoder-profile",
 "indexLength": "90", "maxSpeed": "4500", "model": 0, "outputCircuit": "5V", "resolution": 2048,
 "version": 1})");
    profile.close();

    for (const QString& command : {QStringLiteral("--read --model 0"), "--apply '" + path("profile.json") + "'"}) {
        SCOPED_TRACE(command.toStdString());
        QFile::remove(path("lines.vcd"));
        QFile::remove(path("wire.trace"));
        const ProgramRun run = runProgram(dir.path(), QStringLiteral("LC_ALL=C LANGUAGE="),
                                          "--simulate " + command + " --vcd '" + path("lines.vcd") +
                                              "' --trace '" + path("wire.trace") + "'");
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

        // What the trace says went out and came in, burst by burst. A command's closing
        // trailer selects the encoder once more for a single clock pulse: -1 in its access.
        std::vector<std::vector<int>> accesses;
        std::vector<std::uint8_t> out, in;
        bool reading = false;
        for (const TracedCall& c : tracedCalls(QString::fromUtf8(fileContents(path("wire.trace"))))) {
            if (c.write) {
                const Burst b = burstOf(c.bytes);
                if (!b.out.empty()) {
                    accesses.emplace_back(b.out.begin(), b.out.end());
                    const std::uint8_t trailerEnd[] = {0x80, 0x03, 0x00};
                    if (std::search(c.bytes.begin(), c.bytes.end(), trailerEnd, trailerEnd + 3) != c.bytes.end())
                        accesses.back().push_back(-1);
                }
                out.insert(out.end(), b.out.begin(), b.out.end());
                reading = b.in > 0;
            } else if (reading) {
                in.insert(in.end(), c.bytes.begin(), c.bytes.end());
            }
        }
        ASSERT_GT(accesses.size(), 20u);
        ASSERT_GT(in.size(), 10u);

        // Every byte clocked out, each in its own chip-select frame (the byte gap releases CS).
        EXPECT_EQ(bytesOf(decode(QStringLiteral(":mosi=DO"), "mosi-data")), out);
        // The frames fall into the register accesses: the frames of one burst are under a
        // millisecond apart, bursts at least the 2 ms wait before each transfer.
        std::vector<std::vector<int>> groups;
        std::int64_t lastEnd = 0;
        for (const Annotation& frame : decode(QStringLiteral(":mosi=DO"), "mosi-transfer")) {
            if (groups.empty() || frame.start - lastEnd > 2 * kSamplesPerMs)
                groups.emplace_back();
            lastEnd = frame.end;
            ASSERT_TRUE(frame.text.size() == 2 || frame.text.isEmpty()) << frame.text.toStdString();
            groups.back().push_back(frame.text.isEmpty() ? -1 : int(frame.text.toUInt(nullptr, 16)));
        }
        EXPECT_EQ(groups, accesses);

        // Every byte clocked in. The read follows the opcode's byte gap and tail, which leave
        // CS released (high): there the decoder takes CS as active high, and the gap's one
        // clock pulse before the eight data bits makes the word nine bits wide.
        const auto miso = decode(QStringLiteral(":miso=DI:cs_polarity=active-high:wordsize=9"), "miso-data");
        EXPECT_EQ(bytesOf(miso), in);
    }
}

// A VCD file that cannot be written refuses the run before anything reaches the wire.
TEST_F(SpiVcd, AnUnwritableVcdRefusesTheRunBeforeTheWire)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        QString arguments;
        QString message;
    };
    const Case cases[] = {
        {"--simulate --read --vcd '" + path("missing/lines.vcd") + "'", "cannot write the VCD file"},
        {"--simulate --read --vcd '" + path("folder") + "'", "cannot write the VCD file"},
        {"--simulate --vcd '" + path("missing/lines.vcd") + "'", "cannot write the VCD file"},  // the window
        {"--read --vcd '" + path("lines.vcd") + "'", "--vcd goes with --simulate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        QFile::remove(path("wire.trace"));
        const ProgramRun run = runProgram(dir.path(), QStringLiteral("LC_ALL=C LANGUAGE= QT_QPA_PLATFORM=offscreen"),
                                          c.arguments + " --trace '" + path("wire.trace") + "'");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QFile::exists(path("wire.trace")));  // not even the trace was started
        EXPECT_FALSE(QFile::exists(path("lines.vcd")));
    }
}

}  // namespace

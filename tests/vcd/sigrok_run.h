// The outside judges of the simulated lines: the real program writes a VCD and a wire trace,
// Debian's sigrok-cli decodes the VCD, and the trace says what the decoders must find.
#pragma once

#include "cli/program_run.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One annotation line of `sigrok-cli --protocol-decoder-samplenum`: "ss-es decoder: text".
struct Annotation {
    std::int64_t start = 0, end = 0;  // sample numbers
    QString text;
};

// Runs sigrok-cli with `arguments`; its standard output, or a failure the test reports.
inline QString runSigrok(const QStringList& arguments, const QStringList& environment = {}, int* exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& e : environment)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("sigrok-cli"), arguments);
    p.waitForFinished(-1);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

inline std::vector<Annotation> annotations(const QString& output)
{
    static const QRegularExpression line(QStringLiteral("^(\\d+)-(\\d+) [^:]+: (.*)$"),
                                         QRegularExpression::MultilineOption);
    std::vector<Annotation> result;
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const auto m = it.next();
        result.push_back({m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3)});
    }
    return result;
}

// A wire trace's driver calls that carried bytes, in order.
struct TracedCall {
    double ms = 0;   // when the call returned
    bool write = false;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<TracedCall> tracedCalls(const QString& trace)
{
    std::vector<TracedCall> calls;
    for (const QString& line : trace.split(QLatin1Char('\n'))) {
        const bool write = line.contains(QLatin1String(" FT_Write "));
        if (!write && !line.contains(QLatin1String(" FT_Read ")))
            continue;
        TracedCall c;
        c.ms = line.section(QLatin1Char(' '), 0, 0).toDouble();
        c.write = write;
        const int colon = line.indexOf(QLatin1String(" : "));
        if (colon >= 0)
            for (const QString& b : line.mid(colon + 3).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                c.bytes.push_back(std::uint8_t(b.toUInt(nullptr, 16)));
        calls.push_back(c);
    }
    return calls;
}

// The MPSSE commands of one write (FTDI's command lengths): the data bytes of its clock-out
// commands, and how many bytes its clock-in commands ask for.
struct Burst {
    std::vector<std::uint8_t> out;
    int in = 0;
};

inline Burst burstOf(const std::vector<std::uint8_t>& b)
{
    Burst burst;
    for (std::size_t i = 0; i < b.size();) {
        switch (b[i]) {
        case 0x80: case 0x82: case 0x86: case 0x9E:
            i += 3;
            break;
        case 0x20:
            burst.in += (b[i + 1] | b[i + 2] << 8) + 1;
            i += 3;
            break;
        case 0x11: {
            const std::size_t n = std::size_t(b[i + 1] | b[i + 2] << 8) + 1;
            burst.out.insert(burst.out.end(), b.begin() + long(i) + 3, b.begin() + long(i + 3 + n));
            i += 3 + n;
            break;
        }
        default:
            i += 1;
        }
    }
    return burst;
}

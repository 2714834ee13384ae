// The floor of a programming sequence: the waits it must make plus the line time of the
// frames and transfers it must send, composed from the handlers' shared sequences.
#pragma once

namespace bench_floor {

// Line time in clock periods. Pulse-width (divisor 936, 2 x 937 / 60 MHz per period): a query
// is the select, 115 slots of eight periods and the 400-sample capture; a write the select and
// 163 slots. SPI (divisor 299, 10 µs): select prefix, lead-in of 48, per byte 8 clocked and a gap
// of 72 (with a reselect before every byte but the first), a tail of 299, the release; a
// command adds the trailer of 37; a read is the opcode's burst and the clocked-in byte with its
// gap and tail.
constexpr double kPwmPeriodMs = 2.0 * 937 / 60e3;
constexpr double kSpiPeriodMs = 2.0 * 300 / 60e3;
constexpr double kQueryMs = (1 + 115 * 8 + 400) * kPwmPeriodMs;
constexpr double kWriteMs = (1 + 163 * 8) * kPwmPeriodMs;
constexpr double kSelectMs = (1 + 48 + 80 + 81 + 299 + 1) * kSpiPeriodMs;
constexpr double kSpiWriteMs = kSelectMs + 81 * kSpiPeriodMs;
constexpr double kSpiCommandMs = kSpiWriteMs + 37 * kSpiPeriodMs;
constexpr double kSpiReadMs = ((1 + 48 + 80 + 299) + (8 + 72 + 299) + 1) * kSpiPeriodMs;
constexpr double kSpiWaitMs = 2;  // before every SPI transfer

struct Floor {
    double waitsMs;  // waits of the handlers and sequences, SPI transfer waits excluded
    int queries = 0, writes = 0;
    int selects = 0, reads = 0, spiWrites = 0, commands = 0;

    double ms() const
    {
        const int transfers = selects + reads + spiWrites + commands;
        return waitsMs + queries * kQueryMs + writes * kWriteMs + selects * kSelectMs + reads * kSpiReadMs +
               spiWrites * kSpiWriteMs + commands * kSpiCommandMs + transfers * kSpiWaitMs;
    }
};

// The shared sequences: the command register handshake on a ready encoder (a poll after
// 100 ms, code 2, a poll, code 4 twice; each code between two 100 ms waits), the status read, the mode pulse, and the
// SPI readback (registers 0..18 after one select, status 18, 23, 24, output circuit 22, with the
// reader's two 2 ms waits).
constexpr Floor kHandshake{800, 2, 3};
constexpr Floor kStatus{300, 2};
constexpr Floor kPulse{300, 0, 0, 0, 0, 0, 2};
constexpr Floor kReadback{4, 0, 0, 24, 23};

constexpr Floor operator+(Floor a, Floor b)
{
    return {a.waitsMs + b.waitsMs, a.queries + b.queries, a.writes + b.writes, a.selects + b.selects,
            a.reads + b.reads, a.spiWrites + b.spiWrites, a.commands + b.commands};
}
constexpr Floor waits(double ms) { return {ms}; }
constexpr Floor pwm(int queries, int writes) { return {0, queries, writes}; }
constexpr Floor spi(int selects, int reads, int writes) { return {0, 0, 0, selects, reads, writes}; }

// Speed (pulse-width): filter write, 100 ms, handshake, the filter read back (the verdict's
// proof), 300 ms, status read.
constexpr Floor kPwmSpeed = pwm(0, 1) + waits(100) + kHandshake + pwm(1, 0) + waits(300) + kStatus;
constexpr Floor kPwmDirection = pwm(1, 0) + kPwmSpeed;
// Speed (SPI): unlock, write 14, lock, mode pulse 1, registers 14 and 17 read back.
constexpr Floor kSpiSpeed = spi(3, 3, 3) + kPulse + spi(2, 2, 0);

// The rows' handlers, each with its nested handlers and its status read or readback.
constexpr Floor kPwmRotaryResolution =
    pwm(0, 1) + waits(100) + kPwmSpeed + waits(500) + kHandshake + waits(300) + pwm(1, 0) + kStatus;
constexpr Floor kLinearResolution = pwm(0, 1) + waits(100) + kPwmSpeed + kHandshake + waits(300) + pwm(1, 0) + kStatus;
constexpr Floor kSpiResolution =
    spi(3, 3, 5) + spi(3, 3, 3) + kPulse + waits(300) + kPulse + waits(300) + kReadback + kSpiSpeed + waits(100);
constexpr Floor kSpiDirection = spi(3, 3, 3) + kPulse + waits(300) + kReadback;
constexpr Floor kPwmIndexLength =
    pwm(0, 1) + waits(100) + kHandshake + pwm(1, 0) + waits(300) + kPwmDirection + waits(300) + kStatus;
constexpr Floor kSpiIndexLength = spi(1, 1, 1) + kPulse + waits(300) + kReadback;
constexpr Floor kSpiOutputCircuit = spi(0, 0, 1) + kPulse + waits(300) + kReadback + spi(3, 3, 0);
// The pulse-width readback: counts, index length, direction and filter, the status read, 500 ms.
constexpr Floor kPwmReadback = pwm(4, 0) + kStatus + waits(500);


}  // namespace bench_floor

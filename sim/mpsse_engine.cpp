#include "sim/mpsse_engine.h"

#include "sim/vcd_writer.h"
#include "sim/wire_log.h"

#include <algorithm>

namespace sim {

void MpsseEngine::reset()
{
    mpsse_ = false;
    lowValue_ = lowDirection_ = highValue_ = highDirection_ = 0;
    divisor_ = 0;
    divideBy5_ = true;
    adaptive_ = threePhase_ = loopback_ = false;
    partial_.clear();
    // A reset releases every line at once, without line time.
    if (dump_) {
        burstStart_ = clockMicros();
        dumpLines(dumpNs(0));
        dump_->flush();
    }
}

void MpsseEngine::setDump(VcdWriter* dump, int index)
{
    dump_ = dump;
    dumpIndex_ = index;
    if (dump_) {
        burstStart_ = clockMicros();
        dumpLines(dumpNs(0));
    }
}

std::int64_t MpsseEngine::dumpNs(std::uint64_t ticksFromNow) const
{
    // 60 ticks a microsecond: 50/3 ns a tick.
    return std::int64_t(burstStart_) * 1000 + std::int64_t((lineTicks_ + ticksFromNow) * 50 / 3);
}

void MpsseEngine::dumpLines(std::int64_t ns)
{
    const auto level = [this](std::uint8_t bit) { return !(lowDirection_ & bit) || (lowValue_ & bit); };
    const int i = dumpIndex_;
    dump_->set(i, VcdWriter::SK, level(kSK), ns);
    dump_->set(i, VcdWriter::DO, level(kDO), ns);
    dump_->set(i, VcdWriter::DI, di_, ns);
    dump_->set(i, VcdWriter::CS, level(kCS), ns);
    dump_->set(i, VcdWriter::AUX, !(highDirection_ & 0x04) || (highValue_ & 0x04), ns);
    dump_->set(i, VcdWriter::SK_OE, lowDirection_ & kSK, ns);
    dump_->set(i, VcdWriter::DO_OE, lowDirection_ & kDO, ns);
    dump_->set(i, VcdWriter::CS_OE, lowDirection_ & kCS, ns);
    dump_->set(i, VcdWriter::AUX_OE, highDirection_ & 0x04, ns);
}

void MpsseEngine::dumpPeriod(LinePeriod::Kind kind, bool di)
{
    if (!dump_)
        return;
    di_ = di;
    dumpLines(dumpNs(0));
    if (kind == LinePeriod::Hold || !(lowDirection_ & kSK))
        return;  // a released SK is not pulsed
    // A clocked bit: SK low for the first half of the period, high for the second (the data
    // changes on the falling edge, the encoder samples on the rising one), then back at the
    // level the set-bits command left it.
    const std::uint64_t ticks = 2 * (1 + std::uint64_t(divisor_)) * (divideBy5_ ? 5 : 1);
    dump_->set(dumpIndex_, VcdWriter::SK, false, dumpNs(0));
    dump_->set(dumpIndex_, VcdWriter::SK, true, dumpNs(ticks / 2));
    dump_->set(dumpIndex_, VcdWriter::SK, (lowValue_ & kSK) != 0, dumpNs(ticks));
}

void MpsseEngine::setMpsse(bool on)
{
    if (on && !mpsse_) {
        reset();
        mpsse_ = true;
    } else if (!on) {
        reset();
    }
}

std::size_t MpsseEngine::commandLength(const std::uint8_t* at, std::size_t available) const
{
    switch (at[0]) {
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x9E:
    case 0x20:
        return 3;
    case 0x11:
        if (available < 3)
            return 0;
        return 3 + (std::size_t(at[1]) | std::size_t(at[2]) << 8) + 1;
    default:
        return 1;  // one-byte flags and bad opcodes
    }
}

bool MpsseEngine::write(const std::uint8_t* data, std::size_t count, LineDevice* device)
{
    if (!mpsse_)
        return false;
    burstStart_ = clockMicros();
    // A command cut by the end of the previous write continues with this one.
    const std::uint8_t* bytes = data;
    std::size_t size = count;
    if (!partial_.empty()) {
        partial_.insert(partial_.end(), data, data + count);
        bytes = partial_.data();
        size = partial_.size();
    }

    bool executed = false;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t length = commandLength(bytes + pos, size - pos);
        if (length == 0 || pos + length > size)
            break;
        execute(bytes + pos, device);
        executed = true;
        pos += length;
    }

    std::vector<std::uint8_t> rest(bytes + pos, bytes + size);
    partial_.swap(rest);
    if (dump_ && executed)
        dump_->flush();
    return executed;
}

LinePeriod MpsseEngine::linePeriod(LinePeriod::Kind kind) const
{
    // Line time not yet handed to the clock belongs to the burst being executed.
    const Micros at = clockMicros() + Micros(lineTicks_ / kTicksPerMicro);
    const auto ticks = std::uint32_t(2 * (1 + std::uint64_t(divisor_)) * (divideBy5_ ? 5 : 1));
    return {kind, lowValue_, lowDirection_, at, ticks};
}

void MpsseEngine::recordSetup(std::uint8_t opcode, std::uint16_t value) const
{
    const Micros at = linePeriod(LinePeriod::Hold).at;
    recordWireEvent({WireEvent::Setup, at, at, opcode, 0, value});
}

void MpsseEngine::spendPeriods(std::uint64_t periods)
{
    // One clock period is 2 * (1 + divisor) master-clock ticks; divide-by-5 makes each tick 5.
    lineTicks_ += periods * 2 * (1 + std::uint64_t(divisor_)) * (divideBy5_ ? 5 : 1);
}

Micros MpsseEngine::takeLineTime()
{
    const Micros whole = Micros(lineTicks_ / kTicksPerMicro);
    lineTicks_ %= kTicksPerMicro;
    return whole;
}

void MpsseEngine::clockOut(std::uint8_t byte, LineDevice* device)
{
    for (int bit = 7; bit >= 0; --bit) {
        const bool one = (byte >> bit) & 1;
        // DO keeps the last bit after the byte, as the chip leaves it.
        lowValue_ = std::uint8_t((lowValue_ & ~kDO) | (one ? kDO : 0));
        bool di = true;
        if (device)
            di = device->period(linePeriod(LinePeriod::ClockOut));
        dumpPeriod(LinePeriod::ClockOut, di);
        spendPeriods(1);
    }
}

std::uint8_t MpsseEngine::clockIn(LineDevice* device)
{
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // An open DI line is pulled up; loopback feeds DO back inside the chip.
        bool level = true;
        if (device)
            level = device->period(linePeriod(LinePeriod::ClockIn));
        dumpPeriod(LinePeriod::ClockIn, level);  // the pin, whatever loopback feeds inside
        if (loopback_)
            level = (lowValue_ & kDO) != 0;
        byte = std::uint8_t(byte << 1 | (level ? 1 : 0));
        spendPeriods(1);
    }
    return byte;
}

void MpsseEngine::execute(const std::uint8_t* cmd, LineDevice* device)
{
    switch (cmd[0]) {
    case 0x80:
        lowValue_ = cmd[1];
        lowDirection_ = cmd[2];
        {
            bool di = true;
            if (device)
                di = device->period(linePeriod(LinePeriod::Hold));
            dumpPeriod(LinePeriod::Hold, di);
        }
        spendPeriods(1);
        break;
    case 0x82:
        highValue_ = cmd[1];
        highDirection_ = cmd[2];
        // Line 2 is the auxiliary line; a released line counts as high (pulled up).
        {
            const Micros at = linePeriod(LinePeriod::Hold).at;
            recordWireEvent({WireEvent::Aux, at, at, 0, 0,
                             std::uint16_t(!(highDirection_ & 0x04) || (highValue_ & 0x04))});
        }
        if (device)
            device->highByte(highValue_, highDirection_);
        dumpPeriod(LinePeriod::Hold, di_);
        spendPeriods(1);
        break;
    case 0x11: {
        const std::size_t length = (std::size_t(cmd[1]) | std::size_t(cmd[2]) << 8) + 1;
        for (std::size_t i = 0; i < length; ++i)
            clockOut(cmd[3 + i], device);
        break;
    }
    case 0x20: {
        const std::size_t length = (std::size_t(cmd[1]) | std::size_t(cmd[2]) << 8) + 1;
        for (std::size_t i = 0; i < length; ++i)
            readQueue_.push_back(clockIn(device));
        break;
    }
    case 0x86:
        divisor_ = std::uint16_t(cmd[1] | cmd[2] << 8);
        recordSetup(cmd[0], divisor_);
        break;
    case 0x8A: divideBy5_ = false; recordSetup(cmd[0]); break;
    case 0x8B: divideBy5_ = true; recordSetup(cmd[0]); break;
    case 0x97: adaptive_ = false; recordSetup(cmd[0]); break;
    case 0x96: adaptive_ = true; recordSetup(cmd[0]); break;
    case 0x8D: threePhase_ = false; recordSetup(cmd[0]); break;
    case 0x8C: threePhase_ = true; recordSetup(cmd[0]); break;
    case 0x85: loopback_ = false; recordSetup(cmd[0]); break;
    case 0x84: loopback_ = true; recordSetup(cmd[0]); break;
    case 0x9E:  // open-drain outputs change no level the simulation models
        break;
    default:
        if (std::find(suppressed_.begin(), suppressed_.end(), cmd[0]) == suppressed_.end()) {
            readQueue_.push_back(0xFA);
            readQueue_.push_back(cmd[0]);
        }
        break;
    }
}

}  // namespace sim

/*
 * Keeps three process-wide lists in one static Log that is built on first use: decoded wire
 * events, violations, and played faults. Every recorder appends through one helper that bounds the
 * list's length. recordWireEvent returns the new event's position, so extendWireEvent can move
 * that event's end once its capture finishes. describe turns an event into a short text chosen by
 * its kind.
 */
#include "sim/wire_log.h"

#include <cstdio>

namespace sim {

namespace {
// A long --simulate session keeps only the newest entries.
constexpr std::size_t kMaxEntries = 200000;

struct Log {
    std::vector<WireEvent> events;
    std::vector<Violation> violations;
    std::vector<Violation> played;
};

Log& log()
{
    // A function-local static, so it is constructed on the first call from any file.
    static Log l;
    return l;
}

template <class T>
void append(std::vector<T>& list, T entry)
{
    // At 200000 entries, the oldest 100000 are erased in one step, so positions returned earlier
    // shift down by 100000.
    if (list.size() >= kMaxEntries)
        list.erase(list.begin(), list.begin() + std::ptrdiff_t(kMaxEntries / 2));
    list.push_back(std::move(entry));
}
}  // namespace

const std::vector<WireEvent>& wireEvents() { return log().events; }
const std::vector<Violation>& violations() { return log().violations; }
const std::vector<Violation>& playedFaults() { return log().played; }

void clearWireLog()
{
    log().events.clear();
    log().violations.clear();
    log().played.clear();
}

std::size_t recordWireEvent(const WireEvent& event)
{
    append(log().events, event);
    // Taken after any trim, so it holds until the next trim.
    return log().events.size() - 1;
}

void extendWireEvent(std::size_t index, Micros end)
{
    // Positions past the end, for example an event already trimmed away, change nothing.
    if (index < log().events.size())
        log().events[index].end = end;
}
void recordViolation(Micros at, std::string what) { append(log().violations, Violation{at, std::move(what)}); }
void recordPlayedFault(Micros at, std::string what) { append(log().played, Violation{at, std::move(what)}); }

std::string describe(const WireEvent& e)
{
    // Holds the longest of these formats; snprintf truncates anything longer.
    char text[64];
    switch (e.kind) {
    case WireEvent::PwmQuery:
        // Command as two hex digits and address as four, e.g. "Q E0 8054".
        std::snprintf(text, sizeof text, "Q %02X %04X", e.command, e.address);
        break;
    case WireEvent::PwmWrite:
        std::snprintf(text, sizeof text, "W %02X %04X %04X", e.command, e.address, e.value);
        break;
    case WireEvent::SpiSelect:
        // SPI addresses print in decimal and values in hex, e.g. "read 18 = 01".
        std::snprintf(text, sizeof text, "select %u", unsigned(e.address));
        break;
    case WireEvent::SpiRead:
        std::snprintf(text, sizeof text, "read %u = %02X", unsigned(e.address), unsigned(e.value));
        break;
    case WireEvent::SpiWrite:
        std::snprintf(text, sizeof text, "write %u = %02X", unsigned(e.address), unsigned(e.value));
        break;
    case WireEvent::SpiCommand:
        std::snprintf(text, sizeof text, "command %u = %02X", unsigned(e.address), unsigned(e.value));
        break;
    case WireEvent::Aux:
        std::snprintf(text, sizeof text, "aux %s", e.value ? "high" : "low");
        break;
    case WireEvent::Setup:
        // Only opcode 0x86 carries a value, printed as four hex digits: 299 gives "setup 86 012B".
        if (e.command == 0x86)
            std::snprintf(text, sizeof text, "setup 86 %04X", unsigned(e.value));
        else
            std::snprintf(text, sizeof text, "setup %02X", e.command);
        break;
    }
    return text;
}

}  // namespace sim

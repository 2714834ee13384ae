#include "support/timeline.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr double kToleranceMs = 0.1;

struct Row {
    double gapMs;
    std::string event;
};

bool sameEvent(const std::string& expected, const std::string& actual)
{
    if (!expected.empty() && expected.back() == '*')
        return actual.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return expected == actual;
}

std::string formatRow(double gapMs, const std::string& event)
{
    char gap[32];
    std::snprintf(gap, sizeof gap, "%9.3f", gapMs);
    return std::string("{") + gap + ", \"" + event + "\"},";
}

}  // namespace

Timeline operator+(Timeline a, const Timeline& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Timeline repeat(int times, const Timeline& rows)
{
    Timeline out;
    for (int i = 0; i < times; ++i)
        out = out + rows;
    return out;
}

void WireTimeline::start()
{
    from_ = sim::wireEvents().size();
    startedAt_ = clockMicros();
}

std::vector<sim::WireEvent> WireTimeline::events() const
{
    const auto& all = sim::wireEvents();
    if (from_ >= all.size())
        return {};
    return {all.begin() + std::ptrdiff_t(from_), all.end()};
}

static std::vector<Row> actualRows(const std::vector<sim::WireEvent>& events, Micros startedAt)
{
    std::vector<Row> rows;
    Micros previousEnd = startedAt;
    for (const auto& e : events) {
        rows.push_back({double(e.at - previousEnd) / 1000.0, sim::describe(e)});
        previousEnd = e.end;
    }
    rows.push_back({double(clockMicros() - previousEnd) / 1000.0, "end"});
    return rows;
}

std::string WireTimeline::table() const
{
    std::ostringstream out;
    for (const auto& row : actualRows(events(), startedAt_))
        out << "    " << formatRow(row.gapMs, row.event) << "\n";
    return out.str();
}

::testing::AssertionResult WireTimeline::matches(const Timeline& expected) const
{
    const auto actual = actualRows(events(), startedAt_);
    // "end" is optional in the table: without it the rows must still cover every event.
    const bool withEnd = !expected.empty() && expected.back().event == "end";
    const std::size_t compared = withEnd ? actual.size() : actual.size() - 1;

    std::ostringstream why;
    std::size_t i = 0;
    for (; i < expected.size() && i < compared; ++i) {
        const auto& e = expected[i];
        const auto& a = actual[i];
        if (!sameEvent(e.event, a.event)) {
            why << "row " << i << ": expected \"" << e.event << "\", the wire had \"" << a.event << "\"";
            break;
        }
        if (std::fabs(a.gapMs - e.gapMs) > kToleranceMs) {
            why << "row " << i << " (\"" << a.event << "\"): gap of " << a.gapMs << " ms, expected " << e.gapMs << " ms";
            break;
        }
    }
    if (why.str().empty() && expected.size() != compared)
        why << "expected " << expected.size() << " rows, the wire had " << compared;
    if (why.str().empty())
        return ::testing::AssertionSuccess();

    std::ostringstream out;
    out << why.str() << "\nexpected:\n";
    for (const auto& e : expected)
        out << "    " << formatRow(e.gapMs, e.event) << "\n";
    out << "the wire:\n";
    for (std::size_t k = 0; k < actual.size(); ++k)
        if (k < compared || withEnd)
            out << "    " << formatRow(actual[k].gapMs, actual[k].event) << "\n";
    return ::testing::AssertionFailure() << out.str();
}

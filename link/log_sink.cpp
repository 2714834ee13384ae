#include "link/log_sink.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>

namespace {
LogSink& sink()
{
    static LogSink s;
    return s;
}

struct Kept {
    std::deque<std::string> lines;
    std::size_t first = 0;  // number of lines.front()
};
Kept& kept()
{
    static Kept k;
    return k;
}

bool toStderr = true;

LogTranslator& translator()
{
    static LogTranslator t;
    return t;
}

// Local wall-clock time with milliseconds: 2026-03-01 14:02:07.318
std::string timeStamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", int(ms));
    return text;
}
}  // namespace

void setLogSink(LogSink s) { sink() = std::move(s); }

void setLogToStderr(bool on) { toStderr = on; }

void setLogTranslator(LogTranslator t) { translator() = std::move(t); }

void logLine(const std::string& line)
{
    Kept& k = kept();
    k.lines.push_back(line);
    if (k.lines.size() > kKeptLogLines) {
        k.lines.pop_front();
        ++k.first;
    }
    if (toStderr) {
        const std::string shown = translator() ? translator()(line) : line;
        std::fprintf(stderr, "%s %s\n", timeStamp().c_str(), shown.c_str());
        std::fflush(stderr);
    }
    if (sink())
        sink()(line);
}

std::size_t loggedLineCount()
{
    return kept().first + kept().lines.size();
}

std::vector<std::string> loggedLines(std::size_t from, std::size_t to)
{
    const Kept& k = kept();
    std::vector<std::string> out;
    const std::size_t end = std::min(to, loggedLineCount());
    for (std::size_t i = std::max(from, k.first); i < end; ++i)
        out.push_back(k.lines[i - k.first]);
    return out;
}

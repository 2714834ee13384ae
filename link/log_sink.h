// Where the device link and the handlers report failures. The window connects its log memo
// here, so the link layer does not depend on the window. Every line also goes to standard error
// with a time stamp (so `encoder-setup 2>log.txt` keeps a session's history) and is kept, so the
// window can show an operation's lines beside its failure icon (app/operation_log.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using LogSink = std::function<void(const std::string& line)>;

void setLogSink(LogSink sink);
void logLine(const std::string& line);

// The language of the standard error copy: the window sets its own translation, so a line reads
// the same there as in its log memo. Kept lines stay as logged. None: as logged.
using LogTranslator = std::function<std::string(const std::string& line)>;
void setLogTranslator(LogTranslator translator);

// Lines are numbered from 0 in the order they were logged; the number of the next line is
// loggedLineCount(). Only the latest kKeptLogLines are kept.
inline constexpr std::size_t kKeptLogLines = 4096;
std::size_t loggedLineCount();
// The kept lines numbered from..to-1, as logged.
std::vector<std::string> loggedLines(std::size_t from, std::size_t to);

// Standard error off (tests that expect noise) or on; on at start.
void setLogToStderr(bool on);

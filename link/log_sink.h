// Where the device link reports driver failures. The window connects its log memo here, so the
// link layer does not depend on the window. Without a sink, lines go to standard error.
#pragma once

#include <functional>
#include <string>

using LogSink = std::function<void(const std::string& line)>;

void setLogSink(LogSink sink);
void logLine(const std::string& line);

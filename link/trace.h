// The wire trace (--trace FILE): one line per driver call, appended and flushed as the call
// returns, so a trace survives a crash. Format (kept stable, documented in the README):
//   <time ms, 3 decimals> <call name> h=<handle number> st=<status> [<arguments>] [: <bytes in hex>]
// The first line is "# encoder set-up wire trace v1".
#pragma once

#include <string>

// Starts tracing into `path` (appending). False when the file cannot be opened.
bool startTrace(const std::string& path);
void stopTrace();
bool traceActive();

// Used by the driver dispatch: writes one line when a trace is active.
void traceCall(const char* call, const void* handle, unsigned status, const std::string& args,
               const unsigned char* bytes = nullptr, unsigned count = 0);

// A device string (description, serial number) quoted, with control characters, quotes and
// backslashes as \xNN, so it stays on one line and its ends are unambiguous. At most
// `maxLength` characters are read, fewer when a NUL comes first.
std::string quotedDeviceString(const char* text, std::size_t maxLength);

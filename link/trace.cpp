#include "link/trace.h"

#include "link/clock.h"

#include <cstdint>
#include <cstdio>

namespace {
std::FILE* traceFile = nullptr;
}

// A device string for the trace, quoted. Strings come from the USB device and may hold any
// byte; escaping keeps every call on one line and the quotes unambiguous.
std::string quotedDeviceString(const char* text, std::size_t maxLength)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < maxLength && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool startTrace(const std::string& path)
{
    stopTrace();
    traceFile = std::fopen(path.c_str(), "a");
    if (!traceFile)
        return false;
    std::fputs("# encoder set-up wire trace v1\n", traceFile);
    std::fflush(traceFile);
    return true;
}

void stopTrace()
{
    if (traceFile)
        std::fclose(traceFile);
    traceFile = nullptr;
}

bool traceActive() { return traceFile != nullptr; }

void traceCall(const char* call, const void* handle, unsigned status, const std::string& args,
               const unsigned char* bytes, unsigned count)
{
    if (!traceFile)
        return;
    const Micros now = clockMicros();
    std::fprintf(traceFile, "%lld.%03lld %s h=%llu st=%u", static_cast<long long>(now / 1000),
                 static_cast<long long>(now % 1000), call,
                 static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)), status);
    if (!args.empty())
        std::fprintf(traceFile, " %s", args.c_str());
    if (bytes && count) {
        std::fputs(" :", traceFile);
        for (unsigned i = 0; i < count; ++i)
            std::fprintf(traceFile, " %02X", bytes[i]);
    }
    std::fputc('\n', traceFile);
    std::fflush(traceFile);
}

#include "link/trace.h"

#include "link/clock.h"

#include <cstdint>
#include <cstdio>

namespace {
std::FILE* traceFile = nullptr;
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

#include "protocol/silent_failures.h"

#include "link/log_sink.h"

#include <cstdio>

namespace {
int quietDepth = 0;

std::string hex(unsigned value, const char* format)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
}  // namespace

QuietReplies::QuietReplies() { ++quietDepth; }
QuietReplies::~QuietReplies() { --quietDepth; }

void reportUndecodedReply(std::uint8_t command, std::uint16_t address)
{
    if (quietDepth > 0)
        return;
    logLine("No valid reply from the encoder to the read of " + hex(address, "0x%04X") + " (" +
            hex(command, "%02X") + ").");
}

void reportNeverReady(std::uint16_t commandRegister, int polls)
{
    if (quietDepth > 0)
        return;
    logLine("The encoder never became ready for a command: register " + hex(commandRegister, "0x%04X") +
            " did not read 0 in " + std::to_string(polls) + " polls.");
}

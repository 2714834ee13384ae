// Failures no driver call reports: a pulse-width reply that did not decode and an encoder that
// never became ready for a command. Each becomes one log line (link/log_sink.h), so a failure
// icon always has a reason beside it. Loops that poll on a timer or until an answer changes
// (the ready polls, the position and calibration monitors) and runs that write their own
// result lines (the configure sequence) keep them quiet.
#pragma once

#include <cstdint>

// While one exists, neither failure is logged.
class QuietReplies {
public:
    QuietReplies();
    ~QuietReplies();
    QuietReplies(const QuietReplies&) = delete;
    QuietReplies& operator=(const QuietReplies&) = delete;
};

void reportUndecodedReply(std::uint8_t command, std::uint16_t address);
void reportNeverReady(std::uint16_t commandRegister, int polls);

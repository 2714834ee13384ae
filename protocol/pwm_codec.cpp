#include "protocol/pwm_codec.h"

#include "encoder/picture.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "link/mpsse_stream.h"
#include "protocol/register_map.h"
#include "protocol/silent_failures.h"
#include "protocol/transfer_failures.h"

#include <cstring>

std::uint8_t frameBuffer[kFrameBufferSize];
std::uint8_t replyBytes[5];
std::uint16_t pwmReplyWord = 0;

namespace {
constexpr std::size_t kLeadInSlots = 42;

bool captureUndecoded = false;  // the last pwmDecodeReply got its bytes but could not decode them

// Reply windows, in samples (one sample per clock period).
constexpr int kStartMin = 1, kStartMax = 7;
constexpr int kShortMin = 3, kShortMax = 7;
constexpr int kLongMin = 8, kLongMax = 16;
constexpr int kEndHigh = 24;    // a final high phase longer than this ends the reply
constexpr int kStuckHigh = 40;  // a high phase longer than this before 16 bits is an error

bool within(int n, int low, int high) { return n >= low && n <= high; }

// Writes that can change what the encoder holds: a value into the chip window, or the command
// codes that activate and save. Refused while the picture says the encoder was left pending.
bool refusedStore(std::uint8_t command, std::uint16_t address, std::uint16_t word)
{
    const auto reason = picture::storesRefused();
    if (!reason)
        return false;
    const bool window = address >= reg::PWM_CHIP_BASE && address < reg::PWM_IMAGE_END;
    const bool activateOrSave = command == PWM_WRITE_BYTE && address == reg::PWM_COMMAND &&
                                (word == reg::PWM_COMMAND_ACTIVATE || word == reg::PWM_COMMAND_SAVE);
    if (!window && !activateOrSave)
        return false;
    logLine(*reason);
    return true;
}

// Purges, clears the buffers, lays out and sends one frame. Reports a failed write.
bool sendFrame(std::uint64_t bits, unsigned bitCount)
{
    const FT_HANDLE handle = currentHandle();
    FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);  // status ignored: the write reports trouble
    std::memset(captureBuffer, 0, kCaptureBufferSize);
    std::memset(replyBytes, 0, sizeof replyBytes);
    const std::size_t length = layOutFrame(bits, bitCount);
    const FT_STATUS st =
        mpsseWriteBytes(handle, frameBuffer, length, false, false, false, false, false);
    if (st != FT_OK) {
        reportFtStatus(st, "SPI_WriteBytes");
        countTransferFailure();
        return false;
    }
    return true;
}
}  // namespace

std::size_t layOutFrame(std::uint64_t bits, unsigned bitCount)
{
    std::memset(frameBuffer, 0, kFrameBufferSize);
    for (unsigned k = 0; k < bitCount; ++k) {
        const bool one = (bits >> (bitCount - 1 - k)) & 1;
        frameBuffer[kLeadInSlots + 3 * k] = 0xFF;
        frameBuffer[kLeadInSlots + 3 * k + 1] = one ? 0xFF : 0x00;
        frameBuffer[kLeadInSlots + 3 * k + 2] = 0x00;
    }
    frameBuffer[kLeadInSlots + 3 * bitCount] = 0xFF;  // stop slot
    return kLeadInSlots + 1 + 3 * bitCount;
}

bool pwmQuery(std::uint8_t command, std::uint16_t word)
{
    if (!sendFrame(std::uint64_t(command) << 16 | word, kQueryBits))
        return false;
    if (pwmDecodeReply(command)) {
        if (command == PWM_READ_BYTE || command == PWM_READ_WORD)
            picture::pwmReplied(word, command == PWM_READ_WORD, pwmReplyWord);
        return true;
    }
    // A short or failed capture was logged with its driver status; a capture that arrived but
    // did not decode has no driver error behind it.
    if (captureUndecoded)
        reportUndecodedReply(command, word);
    return false;
}

bool pwmWrite(std::uint8_t command, std::uint16_t word1, std::uint16_t word2)
{
    if (refusedStore(command, word1, word2))
        return false;
    if (!sendFrame(std::uint64_t(command) << 32 | std::uint64_t(word1) << 16 | word2, kWriteBits))
        return false;
    // The command register's codes are fed by the sequences that know whether it was ready.
    if ((command == PWM_WRITE_BYTE || command == PWM_WRITE_WORD) && word1 != reg::PWM_COMMAND)
        picture::pwmWritten(word1, command == PWM_WRITE_WORD, word2);
    return true;
}

bool pwmDecodeReply(std::uint8_t command)
{
    captureUndecoded = false;
    const FT_STATUS st = mpsseReadBytes(currentHandle(), kReplyCaptureBytes, false, false);
    if (st != FT_OK || lastReadCount < kReplyCaptureBytes) {
        reportFtStatus(st, "SPI_ReadBytes");
        countTransferFailure();
        return false;
    }
    if (!pwmDecodeCapture(command)) {
        captureUndecoded = true;
        countTransferFailure();
        return false;
    }
    return true;
}

bool pwmDecodeCapture(std::uint8_t command)
{
    bool waitingStart = true;
    bool endSeen = false;
    bool error = false;
    int highCount = 0;
    int lowCount = 0;
    bool previousLevel = false;
    std::size_t byteIndex = 0;
    int bitIndex = 7;

    for (std::size_t i = 0; i < kReplyCaptureBytes; ++i) {
        for (int b = 7; b >= 0; --b) {
            const bool level = (captureBuffer[i] >> b) & 1;
            if (level != previousLevel && level) {
                if (waitingStart) {
                    if (!within(lowCount, kStartMin, kStartMax))
                        error = true;
                    waitingStart = false;
                } else {
                    const bool zero = within(highCount, kShortMin, kShortMax) &&
                                      within(lowCount, kLongMin, kLongMax);
                    const bool one = within(highCount, kLongMin, kLongMax) &&
                                     within(lowCount, kShortMin, kShortMax);
                    if (!zero && !one)
                        error = true;
                    if (!error) {
                        if (one)
                            replyBytes[byteIndex] |= std::uint8_t(1u << bitIndex);
                        if (bitIndex == 0) {
                            bitIndex = 7;
                            // 400 samples hold at most 36 cells, so this never runs past the end.
                            if (byteIndex + 1 < sizeof replyBytes)
                                ++byteIndex;
                        } else {
                            --bitIndex;
                        }
                    }
                }
                highCount = 0;
                lowCount = 0;
            }
            if (level)
                ++highCount;
            else
                ++lowCount;
            previousLevel = level;
            if (byteIndex >= 2 && highCount > kEndHigh)
                endSeen = true;
            if (byteIndex < 2 && highCount > kStuckHigh)
                error = true;
        }
    }

    if (command == PWM_READ_WORD)
        pwmReplyWord = std::uint16_t(replyBytes[0] << 8 | replyBytes[1]);
    else if (command == PWM_READ_BYTE)
        pwmReplyWord = replyBytes[1];
    return !error && endSeen;
}

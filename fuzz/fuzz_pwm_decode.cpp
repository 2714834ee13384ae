// pwmDecodeCapture over arbitrary captures: the first input byte is the command, the next 50
// are the 400 DI samples.
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t command = data[0];
    std::memset(captureBuffer, 0, kCaptureBufferSize);
    std::memcpy(captureBuffer, data + 1, std::min(size - 1, kReplyCaptureBytes));
    std::memset(replyBytes, 0, sizeof replyBytes);
    const std::uint16_t before = pwmReplyWord;
    const bool ok = pwmDecodeCapture(command);

    // An accepted reply needs a start and 16 cells of at least 11 samples, and a final high.
    if (ok && (captureBuffer[0] & 0x80))
        std::abort();
    // Only the two read commands touch the reply word.
    if (command != PWM_READ_WORD && command != PWM_READ_BYTE && pwmReplyWord != before)
        std::abort();
    if (command == PWM_READ_BYTE && pwmReplyWord > 0xFF)
        std::abort();
    return 0;
}

// pwmDecodeCapture over arbitrary captures: the first input byte is the command, the next 50
// are the 400 DI samples. Whatever it is given, an accepted reply really is one: a start of 1
// to 7 low samples, 16 cells of a high and a low phase of at least 11 samples together, then a
// high phase of more than 24 samples; and only the two read commands touch the reply word.
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {
bool keepsItsPromise()
{
    std::vector<std::pair<bool, int>> runs;
    for (int i = 0; i < 400; ++i) {
        const bool high = (captureBuffer[i / 8] >> (7 - i % 8)) & 1;
        if (runs.empty() || runs.back().first != high)
            runs.push_back({high, 0});
        ++runs.back().second;
    }
    if (runs.size() < 34 || runs[0].first || runs[0].second < 1 || runs[0].second > 7)
        return false;
    for (std::size_t cell = 0; cell < 16; ++cell)
        if (runs[1 + 2 * cell].second + runs[2 + 2 * cell].second < 11)
            return false;
    // After the 16th cell a high phase of more than 24 samples.
    for (std::size_t r = 33; r < runs.size(); ++r)
        if (runs[r].first && runs[r].second > 24)
            return true;
    return false;
}
}  // namespace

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

    if (ok && !keepsItsPromise())
        std::abort();
    if (command != PWM_READ_WORD && command != PWM_READ_BYTE && pwmReplyWord != before)
        std::abort();
    if (command == PWM_READ_BYTE && pwmReplyWord > 0xFF)
        std::abort();
    if (command == PWM_READ_WORD && pwmReplyWord != (replyBytes[0] << 8 | replyBytes[1]))
        std::abort();
    return 0;
}

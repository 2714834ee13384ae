#include "support/process_records.h"

#include "app/session_state.h"
#include "encoder/picture.h"
#include "link/aux_line.h"
#include "link/interface_session.h"
#include "link/mpsse_stream.h"
#include "protocol/pwm_codec.h"
#include "protocol/spi_access.h"
#include "records/operation_record.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"

#include <algorithm>
#include <iterator>

void resetProcessRecords()
{
    sim::install();
    sim::clearWireLog();
    // No slot holds a handle after the reset below, so no stale handle can become valid.
    sim::restartHandleNumbers();
    resetInterfaceSession();
    session = SessionState{};
    highByteValue = 0x04;
    std::fill(std::begin(commandBuffer), std::end(commandBuffer), std::uint8_t{0});
    commandFill = 0;
    std::fill(std::begin(captureBuffer), std::end(captureBuffer), std::uint8_t{0});
    lastReadCount = 0;
    std::fill(std::begin(frameBuffer), std::end(frameBuffer), std::uint8_t{0});
    std::fill(std::begin(replyBytes), std::end(replyBytes), std::uint8_t{0});
    pwmReplyWord = 0;
    std::fill(std::begin(spiReadTable), std::end(spiReadTable), std::uint8_t{0});
    std::fill(std::begin(spiWriteImage), std::end(spiWriteImage), std::uint8_t{0});
    spiForgetSelection();
    picture::reset(EncoderFamily::None);
    records::resetRecording();
}

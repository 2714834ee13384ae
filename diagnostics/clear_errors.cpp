// Clearing errors: the status words of a pulse-width encoder are rewritten to 0 until they read
// 0; an SPI encoder gets its configuration refreshed and its error bits written back.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "diagnostics/status_decode.h"
#include "diagnostics/status_outcome.h"
#include "encoder/picture.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "records/window_records.h"

#include <algorithm>

namespace {

constexpr int kMaxClearTries = 6;

void clearStatusWord(std::uint16_t address)
{
    // The outcome shows in the next try's read, so the results are not looked at here.
    pwmWrite(PWM_WRITE_WORD, address, 0);
    waitMs(100);
    runCommand2Then4();
    waitMs(300);
}

}  // namespace

bool TForm1::clearStatusWords()
{
    int tries = 0;
    // Only a try that read both words says anything about the status: the loop's own test may
    // run on words left by an earlier read, and a try that wrote a clear is not read back.
    StatusReading last;
    do {
        waitMs(300);
        ++tries;
        last = {};
        if (!pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_1))
            continue;
        session.statusWord1 = pwmReplyWord;
        if (!pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_2))
            continue;
        session.statusWord2 = pwmReplyWord;
        last = {true, pwmStatusProblem(session.statusWord1, session.statusWord2)};
        if (session.statusWord1 != 0)
            clearStatusWord(reg::PWM_STATUS_1);
        if (session.statusWord2 != 0)
            clearStatusWord(reg::PWM_STATUS_2);
    } while ((session.statusWord1 != 0 || session.statusWord2 != 0) && tries < kMaxClearTries);
    noteStatusClearing(last);
    return last.clear();
}

bool TForm1::refreshConfigRegisters()
{
    if (!spiSetAddress(reg::SPI_CONFIG_FIRST))
        return false;
    std::fill(std::begin(spiReadTable), std::end(spiReadTable), std::uint8_t{0});
    bool allRead = true;
    for (std::uint8_t r = reg::SPI_CONFIG_FIRST; r <= reg::SPI_CONFIG_LAST; ++r) {
        const bool addressed = spiSetAddress(r);
        bool read = spiRead(r);
        // A byte without even parity is either spoiled on the line or the very parity error
        // this refresh mends: read again, and take it as the register's when it answers alike.
        if (!read && addressed && spiLastReadOddParity()) {
            const std::uint8_t first = spiReadTable[r];
            read = spiSetAddress(r) && (spiRead(r) || (spiLastReadOddParity() && spiReadTable[r] == first));
        }
        allRead = allRead && addressed && read;
    }
    // A register whose read failed holds 0 in the table; writing the block back would wipe the
    // encoder's configuration (its resolution among it), so nothing is written then.
    if (!allRead)
        return false;
    bool written = false;
    for (std::uint8_t r = reg::SPI_CONFIG_FIRST; r <= reg::SPI_CONFIG_LAST; ++r) {
        spiWriteImage[r] = withParity(spiReadTable[r]);
        written = spiWrite(r, spiWriteImage[r]);
    }
    return written;
}

void TForm1::Button5Click(QObject* sender)
{
    records::ClearErrorsRecord record(*this);
    const bool monitorWasRunning = Timer1->isActive();
    if (monitorWasRunning)
        stopPositionOutput();
    hideResultIcons();

    // Clearing activates and saves (code 2 and 4, the mode-1 store): on an encoder left holding
    // unsaved changes that would make them permanent, so it is refused; the status is read.
    const std::optional<std::string> refused = picture::storesRefused();
    const EncoderFamily family = session.encoderFamily;
    if (refused) {
        logLine(*refused);
    } else if (isPulseWidthFamily(family)) {
        clearStatusWords();
    } else if (family == EncoderFamily::SpiRotary) {
        // The error bits of the last status read: the refresh below clears the table, and the
        // bits found must be written back whether or not it ran.
        const std::uint8_t chipStatus = spiReadTable[reg::SPI_CHIP_STATUS];
        const std::uint8_t controllerError = spiReadTable[reg::SPI_CONTROLLER_ERROR];
        const std::uint8_t controllerStatus = spiReadTable[reg::SPI_CONTROLLER_STATUS];
        if (chipStatus != 0)
            refreshConfigRegisters();
        if (controllerError != 0) {
            spiWriteImage[reg::SPI_CONTROLLER_ERROR] = controllerError;
            spiCommand(reg::SPI_CONTROLLER_ERROR, controllerError);
        }
        if (controllerStatus != 0) {
            spiWriteImage[reg::SPI_CONTROLLER_STATUS] = controllerStatus & 0x07;
            spiWrite(reg::SPI_CONTROLLER_STATUS, spiWriteImage[reg::SPI_CONTROLLER_STATUS]);
        }
        waitMs(300);
        pulseModeRegister(reg::SPI_MODE_STORE);
    }

    waitMs(300);
    Button4Click(sender);
    // The verdict is the closing read's: what the clearing left, as the encoder answers it.
    if (refused)
        record.refuse(QString::fromStdString(*refused));
    else
        record.finish(lastStatusRead());
    if (monitorWasRunning)
        startPositionOutput();
}

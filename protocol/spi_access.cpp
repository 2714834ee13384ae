#include "protocol/spi_access.h"

#include "encoder/picture.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "link/interface_session.h"
#include "link/mpsse_stream.h"
#include "protocol/register_map.h"
#include "protocol/command_sequences.h"
#include "protocol/transfer_failures.h"

#include <string>

std::uint8_t spiReadTable[kSpiTableSize];
std::uint8_t spiWriteImage[kSpiTableSize];

namespace {
constexpr unsigned kPreTransferWaitMs = 2;
constexpr std::uint8_t kReadOpcode = spiOpcode + 1;

// The register the last select chose, as far as the tool knows: a read returns that register.
// A failed transfer leaves it unknown.
int selectedRegister = -1;

bool lastReadOddParity = false;

bool isConfigurationByte(std::uint8_t address)
{
    return address <= reg::SPI_CONFIG_LAST;
}

bool evenParity(std::uint8_t b)
{
    return withParity(b) == b;
}

std::string hexByte(std::uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 0x0F];
}

bool isSetting(std::uint8_t address)
{
    return address <= reg::SPI_CONFIG_LAST || address == reg::SPI_OUTPUT_CIRCUIT;
}

// A write to a configuration register, or a store or index mode pulse, while the picture says
// the encoder was left pending: refused with the picture's reason.
bool refusedStore(std::uint8_t address, std::uint8_t value)
{
    const auto reason = picture::storesRefused();
    if (!reason)
        return false;
    const bool store = address == reg::SPI_MODE && (value == reg::SPI_MODE_STORE || value == reg::SPI_MODE_SET_INDEX);
    if (!isSetting(address) && !store)
        return false;
    logLine(*reason);
    return true;
}

// The start of every transfer: the host-timed pause, then empty both queues (status ignored).
void beginTransfer(FT_HANDLE handle)
{
    waitMs(kPreTransferWaitMs);
    FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
}

bool sendBytes(FT_HANDLE handle, const std::uint8_t* bytes, std::size_t count, bool trailer)
{
    const FT_STATUS st = mpsseWriteBytes(handle, bytes, count, true, trailer, true, true, true);
    if (st != FT_OK) {
        reportFtStatus(st, "SPI_WriteBytes");
        countTransferFailure();
        return false;
    }
    return true;
}

bool transfer(const std::uint8_t* bytes, std::size_t count, bool trailer)
{
    const FT_HANDLE handle = currentHandle();
    beginTransfer(handle);
    bool ok = sendBytes(handle, bytes, count, trailer);
    // The encoder takes a transfer when the lines are released: a release that did not go out
    // leaves it unknown whether the bytes were taken, so the transfer has failed.
    const FT_STATUS released = releaseLines(handle);
    if (ok && released != FT_OK) {
        reportFtStatus(released, "SPI_WriteBytes");
        countTransferFailure();
        ok = false;
    }
    return ok;
}
}  // namespace

bool spiLastReadOddParity()
{
    return lastReadOddParity;
}

void spiForgetSelection()
{
    selectedRegister = -1;
}

bool spiSetAddress(std::uint8_t address)
{
    const std::uint8_t bytes[] = {spiOpcode, address};
    const bool ok = transfer(bytes, sizeof bytes, false);
    selectedRegister = ok ? address : -1;
    return ok;
}

bool spiWrite(std::uint8_t address, std::uint8_t value)
{
    if (refusedStore(address, value))
        return false;
    const std::uint8_t bytes[] = {spiOpcode, address, value};
    const bool ok = transfer(bytes, sizeof bytes, false);
    if (ok)
        picture::spiWritten(address, value);
    else
        selectedRegister = -1;
    return ok;
}

bool spiCommand(std::uint8_t address, std::uint8_t value)
{
    if (refusedStore(address, value))
        return false;
    const std::uint8_t bytes[] = {spiOpcode, address, value};
    const bool ok = transfer(bytes, sizeof bytes, true);
    if (!ok)
        selectedRegister = -1;
    else if (address == reg::SPI_MODE && value == reg::SPI_MODE_STORE)
        picture::spiStored();
    else if (address != reg::SPI_MODE)
        picture::spiWritten(address, value);
    return ok;
}

bool spiRead(std::uint8_t address)
{
    const FT_HANDLE handle = currentHandle();
    beginTransfer(handle);
    lastReadOddParity = false;
    // A failed opcode write is logged and the read still goes on, but what it clocks in is the
    // released data line, not the register: the read has failed.
    const bool opcodeSent = sendBytes(handle, &kReadOpcode, 1, false);

    bool ok = false;
    const FT_STATUS st = mpsseReadBytes(handle, 1, true, true);
    if (st != FT_OK) {
        reportFtStatus(st, "SPI_ReadBytes");
    } else if (lastReadCount < 1) {
        // Nothing arrived within the time-out: whatever is in captureBuffer is stale, so it is
        // neither stored nor reported as the encoder's.
        reportFtStatus(st, "SPI_ReadBytes");
    } else if (address < kSpiTableSize && opcodeSent) {
        spiReadTable[address] = captureBuffer[0];
        ok = true;
        // A configuration byte always carries even parity: one that does not was spoiled on its
        // way, or the chip reports a parity error in it. Either way it is not the setting.
        if (isConfigurationByte(address) && !evenParity(captureBuffer[0])) {
            lastReadOddParity = true;
            logLine("SPI_ReadBytes: register " + std::to_string(address) + " answered " +
                    hexByte(captureBuffer[0]) + ", a configuration byte without even parity.");
            ok = false;
        } else if (selectedRegister == address) {
            // Only a read of the register known to be selected says what that register holds.
            picture::spiReplied(address, captureBuffer[0]);
        }
    }
    if (!ok) {
        countTransferFailure();
        selectedRegister = -1;
    }
    releaseLines(handle);
    return ok;
}

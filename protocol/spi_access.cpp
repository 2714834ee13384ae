#include "protocol/spi_access.h"

#include "encoder/picture.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "link/interface_session.h"
#include "link/mpsse_stream.h"
#include "protocol/register_map.h"
#include "protocol/transfer_failures.h"

std::uint8_t spiReadTable[kSpiTableSize];
std::uint8_t spiWriteImage[kSpiTableSize];

namespace {
constexpr unsigned kPreTransferWaitMs = 2;
constexpr std::uint8_t kReadOpcode = spiOpcode + 1;

// The register the last select chose, as far as the tool knows: a read returns that register.
// A failed transfer leaves it unknown.
int selectedRegister = -1;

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
    const bool ok = sendBytes(handle, bytes, count, trailer);
    releaseLines(handle);  // whatever happened; its status is ignored
    return ok;
}
}  // namespace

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
    // A failed opcode write is logged, and the read still goes on: only the read decides.
    sendBytes(handle, &kReadOpcode, 1, false);

    bool ok = false;
    const FT_STATUS st = mpsseReadBytes(handle, 1, true, true);
    if (st != FT_OK) {
        reportFtStatus(st, "SPI_ReadBytes");
    } else if (lastReadCount < 1) {
        // Nothing arrived within the time-out: whatever is in captureBuffer is stale, so it is
        // neither stored nor reported as the encoder's.
        reportFtStatus(st, "SPI_ReadBytes");
    } else if (address < kSpiTableSize) {
        spiReadTable[address] = captureBuffer[0];
        ok = true;
        // Only a read of the register known to be selected says what that register holds.
        if (selectedRegister == address)
            picture::spiReplied(address, captureBuffer[0]);
    }
    if (!ok) {
        countTransferFailure();
        selectedRegister = -1;
    }
    releaseLines(handle);
    return ok;
}

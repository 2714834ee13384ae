#include "protocol/spi_access.h"

#include "link/clock.h"
#include "link/interface_session.h"
#include "link/mpsse_stream.h"
#include "protocol/transfer_failures.h"

std::uint8_t spiReadTable[kSpiTableSize];
std::uint8_t spiWriteImage[kSpiTableSize];

namespace {
constexpr unsigned kPreTransferWaitMs = 2;
constexpr std::uint8_t kReadOpcode = spiOpcode + 1;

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

bool spiSetAddress(std::uint8_t address)
{
    const std::uint8_t bytes[] = {spiOpcode, address};
    return transfer(bytes, sizeof bytes, false);
}

bool spiWrite(std::uint8_t address, std::uint8_t value)
{
    const std::uint8_t bytes[] = {spiOpcode, address, value};
    return transfer(bytes, sizeof bytes, false);
}

bool spiCommand(std::uint8_t address, std::uint8_t value)
{
    const std::uint8_t bytes[] = {spiOpcode, address, value};
    return transfer(bytes, sizeof bytes, true);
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
    }
    if (!ok)
        countTransferFailure();
    releaseLines(handle);
    return ok;
}

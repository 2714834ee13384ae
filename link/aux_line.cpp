#include "link/aux_line.h"

#include "link/interface_session.h"
#include "link/mpsse_stream.h"

std::uint8_t highByteValue = 0x04;

namespace {
bool writeHighByte()
{
    const FT_STATUS st = setHighByte(currentHandle(), highByteDirection, highByteValue);
    if (st != FT_OK) {
        reportFtStatus(st, "FT_WriteGPIO");
        return false;
    }
    return true;
}
}  // namespace

bool auxLineLow()
{
    highByteValue &= 0xFB;
    return writeHighByte();
}

bool auxLineHigh()
{
    highByteValue |= 0x04;
    return writeHighByte();
}

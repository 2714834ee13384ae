// SPI write sequences are chains: each step runs only while the chain holds, and its success
// becomes the chain's state.
#pragma once

#include "protocol/spi_access.h"

#include <cstdint>

template <class Step>
void step(bool& ok, Step&& s)
{
    if (ok)
        ok = s();
}

// The two steps of a register read: select, then read into spiReadTable.
inline void stepReadRegister(bool& ok, std::uint8_t r)
{
    step(ok, [r] { return spiSetAddress(r); });
    step(ok, [r] { return spiRead(r); });
}

inline void stepWrite(bool& ok, std::uint8_t r, std::uint8_t value)
{
    step(ok, [r, value] { return spiWrite(r, value); });
}

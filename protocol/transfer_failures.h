// A running count of encoder transfers that failed: a driver call that failed, a short read, or
// a pulse-width reply that did not decode. Callers that must know whether a whole sequence of
// transfers went through (a readback used as proof) compare the count before and after.
#pragma once

#include <cstdint>

std::uint64_t transferFailureCount();
void countTransferFailure();

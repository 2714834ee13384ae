/*
 * Keeps the running count of failed encoder transfers in one file-local counter.
 */
#include "protocol/transfer_failures.h"

namespace {
std::uint64_t failures = 0;
}

std::uint64_t transferFailureCount() { return failures; }

void countTransferFailure() { ++failures; }

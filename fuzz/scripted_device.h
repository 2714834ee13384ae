// A D2XX backend for fuzz targets: one open device whose answers come from the fuzz input.
// FT_Write records the bytes and may queue an answer; FT_Read hands out what is queued (a
// short read with FT_OK when less is there, as after the read time-out); FT_GetQueueStatus
// counts the queue and lets one latency period pass on the virtual clock when it is empty.
#pragma once

#include "link/d2xx_backend.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace scripted {

using Bytes = std::vector<std::uint8_t>;

struct Device {
    std::deque<std::uint8_t> queue;
    std::vector<Bytes> writes;
    // Called for each FT_Write with its bytes; may push into `queue`.
    std::function<void(const Bytes&)> onWrite;
    // The status the next FT_Read returns (then FT_OK again), and how many bytes it may deliver.
    FT_STATUS nextReadStatus = FT_OK;
    std::size_t nextReadLimit = SIZE_MAX;
};

// Resets the device and selects the backend; the device's handle is handle().
Device& install();
FT_HANDLE handle();

}  // namespace scripted

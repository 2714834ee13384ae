// A fake of the libftdi1 functions the real driver backend calls, installed through the seam of
// link/ftdi_api.h. It behaves as libftdi documents: per-context open state, one claimed channel
// per context, string reads that open and close the chip, ftdi_read_data that takes one USB
// transfer per latency period (1 ms of the virtual clock) and keeps what does not fit in the
// caller's buffer in the context's read buffer (readbuffer_remaining), negative codes on failure.
// Contexts are never really freed during a test, so any use of a freed one is caught, not UB.
#pragma once

#include "link/clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

using Bytes = std::vector<std::uint8_t>;

// Resets the fake, puts it under the ftdi backend, selects that backend and the virtual clock.
void install();

// Attaches a chip; returns its number. stringsError makes ftdi_usb_get_strings2 fail with that
// code (-9: serial unreadable after the description arrived; -11: fails and, as libftdi does,
// leaves the chip open on the context).
int addChip(int product, const std::string& description, const std::string& serial,
            int stringsError = 0);

// Channels are 1..4 (A..D); single-channel chips use 1.
// Bytes that reach the host `afterUs` from now.
void queueReply(int chip, int channel, const Bytes& bytes, Micros afterUs = 0);
// Called for every ftdi_write_data on a channel, e.g. to answer commands.
void onWrite(int chip, int channel, std::function<void(const Bytes&)> handler);
// What each ftdi_write_data put on a channel, one entry per call.
const std::vector<Bytes>& writes(int chip, int channel);
// Each ftdi_write_data takes at most `bytes` bytes.
void limitWrites(int bytes);
// From `afterUs` from now the chip is gone: transfers give LIBUSB_ERROR_NO_DEVICE, control
// requests -1, and the searches no longer list it.
void unplug(int chip, Micros afterUs = 0);

// The nth call (1-based, counted from now) of the named function returns `code`.
void failCall(const std::string& function, int code, int nth = 1);

// Every call, in order, with its telling arguments, e.g. "ftdi_set_interface 2".
const std::vector<std::string>& calls();
int countCalls(const std::string& prefix);
void clearCalls();
int liveContexts();
int liveListNodes();
// Calls made on a freed or unknown context (must stay 0).
int misuse();
// Settings of the context that has `chip`/`channel` open.
unsigned readChunk(int chip, int channel);
unsigned writeChunk(int chip, int channel);
int usbReadTimeout(int chip, int channel);

}  // namespace fake

// The simulated programming interface: a D2XX backend whose devices are emulated FTDI chips.
// Each device runs an MPSSE engine emulator (sim/mpsse_engine.h: opcodes 0x80, 0x82, 0x11, 0x20,
// 0x86, the clock and loopback flags; any other opcode answers 0xFA and the opcode), keeps its
// line state, spends line time on the tool's clock (link/clock.h: one clock period per set-bits
// command, eight per clocked byte, after each FT_Write), and queues the bytes it clocks in for
// FT_Read / FT_GetQueueStatus. A LineDevice (a simulated encoder) can be attached to each
// device's lines.
//
// Driver behaviour: handles are numbers from 1, never reused; a null, unknown or closed handle
// gives FT_INVALID_HANDLE. FT_OpenEx opens by serial number (flag 1) or location ID (flag 4), the
// first device listed with it. FT_CreateDeviceInfoList
// takes a snapshot of the list; FT_GetDeviceInfoList copies at most *numDevices entries of it
// (the caller's room) and sets *numDevices to the number copied. Bytes written before
// FT_SetBitMode(mask, 0x02) are not executed; FT_ResetDevice and any other bit mode reset the
// engine but keep its read queue; FT_Purge with FT_PURGE_RX empties it. FT_Read waits the read
// time-out (300 ms unless set) when fewer bytes are queued than asked for; FT_GetQueueStatus
// waits 1 ms when the queue is empty, so a poll loop on the virtual clock always advances.
//
// Devices are numbered in the order they were added; that number is their list index as long
// as nothing was unplugged. Fault injection, for tests: fail the nth call of a named driver
// function with a status, deliver short reads, unplug a device, list extra or non-matching
// devices, never echo a sync byte.
#pragma once

#include "link/d2xx.h"
#include "sim/line_device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct D2xxBackend;

namespace sim {

const D2xxBackend* simBackend();

// Resets the simulator to an empty device list and selects it as the driver backend. Handle
// numbers keep counting across resets, so an old handle never becomes valid again.
void install();

// Numbers handles from 1 again. Only for a caller that holds no handle from before (a test
// fixture that also resets the interface session).
void restartHandleNumbers();

// Writes every clock period of the devices listed now, as a logic analyser on their lines would
// record it, to a Value Change Dump at `path` (sim/vcd_writer.h) until stopVcd() or install().
// False, with `error` set, when the file cannot be created or written.
bool startVcd(const std::string& path, std::string* error = nullptr);
// Ends the dump at the tool's clock now. False when a write to it failed.
bool stopVcd();

// Resets and lists one accepted interface (index 0) as `--simulate` shows it, without encoder.
void installDefault();
// Resets and lists one accepted interface per serial number, in this order, without encoders.
void installInterfaces(const std::vector<std::string>& serials);

// Adds a device to the list; returns its list index. Its location is port N of bus 1 ("1-N",
// single channel) for the Nth device added.
int addDevice(const std::string& description, const std::string& serial);
void setLocation(int device, DWORD locId);
void attach(int device, std::shared_ptr<LineDevice> lineDevice);

// Fail the nth call (1-based, counted from now) of `call` (e.g. "FT_Write") with `status`.
void failCall(const std::string& call, int nth, FT_STATUS status);

// Faults placed by the running count of driver calls, for a test that first records a clean
// run's count and then replays the run once for every call k of it:
//
//     const std::uint64_t before = sim::driverCallCount();
//     runTheAction();                                           // clean
//     const auto calls = sim::driverCallCount() - before;
//     for k in 1..calls, for each kind: set up afresh, sim::failDriverCall(k, kind), runTheAction()
//
// Every FT_* call of this backend counts, on any device and whatever its outcome (also calls with
// a bad handle), in the order made: the same order as the lines of a --trace file.
enum class CallFault {
    Write,   // the nth call itself fails with FT_IO_ERROR and does nothing (whatever call it is)
    Read,    // the first FT_Read at or after the nth call delivers no byte: FT_OK, 0 received,
             // after the read time-out (what it would have delivered is dropped)
    Status,  // the first FT_GetQueueStatus at or after the nth call fails with FT_IO_ERROR
};
// Arms `kind` for the nth driver call counted from now (1 = the next call). Each firing is
// recorded in playedFaults() (sim/wire_log.h) with the call's number and name.
void failDriverCall(int nth, CallFault kind = CallFault::Write);
// Runs `action` just before the nth driver call from now is carried out: to switch an encoder's
// fault on at call k (e.g. [&] { encoder->pwm().setBusyAfterActivate(true); }).
void atDriverCall(int nth, std::function<void()> action);
// Driver calls made on this backend since install() (not reset by clearCalls()).
std::uint64_t driverCallCount();
// The nth FT_Read from now delivers at most `bytes` bytes (with FT_OK), the rest is dropped.
void shortRead(int nth, DWORD bytes);
// Unplugs the device: every later call on its handle gives FT_IO_ERROR (FT_Close still releases
// the handle), it leaves the list and cannot be opened again.
void unplug(int device);
// The device stays listed but cannot be opened, as for a user without access to its USB node:
// it is listed with FT_FLAGS_NO_PERMISSION and FT_OpenEx gives FT_DEVICE_NOT_OPENED.
void denyPermission(int device);
// Another process holds the device: it is listed with FT_FLAGS_OPENED and FT_OpenEx gives
// FT_DEVICE_NOT_OPENED.
void holdElsewhere(int device);
// The device never echoes `syncByte` (0xAA or 0xAB) with 0xFA.
void suppressEcho(int device, std::uint8_t syncByte);
// Puts bytes in the device's read queue, as stale input left from before an initialisation.
void queueReadBytes(int device, const std::vector<std::uint8_t>& bytes);

// What reached each device, one entry per FT_Write, in order.
const std::vector<std::vector<std::uint8_t>>& writes(int device);
void clearWrites(int device);
// Every driver call's name, in order, across all devices (e.g. "FT_Close").
const std::vector<std::string>& calls();
void clearCalls();
// Handles opened and not yet closed, across all devices.
std::size_t openHandleCount();
// For each FT_Write call so far (failed ones too), the size of wireEvents() when it returned:
// which call carried which wire event, so a test can make the call behind a given event fail.
const std::vector<std::size_t>& wireEventsAfterEachWrite();
// Current engine state of a device.
std::uint8_t lowValue(int device);
std::uint8_t lowDirection(int device);
std::uint8_t highValue(int device);
std::uint16_t divisor(int device);
bool isOpen(int device);

}  // namespace sim

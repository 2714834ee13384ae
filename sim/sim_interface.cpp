#include "sim/sim_interface.h"

#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/usb_location.h"
#include "sim/mpsse_engine.h"
#include "sim/vcd_writer.h"
#include "sim/wire_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace sim {

namespace {

constexpr ULONG kDefaultReadTimeoutMs = 300;
constexpr ULONG kFlagOpened = 1;            // FT_FLAGS_OPENED
constexpr ULONG kTypeFt2232H = 6;           // FT_DEVICE_2232H
constexpr ULONG kIdFt2232H = 0x04036010;    // VID 0x0403, PID 0x6010

struct Device {
    std::string description;
    std::string serial;
    bool unplugged = false;
    bool noPermission = false;  // listed, but this user may not open it (no udev rule)
    bool heldElsewhere = false; // another process has it open
    DWORD locId = 0;
    std::uintptr_t handle = 0;  // 0 while closed
    ULONG readTimeoutMs = kDefaultReadTimeoutMs;
    MpsseEngine engine;
    std::shared_ptr<LineDevice> line;
    std::vector<std::vector<std::uint8_t>> writes;
};

struct PendingFailure {
    std::string call;
    int remaining;
    FT_STATUS status;
};

struct PendingShortRead {
    int remaining;
    DWORD bytes;
};

struct ArmedCallFault {
    std::uint64_t call;  // absolute call number
    CallFault kind;
};

struct ArmedAction {
    std::uint64_t call;
    std::function<void()> action;
};

struct State {
    std::vector<Device> devices;
    std::map<std::uintptr_t, int> openHandles;  // handle number -> device
    std::uintptr_t nextHandle = 1;
    std::vector<FT_DEVICE_LIST_INFO_NODE> snapshot;
    std::vector<PendingFailure> failures;
    std::vector<PendingShortRead> shortReads;
    std::vector<std::string> calls;
    std::vector<std::size_t> eventsAfterWrite;
    std::uint64_t callCount = 0;
    std::vector<ArmedCallFault> callFaults;
    std::vector<ArmedAction> actions;
    bool emptyReadDue = false;  // a CallFault::Read fired on the FT_Read under way
};

State& state()
{
    static State s;
    return s;
}

Device& device(int index) { return state().devices.at(std::size_t(index)); }

void playedCallFault(std::uint64_t number, const char* call, const char* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "call %llu %s %s", static_cast<unsigned long long>(number), call, what);
    recordPlayedFault(clockMicros(), text);
}

// Records the call; true (with `status`) when an injected failure is due on it.
bool injectedFailure(const char* call, FT_STATUS& status)
{
    State& s = state();
    s.calls.emplace_back(call);
    const std::uint64_t number = ++s.callCount;

    // Actions first, so an encoder fault switched on at call k already holds for it. An action
    // may arm further actions: take the due ones out before running them.
    std::vector<std::function<void()>> due;
    for (auto it = s.actions.begin(); it != s.actions.end();) {
        if (it->call == number) {
            due.push_back(std::move(it->action));
            it = s.actions.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& action : due)
        action();

    bool fired = false;
    for (auto it = s.callFaults.begin(); it != s.callFaults.end();) {
        bool hits = false;
        if (it->call <= number) {
            switch (it->kind) {
            case CallFault::Write:
                hits = it->call == number;
                if (hits && !fired) {
                    status = FT_IO_ERROR;
                    fired = true;
                    playedCallFault(number, call, "failed with FT_IO_ERROR");
                }
                break;
            case CallFault::Read:
                hits = std::strcmp(call, "FT_Read") == 0;
                if (hits) {
                    s.emptyReadDue = true;
                    playedCallFault(number, call, "delivers no byte");
                }
                break;
            case CallFault::Status:
                hits = std::strcmp(call, "FT_GetQueueStatus") == 0;
                if (hits && !fired) {
                    status = FT_IO_ERROR;
                    fired = true;
                    playedCallFault(number, call, "failed with FT_IO_ERROR");
                }
                break;
            }
        }
        it = hits ? s.callFaults.erase(it) : it + 1;
    }

    for (auto it = s.failures.begin(); it != s.failures.end();) {
        if (it->call == call && --it->remaining == 0) {
            if (!fired)
                status = it->status;
            fired = true;
            it = s.failures.erase(it);
        } else {
            ++it;
        }
    }
    return fired;
}

// The device behind an open handle; nullptr with the status to return otherwise.
Device* lookup(FT_HANDLE handle, FT_STATUS& status)
{
    const auto number = reinterpret_cast<std::uintptr_t>(handle);
    const auto found = state().openHandles.find(number);
    if (number == 0 || found == state().openHandles.end()) {
        status = FT_INVALID_HANDLE;
        return nullptr;
    }
    Device& d = device(found->second);
    if (d.unplugged) {
        status = FT_IO_ERROR;
        return nullptr;
    }
    return &d;
}

void copyText(char* to, std::size_t room, const std::string& from)
{
    std::memset(to, 0, room);
    std::memcpy(to, from.data(), std::min(room - 1, from.size()));
}

// --- the backend ------------------------------------------------------------------------------

FT_STATUS createDeviceInfoList(LPDWORD numDevices)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_CreateDeviceInfoList", st))
        return st;
    if (!numDevices)
        return FT_INVALID_PARAMETER;
    State& s = state();
    s.snapshot.clear();
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        const Device& d = s.devices[i];
        if (d.unplugged)
            continue;
        FT_DEVICE_LIST_INFO_NODE node{};
        node.Flags = (d.handle || d.heldElsewhere ? kFlagOpened : 0) |
                     (d.noPermission ? FT_FLAGS_NO_PERMISSION : 0);
        node.Type = kTypeFt2232H;
        node.ID = kIdFt2232H;
        node.LocId = d.locId;
        copyText(node.SerialNumber, sizeof node.SerialNumber, d.serial);
        copyText(node.Description, sizeof node.Description, d.description);
        node.ftHandle = reinterpret_cast<FT_HANDLE>(d.handle);
        s.snapshot.push_back(node);
    }
    *numDevices = DWORD(s.snapshot.size());
    return FT_OK;
}

FT_STATUS getDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, LPDWORD numDevices)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_GetDeviceInfoList", st))
        return st;
    if (!list || !numDevices)
        return FT_INVALID_PARAMETER;
    // Never more entries than the caller has room for.
    const auto& snapshot = state().snapshot;
    const DWORD n = std::min<DWORD>(*numDevices, DWORD(snapshot.size()));
    std::copy_n(snapshot.begin(), n, list);
    *numDevices = n;
    return FT_OK;
}

FT_STATUS openEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_OpenEx", st))
        return st;
    if (!arg || !handle || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_LOCATION))
        return FT_INVALID_PARAMETER;
    State& s = state();
    // The first device listed with that serial number or location, as the vendor's driver does.
    const auto wanted = [&](const Device& d) {
        if (flags == FT_OPEN_BY_LOCATION)
            return d.locId == DWORD(reinterpret_cast<std::uintptr_t>(arg));
        return d.serial == static_cast<const char*>(arg);
    };
    for (std::size_t i = 0; i < s.devices.size(); ++i) {
        Device& d = s.devices[i];
        if (d.unplugged || !wanted(d))
            continue;
        if (d.handle || d.noPermission || d.heldElsewhere)
            return FT_DEVICE_NOT_OPENED;
        d.handle = s.nextHandle++;
        d.readTimeoutMs = kDefaultReadTimeoutMs;
        s.openHandles[d.handle] = int(i);
        *handle = reinterpret_cast<FT_HANDLE>(d.handle);
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS close(FT_HANDLE handle)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_Close", st))
        return st;
    const auto number = reinterpret_cast<std::uintptr_t>(handle);
    const auto found = state().openHandles.find(number);
    if (number == 0 || found == state().openHandles.end())
        return FT_INVALID_HANDLE;
    Device& d = device(found->second);
    state().openHandles.erase(found);
    d.handle = 0;
    return d.unplugged ? FT_IO_ERROR : FT_OK;
}

FT_STATUS resetDevice(FT_HANDLE handle)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_ResetDevice", st))
        return st;
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    d->engine.reset();
    return FT_OK;
}

FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_GetQueueStatus", st))
        return st;
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    if (!rxBytes)
        return FT_INVALID_PARAMETER;
    if (d->engine.readQueue().empty())
        passTime(1000);  // one latency period
    *rxBytes = DWORD(d->engine.readQueue().size());
    return FT_OK;
}

FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD toRead, LPDWORD received)
{
    FT_STATUS st = FT_OK;
    State& s = state();
    s.emptyReadDue = false;
    if (injectedFailure("FT_Read", st)) {
        s.emptyReadDue = false;
        return st;
    }
    const bool deliverNothing = std::exchange(s.emptyReadDue, false);
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    if (!received || (!buffer && toRead))
        return FT_INVALID_PARAMETER;

    // A due short read drops what it does not deliver of the bytes it took.
    DWORD limit = deliverNothing ? 0 : toRead;
    for (auto it = s.shortReads.begin(); it != s.shortReads.end();) {
        if (--it->remaining == 0) {
            limit = std::min(limit, it->bytes);
            it = s.shortReads.erase(it);
        } else {
            ++it;
        }
    }

    auto& queue = d->engine.readQueue();
    const DWORD taken = std::min<DWORD>(toRead, DWORD(queue.size()));
    const DWORD delivered = std::min(taken, limit);
    std::copy_n(queue.begin(), delivered, static_cast<std::uint8_t*>(buffer));
    queue.erase(queue.begin(), queue.begin() + taken);
    *received = delivered;
    if (delivered < toRead)
        passTime(Micros(d->readTimeoutMs) * 1000);
    return FT_OK;
}

FT_STATUS write(FT_HANDLE handle, void* buffer, DWORD toWrite, LPDWORD written)
{
    // Whatever the outcome, the number of wire events once this call is over.
    struct Mark {
        ~Mark() { state().eventsAfterWrite.push_back(wireEvents().size()); }
    } mark;
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_Write", st))
        return st;
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    if (!written || (!buffer && toWrite))
        return FT_INVALID_PARAMETER;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    d->writes.emplace_back(bytes, bytes + toWrite);
    const bool executed = d->engine.write(bytes, toWrite, d->line.get());
    passTime(d->engine.takeLineTime());
    if (executed && d->line)
        d->line->burstEnd();
    *written = toWrite;
    return FT_OK;
}

FT_STATUS purge(FT_HANDLE handle, ULONG mask)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_Purge", st))
        return st;
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    if (mask & FT_PURGE_RX)
        d->engine.readQueue().clear();
    if (mask & FT_PURGE_TX)
        d->engine.dropPartialCommand();
    if (d->line)
        d->line->purge();
    return FT_OK;
}

FT_STATUS setUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_SetUSBParameters", st))
        return st;
    if (!lookup(handle, st))
        return st;
    // Transfer sizes are multiples of 64 from 64 to 64 KiB.
    const auto valid = [](ULONG size) { return size >= 64 && size <= 65536 && size % 64 == 0; };
    if (!valid(inSize) || (outSize != 0 && !valid(outSize)))
        return FT_INVALID_PARAMETER;
    return FT_OK;
}

FT_STATUS setChars(FT_HANDLE handle, UCHAR, UCHAR, UCHAR, UCHAR)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_SetChars", st))
        return st;
    if (!lookup(handle, st))
        return st;
    return FT_OK;
}

FT_STATUS setTimeouts(FT_HANDLE handle, ULONG readMs, ULONG)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_SetTimeouts", st))
        return st;
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    d->readTimeoutMs = readMs;
    return FT_OK;
}

FT_STATUS setLatencyTimer(FT_HANDLE handle, UCHAR ms)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_SetLatencyTimer", st))
        return st;
    if (!lookup(handle, st))
        return st;
    return ms == 0 ? FT_INVALID_PARAMETER : FT_OK;
}

FT_STATUS setBitMode(FT_HANDLE handle, UCHAR, UCHAR mode)
{
    FT_STATUS st = FT_OK;
    if (injectedFailure("FT_SetBitMode", st))
        return st;
    Device* d = lookup(handle, st);
    if (!d)
        return st;
    // Reset, asynchronous and synchronous bit-bang, MPSSE, MCU host bus, CBUS, FT1284, FIFO.
    switch (mode) {
    case 0x00: case 0x01: case 0x02: case 0x04: case 0x08: case 0x10: case 0x20: case 0x40:
        break;
    default:
        return FT_INVALID_PARAMETER;
    }
    d->engine.setMpsse(mode == 0x02);
    return FT_OK;
}

const D2xxBackend backend{
    "simulated",     createDeviceInfoList, getDeviceInfoList, openEx,          close,
    resetDevice,     getQueueStatus,       read,              write,           purge,
    setUSBParameters, setChars,            setTimeouts,       setLatencyTimer, setBitMode,
};

}  // namespace

const D2xxBackend* simBackend() { return &backend; }

static VcdWriter& vcd()
{
    static VcdWriter writer;
    return writer;
}

bool startVcd(const std::string& path, std::string* error)
{
    stopVcd();
    State& s = state();
    if (!vcd().open(path, int(s.devices.size()), clockMicros() * 1000, error))
        return false;
    vcd().beginInitialValues();
    for (std::size_t i = 0; i < s.devices.size(); ++i)
        s.devices[i].engine.setDump(&vcd(), int(i));
    vcd().endInitialValues();
    return true;
}

bool stopVcd()
{
    for (Device& d : state().devices)
        d.engine.setDump(nullptr, 0);
    return vcd().close(clockMicros() * 1000);
}

void install()
{
    stopVcd();
    State& s = state();
    // Handle numbers keep counting, so a handle from before the reset never becomes valid again.
    const std::uintptr_t nextHandle = s.nextHandle;
    s = State{};
    s.nextHandle = nextHandle;
    selectD2xxBackend(&backend);
}

void restartHandleNumbers()
{
    if (state().openHandles.empty())
        state().nextHandle = 1;
}

void installDefault() { installInterfaces({"SIM0001B"}); }

void installInterfaces(const std::vector<std::string>& serials)
{
    install();
    for (const std::string& serial : serials)
        addDevice("KIT_TR/MV40 B", serial);
}

int addDevice(const std::string& description, const std::string& serial)
{
    State& s = state();
    s.devices.emplace_back();
    s.devices.back().description = description;
    s.devices.back().serial = serial;
    // Each on a root-hub port of its own, in the order added.
    const std::uint8_t port = std::uint8_t(s.devices.size());
    s.devices.back().locId = usbLocationId(1, std::span(&port, 1), 0);
    return int(s.devices.size() - 1);
}

void attach(int index, std::shared_ptr<LineDevice> lineDevice) { device(index).line = std::move(lineDevice); }

void failCall(const std::string& call, int nth, FT_STATUS status)
{
    if (nth >= 1)
        state().failures.push_back({call, nth, status});
}

void failDriverCall(int nth, CallFault kind)
{
    if (nth >= 1)
        state().callFaults.push_back({state().callCount + std::uint64_t(nth), kind});
}

void atDriverCall(int nth, std::function<void()> action)
{
    if (nth >= 1 && action)
        state().actions.push_back({state().callCount + std::uint64_t(nth), std::move(action)});
}

std::uint64_t driverCallCount() { return state().callCount; }

void shortRead(int nth, DWORD bytes)
{
    if (nth >= 1)
        state().shortReads.push_back({nth, bytes});
}

void unplug(int index) { device(index).unplugged = true; }

void denyPermission(int index) { device(index).noPermission = true; }

void holdElsewhere(int index) { device(index).heldElsewhere = true; }

void setLocation(int index, DWORD locId) { device(index).locId = locId; }

void suppressEcho(int index, std::uint8_t syncByte) { device(index).engine.suppressEcho(syncByte); }

void queueReadBytes(int index, const std::vector<std::uint8_t>& bytes)
{
    auto& queue = device(index).engine.readQueue();
    queue.insert(queue.end(), bytes.begin(), bytes.end());
}

const std::vector<std::vector<std::uint8_t>>& writes(int index) { return device(index).writes; }
void clearWrites(int index) { device(index).writes.clear(); }
const std::vector<std::string>& calls() { return state().calls; }
const std::vector<std::size_t>& wireEventsAfterEachWrite() { return state().eventsAfterWrite; }

void clearCalls() { state().calls.clear(); }

std::size_t openHandleCount() { return state().openHandles.size(); }

std::uint8_t lowValue(int index) { return device(index).engine.lowValue(); }
std::uint8_t lowDirection(int index) { return device(index).engine.lowDirection(); }
std::uint8_t highValue(int index) { return device(index).engine.highValue(); }
std::uint16_t divisor(int index) { return device(index).engine.divisor(); }
bool isOpen(int index) { return device(index).handle != 0; }

}  // namespace sim

// An FT2232H emulated at the kernel's usbdevfs interface (umockdev), so the real libftdi1 and
// libusb run unchanged above it. umockdev fakes sysfs and the device node; every usbdevfs ioctl
// on the node lands in this file, on umockdev's worker thread. The chip's two channels each run
// our MPSSE engine emulator (sim/mpsse_engine.h) with an optional simulated encoder on its
// lines, so what comes back over bulk IN is the encoder's answer.
//
// Time is the tool's clock (link/clock.h), virtual in tests. The chip behaves as the real one
// does in time: a bulk OUT is taken at once (up to the 4 KiB buffer) and its commands run over
// their line time afterwards; a purge of the host's transmit side discards what has not run
// yet; a bulk IN completes when the chip's latency timer runs out, or at once with full packets.
// The emulation moves the clock on whenever the host waits for the chip (an idle IN, an OUT
// that does not fit), so a test never sleeps.
//
// The test thread and the worker thread never run the chip at the same time in practice (an
// ioctl blocks its caller until answered), but the state is still behind one mutex; read the
// attached encoders only between driver calls.
#pragma once

#include "link/clock.h"
#include "sim/line_device.h"
#include "sim/mpsse_engine.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usb {

using Bytes = std::vector<std::uint8_t>;

// Something the chip did that a test or the closing trace wants to see.
struct ChipEvent {
    Micros at;
    int channel;  // 0 = A, 1 = B
    std::string what;
};

class EmulatedFt2232h {
public:
    struct Strings {
        std::string manufacturer = "FTDI";
        std::string product;  // the chip's description; channels add " A" and " B"
        std::string serial;   // channels add "A" and "B"
    };

    EmulatedFt2232h(UMockdevTestbed* testbed, int address, Strings strings);
    ~EmulatedFt2232h();
    EmulatedFt2232h(const EmulatedFt2232h&) = delete;
    EmulatedFt2232h& operator=(const EmulatedFt2232h&) = delete;

    const std::string& devNode() const { return devNode_; }
    const std::string& sysPath() const { return sysPath_; }
    // Where the kernel names it: "1-1" for the first chip of a testbed.
    std::string location() const;

    // Puts a simulated device on a channel's low-byte lines (0 = A, 1 = B).
    void attach(int channel, std::shared_ptr<sim::LineDevice> device);

    // --- faults -----------------------------------------------------------------------------
    // Every ioctl on the node fails with ENODEV from now on.
    void unplug();
    // Another process holds a channel (0 = A, 1 = B): sysfs shows usbfs as its interface's
    // driver, and a claim of it fails with EBUSY, as the kernel does for a second process.
    void holdElsewhere(int channel);
    // The vendor request `bRequest` (e.g. 0x09 latency timer) stalls.
    void stallRequest(int bRequest);
    // Reading string descriptor `index` (1 manufacturer, 2 product, 3 serial) stalls.
    void failString(int index);
    // Bytes the engine produces reach the host `us` later than they were clocked in.
    void delayReplies(Micros us);
    // Every bulk IN carries at most `bytes` data bytes (one short packet).
    void splitReplies(int bytes);

    // --- what happened -----------------------------------------------------------------------
    // Every bulk OUT on a channel, one entry per transfer.
    std::vector<Bytes> outTransfers(int channel) const;
    // Vendor requests, e.g. "latency 1", "bitmode 0x00 0x02", "purge rx" on a channel.
    std::vector<std::string> requests(int channel) const;
    std::vector<ChipEvent> events() const;
    // Bytes that a transmit purge discarded before the engine ran them, on a channel.
    std::size_t discardedBytes(int channel) const;
    std::uint16_t divisor(int channel) const;
    bool mpsse(int channel) const;
    int latencyMs(int channel) const;
    // Claimed interfaces right now (bit 0 = A, bit 1 = B).
    unsigned claimed() const;

private:
    struct Channel {
        sim::MpsseEngine engine;
        std::shared_ptr<sim::LineDevice> line;
        int latencyMs = 16;
        // Bytes taken from the host and not yet run, with the time each arrived.
        std::deque<std::pair<Micros, std::uint8_t>> tx;
        bool inCommand = false;  // the engine holds the first bytes of a command
        Micros commandStart = 0;
        Micros busyUntil = 0;
        bool ranSinceDry = false;
        // Bytes for the host, with the time each becomes available.
        std::deque<std::pair<Micros, std::uint8_t>> rx;
        std::vector<Bytes> outs;
        std::vector<std::string> requests;
        std::size_t discarded = 0;
    };
    struct Urb {
        UMockdevIoctlData* urb;
        UMockdevIoctlData* buffer;  // may be null
        unsigned long clientAddress;
    };

    static int onIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
    bool handle(UMockdevIoctlClient* client);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    int control(const std::uint8_t* setup, std::uint8_t* data, int room);
    bool vendorOut(int request, int value, int index);
    void bulkOut(Channel& c, const std::uint8_t* data, std::size_t size);
    int bulkIn(Channel& c, std::uint8_t* buffer, int room);
    int stringDescriptor(int index, std::uint8_t* data, int room) const;

    // Runs every command of the channel that starts by `until`.
    void run(Channel& c, Micros until);
    // Runs the next command whatever its start, moving the clock to its end.
    bool runNext(Channel& c);
    void purgeHostSide(Channel& c, const char* why);
    void note(int channel, std::string what);
    // The interface's driver link in sysfs: usbfs while it is claimed, none otherwise.
    void showDriver(unsigned interface, bool claimedNow);
    Channel& channelOf(int index);

    mutable std::mutex mutex_;
    UMockdevTestbed* testbed_;
    UMockdevIoctlBase* handler_ = nullptr;
    std::string devNode_, sysPath_;
    Strings strings_;
    Channel channels_[2];
    std::vector<Urb> done_;  // completed, waiting to be reaped
    unsigned claimed_ = 0;
    bool unplugged_ = false;
    int stalledRequest_ = -1;
    unsigned heldElsewhere_ = 0;  // bit 0 = A, bit 1 = B
    int failedString_ = -1;
    Micros replyDelay_ = 0;
    int splitBytes_ = 0;
    std::vector<ChipEvent> events_;
};

// One umockdev testbed for a test: its chips live as long as it does.
class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds an FT2232H at the next bus address with these strings.
    EmulatedFt2232h& addChip(const EmulatedFt2232h::Strings& strings);
    // Lets the device node refuse to open (EACCES), as without the udev rule. Only the test
    // process's own privileges change, and only until the testbed goes.
    void denyAccess(EmulatedFt2232h& chip);

    UMockdevTestbed* raw() const { return testbed_; }

private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<EmulatedFt2232h>> chips_;
    bool privilegesDropped_ = false;
};

}  // namespace usb

/*
 * Emulates an FT2232H at the usbdevfs ioctl level inside a umockdev testbed. The constructor
 * attaches an ioctl handler to a fake device node and writes the device's sysfs record. From then
 * on, every ioctl enters handle under the mutex. handle answers capability, claim and driver
 * queries directly and passes URBs to submit. submit completes each URB at once, running control
 * transfers through control and vendorOut, queuing bulk OUT bytes in a channel's tx and draining
 * bulk IN from its rx; the finished URB waits in done_ for a reap. run moves each channel's MPSSE
 * engine through its queued commands in virtual time, and Testbed owns the umockdev testbed and
 * the chips on it.
 */
#include "usb/emulated_ft2232h.h"

#include "link/clock_control.h"

#include <umockdev.h>

#include <linux/capability.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace usb {

namespace {

// bulkOut returns only once at most this many bytes remain unrun, running commands ahead with
// runNext until they fit.
constexpr std::size_t kChipBuffer = 4096;  // the chip's buffer for bytes from the host
// Each bulk IN packet is two status bytes plus at most 510 data bytes. bulkIn treats 510 ready
// bytes as a full packet that needs no latency wait.
constexpr int kPacket = 512;               // high-speed bulk packet
// Leads every bulk IN packet and also answers vendor IN request 0x05.
constexpr std::uint8_t kModemStatus[2] = {0x32, 0x60};

// What libusb needs to list and open the chip: the device descriptor and its one
// configuration, two vendor-class interfaces with a pair of 512-byte bulk endpoints each.
const char* const kDescriptors =
    "120100020000004003041060000701020301"  // device: USB 2.0, ep0 64, 0403:6010, bcdDevice 0700
    "090237000201008032"                    // configuration: 55 bytes, 2 interfaces, 100 mA
    "0904000002ffffff02"                    // interface 0 (A): 2 endpoints, vendor class
    "07058102000200" "07050202000200"       // 0x81 IN, 0x02 OUT, bulk, 512 bytes
    "0904010002ffffff02"                    // interface 1 (B)
    "07058302000200" "07050402000200";      // 0x83 IN, 0x04 OUT

// Formats only the low byte of v for the request log, so 0x1FF gives "0xFF".
std::string hexByte(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
    return buf;
}

// Resolves `length` bytes behind the pointer at `offset` of `data`; a new reference or null.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    // The GError, not the return value, decides failure; the message goes to stderr and callers
    // must unref a non-null result.
    GError* error = nullptr;
    UMockdevIoctlData* r = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error) {
        std::fprintf(stderr, "emulated FT2232H: cannot resolve ioctl data: %s\n", error->message);
        g_error_free(error);
        return nullptr;
    }
    return r;
}

// Changes only the effective set of the calling thread; turning a capability on restores it only
// if it is still permitted. The capability index splits over two 32-bit words, e.g. cap 33 is bit
// 1 of word 1. A failed capget returns silently, and the capset result is ignored.
void setCapability(int cap, bool on)
{
    // Version 3 of the header uses two data words, hence the array of two; pid 0 names the calling
    // thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    const unsigned bit = 1u << (cap % 32);
    if (on)
        data[cap / 32].effective |= data[cap / 32].permitted & bit;
    else
        data[cap / 32].effective &= ~bit;
    syscall(SYS_capset, &header, data);
}

}  // namespace

// --- set-up --------------------------------------------------------------------------------

EmulatedFt2232h::EmulatedFt2232h(UMockdevTestbed* testbed, int address, Strings strings)
    : testbed_(testbed), strings_(std::move(strings))
{
    // Address 2 gives the node /dev/bus/usb/001/002 and the sysfs path /sys/devices/usb1/1-1, so
    // location() is "1-1".
    char node[64], path[64], text[1024];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address);
    std::snprintf(path, sizeof path, "/sys/devices/usb1/1-%d", address - 1);
    devNode_ = node;
    sysPath_ = path;

    // The handler goes first, so the node answers from the moment libusb can see it.
    handler_ = umockdev_ioctl_base_new();
    // `this` is the signal's user data, so the chip must stay alive while attached; the destructor
    // detaches before anything is freed.
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node, handler_, &error)) {
        // The message is copied into a std::string before g_clear_error frees the GError it lives
        // in.
        std::string why = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("umockdev_testbed_attach_ioctl: " + why);
    }

    // Sysfs attribute values end with a newline, as the kernel writes them.
    std::snprintf(text, sizeof text,
                  "P: /devices/usb1/1-%d\n"
                  "N: bus/usb/001/%03d\n"
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_device\n"
                  "E: DRIVER=usb\n"
                  "E: BUSNUM=001\n"
                  "E: DEVNUM=%03d\n"
                  "E: DEVNAME=%s\n"
                  "A: busnum=1\\n\n"
                  "A: devnum=%d\\n\n"
                  "A: bConfigurationValue=1\\n\n"
                  "A: speed=480\\n\n"
                  "A: idVendor=0403\\n\n"
                  "A: idProduct=6010\\n\n"
                  "A: bcdDevice=0700\\n\n"
                  "H: descriptors=%s\n",
                  address - 1, address, address, node, address, kDescriptors);
    // The P line repeats sysPath_ without its /sys prefix, so the set_attribute calls below reach
    // the device this record creates.
    if (!umockdev_testbed_add_from_string(testbed_, text, &error)) {
        std::string why = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("umockdev_testbed_add_from_string: " + why);
    }
    // The strings go in as they are (they may hold any byte), not through the text format.
    umockdev_testbed_set_attribute(testbed_, path, "manufacturer", (strings_.manufacturer + "\n").c_str());
    umockdev_testbed_set_attribute(testbed_, path, "product", (strings_.product + "\n").c_str());
    umockdev_testbed_set_attribute(testbed_, path, "serial", (strings_.serial + "\n").c_str());
}

// Detaching comes first so no ioctl reaches a chip being torn down. URBs submitted but never
// reaped still hold references, which are dropped here.
EmulatedFt2232h::~EmulatedFt2232h()
{
    umockdev_testbed_detach_ioctl(testbed_, devNode_.c_str(), nullptr);
    g_object_unref(handler_);
    for (Urb& u : done_) {
        if (u.buffer)
            g_object_unref(u.buffer);
        g_object_unref(u.urb);
    }
}

// Index 1 selects B; every other index falls back to A through channelOf.
void EmulatedFt2232h::attach(int channel, std::shared_ptr<sim::LineDevice> device)
{
    std::lock_guard lock(mutex_);
    channelOf(channel).line = std::move(device);
}

void EmulatedFt2232h::unplug()
{
    std::lock_guard lock(mutex_);
    // From here handle answers every ioctl, reaps included, with ENODEV, so completed URBs stay in
    // done_ until destruction.
    unplugged_ = true;
}

void EmulatedFt2232h::holdElsewhere(int channel)
{
    std::lock_guard lock(mutex_);
    // Any channel other than 1 maps to bit 0, as in channelOf. The usbfs link appears at once even
    // though this process has not claimed the interface.
    heldElsewhere_ |= 1u << (channel == 1 ? 1 : 0);
    showDriver(channel == 1 ? 1 : 0, true);
}

std::string EmulatedFt2232h::location() const
{
    // The text after the last '/', e.g. "1-1" for /sys/devices/usb1/1-1.
    return sysPath_.substr(sysPath_.rfind('/') + 1);
}

void EmulatedFt2232h::showDriver(unsigned interface, bool claimedNow)
{
    // The interface directory is root + sysPath_ + "/1-1:1.N", e.g. ".../usb1/1-1/1-1:1.0".
    // Filesystem errors are collected and ignored. The old link is always removed first, so a
    // release leaves no driver unless the interface is held elsewhere.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::filesystem::path dir = std::string(root) + sysPath_ + "/" + location() + ":1." +
                                      std::to_string(interface);
    g_free(root);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::filesystem::remove(dir / "driver", error);
    if (claimedNow || (heldElsewhere_ & (1u << interface)))
        std::filesystem::create_directory_symlink("../../../../bus/usb/drivers/usbfs", dir / "driver", error);
}

void EmulatedFt2232h::stallRequest(int bRequest)
{
    std::lock_guard lock(mutex_);
    // control checks this after the standard requests, so it stalls vendor IN and OUT requests of
    // that number alike; -1 never matches.
    stalledRequest_ = bRequest;
}

void EmulatedFt2232h::failString(int index)
{
    std::lock_guard lock(mutex_);
    // stringDescriptor checks this before anything else, so index 0, the language table, can be
    // failed as well.
    failedString_ = index;
}

void EmulatedFt2232h::delayReplies(Micros us)
{
    std::lock_guard lock(mutex_);
    replyDelay_ = us;
}

void EmulatedFt2232h::splitReplies(int bytes)
{
    std::lock_guard lock(mutex_);
    // Zero or a negative value turns the limit off.
    splitBytes_ = bytes;
}

std::vector<Bytes> EmulatedFt2232h::outTransfers(int channel) const
{
    std::lock_guard lock(mutex_);
    // Unlike attach, the channel is used directly as an array index here, so it must be 0 or 1.
    return channels_[channel].outs;
}

std::vector<std::string> EmulatedFt2232h::requests(int channel) const
{
    std::lock_guard lock(mutex_);
    return channels_[channel].requests;
}

std::vector<ChipEvent> EmulatedFt2232h::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t EmulatedFt2232h::discardedBytes(int channel) const
{
    std::lock_guard lock(mutex_);
    return channels_[channel].discarded;
}

std::uint16_t EmulatedFt2232h::divisor(int channel) const
{
    std::lock_guard lock(mutex_);
    return channels_[channel].engine.divisor();
}

bool EmulatedFt2232h::mpsse(int channel) const
{
    std::lock_guard lock(mutex_);
    return channels_[channel].engine.mpsse();
}

int EmulatedFt2232h::latencyMs(int channel) const
{
    std::lock_guard lock(mutex_);
    return channels_[channel].latencyMs;
}

unsigned EmulatedFt2232h::claimed() const
{
    std::lock_guard lock(mutex_);
    return claimed_;
}

// Any index other than 1 yields channel A.
EmulatedFt2232h::Channel& EmulatedFt2232h::channelOf(int index) { return channels_[index == 1 ? 1 : 0]; }

// Callers hold the mutex; the event is stamped with the clock at the time of the call.
void EmulatedFt2232h::note(int channel, std::string what)
{
    events_.push_back({clockMicros(), channel, std::move(what)});
}

// --- usbdevfs ------------------------------------------------------------------------------

int EmulatedFt2232h::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    // handle returns false only when argument memory cannot be resolved or the request is unknown;
    // true means the client has been completed.
    return static_cast<EmulatedFt2232h*>(self)->handle(client) ? TRUE : FALSE;
}

bool EmulatedFt2232h::handle(UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The request and argument are read before locking; all chip state below is read and changed
    // under the mutex.
    std::lock_guard lock(mutex_);
    if (unplugged_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = resolve(arg, 0, sizeof(std::uint32_t));
        if (!caps)
            return false;
        const std::uint32_t value = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                                    USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET |
                                    USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        // Writes the feature word into the caller's memory through the resolved data.
        std::memcpy(caps->data, &value, sizeof value);
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        unsigned interface = 0;
        UMockdevIoctlData* number = resolve(arg, 0, sizeof interface);
        if (!number)
            return false;
        std::memcpy(&interface, number->data, sizeof interface);
        g_object_unref(number);
        // Only interfaces 0 (A) and 1 (B) exist.
        if (interface > 1) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        // Only a claim is refused for a held interface. A release still succeeds, and showDriver
        // then keeps the usbfs link.
        if (request == USBDEVFS_CLAIMINTERFACE && (heldElsewhere_ & (1u << interface))) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return true;
        }
        if (request == USBDEVFS_CLAIMINTERFACE)
            claimed_ |= 1u << interface;
        else
            claimed_ &= ~(1u << interface);
        showDriver(interface, claimed_ & (1u << interface));
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        // No kernel driver is bound to either interface.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return true;
    case USBDEVFS_SUBMITURB:
        submit(client, arg);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // Every URB completes when it is submitted (the clock moves instead of the caller
        // waiting), so there is never one in flight that a later reap would have to wait for.
        if (done_.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        // URBs are reaped in submission order. The entry is copied out before erasing because its
        // references are needed after completion.
        const Urb u = done_.front();
        done_.erase(done_.begin());
        UMockdevIoctlData* slot = resolve(arg, 0, sizeof(void*));
        if (slot) {
            // Hands back the caller's URB address, which is how the caller matches the reap to its
            // submission.
            umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
            g_object_unref(slot);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        // The URB's data objects are released only after the client is completed.
        if (u.buffer)
            g_object_unref(u.buffer);
        g_object_unref(u.urb);
        return true;
    }
    case USBDEVFS_DISCARDURB:
        // Nothing is ever in flight: the URB has completed and waits to be reaped.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    default:
        std::fprintf(stderr, "emulated FT2232H: unhandled ioctl 0x%lX\n", request);
        return false;
    }
}

void EmulatedFt2232h::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    // Every URB that gets past argument resolution completes here, and the ioctl succeeds. Control
    // errors and stalls surface later through urb->status at reap, while a bad endpoint or an
    // unclaimed interface fails the submit ioctl itself.
    UMockdevIoctlData* urbData = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!urbData) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    UMockdevIoctlData* buffer = nullptr;
    if (urb->buffer_length > 0) {
        // The buffer field holds a pointer into the caller's memory, which is resolved to
        // buffer_length bytes.
        buffer = resolve(urbData, offsetof(usbdevfs_urb, buffer), std::size_t(urb->buffer_length));
        if (!buffer) {
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
    }
    std::uint8_t* bytes = buffer ? buffer->data : nullptr;
    const int length = urb->buffer_length;

    urb->status = 0;
    urb->actual_length = 0;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // The buffer starts with the 8-byte setup packet, and the data stage follows in the same
        // buffer.
        if (length < 8) {
            urb->status = -EINVAL;
        } else {
            const int n = control(bytes, bytes + 8, length - 8);
            if (n < 0)
                urb->status = -EPIPE;  // a stall
            else
                urb->actual_length = n;
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
        const std::uint8_t ep = urb->endpoint;
        const bool in = ep & 0x80;
        const int number = ep & 0x7F;
        // Channel A: 0x81 / 0x02, channel B: 0x83 / 0x04; the claim decides who may use them.
        const int channel = (in ? number == 3 : number == 4) ? 1 : 0;
        const bool known = in ? (number == 1 || number == 3) : (number == 2 || number == 4);
        if (!known || !(claimed_ & (1u << channel))) {
            g_object_unref(urbData);
            if (buffer)
                g_object_unref(buffer);
            umockdev_ioctl_client_complete(client, -1, known ? EINVAL : ENOENT);
            return;
        }
        Channel& c = channels_[channel];
        if (in) {
            urb->actual_length = bulkIn(c, bytes, length);
        } else {
            bulkOut(c, bytes, std::size_t(length));
            // bulkOut always takes the whole transfer, waiting in virtual time if needed, so the
            // full length is reported.
            urb->actual_length = length;
        }
    } else {
        urb->status = -EINVAL;
    }
    // The URB and buffer references move into done_ and are released at reap or destruction.
    done_.push_back({urbData, buffer, urbData->client_addr});
    umockdev_ioctl_client_complete(client, 0, 0);
}

// --- control requests --------------------------------------------------------------------

int EmulatedFt2232h::stringDescriptor(int index, std::uint8_t* data, int room) const
{
    if (index == failedString_)
        return -1;
    std::vector<std::uint8_t> d;
    if (index == 0) {
        d = {4, 3, 0x09, 0x04};  // English (US)
    } else {
        const std::string* s = index == 1 ? &strings_.manufacturer
                             : index == 2 ? &strings_.product
                             : index == 3 ? &strings_.serial
                                          : nullptr;
        if (!s)
            return -1;
        // bLength is one byte, so at most 126 characters fit: 2 + 2*126 = 254. For example "FTDI"
        // gives bLength 10, then type 3, then 'F',0,'T',0,'D',0,'I',0. Bytes above 0x7F become the
        // code unit of the same value.
        const std::size_t chars = std::min<std::size_t>(s->size(), 126);
        d.push_back(std::uint8_t(2 + 2 * chars));
        d.push_back(3);
        for (std::size_t i = 0; i < chars; ++i) {  // each byte as one UTF-16 unit
            d.push_back(std::uint8_t((*s)[i]));
            d.push_back(0);
        }
    }
    // The descriptor is cut to fit; with room 2 only bLength and the type byte go out.
    const int n = std::min(room, int(d.size()));
    std::memcpy(data, d.data(), std::size_t(n));
    return n;
}

int EmulatedFt2232h::control(const std::uint8_t* setup, std::uint8_t* data, int room)
{
    const int type = setup[0];
    const int request = setup[1];
    const int value = setup[2] | setup[3] << 8;
    const int index = setup[4] | setup[5] << 8;
    // The reply is capped by both the data stage room and wLength, e.g. wLength 255 with 64 bytes
    // of room gives 64.
    const int wanted = std::min<int>(room, setup[6] | setup[7] << 8);
    const auto reply = [&](std::initializer_list<std::uint8_t> bytes) {
        const int n = std::min(wanted, int(bytes.size()));
        std::copy_n(bytes.begin(), n, data);
        return n;
    };

    // GET_DESCRIPTOR (0x06) takes the descriptor type from the high byte of wValue and the string
    // index from the low byte. GET_CONFIGURATION (0x08) answers 1, and GET_STATUS (0x00) answers
    // two zero bytes; any other standard request stalls.
    if (type == 0x80) {  // standard, device to host
        if (request == 0x06 && (value >> 8) == 3)
            return stringDescriptor(value & 0xFF, data, wanted);
        if (request == 0x06 && (value >> 8) == 1) {
            static const std::uint8_t device[18] = {0x12, 1, 0, 2, 0, 0, 0, 0x40, 0x03, 0x04,
                                                    0x10, 0x60, 0, 7, 1, 2, 3, 1};
            const int n = std::min(wanted, 18);
            std::memcpy(data, device, std::size_t(n));
            return n;
        }
        if (request == 0x08)
            return reply({1});
        if (request == 0x00)
            return reply({0, 0});
        return -1;
    }
    // Standard requests are handled above, so they never stall this way.
    if (request == stalledRequest_)
        return -1;
    // A vendor OUT request has no data stage, so success returns 0 bytes.
    if (type == 0x40)
        return vendorOut(request, value, index) ? 0 : -1;
    if (type == 0xC0) {
        // A wIndex low byte of 2 selects B; any other value, e.g. 1, selects A.
        Channel& c = channelOf((index & 0xFF) == 2 ? 1 : 0);
        switch (request) {
        case 0x05: return reply({kModemStatus[0], kModemStatus[1]});
        case 0x0A: return reply({std::uint8_t(c.latencyMs)});
        // Reports the engine's current low-byte pin value.
        case 0x0C: return reply({c.engine.lowValue()});
        case 0x90: return reply({0xFF, 0xFF});  // no EEPROM: reads blank
        }
    }
    return -1;
}

// True when the chip takes the request.
bool EmulatedFt2232h::vendorOut(int request, int value, int index)
{
    // Commands whose start has already come are run first, so a purge or mode change affects only
    // what is still waiting.
    const int channel = (index & 0xFF) == 2 ? 1 : 0;
    Channel& c = channels_[channel];
    const Micros now = clockMicros();
    run(c, now);
    auto record = [&](std::string what) { c.requests.push_back(std::move(what)); };
    switch (request) {
    case 0x00:
        if (value == 0) {  // reset the port: both buffers emptied
            record("reset");
            purgeHostSide(c, "reset");
            c.rx.clear();
        } else if (value == 1) {  // the chip's receive buffer: bytes from the host not yet run
            record("purge tx");
            purgeHostSide(c, "purge");
        } else if (value == 2) {  // the chip's transmit buffer: bytes for the host
            record("purge rx");
            c.rx.clear();
        } else {
            return false;
        }
        return true;
    // Logs the high byte of wValue, then the low byte.
    case 0x01: record("modem " + hexByte(value >> 8) + " " + hexByte(value)); return true;
    case 0x02: record("flow " + hexByte(value)); return true;
    case 0x03: record("baud"); return true;
    case 0x04: record("data " + hexByte(value)); return true;
    // Bit 8 of wValue says whether the character is enabled.
    case 0x06: record("event char " + hexByte(value) + (value & 0x100 ? " on" : " off")); return true;
    case 0x07: record("error char " + hexByte(value) + (value & 0x100 ? " on" : " off")); return true;
    case 0x09:
        // A latency of 0 is refused, which stalls the request.
        if ((value & 0xFF) == 0)
            return false;
        c.latencyMs = value & 0xFF;
        record("latency " + std::to_string(c.latencyMs));
        return true;
    case 0x0B:
        // Logs the low byte, then the mode byte. Mode 0x02 turns MPSSE on and any other mode turns
        // it off, e.g. "bitmode 0x00 0x02".
        record("bitmode " + hexByte(value) + " " + hexByte(value >> 8));
        c.engine.setMpsse((value >> 8) == 0x02);
        return true;
    }
    return false;
}

// --- the channel's engine in time ----------------------------------------------------------

void EmulatedFt2232h::run(Channel& c, Micros until)
{
    // Each command runs with the clock at its own start, so the line periods the encoder sees
    // carry their time on the line; the host's time comes back afterwards.
    const Micros host = clockMicros();
    // A command starts at max(busyUntil, arrival of its first byte). Bytes go to the engine one at
    // a time; when write reports a finished command, its line time sets busyUntil. For example,
    // with a byte arriving at 100, the engine busy until 150 and a 20 us command, the command
    // starts at 150 and its replies are stamped 170 + replyDelay_.
    while (!c.tx.empty()) {
        if (!c.inCommand) {
            const Micros arrival = c.tx.front().first;
            // The engine ran dry before these bytes came: the host's burst was over.
            if (c.ranSinceDry && arrival > c.busyUntil) {
                if (c.line)
                    c.line->burstEnd();
                c.ranSinceDry = false;
            }
            const Micros start = std::max(c.busyUntil, arrival);
            // A command not due yet stays queued; its bytes keep their arrival times.
            if (start > until)
                break;
            c.commandStart = start;
            c.inCommand = true;
            setVirtualClockTo(start);
        }
        const std::uint8_t byte = c.tx.front().second;
        c.tx.pop_front();
        // Outside MPSSE mode, bytes are dropped one by one without taking any line time.
        if (!c.engine.mpsse()) {  // outside MPSSE mode the bytes go nowhere
            c.inCommand = false;
            continue;
        }
        if (!c.engine.write(&byte, 1, c.line.get()))
            continue;  // more bytes of this command to come
        c.busyUntil = c.commandStart + c.engine.takeLineTime();
        c.inCommand = false;
        c.ranSinceDry = true;
        auto& out = c.engine.readQueue();
        for (std::uint8_t b : out)
            c.rx.emplace_back(c.busyUntil + replyDelay_, b);
        out.clear();
    }
    // Once the queue has drained and the engine fell idle before `until`, the burst is reported as
    // over now rather than at the next arrival.
    if (c.tx.empty() && !c.inCommand && c.ranSinceDry && c.busyUntil < until) {
        if (c.line)
            c.line->burstEnd();
        c.ranSinceDry = false;
    }
    // Puts the host's clock back after the per-command clock moves.
    setVirtualClockTo(host);
}

bool EmulatedFt2232h::runNext(Channel& c)
{
    // An empty queue returns false, which ends bulkOut's wait loop.
    if (c.tx.empty())
        return false;
    const Micros start = std::max(c.busyUntil, c.tx.front().first);
    // Moves the clock forward, never back, to the next command's start, then runs everything due
    // by then.
    if (start > clockMicros())
        passTime(start - clockMicros());
    const std::size_t before = c.tx.size();
    run(c, start);
    return c.tx.size() < before;
}

void EmulatedFt2232h::purgeHostSide(Channel& c, const char* why)
{
    // Only bytes still in tx are counted; bytes already inside the engine's partial command are
    // dropped without counting.
    const std::size_t lost = c.tx.size();
    if (lost == 0 && !c.inCommand)
        return;
    // How much line time the discarded bytes would have taken, for the record.
    sim::MpsseEngine scratch = c.engine;
    Bytes rest;
    for (const auto& [at, b] : c.tx)
        rest.push_back(b);
    scratch.write(rest.data(), rest.size(), nullptr);
    const Micros lineTime = scratch.takeLineTime();

    c.engine.dropPartialCommand();
    c.tx.clear();
    c.inCommand = false;
    c.discarded += lost;
    // The channel number is found by comparing addresses with channels_.
    const int channel = &c == &channels_[1] ? 1 : 0;
    char text[160];
    std::snprintf(text, sizeof text, "%s discarded %zu bytes not yet run (%lld us of line time)", why,
                  lost, static_cast<long long>(lineTime));
    note(channel, text);
}

void EmulatedFt2232h::bulkOut(Channel& c, const std::uint8_t* data, std::size_t size)
{
    const Micros now = clockMicros();
    // Earlier bytes are run first so they keep their own start times, and the new bytes are all
    // stamped with the current time.
    run(c, now);
    c.outs.emplace_back(data, data + size);
    for (std::size_t i = 0; i < size; ++i)
        c.tx.emplace_back(now, data[i]);
    // The transfer completes when its last packet fits in the chip's buffer.
    while (c.tx.size() > kChipBuffer && runNext(c)) {
    }
}

// An IN with fewer than 510 bytes ready waits the latency timer, at least 1 ms: latency 16 at time
// 1000 moves the clock to 17000. It then packs packets, e.g. room 1024 with 600 bytes ready gives
// 512 + 92 = 604 bytes. With nothing ready the result is 2 status bytes, and with room below 2 it
// is 0.
int EmulatedFt2232h::bulkIn(Channel& c, std::uint8_t* buffer, int room)
{
    Micros now = clockMicros();
    run(c, now);
    const auto readyBy = [&c](Micros t) {
        std::size_t n = 0;
        while (n < c.rx.size() && c.rx[n].first <= t)
            ++n;
        return n;
    };
    // Full packets go at once; anything shorter waits for the latency timer.
    if (readyBy(now) < std::size_t(kPacket - 2)) {
        now += Micros(std::max(1, c.latencyMs)) * 1000;
        passTime(now - clockMicros());
        run(c, now);
    }
    std::size_t ready = readyBy(now);
    if (splitBytes_ > 0)
        ready = std::min<std::size_t>(ready, std::size_t(splitBytes_));
    int pos = 0;
    while (room - pos >= 2) {
        // The room - pos - 2 term keeps the data bytes after this packet's status bytes inside the
        // buffer.
        const int take = int(std::min<std::size_t>({ready, std::size_t(kPacket - 2), std::size_t(room - pos - 2)}));
        buffer[pos] = kModemStatus[0];
        buffer[pos + 1] = kModemStatus[1];
        for (int i = 0; i < take; ++i) {
            buffer[pos + 2 + i] = c.rx.front().second;
            c.rx.pop_front();
        }
        pos += 2 + take;
        ready -= std::size_t(take);
        // In split mode exactly one packet goes out per transfer.
        if (2 + take < kPacket || splitBytes_ > 0)
            break;  // a short packet ends the transfer
    }
    return pos;
}

// --- testbed -------------------------------------------------------------------------------

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {}

Testbed::~Testbed()
{
    // The capability is restored before teardown. The chips go before the testbed is unreffed
    // because each one detaches from it.
    if (privilegesDropped_)
        setCapability(CAP_DAC_OVERRIDE, true);
    chips_.clear();
    g_object_unref(testbed_);
}

EmulatedFt2232h& Testbed::addChip(const EmulatedFt2232h::Strings& strings)
{
    // Addresses start at 2, so the first chip is "1-1", the second "1-2".
    const int address = 2 + int(chips_.size());
    chips_.push_back(std::make_unique<EmulatedFt2232h>(testbed_, address, strings));
    return *chips_.back();
}

void Testbed::denyAccess(EmulatedFt2232h& chip)
{
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::string node = std::string(root) + chip.devNode();
    g_free(root);
    // The mode is set on the node's file under the testbed root; 0444 leaves it readable but not
    // writable, so an open for writing fails.
    chmod(node.c_str(), 0444);
    // Root opens any file; without this the refusal would only show for other users.
    if (geteuid() == 0) {
        // Dropping CAP_DAC_OVERRIDE only from the effective set lets the destructor turn it back
        // on from the permitted set.
        setCapability(CAP_DAC_OVERRIDE, false);
        privilegesDropped_ = true;
    }
}

}  // namespace usb

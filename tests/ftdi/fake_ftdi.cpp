#include "fake_ftdi.h"

#include "link/d2xx_backend.h"
#include "link/ftdi_api.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>

namespace fake {
namespace {

struct Arrival {
    Micros at;
    Bytes bytes;
};

struct Channel {
    std::deque<Arrival> rx;
    std::vector<Bytes> writes;
    std::function<void(const Bytes&)> onWrite;
    bool claimed = false;
};

struct Chip {
    int product = 0;
    std::string description, serial;
    int stringsError = 0;
    Micros goneAt = std::numeric_limits<Micros>::max();
    Channel channels[4];
    bool gone() const { return clockMicros() >= goneAt; }
};

struct Context {
    std::unique_ptr<ftdi_context> ftdi;
    bool freed = false;
    int chip = -1;       // chip whose device is open on this context (libftdi's usb_dev)
    bool claimed = false;  // opened with ftdi_usb_open_dev, channel claimed
    int channel = 1;     // 1..4
    Bytes buffer;        // bytes of the last transfer not yet handed out
};

struct State {
    std::vector<Chip> chips;
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<std::string> calls;
    std::map<std::string, int> callCount;
    std::map<std::string, std::map<int, int>> failures;  // function -> call number -> code
    int liveNodes = 0;
    std::map<ftdi_device_list*, Context*> nodeOwner;  // list devices belong to a context
    int misuse = 0;
    int writeLimit = std::numeric_limits<int>::max();
};

State& state()
{
    static State s;
    return s;
}

libusb_device* token(int chip) { return reinterpret_cast<libusb_device*>(std::uintptr_t(chip + 1) * 16); }
int chipOf(libusb_device* dev) { return int(reinterpret_cast<std::uintptr_t>(dev) / 16) - 1; }

Context* context(ftdi_context* ftdi)
{
    for (auto& c : state().contexts)
        if (c->ftdi.get() == ftdi && !c->freed)
            return c.get();
    ++state().misuse;
    return nullptr;
}

// Logs the call and returns an injected failure code, or 0.
int enter(const std::string& function, const std::string& args = {})
{
    State& s = state();
    s.calls.push_back(args.empty() ? function : function + " " + args);
    const int n = ++s.callCount[function];
    auto& planned = s.failures[function];
    const auto it = planned.find(n);
    return it == planned.end() ? 0 : it->second;
}

Channel& channelOf(const Context& c) { return state().chips[c.chip].channels[c.channel - 1]; }

ftdi_context* fakeNew()
{
    enter("ftdi_new");
    auto c = std::make_unique<Context>();
    c->ftdi = std::make_unique<ftdi_context>();
    c->ftdi->usb_read_timeout = 5000;
    c->ftdi->usb_write_timeout = 5000;
    c->ftdi->readbuffer_chunksize = 4096;
    c->ftdi->writebuffer_chunksize = 4096;
    c->ftdi->index = INTERFACE_A;
    ftdi_context* raw = c->ftdi.get();
    state().contexts.push_back(std::move(c));
    return raw;
}

void fakeFree(ftdi_context* ftdi)
{
    enter("ftdi_free");
    if (Context* c = context(ftdi)) {
        if (c->claimed)
            channelOf(*c).claimed = false;
        c->freed = true;
    }
}

int fakeFindAll(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor, int product)
{
    char args[32];
    std::snprintf(args, sizeof args, "%04x:%04x", vendor, product);
    const int fail = enter("ftdi_usb_find_all", args);
    Context* owner = context(ftdi);
    if (!owner)
        return -5;
    *devlist = nullptr;
    if (fail)
        return fail;
    int count = 0;
    ftdi_device_list** tail = devlist;
    for (int i = 0; i < int(state().chips.size()); ++i) {
        const Chip& chip = state().chips[i];
        if (vendor != 0x0403 || chip.product != product || chip.gone())
            continue;
        *tail = new ftdi_device_list{nullptr, token(i)};
        state().nodeOwner[*tail] = owner;
        tail = &(*tail)->next;
        ++state().liveNodes;
        ++count;
    }
    return count;
}

void fakeListFree(ftdi_device_list** devlist)
{
    enter("ftdi_list_free");
    while (*devlist) {
        ftdi_device_list* next = (*devlist)->next;
        // libusb would unreference a device of a context already gone.
        if (state().nodeOwner[*devlist]->freed)
            ++state().misuse;
        state().nodeOwner.erase(*devlist);
        delete *devlist;
        --state().liveNodes;
        *devlist = next;
    }
}

void copyString(char* to, int room, const std::string& from)
{
    if (to && room > 0) {
        std::strncpy(to, from.c_str(), std::size_t(room) - 1);
        to[room - 1] = '\0';
    }
}

int fakeGetStrings2(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen,
                    char* description, int descLen, char* serial, int serialLen)
{
    const int fail = enter("ftdi_usb_get_strings2", std::to_string(chipOf(dev)));
    Context* c = context(ftdi);
    if (!c || chipOf(dev) < 0 || chipOf(dev) >= int(state().chips.size()))
        return -1;
    if (fail)
        return fail;
    // As libftdi: strings come from whatever is open on the context, opened here if nothing is.
    const bool needOpen = c->chip < 0;
    if (needOpen)
        c->chip = chipOf(dev);
    const Chip& chip = state().chips[c->chip];
    if (chip.gone() || chip.stringsError == -4) {
        if (needOpen)
            c->chip = -1;
        return -4;
    }
    if (chip.stringsError == -11)
        return -11;  // libftdi returns without closing
    if (chip.stringsError != 0 && chip.stringsError != -9) {
        c->chip = -1;
        return chip.stringsError;
    }
    copyString(manufacturer, mnfLen, "FTDI");
    copyString(description, descLen, chip.description);
    if (chip.stringsError == -9) {
        c->chip = -1;
        return -9;
    }
    copyString(serial, serialLen, chip.serial);
    if (needOpen)
        c->chip = -1;
    return 0;
}

int fakeSetInterface(ftdi_context* ftdi, ftdi_interface interface)
{
    const int fail = enter("ftdi_set_interface", std::to_string(int(interface)));
    Context* c = context(ftdi);
    if (!c)
        return -2;
    if (fail)
        return fail;
    const int channel = interface == INTERFACE_ANY ? 1 : int(interface);
    if (channel < 1 || channel > 4)
        return -1;
    if (c->claimed && channel != c->channel)
        return -3;
    c->channel = channel;
    return 0;
}

int fakeOpenDev(ftdi_context* ftdi, libusb_device* dev)
{
    const int fail = enter("ftdi_usb_open_dev", std::to_string(chipOf(dev)));
    Context* c = context(ftdi);
    if (!c)
        return -8;
    if (fail)
        return fail;
    const int index = chipOf(dev);
    Chip& chip = state().chips.at(index);
    if (chip.gone())
        return -4;
    const int channels = chip.product == 0x6010 ? 2 : chip.product == 0x6011 ? 4 : 1;
    Channel& channel = chip.channels[c->channel - 1];
    if (c->channel > channels || channel.claimed)
        return -5;  // unable to claim
    c->chip = index;
    c->claimed = true;
    channel.claimed = true;
    ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(token(index));
    ftdi->max_packet_size = 512;
    return 0;
}

int fakeClose(ftdi_context* ftdi)
{
    const int fail = enter("ftdi_usb_close");
    Context* c = context(ftdi);
    if (!c)
        return -3;
    int r = fail;
    if (c->claimed) {
        if (state().chips[c->chip].gone())
            r = -1;
        channelOf(*c).claimed = false;
    }
    c->claimed = false;
    c->chip = -1;
    ftdi->usb_dev = nullptr;
    return r;
}

// Common checks of the calls that need an open channel: the code for "no device", the
// injected failure, -1 for a chip that is gone.
int control(const char* function, ftdi_context* ftdi, int unavailable, const std::string& args = {})
{
    const int fail = enter(function, args);
    Context* c = context(ftdi);
    if (!c || !c->claimed)
        return unavailable;
    if (fail)
        return fail;
    return state().chips[c->chip].gone() ? -1 : 0;
}

int fakeReset(ftdi_context* ftdi)
{
    const int r = control("ftdi_usb_reset", ftdi, -2);
    if (r == 0) {
        context(ftdi)->buffer.clear();
        ftdi->readbuffer_remaining = 0;
    }
    return r;
}

void dropReceived(Context& c)
{
    auto& rx = channelOf(c).rx;
    while (!rx.empty() && rx.front().at <= clockMicros())
        rx.pop_front();
    c.buffer.clear();
    c.ftdi->readbuffer_remaining = 0;
}

int fakeTcioflush(ftdi_context* ftdi)
{
    const int r = control("ftdi_tcioflush", ftdi, -3);
    if (r == 0)
        dropReceived(*context(ftdi));
    return r;
}

int fakeTciflush(ftdi_context* ftdi)
{
    const int r = control("ftdi_tciflush", ftdi, -2);
    if (r == 0)
        dropReceived(*context(ftdi));
    return r;
}

int fakeTcoflush(ftdi_context* ftdi) { return control("ftdi_tcoflush", ftdi, -2); }

int fakeReadData(ftdi_context* ftdi, unsigned char* buf, int size)
{
    const int fail = enter("ftdi_read_data", std::to_string(size));
    Context* c = context(ftdi);
    if (!c || !c->claimed)
        return -666;
    if (fail)
        return fail;
    int offset = std::min(size, int(c->buffer.size()));
    std::copy_n(c->buffer.begin(), offset, buf);
    c->buffer.erase(c->buffer.begin(), c->buffer.begin() + offset);
    ftdi->readbuffer_remaining = unsigned(c->buffer.size());
    // One USB transfer per latency period, as long as data keeps coming and there is room.
    while (offset < size) {
        passTime(1000);
        if (state().chips[c->chip].gone())
            return LIBUSB_ERROR_NO_DEVICE;
        Bytes transfer;
        auto& rx = channelOf(*c).rx;
        while (!rx.empty() && rx.front().at <= clockMicros() &&
               transfer.size() < ftdi->readbuffer_chunksize) {
            Arrival& a = rx.front();
            const std::size_t take = std::min(a.bytes.size(), ftdi->readbuffer_chunksize - transfer.size());
            transfer.insert(transfer.end(), a.bytes.begin(), a.bytes.begin() + long(take));
            a.bytes.erase(a.bytes.begin(), a.bytes.begin() + long(take));
            if (a.bytes.empty())
                rx.pop_front();
        }
        if (transfer.empty())
            break;
        const int part = std::min(size - offset, int(transfer.size()));
        std::copy_n(transfer.begin(), part, buf + offset);
        offset += part;
        c->buffer.assign(transfer.begin() + part, transfer.end());
        ftdi->readbuffer_remaining = unsigned(c->buffer.size());
    }
    return offset;
}

int fakeWriteData(ftdi_context* ftdi, const unsigned char* buf, int size)
{
    const int fail = enter("ftdi_write_data", std::to_string(size));
    Context* c = context(ftdi);
    if (!c || !c->claimed)
        return -666;
    if (fail)
        return fail;
    if (state().chips[c->chip].gone())
        return LIBUSB_ERROR_NO_DEVICE;
    const int n = std::min(size, state().writeLimit);
    Bytes bytes(buf, buf + n);
    Channel& channel = channelOf(*c);
    channel.writes.push_back(bytes);
    if (channel.onWrite)
        channel.onWrite(bytes);
    return n;
}

int fakeReadChunk(ftdi_context* ftdi, unsigned int chunksize)
{
    const int fail = enter("ftdi_read_data_set_chunksize", std::to_string(chunksize));
    Context* c = context(ftdi);
    if (!c)
        return -1;
    if (fail)
        return fail;
    // As libftdi: buffered bytes are dropped, Linux caps the chunk at 16384.
    c->buffer.clear();
    ftdi->readbuffer_remaining = 0;
    ftdi->readbuffer_chunksize = std::min(chunksize, 16384u);
    return 0;
}

int fakeWriteChunk(ftdi_context* ftdi, unsigned int chunksize)
{
    const int fail = enter("ftdi_write_data_set_chunksize", std::to_string(chunksize));
    if (!context(ftdi))
        return -1;
    if (fail)
        return fail;
    ftdi->writebuffer_chunksize = chunksize;
    return 0;
}

int fakeLatency(ftdi_context* ftdi, unsigned char latency)
{
    if (latency < 1) {
        enter("ftdi_set_latency_timer", "0");
        return -1;
    }
    return control("ftdi_set_latency_timer", ftdi, -3, std::to_string(latency));
}

std::string hex2(unsigned a, unsigned b)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02X %02X", a, b);
    return s;
}

int fakeBitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode)
{
    return control("ftdi_set_bitmode", ftdi, -2, hex2(mask, mode));
}

int fakeEventChar(ftdi_context* ftdi, unsigned char ch, unsigned char enable)
{
    return control("ftdi_set_event_char", ftdi, -2, hex2(ch, enable));
}

int fakeErrorChar(ftdi_context* ftdi, unsigned char ch, unsigned char enable)
{
    return control("ftdi_set_error_char", ftdi, -2, hex2(ch, enable));
}

// As libusb_open: a chip that is gone has no device; one whose strings fail to open is kept out
// of it (no access), unless a test planned another failure ("libusb_open").
int fakeOpenError(libusb_device* dev)
{
    const int index = chipOf(dev);
    if (const int fail = enter("libusb_open", std::to_string(index)))
        return fail;
    if (index < 0 || index >= int(state().chips.size()) || state().chips[index].gone())
        return LIBUSB_ERROR_NO_DEVICE;
    return state().chips[index].stringsError == -4 ? LIBUSB_ERROR_ACCESS : 0;
}

// Each chip on a root-hub port of its own: chip N at "1-(N+1)". Which process holds a channel
// is a sysfs matter the fake leaves unknown.
int fakePortPath(libusb_device* dev, int* bus, std::uint8_t* ports, int room)
{
    const int index = chipOf(dev);
    if (index < 0 || room < 1)
        return -1;
    *bus = 1;
    ports[0] = std::uint8_t(index + 1);
    return 1;
}

const FtdiApi fakeApi{fakeNew,        fakeFree,      fakeFindAll,   fakeListFree,
                      fakeGetStrings2, fakeSetInterface, fakeOpenDev, fakeClose,
                      fakeReset,      fakeTcioflush, fakeTciflush,  fakeTcoflush,
                      fakeReadData,   fakeWriteData, fakeReadChunk, fakeWriteChunk,
                      fakeLatency,    fakeBitmode,   fakeEventChar, fakeErrorChar,
                      nullptr,        fakeOpenError, fakePortPath,  nullptr};

Context* openContext(int chip, int channel)
{
    for (auto& c : state().contexts)
        if (!c->freed && c->claimed && c->chip == chip && c->channel == channel)
            return c.get();
    return nullptr;
}

}  // namespace

void install()
{
    state() = State{};
    useVirtualClock();
    useFtdiApi(&fakeApi);
    selectD2xxBackend(ftdiBackend());
}

int addChip(int product, const std::string& description, const std::string& serial,
            int stringsError)
{
    Chip& chip = state().chips.emplace_back();
    chip.product = product;
    chip.description = description;
    chip.serial = serial;
    chip.stringsError = stringsError;
    return int(state().chips.size()) - 1;
}

void queueReply(int chip, int channel, const Bytes& bytes, Micros afterUs)
{
    state().chips.at(chip).channels[channel - 1].rx.push_back({clockMicros() + afterUs, bytes});
}

void onWrite(int chip, int channel, std::function<void(const Bytes&)> handler)
{
    state().chips.at(chip).channels[channel - 1].onWrite = std::move(handler);
}

const std::vector<Bytes>& writes(int chip, int channel)
{
    return state().chips.at(chip).channels[channel - 1].writes;
}

void limitWrites(int bytes) { state().writeLimit = bytes; }

void unplug(int chip, Micros afterUs) { state().chips.at(chip).goneAt = clockMicros() + afterUs; }

void failCall(const std::string& function, int code, int nth)
{
    State& s = state();
    s.failures[function][s.callCount[function] + nth] = code;
}

const std::vector<std::string>& calls() { return state().calls; }

void clearCalls() { state().calls.clear(); }

int countCalls(const std::string& prefix)
{
    return int(std::count_if(state().calls.begin(), state().calls.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

int liveContexts()
{
    return int(std::count_if(state().contexts.begin(), state().contexts.end(),
                             [](const auto& c) { return !c->freed; }));
}

int liveListNodes() { return state().liveNodes; }
int misuse() { return state().misuse; }

unsigned readChunk(int chip, int channel)
{
    Context* c = openContext(chip, channel);
    return c ? c->ftdi->readbuffer_chunksize : 0;
}

unsigned writeChunk(int chip, int channel)
{
    Context* c = openContext(chip, channel);
    return c ? c->ftdi->writebuffer_chunksize : 0;
}

int usbReadTimeout(int chip, int channel)
{
    Context* c = openContext(chip, channel);
    return c ? c->ftdi->usb_read_timeout : 0;
}

}  // namespace fake

#include "link/interface_session.h"

#include "link/clock.h"
#include "link/interface_choice.h"
#include "link/listing_explained.h"
#include "link/log_sink.h"
#include "link/trace.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <span>

std::array<DeviceSlot, kDeviceSlotCount> deviceSlots{};
int currentSlot = 0;
std::uint32_t deviceCount = 0;
std::array<FT_DEVICE_LIST_INFO_NODE, kDeviceListRoom> deviceList{};
std::uint32_t clockDivisor = 0;

const std::array<AcceptedDescription, 5> acceptedDescriptions{{
    {"KIT_TR/MV40 B", 13},
    {"KIT_TR/MV40 USB", 15},
    {"VXP40_PROG_TOOL B", 17},
    {"VXP40-PROG-TOOL SV", 18},
    {"QZ7R A", 6},
}};

namespace {
const char* const statusTexts[] = {
    "No error",
    "Error: invalid HANDLE",
    "Error: device not found",
    "Error: device not opened",
    "Error: I/O error",
    "Error: insufficient resources",
    "Error: invalid parameter",
    "Error: invalid baud rate",
    "Error: device not opened for erase",
    "Error: device not opened for write",
    "Error: failed to write device",
    "Error: EEPROM read failed",
    "Error: EEPROM write failed",
    "Error: EEPROM erase failed",
    "Error: EEPROM not present",
    "Error: EEPROM not programmed",
    "Error: invalid args",
    "Error: not supported",
    "Error: other error",
};

constexpr unsigned kScratchSize = 512;
constexpr Micros kSyncPollLimitUs = 500'000;

char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool prefixMatches(const char* description, const AcceptedDescription& accepted)
{
    for (unsigned i = 0; i < accepted.length; ++i) {
        const char d = description[i];
        if (d == '\0' || foldAscii(d) != foldAscii(accepted.prefix[i]))
            return false;
    }
    return true;
}

// Writes one byte that the engine does not know and looks for its 0xFA echo.
bool synchronise(FT_HANDLE handle, std::uint8_t badCommand, const char* operationName)
{
    std::uint8_t out = badCommand;
    DWORD written = 0;
    FT_Write(handle, &out, 1, &written);

    DWORD pending = 0;
    FT_STATUS st = FT_OK;
    const Micros start = clockMicros();
    do {
        st = FT_GetQueueStatus(handle, &pending);
    } while (st == FT_OK && pending == 0 && clockMicros() - start < kSyncPollLimitUs);

    // The pending bytes are read even when the poll failed (none are known then), and it is the
    // read's status that a missing echo reports.
    if (st != FT_OK)
        pending = 0;
    std::uint8_t scratch[kScratchSize];
    DWORD received = 0;
    st = FT_Read(handle, scratch, pending < kScratchSize ? pending : kScratchSize, &received);

    for (DWORD i = 0; i + 1 < received; ++i)
        if (scratch[i] == 0xFA && scratch[i + 1] == badCommand)
            return true;
    reportFtStatus(st, operationName);
    return false;
}

void writeBytes(FT_HANDLE handle, std::initializer_list<std::uint8_t> bytes)
{
    std::uint8_t buffer[8];
    DWORD n = 0;
    for (std::uint8_t b : bytes)
        buffer[n++] = b;
    DWORD written = 0;
    FT_Write(handle, buffer, n, &written);
}

std::span<const FT_DEVICE_LIST_INFO_NODE> listedDevices()
{
    return {deviceList.data(), deviceCount < kDeviceListRoom ? deviceCount : kDeviceListRoom};
}

bool opensByLocation(int listIndex)
{
    return deviceList[listIndex].LocId != 0 && std::uint32_t(listIndex) < deviceCount &&
           serialShared(listedDevices(), std::size_t(listIndex));
}

void reportSharedSerial(int listIndex)
{
    const auto listed = listedDevices();
    std::string where;
    for (const FT_DEVICE_LIST_INFO_NODE& entry : listed)
        if (std::strcmp(entry.SerialNumber, deviceList[listIndex].SerialNumber) == 0)
            where += (where.empty() ? "" : ", ") + interfaceLocationName(entry);
    const FT_DEVICE_LIST_INFO_NODE& shared = deviceList[listIndex];
    logLine("Interfaces share the serial number " +
            quotedDeviceString(shared.SerialNumber, sizeof shared.SerialNumber) + " (" + where +
            "): each is opened by its location.");
}
}  // namespace

std::string statusText(FT_STATUS status)
{
    if (status < sizeof statusTexts / sizeof statusTexts[0])
        return statusTexts[status];
    return "Error: unexpected error";
}

void reportFtStatus(FT_STATUS status, const std::string& operationName)
{
    logLine(statusText(status) + " using " + operationName);
}

bool descriptionAccepted(const char* description)
{
    for (const auto& accepted : acceptedDescriptions)
        if (prefixMatches(description, accepted))
            return true;
    return false;
}

FT_HANDLE currentHandle() { return deviceSlots[currentSlot].handle; }

bool openDevice(int listIndex)
{
    FT_HANDLE handle = nullptr;
    const FT_DEVICE_LIST_INFO_NODE& entry = deviceList[listIndex];
    // An open by a serial number that another device shares could reach that other device.
    const FT_STATUS st =
        opensByLocation(listIndex)
            ? FT_OpenEx(reinterpret_cast<void*>(std::uintptr_t(entry.LocId)), FT_OPEN_BY_LOCATION, &handle)
            : FT_OpenEx(const_cast<char*>(entry.SerialNumber), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    deviceSlots[listIndex].handle = handle;
    deviceSlots[listIndex].held = st == FT_OK;
    if (st != FT_OK) {
        reportFtStatus(st, "FT_OpenEx");
        return false;
    }
    return true;
}

bool closeDevice(int slotIndex)
{
    // The one path every close takes (connect, the window's end, a test's end): a slot that holds
    // no handle, never opened or closed already, is left alone, so the driver never sees a null
    // or a closed handle and nothing is logged where nothing failed.
    DeviceSlot& slot = deviceSlots[slotIndex];
    if (!slot.held)
        return true;
    const FT_STATUS st = FT_Close(slot.handle);
    // Whatever the close returned, the driver has let the handle go: a second close could only
    // fail on a handle it no longer knows.
    slot.held = false;
    if (st != FT_OK) {
        reportFtStatus(st, "FT_Close");
        return false;
    }
    return true;
}

void closeAllDevices()
{
    // A slot whose initialisation failed is not open but still holds its handle; at the end it
    // is closed too, or the driver's context for it would outlive the window.
    for (int i = 0; i < kDeviceSlotCount; ++i) {
        if (!deviceSlots[i].open && !deviceSlots[i].held)
            continue;
        if (closeDevice(i))
            deviceSlots[i].open = false;
    }
}

bool connectInterface(int modelIndex)
{
    if (deviceSlots[currentSlot].open) {
        closeDevice(currentSlot);
        deviceSlots[currentSlot].open = false;
    }

    DWORD count = 0;
    FT_STATUS st = FT_CreateDeviceInfoList(&count);
    deviceCount = count;
    if (st != FT_OK)
        reportFtStatus(st, "FT_CreateDeviceInfoList");

    bool anyAccepted = false;
    if (deviceCount != 0) {
        // The driver may know more devices than the list has room for; ask for no more.
        DWORD listed = deviceCount < kDeviceListRoom ? deviceCount : kDeviceListRoom;
        deviceList.fill(FT_DEVICE_LIST_INFO_NODE{});
        st = FT_GetDeviceInfoList(deviceList.data(), &listed);
        if (st != FT_OK) {
            reportFtStatus(st, "FT_GetDeviceInfoList");
            return deviceSlots[currentSlot].open;
        }
        deviceCount = listed;
        for (std::uint32_t i = 0; i < deviceCount; ++i) {
            deviceList[i].Description[sizeof deviceList[i].Description - 1] = '\0';
            deviceList[i].SerialNumber[sizeof deviceList[i].SerialNumber - 1] = '\0';
        }
        // Only entries that have a slot of their own can be opened.
        const std::uint32_t usable = deviceCount < kDeviceSlotCount ? deviceCount : kDeviceSlotCount;
        std::set<std::string> sharedReported;
        for (std::uint32_t i = 0; i < usable; ++i) {
            if (!descriptionAccepted(deviceList[i].Description) || !isChosen(deviceList[i]))
                continue;
            anyAccepted = true;
            if (opensByLocation(int(i)) && sharedReported.insert(deviceList[i].SerialNumber).second)
                reportSharedSerial(int(i));
            const int index = int(i);
            // Releases a handle left by an earlier attempt whose initialisation failed.
            closeDevice(index);
            if (!openDevice(index))
                continue;
            currentSlot = index;
            std::uint8_t clockSelect = 0;
            if (modelIndex == 0)
                clockSelect = 1;
            else if (modelIndex >= 1 && modelIndex <= 6)
                clockSelect = 2;
            else {
                // The handle just opened is closed again uninitialised: a flag left set by an
                // earlier run would otherwise report this closed slot as a ready interface.
                closeDevice(index);
                deviceSlots[index].open = false;
                continue;
            }
            deviceSlots[currentSlot].open = initMpsse(deviceSlots[currentSlot].handle, clockSelect);
        }
    }
    if (st == FT_OK)
        explainListing(anyAccepted);
    return deviceSlots[currentSlot].open;
}

bool initMpsse(FT_HANDLE handle, std::uint8_t clockSelect)
{
    FT_STATUS setup = FT_OK;
    setup |= FT_ResetDevice(handle);
    DWORD pending = 0;
    setup |= FT_GetQueueStatus(handle, &pending);
    if (setup == FT_OK && pending > 0) {
        std::uint8_t scratch[kScratchSize];
        DWORD received = 0;
        setup |= FT_Read(handle, scratch, pending < kScratchSize ? pending : kScratchSize, &received);
    }
    setup |= FT_SetUSBParameters(handle, 16384, 16384);
    setup |= FT_SetChars(handle, 0, 0, 0, 0);
    setup |= FT_SetTimeouts(handle, 300, 300);
    setup |= FT_SetLatencyTimer(handle, 1);
    setup |= FT_SetBitMode(handle, 0x00, 0x00);
    setup |= FT_SetBitMode(handle, 0x00, 0x02);
    if (setup != FT_OK) {
        reportFtStatus(setup, "MV40_SPI_Initial");
        return false;
    }
    waitMs(50);

    if (!synchronise(handle, 0xAA, "synchronization MPSSE with command '0xAA'"))
        return false;
    if (!synchronise(handle, 0xAB, "synchronization MPSSE with command '0xAB'"))
        return false;

    writeBytes(handle, {0x8A, 0x97, 0x8D});
    clockDivisor = clockSelect == 1 ? 299 : 936;
    writeBytes(handle, {0x80, 0x0B, 0x0B, 0x86, std::uint8_t(clockDivisor & 0xFF),
                        std::uint8_t(clockDivisor >> 8)});
    waitMs(20);
    writeBytes(handle, {0x85});
    waitMs(30);
    return true;
}

void resetInterfaceSession()
{
    deviceSlots.fill(DeviceSlot{});
    currentSlot = 0;
    deviceCount = 0;
    deviceList.fill(FT_DEVICE_LIST_INFO_NODE{});
    clockDivisor = 0;
    chooseInterface(std::nullopt);
}

// The programming interface session: finding accepted interfaces among the attached FTDI
// devices, opening them into their slots, bringing the MPSSE engine into a known state, closing
// them, and turning failing driver statuses into log lines.
#pragma once

#include "link/d2xx.h"

#include <array>
#include <cstdint>
#include <string>

struct DeviceSlot {
    FT_HANDLE handle = nullptr;
    bool open = false;  // set only after initMpsse succeeded on this handle
    bool held = false;  // the driver holds `handle` open: FT_OpenEx gave it, no FT_Close took it back
};

constexpr int kDeviceSlotCount = 10;
constexpr int kDeviceListRoom = 20;

extern std::array<DeviceSlot, kDeviceSlotCount> deviceSlots;
extern int currentSlot;
extern std::uint32_t deviceCount;
extern std::array<FT_DEVICE_LIST_INFO_NODE, kDeviceListRoom> deviceList;
extern std::uint32_t clockDivisor;

struct AcceptedDescription {
    const char* prefix;
    unsigned length;  // characters compared
};
extern const std::array<AcceptedDescription, 5> acceptedDescriptions;

// The log text of a driver status; "Error: unexpected error" for codes outside 0..18.
std::string statusText(FT_STATUS status);

// True when `description` starts with one of the accepted prefixes (ASCII letters fold).
bool descriptionAccepted(const char* description);

bool connectInterface(int modelIndex);
bool openDevice(int listIndex);
bool closeDevice(int slotIndex);
// Closes every slot that holds a handle, initialised or not (closing the window, a test's end).
void closeAllDevices();
bool initMpsse(FT_HANDLE handle, std::uint8_t clockSelect);
void reportFtStatus(FT_STATUS status, const std::string& operationName);

// The handle every transfer uses: the handle of currentSlot.
FT_HANDLE currentHandle();

// Back to the start-of-run state (all slots zero, divisor 0, no interface chosen). For tests.
void resetInterfaceSession();

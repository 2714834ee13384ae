// Telling interfaces apart: locations as the kernel names them, what --interface matches in a
// device list, and a Connect interface limited to one interface or facing shared serials, on the
// simulated interface.
#include "link/interface_choice.h"
#include "link/usb_location.h"

#include "support/sim_fixture.h"

#include <gmock/gmock.h>

#include <cstring>

using ::testing::ElementsAre;

namespace {

DWORD at(int bus, std::initializer_list<std::uint8_t> ports, int channel)
{
    return usbLocationId(bus, std::vector<std::uint8_t>(ports), channel);
}

TEST(UsbLocation, PathsAndChannelsPackIntoTheIdAndBackAndTheRestHasNone)
{
    const struct {
        int bus;
        std::vector<std::uint8_t> ports;
        int channel;
        DWORD id;
        const char* text;
    } cases[] = {
        {1, {2, 3}, 0, 0x01023000, "1-2.3"},
        {3, {1}, 2, 0x03010002, "3-1:B"},
        {255, {200, 15, 15, 15}, 4, 0xFFC8FFF4, "255-200.15.15.15:D"},
        // Beyond what the ID holds: no location.
        {1, {2, 16}, 0, 0, ""},          // a hub port above 15
        {1, {1, 2, 3, 4, 5}, 0, 0, ""},  // four hubs deep
        {0, {1}, 0, 0, ""},
        {256, {1}, 0, 0, ""},
        {1, {}, 0, 0, ""},
        {1, {1}, 5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DWORD id = usbLocationId(c.bus, c.ports, c.channel);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(usbLocationText(id), c.text);
        if (id == 0)
            continue;
        const auto parsed = parseUsbLocation(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->device | DWORD(parsed->channel), id);
    }
}

TEST(UsbLocation, OnlyWellFormedLocationsParse)
{
    EXPECT_EQ(parseUsbLocation("1-2.3")->channel, 0);
    EXPECT_EQ(parseUsbLocation("12-4")->device, at(12, {4}, 0));
    for (const char* bad : {"", "1", "1-", "-2", "1-2.", "1-.2", "1-0", "0-1", "1-2.16", "1-2:E",
                            "1-2:b", "1-2:", "1-2:AB", "x-1", "1-2 ", "1-2.3.4.5.6", "256-1", "1-+2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseUsbLocation(bad));
    }
}

FT_DEVICE_LIST_INFO_NODE entry(const char* description, const char* serial, DWORD locId,
                               ULONG flags = 0)
{
    FT_DEVICE_LIST_INFO_NODE e{};
    e.Type = 6;
    e.LocId = locId;
    e.Flags = flags;
    std::strncpy(e.Description, description, sizeof e.Description - 1);
    std::strncpy(e.SerialNumber, serial, sizeof e.SerialNumber - 1);
    return e;
}

TEST(InterfaceChoice, WhatANameMatchesInTheDeviceList)
{
    const std::vector<FT_DEVICE_LIST_INFO_NODE> list{
        entry("KIT_TR/MV40 A", "FT1A", at(1, {1}, 1)),                           // 0
        entry("KIT_TR/MV40 B", "FT1B", at(1, {1}, 2)),                           // 1
        entry("KIT_TR/MV40 A", "A", at(1, {2}, 1)),                              // 2 blank serial
        entry("KIT_TR/MV40 B", "B", at(1, {2}, 2)),                              // 3
        entry("KIT_TR/MV40 B", "B", at(1, {3, 4}, 2)),                           // 4
        entry("KIT_TR/MV40 B", "HELD", at(2, {1}, 2), FT_FLAGS_OPENED),          // 5
        entry("KIT_TR/MV40 B", "", 0, 1 | FT_FLAGS_NO_PERMISSION),               // 6
        entry("KIT_TR/MV40 USB A", "Q1A", at(3, {1}, 1)),                        // 7
        entry("KIT_TR/MV40 USB B", "Q1B", at(3, {1}, 2)),                        // 8
    };
    using P = InterfaceMatch::Problem;
    const struct {
        const char* name;
        P problem;
        std::vector<int> candidates;
    } cases[] = {
        {"FT1B", P::None, {1}},
        {"FT1A", P::NotAccepted, {0}},
        {"FT1", P::NotListed, {}},
        {"B", P::Ambiguous, {3, 4}},
        {"usb:1-2", P::None, {3}},       // the chip's accepted channel
        {"usb:1-2:A", P::NotAccepted, {2}},
        {"usb:1-3.4", P::None, {4}},
        {"usb:1-3", P::NotListed, {}},   // a hub is not the device behind it
        {"usb:1-1:B", P::None, {1}},
        {"HELD", P::InUse, {5}},
        {"", P::NoPermission, {6}},
        {"usb:3-1", P::Ambiguous, {7, 8}},  // both channels accepted: name one
        {"usb:3-1:B", P::None, {8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = parseInterfaceName(c.name);
        ASSERT_TRUE(name);
        const InterfaceMatch match = matchInterface(list, *name);
        EXPECT_EQ(match.problem, c.problem);
        EXPECT_EQ(match.candidates, c.candidates);
        EXPECT_EQ(match.index, c.candidates.size() == 1 ? c.candidates[0] : -1);
    }
    EXPECT_FALSE(parseInterfaceName("usb:1"));
    EXPECT_TRUE(parseInterfaceName("usb1-2"));  // a serial number, odd as it is

    EXPECT_THAT((std::vector<bool>{serialBlank(list[1]), serialBlank(list[2]), serialBlank(list[6])}),
                ElementsAre(false, true, true));
    EXPECT_THAT((std::vector<bool>{serialShared(list, 1), serialShared(list, 3), serialShared(list, 4)}),
                ElementsAre(false, true, true));
}

struct SharedConnect : SimFixture {};

TEST_F(SharedConnect, TwoInterfacesWithOneSerialAreEachOpenedByTheirLocation)
{
    const int first = addInterface("KIT_TR/MV40 B", "B");
    const int second = addInterface("KIT_TR/MV40 B", "B");
    const int unique = addInterface("KIT_TR/MV40 B", "FT3B");
    startTracing();
    EXPECT_TRUE(connectInterface(1));
    // Three distinct interfaces open and initialised; by serial, the second open would have
    // reached the first device again and failed.
    EXPECT_TRUE(sim::isOpen(first) && sim::isOpen(second) && sim::isOpen(unique));
    EXPECT_TRUE(deviceSlots[0].open && deviceSlots[1].open && deviceSlots[2].open);
    EXPECT_EQ(sim::writes(second).size(), 5u);
    std::vector<std::string> opens;
    for (const std::string& line : traceLines())
        if (line.find(" FT_OpenEx ") != std::string::npos)
            opens.push_back(line.substr(line.find("st=")));
    EXPECT_THAT(opens, ElementsAre("st=0 loc=1-1 (0x01010000) flags=4", "st=0 loc=1-2 (0x01020000) flags=4",
                                   "st=0 serial=\"FT3B\" flags=1"));
    EXPECT_THAT(log, ::testing::Contains("Interfaces share the serial number \"B\" (usb:1-1, usb:1-2): each "
                                         "is opened by its location."));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Interfaces"); }), 1);
}

TEST_F(SharedConnect, AChosenInterfaceIsTheOnlyOneClosedOrOpened)
{
    const int first = addInterface("KIT_TR/MV40 B", "FT1B");
    const int second = addInterface("KIT_TR/MV40 B", "FT2B");
    const int third = addInterface("KIT_TR/MV40 B", "FT3B");
    chooseInterface(ChosenInterface{at(1, {2}, 0), "FT2B"});
    EXPECT_TRUE(connectInterface(1));
    EXPECT_EQ(currentSlot, second);
    EXPECT_TRUE(sim::writes(first).empty());
    EXPECT_TRUE(sim::writes(third).empty());
    EXPECT_FALSE(sim::isOpen(first) || sim::isOpen(third));
    // One open, no close (the chosen slot held nothing), nothing else on the list.
    EXPECT_EQ(std::count(sim::calls().begin(), sim::calls().end(), "FT_OpenEx"), 1);
    EXPECT_EQ(std::count(sim::calls().begin(), sim::calls().end(), "FT_Close"), 0);

    // A location no longer listed: nothing is opened, and the run has no interface.
    chooseInterface(ChosenInterface{at(1, {9}, 0), "FT2B"});
    EXPECT_FALSE(connectInterface(1));
    EXPECT_FALSE(sim::isOpen(first) || sim::isOpen(third));
}

}  // namespace

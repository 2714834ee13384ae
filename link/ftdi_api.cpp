#include "link/ftdi_api.h"

#include <libusb.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

void copyTo(char* to, int room, const std::string& from)
{
    if (!to || room <= 0)
        return;
    const std::size_t n = std::min<std::size_t>(from.size(), std::size_t(room) - 1);
    from.copy(to, n);
    to[n] = '\0';
}

// The device is found by its bus number and address among the USB devices sysfs lists.
int sysfsStrings(libusb_device* dev, char* description, int descLen, char* serial, int serialLen)
{
    const std::string bus = std::to_string(libusb_get_bus_number(dev));
    const std::string address = std::to_string(libusb_get_device_address(dev));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", error)) {
        if (firstLine(entry.path() / "busnum") != bus || firstLine(entry.path() / "devnum") != address)
            continue;
        copyTo(description, descLen, firstLine(entry.path() / "product"));
        copyTo(serial, serialLen, firstLine(entry.path() / "serial"));
        return 0;
    }
    return -1;
}

int portPath(libusb_device* dev, int* bus, std::uint8_t* ports, int room)
{
    *bus = libusb_get_bus_number(dev);
    return libusb_get_port_numbers(dev, ports, room);
}

// The interface directories of device "1-2.3" are "1-2.3:<configuration>.<interface>".
int interfaceHeld(libusb_device* dev, int number)
{
    int bus = 0;
    std::uint8_t ports[8];
    const int n = portPath(dev, &bus, ports, sizeof ports);
    if (n <= 0)
        return -1;
    std::string name = std::to_string(bus) + '-' + std::to_string(ports[0]);
    for (int i = 1; i < n; ++i)
        name += '.' + std::to_string(ports[i]);
    const std::filesystem::path device = "/sys/bus/usb/devices/" + name;
    const std::string suffix = '.' + std::to_string(number);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(device, error)) {
        const std::string dir = entry.path().filename().string();
        if (!dir.starts_with(name + ':') || !dir.ends_with(suffix))
            continue;
        const auto driver = std::filesystem::read_symlink(entry.path() / "driver", error);
        return !error && driver.filename() == "usbfs" ? 1 : 0;
    }
    return error ? -1 : 0;
}

int openError(libusb_device* dev)
{
    libusb_device_handle* handle = nullptr;
    const int r = libusb_open(dev, &handle);
    if (r == 0)
        libusb_close(handle);
    return r;
}

const FtdiApi real{
    ::ftdi_new,
    ::ftdi_free,
    ::ftdi_usb_find_all,
    ::ftdi_list_free,
    ::ftdi_usb_get_strings2,
    ::ftdi_set_interface,
    ::ftdi_usb_open_dev,
    ::ftdi_usb_close,
    ::ftdi_usb_reset,
    ::ftdi_tcioflush,
    ::ftdi_tciflush,
    ::ftdi_tcoflush,
    ::ftdi_read_data,
    ::ftdi_write_data,
    ::ftdi_read_data_set_chunksize,
    ::ftdi_write_data_set_chunksize,
    ::ftdi_set_latency_timer,
    ::ftdi_set_bitmode,
    ::ftdi_set_event_char,
    ::ftdi_set_error_char,
    sysfsStrings,
    openError,
    portPath,
    interfaceHeld,
};

const FtdiApi* installed = &real;
}  // namespace

const FtdiApi& realFtdiApi() { return real; }

const FtdiApi& ftdiApi() { return *installed; }

void useFtdiApi(const FtdiApi* api) { installed = api ? api : &real; }

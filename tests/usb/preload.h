// Runs the current program again with umockdev's preload library in front, unless it is there
// already, so the libusb inside it sees the emulated devices. Returns only in the preloaded run
// (or when the re-run failed, with false).
#pragma once

namespace usb {
bool runUnderUmockdev(char** argv);
}

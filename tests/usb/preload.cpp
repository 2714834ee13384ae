#include "usb/preload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace usb {

namespace {
constexpr const char* kPreload = "libumockdev-preload.so.0";
}

bool runUnderUmockdev(char** argv)
{
    const char* old = std::getenv("LD_PRELOAD");
    if (old && std::strstr(old, kPreload))
        return true;
    // A sanitizer runtime that is already preloaded stays first; ASan then must not insist on
    // being first in the whole link order.
    const std::string preload = old && *old ? std::string(old) + ":" + kPreload : kPreload;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    // umockdev's ioctl socket lives under TMPDIR and its path must fit a socket address (108
    // bytes): a deep build directory as TMPDIR would not.
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || std::strlen(tmp) > 40)
        setenv("TMPDIR", "/tmp", 1);
    execv("/proc/self/exe", argv);
    std::perror("running again with umockdev's preload library");
    return false;
}

}  // namespace usb

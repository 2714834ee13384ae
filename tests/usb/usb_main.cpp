// Test main of the USB-stack tests. The process runs itself again with umockdev's preload
// library, so the real libusb inside it sees the emulated devices and CTest needs no wrapper.
// Then one QApplication on the offscreen platform, for the window test.
#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr const char* kPreload = "libumockdev-preload.so.0";

bool preloaded()
{
    const char* p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, kPreload);
}
}  // namespace

int main(int argc, char** argv)
{
    if (!preloaded()) {
        // A sanitizer runtime that is already preloaded stays first; ASan then must not insist
        // on being first in the whole link order.
        const char* old = std::getenv("LD_PRELOAD");
        const std::string preload = old && *old ? std::string(old) + ":" + kPreload : kPreload;
        setenv("LD_PRELOAD", preload.c_str(), 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
        // umockdev's ioctl socket lives under TMPDIR and its path must fit a socket address
        // (108 bytes): a deep build directory as TMPDIR would not.
        const char* tmp = std::getenv("TMPDIR");
        if (!tmp || std::strlen(tmp) > 40)
            setenv("TMPDIR", "/tmp", 1);
        execv("/proc/self/exe", argv);
        std::perror("re-running the tests with umockdev's preload library");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

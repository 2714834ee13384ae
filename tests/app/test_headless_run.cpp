// A run without a display: an exception, whether it escapes the command or a handler guard
// catches it on the way, ends the run with its own exit code and its message on standard error;
// no message box opens (on the offscreen platform nobody could ever close one).
#include "app/app_exceptions.h"
#include "app/command_line.h"
#include "app/headless_run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include <unistd.h>

namespace {

struct Captured {
    int exitCode;
    QString err;
};

// Runs `command` through runHeadless with standard error going to a file.
Captured runCapturingStderr(const std::function<int()>& command)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    const int rc = runHeadless(command);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QFile back(file.fileName());
    EXPECT_TRUE(back.open(QIODevice::ReadOnly));
    return {rc, QString::fromLocal8Bit(back.readAll())};
}

TEST(HeadlessRun, ExceptionsEndTheRunWithTheirMessage)
{
    struct Case {
        const char* name;
        std::function<int()> command;
        int exitCode;
        const char* onStderr;
    };
    const Case cases[] = {
        {"escaping", [] () -> int { throw std::runtime_error("register map exhausted"); }, kExitUnexpected,
         "encoder-setup: unexpected error: register map exhausted\n"},
        {"not a standard exception", [] () -> int { throw 42; }, kExitUnexpected,
         "encoder-setup: unexpected error: (no message)\n"},
        // A handler guard catches it and the command goes on to report success: still no success.
        {"caught by a handler guard",
         [] {
             runGuarded([] { throw std::out_of_range("entry 9 of 7"); });
             return int(kExitVerified);
         },
         kExitUnexpected, "encoder-setup: unexpected error: entry 9 of 7\n"},
        {"none", [] { return int(kExitDiffers); }, kExitDiffers, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Captured r = runCapturingStderr(c.command);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.toStdString(), c.onStderr);
    }
}

}  // namespace

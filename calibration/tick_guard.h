// One timer tick at a time: a tick that opens a message box runs a nested event loop, in which
// the timer must not start a second tick inside the first.
#pragma once

class TickGuard {
public:
    explicit TickGuard(bool& running) : running_(running), entered_(!running) { running_ = true; }
    ~TickGuard()
    {
        if (entered_)
            running_ = false;
    }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;
    // False inside another tick of the same timer: the tick returns at once.
    bool entered() const { return entered_; }

private:
    bool& running_;
    bool entered_;
};

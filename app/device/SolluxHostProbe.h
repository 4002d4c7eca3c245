// One look for a Sollux unit's host processor, off the user-interface
// thread: reads where the unit says its host processor is and asks that
// address once. A silent host processor costs the worker its time-outs,
// never the window.
#pragma once

#include "platform/thread/thread.h"

#include <atomic>
#include <functional>
#include <string>

class TSolluxHostProbe : public TThread {
public:
    // `done` runs on the user-interface thread with whether the host
    // processor answered; it is dropped when the probe is terminated first.
    TSolluxHostProbe(const std::string& unitAddress, std::function<void(bool answered)> done);
    ~TSolluxHostProbe() override;

    // Whether the host processor answered, once the probe has finished: the
    // owner reads it when it replaces a finished probe whose hand-over has
    // not been served yet.
    bool Answered() const { return answered_.load(); }

protected:
    void Execute() override;

private:
    std::string unitAddress_;
    std::function<void(bool)> done_;
    std::atomic<bool> answered_{false};
};

// One look for a Sollux unit's host processor, off the user-interface
// thread: reads where the unit says its host processor is and asks that
// address once. A silent host processor costs the worker its time-outs,
// never the window.
#pragma once

#include "platform/thread/thread.h"

#include <functional>
#include <string>

class TSolluxHostProbe : public TThread {
public:
    // `done` runs on the user-interface thread with whether the host
    // processor answered; it is dropped when the probe is terminated first.
    TSolluxHostProbe(const std::string& unitAddress, std::function<void(bool answered)> done);
    ~TSolluxHostProbe() override;

protected:
    void Execute() override;

private:
    std::string unitAddress_;
    std::function<void(bool)> done_;
};

// The device poll thread a device object may start (panels never do): every
// 4 s it reads the unit's description and MAC in one GET and hands both to its
// owner. One class for every plug-in; the plug-ins differ only in the texts,
// in what a lost session or a failed GET does, and in the wait.
#pragma once

#include "PollThread.h"

#include <functional>
#include <string>

struct TDevicePollVariant {
    enum class OnFailedGet {
        Report,    // fatal report, then the thread ends (it would otherwise hammer the unit)
        Silent,    // nothing handed over; the next poll after the usual wait
        HandOver,  // the texts kept so far are handed over again, then the wait
    };
    const char* className;
    const char* sessionFailText;   // empty: no session ends the thread quietly
    const char* getFailText;
    OnFailedGet onFailedGet;
    std::chrono::milliseconds slice;
    int slices;

    // By plug-in name ("PravikK8", "ZunderV2", "Sollux" ...); nullptr for an
    // unknown one.
    static const TDevicePollVariant* ForPlugin(const std::string& plugin);
};

class TDevicePollThread : public TPanelPollThread {
public:
    using InfoHandler = std::function<void(const std::string& description, const std::string& mac)>;
    TDevicePollThread(std::string address, const TDevicePollVariant& variant, InfoHandler handler);
    ~TDevicePollThread() override;

protected:
    bool Prepare() override { return true; }
    void Cycle() override;

private:
    const TDevicePollVariant& variant_;
    InfoHandler handler_;
    std::string description_, mac_;
};

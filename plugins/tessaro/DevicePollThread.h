// The device poll thread a device object may start (panels never do): every
// 4 s it reads the unit's description and MAC and hands them to its owner.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/thread.h"

#include <chrono>
#include <functional>
#include <string>

class TDevicePollThread : public TThread {
public:
    struct Slices {
        std::chrono::milliseconds slice;
        int count;
    };
    static constexpr Slices kTessaroSlices{std::chrono::milliseconds(10), 400};
    static constexpr Slices kSolluxSlices{std::chrono::milliseconds(100), 40};

    using InfoHandler = std::function<void(const std::string& description, const std::string& mac)>;
    TDevicePollThread(std::string address, Slices slices, InfoHandler handler);
    ~TDevicePollThread() override;

protected:
    void Execute() override;

private:
    std::string address_;
    Slices slices_;
    InfoHandler handler_;
    std::string description_, mac_;
    TSnmpCommon snmp_;
};

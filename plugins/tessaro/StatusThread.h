// The TessaroRev2 panel's status thread: once a second the logic-input
// states, input mutes and zone volumes, handed to the panel's LEDs and labels.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/thread.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TTessaroRev2StatusThread : public TThread {
public:
    struct Status {
        uint32_t inputStatus = 0xFF;
        std::array<uint32_t, 4> rawMute{};       // value + 1
        std::array<uint32_t, 4> rawOutVol{};     // value + 1
        std::array<QString, 4> preDuckerText;
        std::array<QString, 4> outVolText;
    };
    struct Panel {
        std::function<void(const Status&)> updateStatus;
        std::function<void(const QString&)> showUpdateFailed;
    };
    TTessaroRev2StatusThread(std::string address, QString folder, Panel panel);
    ~TTessaroRev2StatusThread() override;

    void SetPeriod(std::chrono::milliseconds slice, int slices);
    // "%5.1f dB" of a raw volume word.
    static QString VolumeText(uint32_t raw);

protected:
    void Execute() override;

private:
    std::string address_;
    QString folder_;
    Panel panel_;
    TSnmpCommon snmp_;
    int timeoutCount_ = 0;
    std::atomic<int> sliceMs_{10};
    std::atomic<int> slices_{100};
};

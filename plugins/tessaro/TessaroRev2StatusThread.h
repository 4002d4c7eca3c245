// The TessaroRev2 panel's status thread: once a second the logic-input
// states, input mutes and zone volumes, handed to the panel's LEDs and labels.
#pragma once

#include "PollThread.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TTessaroRev2StatusThread : public TPanelPollThread {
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

    // "%5.1f dB" of a raw volume word; a word without a level (raw 0, minus
    // infinity) is the bottom of the scale, "-100 dB".
    static QString VolumeText(uint32_t raw);
    // The words of one answer as the panel shows them.
    static Status Decode(const std::vector<uint32_t>& words);

protected:
    bool Prepare() override;
    void Cycle() override;
    void Release() override;

private:
    Panel panel_;
    std::vector<TPollEntry> entries_;
    SnmpVarBindList list_;
    std::vector<uint32_t> words_;
};

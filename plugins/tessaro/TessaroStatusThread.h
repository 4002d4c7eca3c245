// The Tessaro panel's status thread: once a second the unit's mute control
// register, handed to the panel's input-status and output-mute LEDs.
#pragma once

#include "PollThread.h"

#include <cstdint>
#include <functional>
#include <string>

class TTessaroStatusThread : public TPanelPollThread {
public:
    struct Panel {
        // The register as answered: bits 0-6 are led_MuteIn1-4, led_MuteAll,
        // led_MuteOut1 and led_MuteOut2, active when clear.
        std::function<void(uint32_t muteControl)> updateStatus;
        std::function<void(const QString&)> showUpdateFailed;
    };
    TTessaroStatusThread(std::string address, QString folder, Panel panel);
    ~TTessaroStatusThread() override;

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

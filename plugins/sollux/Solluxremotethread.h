// TSolluxRemoteThread: polls the Sollux host processor's wall controls about
// ten times a second (their types and states at the 32 bus addresses and the
// 24 target volumes) on its own session, and hands the volume display over
// after each volume poll. Five time-outs in a row pass silently; the sixth
// failure, or any other failure at once, is reported once and the polled
// values are zeroed until a poll succeeds again.
#pragma once

#include "PollThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSolluxRemoteThread : public TPanelPollThread {
public:
    struct Panel {
        std::function<void()> showVolume;                     // on the user-interface thread
        std::function<void(const QString&)> showRemoteError;  // status panel 2
    };
    TSolluxRemoteThread(std::string hostAddress, Panel panel);
    ~TSolluxRemoteThread() override;

    static constexpr int kAddresses = 32;
    static constexpr int kTargets = 24;

    // The last polled values, read by the panel on its own thread.
    int32_t Type(int address) const { return inRange(address, kAddresses) ? types_[address].load() : 0; }
    int32_t State(int address) const { return inRange(address, kAddresses) ? states_[address].load() : 0; }
    int32_t Volume(int target) const { return inRange(target, kTargets) ? volumes_[target].load() : 0; }
    // A volume the panel has just set (the next poll may replace it).
    void SetVolume(int target, int32_t v) {
        if (inRange(target, kTargets))
            volumes_[target] = v;
    }

protected:
    bool Prepare() override;
    void Cycle() override;
    void Release() override;

private:
    static bool inRange(int v, int n) { return v >= 0 && v < n; }
    enum class Kind { Types, States, Volumes };
    // One poll of a copy of LIST into VALUES; false when it did not succeed.
    template <size_t N>
    bool poll(const SnmpVarBindList& list, std::array<std::atomic<int32_t>, N>& values, Kind kind);
    void lost(Kind kind);

    // Hands the loss report over; kept pending until the panel has taken it,
    // so one that falls in a pause (a Save) is shown after it.
    void handOverLoss();

    Panel panel_;
    std::shared_ptr<std::atomic<bool>> lossPending_ = std::make_shared<std::atomic<bool>>(false);
    SnmpVarBindList typeList_{}, stateList_{}, volumeList_{};
    std::array<std::atomic<int32_t>, kAddresses> types_{}, states_{};
    std::array<std::atomic<int32_t>, kTargets> volumes_{};
};

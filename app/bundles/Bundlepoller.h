// Polls the receive status of every receiver of one device while the bundle
// dialog is open, on its own thread and its own SNMP session, and hands the
// whole table to the dialog about every 4 s.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/thread.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace bundles {
// Receive status of up to 8 receivers x 8 channels, [receiver][channel].
using ReceiverStatusTable = std::array<std::array<int32_t, 8>, 8>;
}

class TBundlePoller : public TThread {
public:
    // Receives each table on the user-interface thread.
    using UpdateHandler = std::function<void(const bundles::ReceiverStatusTable&)>;

    // DIALOG owns the poller; UPDATE runs only while it exists, and a failure
    // to build a request is reported over it. RECEIVERS is clamped to 0-8.
    // Runs at once unless CREATESUSPENDED.
    TBundlePoller(QObject* dialog, UpdateHandler update, bool createSuspended, int receivers,
                  const std::string& ipAddress);
    ~TBundlePoller() override;

    static constexpr int kTimeoutMs = 100;
    static constexpr int kRetries = 2;
    // 401 ticks of 10 ms between two rounds.
    static constexpr std::chrono::milliseconds kDefaultPeriod{4010};
    // Tests shorten it; it takes effect from the next sleep.
    void SetPeriod(std::chrono::milliseconds period) { periodMs_.store(static_cast<int>(period.count())); }

    // Receive status of channel 1-8 of receiver N (from 1).
    static std::string ReceiveStatusOid(int receiver, int channel);

protected:
    void Execute() override;

private:
    bool CreateReceiverStatusList(int receiver);

    TSnmpCommon snmp_;
    QPointer<QObject> dialog_;
    UpdateHandler update_;
    std::string ipAddress_;
    int receivers_;
    LPSNMP_MGR_SESSION session_ = nullptr;
    SnmpVarBindList list_;
    bundles::ReceiverStatusTable status_{};
    std::atomic<int> periodMs_{static_cast<int>(kDefaultPeriod.count())};
};

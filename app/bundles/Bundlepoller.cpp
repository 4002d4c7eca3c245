#include "Bundlepoller.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QWidget>

#include <algorithm>

namespace {
const char kListFailure[] = "CreateReceiverStatusList: Unable to create list";
}

TBundlePoller::TBundlePoller(QObject* dialog, UpdateHandler update, bool createSuspended, int receivers,
                             const std::string& ipAddress)
    : dialog_(dialog), update_(std::move(update)), ipAddress_(ipAddress), receivers_(std::clamp(receivers, 0, 8)) {
    SetName("BundlePoller");
    // A list that cannot be built means memory is gone: say so and end.
    SetOnFatal(dialog, [dialog](const QString& text) {
        Dialogs::ShowWarning(text, qobject_cast<QWidget*>(dialog));
        AppServices::RequestTerminate();
    });
    if (!createSuspended) Resume();
}

TBundlePoller::~TBundlePoller() {
    // Execute() uses our members: it must be over before they go.
    Terminate();
    WaitFor();
}

std::string TBundlePoller::ReceiveStatusOid(int receiver, int channel) {
    return ".1.3.6.1.4.1.2680.1.1.6.2.1.3." + std::to_string(receiver) + "." + std::to_string(channel);
}

bool TBundlePoller::CreateReceiverStatusList(int receiver) {
    if (!snmp_.CreateList(list_, 8)) return false;
    for (int c = 1; c <= 8; ++c)
        if (!snmp_.AddOidToList(list_, ReceiveStatusOid(receiver, c), static_cast<unsigned>(c - 1)))
            return false;  // the list is already released
    return true;
}

void TBundlePoller::Execute() {
    session_ = snmp_.CreateSnmpManager(nullptr, ipAddress_, kTimeoutMs, kRetries);
    while (!Terminated()) {
        for (int n = 1; n <= receivers_ && !Terminated(); ++n) {
            if (!CreateReceiverStatusList(n)) {
                snmp_.DestroyList(list_);
                Fatal(QString::fromLatin1(kListFailure));
                snmp_.DestroySnmpManager(session_);
                session_ = nullptr;
                return;
            }
            if (snmp_.GetList(session_, list_) == 0) {
                // A row is taken only when every value is a number; an answer
                // of the wrong kind leaves the row as it was.
                std::array<int32_t, 8> row{};
                bool usable = list_.len == 8;
                for (unsigned c = 0; usable && c < 8; ++c) {
                    const AsnAny& v = list_.list[c].value;
                    if (v.asnType == ASN_INTEGER) row[c] = v.asnValue.number;
                    else if (v.asnType == ASN_COUNTER32 || v.asnType == ASN_GAUGE32)
                        row[c] = static_cast<int32_t>(v.asnValue.unsigned32);
                    else usable = false;
                }
                if (usable) status_[n - 1] = row;
            }
            snmp_.DestroyList(list_);
        }
        if (Terminated()) break;
        const bundles::ReceiverStatusTable table = status_;
        // Runs on the user-interface thread, where the dialog lives and dies.
        Synchronize([this, table] {
            if (dialog_ && update_) update_(table);
        });
        if (!SleepFor(std::chrono::milliseconds(periodMs_.load()))) break;
    }
    snmp_.DestroySnmpManager(session_);
    session_ = nullptr;
}

/*
 * One poll thread class serves every device plug-in. ForPlugin picks a plug-in's texts, failure
 * handling and period from a fixed table, and StartFor builds and resumes the thread. Each Cycle
 * sends one GET for the description and MAC, keeps what it read, and hands it to the owner's
 * handler on the user-interface thread through Synchronize. When a GET fails, the variant decides
 * the outcome: a fatal report, nothing at all, or the kept texts handed over again.
 */
#include "DevicePollThread.h"

#include <map>

using namespace std::chrono_literals;

const TDevicePollVariant* TDevicePollVariant::ForPlugin(const std::string& plugin) {
    using F = OnFailedGet;
    // The table is built once, on the first call, and a returned pointer stays valid for the
    // program's life, which the thread's variant_ reference relies on. For each row, slice times
    // slices comes to 4 s (10 ms × 400, 100 ms × 40).
    static const std::map<std::string, TDevicePollVariant> table = {
        {"PravikK8", {"TPravikK8DeviceThread", "Error in TPravikK8DeviceThread execute: SnmpMgrOpen",
                      "Error in TPravikK8DeviceThread-Execute: GetList.", F::Report, 10ms, 400}},
        {"PravikV2", {"TPravikV2DeviceThread", "Error in TPravikV2DeviceThread execute: SnmpMgrOpen",
                      "Error in TPravikV2DeviceThread-Execute: GetList.", F::Report, 10ms, 400}},
        {"PravikJ3", {"TPravikJ3DeviceThread", "Error in TPravikJ3DeviceThread execute: SnmpMgrOpen",
                      "Error in TPravikJ3DeviceThread-Execute: GetList.", F::Report, 10ms, 400}},
        {"ZunderK8", {"TZunderK8DeviceThread", "Error in TZunderK8DeviceThread-Execute: SnmpMgrOpen",
                      "Error in TZunderK8DeviceThread-Execute: GetList", F::Report, 10ms, 400}},
        {"ZunderV2", {"TZunderV2DeviceThread", "Error in TZunderV2DeviceThread-Execute: SnmpMgrOpen",
                      "Error in TZunderV2DeviceThread-Execute: GetList", F::Report, 10ms, 400}},
        {"Lummet", {"TLummetDeviceThread", "Error in TLummetDeviceThread-Execute: SnmpMgrOpen",
                    "Error in TLummetDeviceThread-Execute: GetList", F::Report, 10ms, 400}},
        {"NorrikQ4", {"TNorrikQ4DeviceThread", "Error in TNorrikQ4DeviceThread-Execute: CreateSnmpManager", "",
                      F::Silent, 10ms, 400}},
        {"NorrikQ8", {"TNorrikQ8DeviceThread", "Error in TNorrikQ8DeviceThread-Execute: CreateSnmpManager", "",
                      F::Silent, 10ms, 400}},
        {"Kimbrel", {"TKimbrelDeviceThread", "", "", F::HandOver, 10ms, 400}},
        {"KimbrelPoE", {"TKimbrelPoEDeviceThread", "", "", F::HandOver, 10ms, 400}},
        {"Tessaro", {"TTessaroDeviceThread", "", "", F::HandOver, 10ms, 400}},
        {"TessaroRev2", {"TTessaroRev2DeviceThread", "", "", F::HandOver, 10ms, 400}},
        {"Sollux", {"TSolluxDeviceThread", "", "", F::HandOver, 100ms, 40}},
    };
    const auto it = table.find(plugin);
    // Names are matched exactly. An unknown name gives nullptr, and StartFor then starts nothing.
    return it == table.end() ? nullptr : &it->second;
}

// FATAL is attached to receiver_ only when it is given, so without one a Report failure reaches no
// reporter.
TDevicePollThread::TDevicePollThread(std::string address, const TDevicePollVariant& variant, InfoHandler handler,
                                     TFatalReporter fatal)
    : TPanelPollThread(variant.className, {std::move(address), 75, 2, QString::fromLatin1(variant.sessionFailText)},
                       QString()),
      variant_(variant), handler_(std::move(handler)), receiver_(std::make_unique<QObject>()) {
    SetPeriod(variant.slice, variant.slices);
    if (fatal)
        SetOnFatal(receiver_.get(), std::move(fatal));
}

TDevicePollThread::~TDevicePollThread() { Stop(); }

std::unique_ptr<TDevicePollThread> TDevicePollThread::StartFor(bool asked, bool demo, const std::string& address,
                                                               const std::string& plugin, InfoHandler handler,
                                                               TFatalReporter fatal) {
    const TDevicePollVariant* v = TDevicePollVariant::ForPlugin(plugin);
    // Nothing is built when the thread is not asked for, in demo mode, or for an unknown plug-in.
    // The thread is resumed only once it is fully built.
    if (!asked || demo || !v)
        return nullptr;
    auto t = std::make_unique<TDevicePollThread>(address, *v, std::move(handler), std::move(fatal));
    t->Resume();
    return t;
}

void TDevicePollThread::Cycle() {
    SnmpVarBindList list;
    // The && chain stops at the first step that fails, so ok is true only when the list was made,
    // both identifiers were added and the GET returned 0. Index 0 is read as the description and
    // index 1 as the MAC.
    const bool ok = snmp_.CreateList(list, 2) && snmp_.AddOidToList(list, ".1.3.6.1.2.1.1.1.0", 0) &&
                    snmp_.AddOidToList(list, ".1.3.6.1.2.1.2.2.1.6.1", 1) && snmp_.GetList(session_, list) == 0;
    // An answer whose description is not text is garbage from the unit: the
    // texts it would give replace nothing, and the unit is not lost either.
    if (ok && list.list[0].value.asnType != ASN_OCTETSTRING) {
        snmp_.DestroyList(list);
        return;
    }
    // Only here is read_ set. A failed or garbage answer leaves the texts of the last success in
    // place.
    if (ok) {
        description_ = snmp_.ExtractString(list, 0);
        mac_ = snmp_.ExtractMAC(list, 1);
        read_ = true;
    }
    snmp_.DestroyList(list);
    if (!ok) {
        // Report ends the cycle with a fatal report and hands nothing over, even after earlier
        // successes.
        if (variant_.onFailedGet == TDevicePollVariant::OnFailedGet::Report) {
            Fatal(QString::fromLatin1(variant_.getFailText));
            return;
        }
        // Before a first success there are no texts of the unit: handing
        // over empty ones would clear the device's own ("0", no MAC).
        if (variant_.onFailedGet == TDevicePollVariant::OnFailedGet::Silent || !read_)
            return;
    }
    // The handler and both texts are copied into the closure, so the user-interface thread sees
    // this cycle's values, untouched by later cycles. Under HandOver, a failed GET after a success
    // also reaches this point and hands the kept texts over again.
    Synchronize([h = handler_, d = description_, m = mac_] {
        if (h)
            h(d, m);
    });
}

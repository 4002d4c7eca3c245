#include "app/device/TMainFormBundleThread.h"

#include "app/device/DeviceSnmp.h"

#include <vector>

using halvane::device::DeviceSession;
using halvane::device::VarEntry;
namespace dv = halvane::device;

TMainFormBundleThread::TMainFormBundleThread(const std::string& ipAddress, bool demo)
    : ipAddress_(ipAddress), demo_(demo) {
    SetName("MainFormBundleThread");
}

TMainFormBundleThread::~TMainFormBundleThread() {
    // Execute() uses our members: it must be over before they go.
    Stop();
}

void TMainFormBundleThread::SetOnDone(std::function<void(const TBundleReadResult&)> onDone) {
    onDone_ = std::move(onDone);
}

void TMainFormBundleThread::Stop() {
    Terminate();
    // A thread that frees itself on termination is not waited for here.
    if (!FreeOnTerminate()) WaitFor();
}

void TMainFormBundleThread::Execute() {
    TBundleReadResult r;
    if (demo_) {
        r.transmitterCount = 4;
        r.receiverCount = 8;
        r.answered = true;
    } else if (ipAddress_ != "0.0.0.0") {
        DeviceSession session;
        session.open(ipAddress_, kTimeoutMs, kRetries);
        // One GET per object: the first noSuchName ends a table.
        auto readTable = [&](bool transmitters, int32_t* bundles, int32_t& count) {
            // Walks indexes 1 to 8, stopping on termination or noSuchName. Status 0 with an
            // integer-like value adds one to the count. A status from 0 to kGenErr marks the unit
            // as having answered. So if indexes 1 to 3 answer and index 4 gives noSuchName, the
            // count is 3.
            for (int n = 1; n <= 8 && !Terminated(); ++n) {
                const std::string oid = transmitters
                    ? ".1.3.6.1.4.1.2680.1.1.7.1.1.2." + std::to_string(n)
                    : ".1.3.6.1.4.1.2680.1.1.6.1.1.2." + std::to_string(n);
                std::vector<VarEntry> entries{VarEntry::get(oid)};
                r.status = session.get(entries);
                if (r.status >= 0 && r.status <= dv::kGenErr) r.answered = true;
                if (r.status == dv::kNoSuchName) break;
                if (r.status == 0 && entries[0].isIntegerLike()) {
                    bundles[n - 1] = static_cast<int32_t>(entries[0].readInteger);
                    ++count;
                }
            }
        };
        readTable(true, r.transmitterBundles, r.transmitterCount);
        // Reset so that a transmitter error is not reported when the receiver walk sends nothing.
        r.status = 0;
        readTable(false, r.receiverBundles, r.receiverCount);
        session.close();
    }
    result_ = r;
    // onDone is copied into the lambda, so a later SetOnDone does not change this call.
    if (!Terminated() && onDone_) Synchronize([onDone = onDone_, r] { onDone(r); });
}

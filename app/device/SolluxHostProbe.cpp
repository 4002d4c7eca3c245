/*
 * A thread that reads a host word from the unit, trying the static object first and the dynamic
 * one only when that gives 0. It turns the word into an address with TCNDevice and sends that host
 * a single GET when TCNDevice allows the address. Whether a number came back is stored in
 * answered_ and passed to done on the user-interface thread through Synchronize.
 */
#include "app/device/SolluxHostProbe.h"

#include "app/device/DeviceSnmp.h"
#include "app/device/TCNDevice.h"

#include <vector>

using halvane::device::DeviceSession;
using halvane::device::VarEntry;

namespace {
const char* const kHostStaticWordOid = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.5";
const char* const kHostDynamicWordOid = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
const char* const kHostProbeOid = "1.3.6.1.3.300.13.1.0";

constexpr int kUnitTimeoutMs = 100;
constexpr int kUnitRetries = 3;
constexpr int kProbeTimeoutMs = 100;
constexpr int kProbeRetries = 1;

// The word of one object, 0 when it cannot be read.
int32_t readWord(DeviceSession& session, const char* oid) {
    // A zero result is used both for a failed read and for a word that really is 0; either way,
    // there is no host to probe.
    std::vector<VarEntry> entries{VarEntry::get(oid)};
    if (session.get(entries) != 0 || !entries[0].isIntegerLike()) return 0;
    return static_cast<int32_t>(entries[0].readInteger);
}
}  // namespace

TSolluxHostProbe::TSolluxHostProbe(const std::string& unitAddress, std::function<void(bool)> done)
    : unitAddress_(unitAddress), done_(std::move(done)) {
    SetName("SolluxHostProbe");
}

// Execute uses the members, so the thread must end before they are destroyed.
TSolluxHostProbe::~TSolluxHostProbe() {
    Terminate();
    WaitFor();
}

void TSolluxHostProbe::Execute() {
    bool answered = false;
    {
        DeviceSession unit;
        if (!unit.open(unitAddress_, kUnitTimeoutMs, kUnitRetries)) return;
        int32_t word = readWord(unit, kHostStaticWordOid);
        if (word == 0 && !Terminated()) word = readWord(unit, kHostDynamicWordOid);
        unit.close();
        if (word == 0 || Terminated()) return;

        const std::string host = TCNDevice::HostWordToAddress(static_cast<uint32_t>(word));
        // The address comes from the unit: only a plausible host on the
        // chosen adapter's network is contacted.
        if (!TCNDevice::IsHostProcessorAddressAllowed(host)) return;
        DeviceSession probe;
        if (!probe.open(host, kProbeTimeoutMs, kProbeRetries)) return;
        std::vector<VarEntry> entries{VarEntry::get(kHostProbeOid)};
        // Only an answer of INTEGER or Counter32 type counts as a reply; an error or any other
        // type leaves answered false.
        answered = probe.get(entries) == 0 && entries[0].isIntegerLike();
        probe.close();
    }
    answered_ = answered;
    if (!Terminated() && done_) {
        // The lambda captures its own copy of the callback and the result.
        auto done = done_;
        Synchronize([done, answered]() { done(answered); });
    }
}

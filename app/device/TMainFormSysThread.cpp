#include "app/device/TMainFormSysThread.h"

#include "app/device/DeviceSnmp.h"

#include <vector>

using halvane::device::DeviceSession;
using halvane::device::VarEntry;

namespace {
const char* const kSysContactOid = ".1.3.6.1.2.1.1.4.0";
const char* const kSysLocationOid = ".1.3.6.1.2.1.1.6.0";
const char* const kPersistenceOid = ".1.3.6.1.4.1.2680.1.1.2.7.0";
const char* const kBridgeTxMacOid = ".1.3.6.1.4.1.2680.1.1.10.1.7.0";
const char* const kBridgeRxMacOid = ".1.3.6.1.4.1.2680.1.1.10.1.4.0";
const char* const kBridgeBaudOid = ".1.3.6.1.4.1.2680.1.1.10.1.2.0";
const char* const kBridgeStateOid = ".1.3.6.1.4.1.2680.1.1.10.1.1.0";

// A non-integer answer reads as 0, so one odd object shows as zero rather than failing the page.
int32_t integerOf(const VarEntry& e) {
    return e.isIntegerLike() ? static_cast<int32_t>(e.readInteger) : 0;
}
// A MAC is six octets; anything else shows as nothing rather than as garbage.
std::string macOf(const VarEntry& e) {
    return e.readType == 4 && e.readOctets.size() == 6 ? e.readMAC : std::string();
}
}  // namespace

TMainFormSysThread::TMainFormSysThread(const std::string& ipAddress, bool demo, bool partner)
    : ipAddress_(ipAddress), demo_(demo), partner_(partner) {
    SetName("MainFormSysThread");
}

TMainFormSysThread::~TMainFormSysThread() {
    // Execute() uses our members: it must be over before they go.
    Stop();
}

void TMainFormSysThread::Stop() {
    Terminate();
    // A thread that frees itself on termination is not waited for here.
    if (!FreeOnTerminate()) WaitFor();
}

void TMainFormSysThread::Execute() {
    TSysReadResult r;
    // Demo mode and a unit without an address: nothing is sent.
    if (!demo_ && ipAddress_ != "0.0.0.0" && !Terminated()) {
        DeviceSession session;
        session.open(ipAddress_, kTimeoutMs, kRetries);
        std::vector<VarEntry> entries{VarEntry::get(kSysContactOid), VarEntry::get(kSysLocationOid)};
        if (!partner_) {
            for (const char* oid : {kPersistenceOid, kBridgeTxMacOid, kBridgeRxMacOid, kBridgeBaudOid, kBridgeStateOid})
                entries.push_back(VarEntry::get(oid));
        }
        r.status = session.get(entries);
        // Any non-zero status leaves every field at its default, contact and location included;
        // only status tells the caller why.
        if (r.status == 0) {
            r.contact = entries[0].readText;
            r.location = entries[1].readText;
            if (!partner_) {
                r.persistence = integerOf(entries[2]);
                r.txMac = macOf(entries[3]);
                r.rxMac = macOf(entries[4]);
                r.baudRate = integerOf(entries[5]);
                r.bridgeEnable = integerOf(entries[6]);
            }
        }
        session.close();
    }
    result_ = r;
}

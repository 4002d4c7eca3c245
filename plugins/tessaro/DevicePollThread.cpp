#include "DevicePollThread.h"

TDevicePollThread::TDevicePollThread(std::string address, Slices slices, InfoHandler handler)
    : address_(std::move(address)), slices_(slices), handler_(std::move(handler)) {
    SetName("DevicePoll");
}

TDevicePollThread::~TDevicePollThread() {
    Terminate();
    WaitFor();
}

void TDevicePollThread::Execute() {
    // A session that cannot be opened is not reported: the GETs then fail
    // and the owner keeps receiving the texts it already has.
    LPSNMP_MGR_SESSION session = snmp_.CreateSnmpManager(nullptr, address_, 75, 2);
    while (CheckPoint()) {
        SnmpVarBindList list;
        if (snmp_.CreateList(list, 2) && snmp_.AddOidToList(list, ".1.3.6.1.2.1.1.1.0", 0) &&
            snmp_.AddOidToList(list, ".1.3.6.1.2.1.2.2.1.6.1", 1) && snmp_.GetList(session, list) == 0) {
            description_ = snmp_.ExtractString(list, 0);
            mac_ = snmp_.ExtractMAC(list, 1);
        }
        snmp_.DestroyList(list);
        Synchronize([h = handler_, d = description_, m = mac_] { h(d, m); });
        bool go = true;
        for (int i = 0; i < slices_.count && go; ++i)
            go = SleepFor(slices_.slice);
        if (!go)
            break;
    }
    if (session)
        snmp_.DestroySnmpManager(session);
}

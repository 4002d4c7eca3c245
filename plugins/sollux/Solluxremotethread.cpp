#include "Solluxremotethread.h"

namespace {

const std::string kHost = "1.3.6.1.3.300.";

std::vector<std::string> oids(const std::string& table, int count) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k)
        out.push_back("." + kHost + table + std::to_string(k));
    return out;
}

std::vector<TPollEntry> entries(int count, const char* addFailText) {
    return std::vector<TPollEntry>(static_cast<size_t>(count), TPollEntry{{}, {}, QString::fromLatin1(addFailText)});
}

}  // namespace

TSolluxRemoteThread::TSolluxRemoteThread(std::string hostAddress, Panel panel)
    : TPanelPollThread("SolluxRemote",
                       {std::move(hostAddress), 50, 1,
                        QStringLiteral("Error in TSolluxRemoteThread execute: CreateSnmpManager")},
                       QString(), true),
      panel_(std::move(panel)) {
    SetPeriod(std::chrono::milliseconds(10), 10);
}

TSolluxRemoteThread::~TSolluxRemoteThread() { Stop(); }

bool TSolluxRemoteThread::Prepare() {
    return BuildList(typeList_, entries(kAddresses, "Error in CreateRemoteTypeList-remoteTypeOID\nExiting..."),
                     oids("6.1.1.2.", kAddresses), QStringLiteral("RemoteTypeList creation failure")) &&
           BuildList(stateList_, entries(kAddresses, "Error in CreateRemoteStatusList-remoteStatusOID\nExiting..."),
                     oids("7.1.1.2.", kAddresses), QStringLiteral("RemoteStatusList creation failure")) &&
           BuildList(volumeList_, entries(kTargets, "Error in CreateRemoteVolumeList-remoteVolumeOID\nExiting..."),
                     oids("4.1.1.2.", kTargets), QStringLiteral("RemoteVolumeList creation failure"));
}

void TSolluxRemoteThread::Release() {
    snmp_.DestroyList(typeList_);
    snmp_.DestroyList(stateList_);
    snmp_.DestroyList(volumeList_);
}

void TSolluxRemoteThread::handOverLoss() {
    // Each hand-over that arrives shows the report only while it is pending:
    // repeats sent before the first arrived change nothing.
    Synchronize([pending = lossPending_, f = panel_.showRemoteError] {
        if (pending->exchange(false) && f)
            f(QStringLiteral("SNMP update failed"));
    });
}

void TSolluxRemoteThread::lost(Kind kind) {
    *lossPending_ = true;
    handOverLoss();
    for (auto& t : types_)
        t = 0;
    for (auto& s : states_)
        s = 0;
    if (kind == Kind::Volumes)
        for (auto& v : volumes_)
            v = 0;
}

template <size_t N>
bool TSolluxRemoteThread::poll(const SnmpVarBindList& list, std::array<std::atomic<int32_t>, N>& values, Kind kind) {
    SnmpVarBindList copy;
    if (!SnmpUtilVarBindListCpy(&copy, &list)) {
        Fatal(kind == Kind::Types    ? QStringLiteral("GetRemoteTypeList copy failure")
              : kind == Kind::States ? QStringLiteral("GetRemoteStatusList copy failure")
                                     : QStringLiteral("GetRemoteVolumeList copy failure"));
        return false;
    }
    const int r = snmp_.GetList(session_, copy);
    if (r >= SNMP_MGMTAPI_TIMEOUT) {
        const bool timeout = SnmpMgrGetLastError() == SNMP_MGMTAPI_TIMEOUT;
        snmp_.DestroyList(copy);
        if (timeout)
            NoteAnswer(false);
        if (Loss().Failed(timeout))
            lost(kind);
        return false;
    }
    NoteAnswer(true);
    if (r != 0 || copy.len != N) {
        // The unit answered, with an error: nothing changes.
        snmp_.DestroyList(copy);
        return false;
    }
    for (UINT i = 0; i < copy.len; ++i)
        if (copy.list[i].value.asnType != ASN_INTEGER) {
            // Garbage from the unit: nothing stored this time.
            snmp_.DestroyList(copy);
            return false;
        }
    Loss().Succeeded();
    // The host processor answers: what waits of it may be read again now.
    Answered();
    for (UINT i = 0; i < copy.len; ++i)
        values[i] = copy.list[i].value.asnValue.number;
    snmp_.DestroyList(copy);
    return true;
}

void TSolluxRemoteThread::Cycle() {
    // A report dropped by a pause goes again once the pause is over.
    if (*lossPending_ && !PauseRequested())
        handOverLoss();
    poll(typeList_, types_, Kind::Types);
    if (Terminated() || FatalReported())
        return;
    poll(stateList_, states_, Kind::States);
    // A pause (a Save) waits for this cycle: the volumes would only be
    // handed to a panel that no longer takes them.
    if (Terminated() || FatalReported() || PauseRequested())
        return;
    poll(volumeList_, volumes_, Kind::Volumes);
    if (Terminated() || FatalReported())
        return;
    // Dropped by itself while a pause holds the thread.
    Synchronize([f = panel_.showVolume] {
        if (f)
            f();
    });
}

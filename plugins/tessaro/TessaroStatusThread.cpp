/*
 * Polls one SNMP value, the "Mute Control Register" entry of Tessaro[DSP].xml, and passes its word
 * to the panel's updateStatus callback through Synchronize. Prepare resolves the entry and builds
 * the var-bind list. Cycle polls that list. Release destroys it.
 */
#include "TessaroStatusThread.h"

TTessaroStatusThread::TTessaroStatusThread(std::string address, QString folder, Panel panel)
    : TPanelPollThread("TTessaroStatusThread",
                       {std::move(address), 100, 1, QStringLiteral("Error in TTessaroStatusThread execute: SnmpMgrOpen")},
                       std::move(folder), /*lossOthersAtOnce=*/true),
      panel_(std::move(panel)) {
    SetShowUpdateFailed(panel_.showUpdateFailed);
    SetPeriod(std::chrono::milliseconds(10), 100);
}

TTessaroStatusThread::~TTessaroStatusThread() { Stop(); }

bool TTessaroStatusThread::Prepare() {
    entries_ = {{"Mute Control Register", "user_int_1"}};
    std::vector<std::string> oids;
    return Resolve("Tessaro[DSP].xml", entries_, oids) &&
           BuildList(list_, entries_, oids, QStringLiteral("List creation failure"));
}

void TTessaroStatusThread::Cycle() {
    // Any poll result other than Ok skips the update for this cycle.
    if (Poll(list_, words_, QStringLiteral("GetList copy failure"), /*rawPlusOne=*/false) != PollResult::Ok)
        return;
    if (!Terminated())
        Synchronize([f = panel_.updateStatus, w = words_[0]] {
            if (f)
                f(w);
        });
}

void TTessaroStatusThread::Release() { snmp_.DestroyList(list_); }

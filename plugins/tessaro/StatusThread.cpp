/*
 * Polls a Tessaro Rev 2 unit over SNMP on its own thread and hands the results to the panel's
 * callbacks. Execute opens a session and resolves thirteen identifiers from the DSP description
 * file. It builds one GET list from them and then loops: copy the list, fetch, check the types,
 * turn the words into a Status, pass it on through Synchronize, and sleep. SetPeriod may change
 * the pacing while the loop runs, and the destructor stops and joins the thread before its members
 * go.
 */
#include "StatusThread.h"

#include "cruncher/cruncher.h"
#include "platform/dspxml/dspconductorxml.h"

#include <QLocale>

#include <utility>
#include <vector>

TTessaroRev2StatusThread::TTessaroRev2StatusThread(std::string address, QString folder, Panel panel)
    : address_(std::move(address)), folder_(std::move(folder)), panel_(std::move(panel)) {
    SetName("TTessaroRev2StatusThread");
}

// Terminate then WaitFor, so Execute has returned and released its session and lists before snmp_
// and the callbacks are destroyed.
TTessaroRev2StatusThread::~TTessaroRev2StatusThread() {
    Terminate();
    WaitFor();
}

// Both values are atomics that the loop rereads on each pass, so a change takes effect from the
// next sleep. The defaults, 10 ms times 100 slices, space polls about a second apart.
void TTessaroRev2StatusThread::SetPeriod(std::chrono::milliseconds slice, int slices) {
    sliceMs_ = static_cast<int>(slice.count());
    slices_ = slices;
}

// Formats the UNCRUNCH_Gain result with one decimal in the user's locale, padded on the left to
// five characters: a result of -3.5 gives " -3.5 dB", and 12 gives " 12.0 dB".
QString TTessaroRev2StatusThread::VolumeText(uint32_t raw) {
    const double dB = UNCRUNCH_Gain(static_cast<double>(raw));
    QString s = QLocale().toString(dB, 'f', 1);
    return s.rightJustified(5, QLatin1Char(' ')) + QStringLiteral(" dB");
}

void TTessaroRev2StatusThread::Execute() {
    if (Terminated())
        return;
    LPSNMP_MGR_SESSION session = snmp_.CreateSnmpManager(nullptr, address_, 100, 1);
    if (!session) {
        Fatal(QStringLiteral("Error in TTessaroRev2StatusThread execute: SnmpMgrOpen"));
        return;
    }
    // Thirteen pairs in a fixed order: index 0 is the input status register, 1-4 the input mutes,
    // 5-8 the ducker volumes and 9-12 the output volumes. The decoding below depends on that
    // order.
    std::vector<std::pair<std::string, std::string>> entries = {{"Input Status Register", "user_int_1"}};
    for (const char* block : {"Input Mute Control", "Ducker/Volume 1", "Output Volume"})
        for (int n = 1; n <= 4; ++n)
            entries.emplace_back(block, "g_" + std::to_string(n));
    std::vector<std::string> oids;
    {
        TDspConductorXml xml;
        if (!xml.LoadDeliverableXMLFile(folder_.toStdString() + "/Tessaro42Rev2[DSP].xml")) {
            Fatal(QStringLiteral("Read ReadDSPOids failed: \nLoading File "));
        } else {
            for (const auto& [block, param] : entries) {
                std::string oid = xml.FindDeviceParameterOID(block, param);
                if (oid.empty()) {
                    Fatal(QStringLiteral("Read ReadDSPOids failed: \n") + QString::fromStdString(block) +
                          QLatin1Char(' ') + QString::fromStdString(param));
                    break;
                }
                oids.push_back(std::move(oid));
            }
        }
    }
    SnmpVarBindList prepared;
    // Any failed lookup leaves fewer identifiers than entries, so the loop never starts and only
    // the cleanup at the end runs.
    bool ready = oids.size() == entries.size();
    if (ready) {
        ready = snmp_.CreateList(prepared, static_cast<unsigned>(oids.size()));
        for (unsigned i = 0; ready && i < oids.size(); ++i)
            ready = snmp_.AddOidToList(prepared, oids[i], i) != 0;
        if (!ready)
            Fatal(QStringLiteral("List creation failure"));
    }
    while (ready && CheckPoint()) {
        // GetList writes its answers into the list it is given, so each pass works on a copy and
        // the prepared list keeps only its identifiers.
        SnmpVarBindList copy;
        if (!SnmpUtilVarBindListCpy(&copy, &prepared)) {
            Fatal(QStringLiteral("GetStatusList copy failure"));
            break;
        }
        const int r = snmp_.GetList(session, copy);
        bool ok = false;
        Status st;
        // A failed fetch counts in timeoutCount_: five time-outs in a row pass without a message,
        // and the sixth failure shows one. From then on nothing shows until a good read resets the
        // count to 0. A failure that is not a time-out shows at once.
        if (r >= SNMP_MGMTAPI_TIMEOUT) {
            // Time-outs pass silently five times; any other failure shows at once.
            if (timeoutCount_ < 5 && SnmpMgrGetLastError() == SNMP_MGMTAPI_TIMEOUT) {
                ++timeoutCount_;
            } else if (timeoutCount_ < 6) {
                Synchronize([f = panel_.showUpdateFailed] {
                    if (f)
                        f(QStringLiteral("SNMP update failed."));
                });
                ++timeoutCount_;
            }
        } else if (r == 0) {
            ok = true;
            // One non-numeric answer discards the whole pass: no Status goes out and the failure
            // count is left as it was.
            for (UINT i = 0; i < copy.len; ++i) {
                const BYTE t = copy.list[i].value.asnType;
                if (t != ASN_INTEGER && t != ASN_COUNTER32 && t != ASN_GAUGE32)
                    ok = false;
            }
            if (ok) {
                timeoutCount_ = 0;
                auto word = [&copy](unsigned i) { return copy.list[i].value.asnValue.unsigned32; };
                st.inputStatus = word(0);
                for (unsigned z = 0; z < 4; ++z) {
                    // Status keeps the raw words plus one, and the volume texts are made from
                    // those same shifted words.
                    st.rawMute[z] = word(1 + z) + 1u;
                    st.preDuckerText[z] = VolumeText(word(5 + z) + 1u);
                    st.rawOutVol[z] = word(9 + z) + 1u;
                    st.outVolText[z] = VolumeText(st.rawOutVol[z]);
                }
            }
        }
        snmp_.DestroyList(copy);
        // The callback and the Status are captured by value, so the queued call reads nothing of
        // this thread's members.
        if (ok && !Terminated())
            Synchronize([f = panel_.updateStatus, st] {
                if (f)
                    f(st);
            });
        bool go = true;
        const int slices = slices_.load();
        // Sleeping in slices and stopping at the first slice for which SleepFor returns false ends
        // the wait within one slice rather than after the whole period.
        for (int i = 0; i < slices && go; ++i)
            go = SleepFor(std::chrono::milliseconds(sliceMs_.load()));
        if (!go)
            break;
    }
    snmp_.DestroyList(prepared);
    snmp_.DestroySnmpManager(session);
}

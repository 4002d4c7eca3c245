/*
 * Polls the unit over SNMP for its input status register and, per zone, the input mute, pre-ducker
 * volume and output volume. Prepare resolves these thirteen parameters against the device XML into
 * one list. Cycle reads the list into words_ and hands the decoded Status to the panel's callback
 * through Synchronize. Release destroys the list.
 */
#include "TessaroRev2StatusThread.h"

#include "cruncher/cruncher.h"

#include <QLocale>

#include <cmath>

TTessaroRev2StatusThread::TTessaroRev2StatusThread(std::string address, QString folder, Panel panel)
    : TPanelPollThread("TTessaroRev2StatusThread",
                       {std::move(address), 100, 1, QStringLiteral("Error in TTessaroRev2StatusThread execute: SnmpMgrOpen")},
                       std::move(folder), /*lossOthersAtOnce=*/true),
      panel_(std::move(panel)) {
    SetShowUpdateFailed(panel_.showUpdateFailed);
    SetPeriod(std::chrono::milliseconds(10), 100);
}

TTessaroRev2StatusThread::~TTessaroRev2StatusThread() { Stop(); }

QString TTessaroRev2StatusThread::VolumeText(uint32_t raw) {
    const double dB = UNCRUNCH_Gain(static_cast<double>(raw));
    if (!std::isfinite(dB))
        return QStringLiteral("-100 dB");
    const QString s = QLocale().toString(dB, 'f', 1);
    return s.rightJustified(5, QLatin1Char(' ')) + QStringLiteral(" dB");
}

TTessaroRev2StatusThread::Status TTessaroRev2StatusThread::Decode(const std::vector<uint32_t>& w) {
    // W holds the words as answered; the volumes are read as value + 1.
    Status st;
    st.inputStatus = w[0];
    // The words follow the order Prepare appends them: 0 is the status register, 1-4 the mutes,
    // 5-8 the pre-ducker volumes and 9-12 the output volumes, so zone index 1 reads words 2, 6 and
    // 10.
    for (unsigned z = 0; z < 4; ++z) {
        st.rawMute[z] = w[1 + z] + 1u;
        st.preDuckerText[z] = VolumeText(w[5 + z] + 1u);
        st.rawOutVol[z] = w[9 + z] + 1u;
        st.outVolText[z] = VolumeText(st.rawOutVol[z]);
    }
    return st;
}

bool TTessaroRev2StatusThread::Prepare() {
    entries_ = {{"Input Status Register", "user_int_1"}};
    for (const char* block : {"Input Mute Control", "Ducker/Volume 1", "Output Volume"})
        PollGroups::Append(entries_, PollGroups::NumberedParams(block, "g_", 1, 4));
    std::vector<std::string> oids;
    return Resolve("Tessaro42Rev2[DSP].xml", entries_, oids) &&
           BuildList(list_, entries_, oids, QStringLiteral("List creation failure"));
}

void TTessaroRev2StatusThread::Cycle() {
    if (Poll(list_, words_, QStringLiteral("GetStatusList copy failure"), /*rawPlusOne=*/false) != PollResult::Ok)
        return;
    if (!Terminated())
        Synchronize([f = panel_.updateStatus, st = Decode(words_)] {
            if (f)
                f(st);
        });
}

void TTessaroRev2StatusThread::Release() { snmp_.DestroyList(list_); }

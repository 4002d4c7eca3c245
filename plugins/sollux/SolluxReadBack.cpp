// The Sollux form's read-back: the demo values, then the unit's versions,
// analog I/O, strips, rooms and crosspoints, each section with the read that
// fills it, so that the kit can read it again by itself. The host processor
// (version, analog I/O, rooms) is the second agent: when it does not answer,
// the DSP reads on the CobraNet interface go on, and the panel runs without
// it until it answers again.
#include "SolluxCtl.h"

#include "Solluxdevice.h"
#include "Solluxremotethread.h"
#include "StripWords.h"
#include "TLabeledKnob.h"

#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

const QString kFailed = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
const QString kVersionFailed = QStringLiteral("errorStatus:%1 in GetCurrentSettings");

QString versionText(const int32_t* v) {
    return v ? QStringLiteral("V %1.%2").arg(v[0]).arg(v[1]) : QStringLiteral("V x.x");
}

}  // namespace

// ---- reading the unit --------------------------------------------------------

void TSolluxCtlForm::applyDemoValues() {
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int k = 0; k < 2; ++k) {
        rgMicGain[k]->SetItemIndex(-1);
        rgLineGain[k]->SetItemIndex(0);
        rgPwr[k]->SetItemIndex(0);
        rgOutBoost[k]->SetItemIndex(0);
    }
    strips_.ShowDemoValues();
    TStripPanel::ShowCrosspointsOff(ck_Crosspoint);
}

void TSolluxCtlForm::makeReaders() {
    TReadBack& rb = ReadBack();
    rb.Reader({sections_.arm}, [this] { readHost(); }, TSolluxDevice::kHostAgent);
    for (int s = 0; s < 18; ++s)
        rb.Reader({sections_.inputs[s]}, [this, s] { readInput(s); });
    for (int o = 0; o < 6; ++o)
        rb.Reader({sections_.outputs[o]}, [this, o] { readOutput(o); });
    rb.Reader({sections_.rooms}, [this] { readRooms(); }, TSolluxDevice::kHostAgent);
    for (int g = 0; g < 3; ++g)
        rb.Reader({sections_.mixer[g]}, [this, g] { readCrosspoints(g); });
}

void TSolluxCtlForm::GetCurrentSettings() {
    // Every read-back starts from nothing read: after a preset recall what a
    // read does not fill again is no longer what the unit holds.
    TReadBack& rb = ReadBack();
    rb.Begin();
    if (DemoMode) {
        applyDemoValues();
        btn_WP4RefreshClick();
        rb.End();
        return;
    }
    // Once the panel is ending, nothing more is read.
    if (Terminated() || !Device)
        return rb.End();
    // The CobraNet interface's version: no section, the label says "x.x".
    int32_t v[2] = {0, 0};
    const bool cobraNet = rb.Ok(Device->GetCobraNetVersion(v), kVersionFailed);
    lbl_CobraNetVer->setText(versionText(cobraNet ? v : nullptr));
    if (hostOff())
        lbl_ProcessorVer->setText(versionText(nullptr));
    rb.ReadAll();
    // A host read that went unanswered ended the host's reads: they wait
    // for the host processor itself, not for the next answer of the unit.
    if (hostSilent_)
        rb.Unread({sections_.arm, sections_.rooms});
    rb.End();
}

void TSolluxCtlForm::readHost() {
    // 1. The host processor's version, 2. its analog I/O word (the groups
    // raise no event when set from here).
    if (DemoMode || !Device || hostRefused())
        return;
    TReadBack& rb = ReadBack();
    if (hostSilent_ && !hostRetry_)
        return rb.Unread({sections_.arm});
    int32_t v[2] = {0, 0};
    const int rv = Device->GetHostVersion(v);
    const bool version = rb.Ok(rv, hostFailed(rv, kVersionFailed));
    lbl_ProcessorVer->setText(versionText(version ? v : nullptr));
    if (Unanswered(rv))
        return hostSilence();
    int32_t word = 0;
    const int r = Device->GetAudioGain(&word);
    if (!rb.Ok(r, hostFailed(r, kFailed))) {
        if (Unanswered(r))
            hostSilence();
        return;
    }
    hostHeard();
    armWord_ = word;
    rb.Fill(sections_.arm, [&] {
        for (int k = 0; k < 2; ++k) {
            const int code = (word >> (8 * k)) & 0x3F;
            const GainItem g = DecodeGainCode(code);
            PanelKit::SetRadio(rgMicGain[k], g.line ? -1 : g.item);
            PanelKit::SetRadio(rgLineGain[k], g.line ? g.item : -1);
            // A code no item names shows as line "0dB"; a click beside
            // it sends the code back as it was.
            if (g.line && g.item == 0 && code != 0x0F)
                TReadBack::AtEnd(rgLineGain[k]);
            PanelKit::SetRadio(rgPwr[k], (word & (0x10000 << k)) ? 0 : 1);
            PanelKit::SetRadio(rgOutBoost[k], (word & (k == 0 ? 0x40 : 0x4000)) ? 0 : 1);
        }
    });
}

void TSolluxCtlForm::readInput(int s) {
    // The nine words and the high pass's filter words, which hold the part
    // of a hertz its frequency word cuts off.
    int32_t w[11] = {};
    if (Device && ReadBack().Ok(Device->GetLocalInputChannelData(s, w), kFailed))
        ReadBack().Fill(sections_.inputs[s], [&] { strips_.ShowInputWords(s, w); });
}

void TSolluxCtlForm::readOutput(int o) {
    int32_t w[11] = {};
    if (Device && ReadBack().Ok(Device->GetLocalOutputChannelData(o, w), kFailed))
        ReadBack().Fill(sections_.outputs[o], [&] { strips_.ShowOutputWords(o, w); });
}

void TSolluxCtlForm::readRooms() {
    if (DemoMode || !Device || hostRefused())
        return;
    TReadBack& rb = ReadBack();
    if (hostSilent_ && !hostRetry_)
        return rb.Unread({sections_.rooms});
    TRoomSetup rs;
    const int r = Device->GetRemoteRoomSetup(rs);
    if (!rb.Ok(r, hostFailed(r, kFailed))) {
        if (Unanswered(r))
            hostSilence();
        return;
    }
    hostHeard();
    rb.Fill(sections_.rooms, [&] { showRooms(rs); });
}

void TSolluxCtlForm::readCrosspoints(int g) {
    int32_t w[36];
    if (Device &&
        ReadBack().Ok(Device->GetCrosspointData(g, w), QStringLiteral("SNMP status:%1 - CrosspointData in GetCrosspointSetup")))
        ReadBack().Fill(sections_.mixer[g], [&] {
            for (int k = 0; k < 2; ++k)
                for (int s = 0; s < 18; ++s) {
                    TLabeledKnob* knob = ck_Crosspoint[s][2 * g + k];
                    PanelKit::SetKnob(knob, StripWords::CrosspointDb(w[18 * k + s], StripWords::RangeOf(knob)));
                }
        });
}

// ---- the host processor, silent and back ---------------------------------------

bool TSolluxCtlForm::hostOff() const { return hostRefused() || hostSilent_; }

QString TSolluxCtlForm::hostFailed(int result, const QString& refused) const {
    // One that does not answer is named: the panel goes on without it.
    if (!Unanswered(result))
        return refused;
    return QStringLiteral("The unit's host processor %1 does not answer (error %2).").arg(ArmIPAddress) +
           QStringLiteral("\n\nThe DSP pages work; the Remote Setup page, the presets and the analog input and output "
                          "settings need the host processor and are disabled until it answers. Settings files can "
                          "be loaded (without the analog input and output settings) but not saved meanwhile.");
}

void TSolluxCtlForm::hostSilence() {
    // For the session, as a refused host processor: the DSP pages go on,
    // what needs the host waits for it. Its wall-control thread, which
    // polls it anyway, says when it answers again; each silence in a row
    // waits longer before it listens, so that a host answering those polls
    // but not the panel's reads is not asked over and over.
    hostRetry_ = false;
    if (!hostSilent_) {
        hostSilent_ = true;
        disableHostControls();
    }
    ReadBack().Unread({sections_.arm, sections_.rooms});
    if (!hostListen_) {
        hostListen_ = new QTimer(this);
        hostListen_->setObjectName(QStringLiteral("HostListen"));
        hostListen_->setSingleShot(true);
        connect(hostListen_, &QTimer::timeout, this, [this] {
            if (RemoteThread)
                RemoteThread->WantHostAnswer();
        });
    }
    hostListen_->start(hostTries_ == 0 ? 0 : std::min(4000, 250 << std::min(hostTries_, 4)));
    ++hostTries_;
}

void TSolluxCtlForm::hostAnswered() {
    if (!hostSilent_ || Terminated() || DemoMode)
        return;
    // The kit reads what the host holds again, quietly; the host features
    // come back once that read is answered.
    hostRetry_ = true;
    ReadBack().Unread({sections_.arm, sections_.rooms}, true);
}

void TSolluxCtlForm::hostHeard() {
    hostTries_ = 0;
    if (!hostSilent_)
        return;
    hostSilent_ = hostRetry_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{gb_WT1Config, gb_WP4Config})
        w->setEnabled(true);
}

// The Sollux form's read-back: the demo values, then the unit's versions,
// the host processor's address, analog I/O, strips, rooms and crosspoints,
// each section with the read that fills it, so that the kit can read it
// again by itself. The host processor (version, analog I/O, rooms, a
// recall's status) is the second agent: when it does not answer, the DSP
// reads on the CobraNet interface go on, and the panel runs without it until
// it answers again. Its address is read from the CobraNet interface, and
// judged by it.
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
const QString kHostAwaited = QStringLiteral(
    "\n\nThe DSP pages work; the Remote Setup page, the presets and the analog input and output settings need the "
    "host processor and are disabled until it answers. Settings files can be loaded (without the analog input and "
    "output settings) but not saved meanwhile.");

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
    // The recall first: while its end is not seen, nothing else is read.
    rb.Reader({sections_.recall}, [this] { readRecall(); }, TSolluxDevice::kHostAgent);
    rb.Reader({sections_.arm}, [this] { readHost(); }, TSolluxDevice::kHostAgent);
    for (int s = 0; s < 18; ++s)
        rb.Reader({sections_.inputs[s]}, [this, s] { readInput(s); });
    for (int o = 0; o < 6; ++o)
        rb.Reader({sections_.outputs[o]}, [this, o] { readOutput(o); });
    rb.Reader({sections_.rooms}, [this] { readRooms(); }, TSolluxDevice::kHostAgent);
    for (int g = 0; g < 3; ++g)
        rb.Reader({sections_.mixer[g]}, [this, g] { readCrosspoints(g); });
    // The host's address, where it is not known yet, waits with what needs
    // it. Its read goes to the CobraNet interface and is judged by it; last,
    // so that an address word the unit never answers keeps none of the DSP
    // reads from it.
    rb.Reader({sections_.address, sections_.arm, sections_.rooms}, [this] { readHostAddress(); });
}

void TSolluxCtlForm::GetCurrentSettings() {
    // Every read-back starts from nothing read: after a preset recall what a
    // read does not fill again is no longer what the unit holds. A recall
    // whose end was not seen is over by now (this read follows one that
    // was), or never began.
    recallUnseen_ = recalling_ = false;
    if (recallWatch_)
        recallWatch_->stop();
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
    if (hostOff()) {
        lbl_ProcessorVer->setText(versionText(nullptr));
        hostVersionRead_ = false;
    }
    // An address known already needs no read: known even when a time-out
    // passes its reader over.
    if (!hostPending())
        rb.Fill(sections_.address, [] {});
    rb.ReadAll();
    rb.End();
}

void TSolluxCtlForm::readRecall() {
    TReadBack& rb = ReadBack();
    if (!recallUnseen_ || DemoMode || !Device)
        return rb.Fill(sections_.recall, [] {});
    int32_t status = -1;
    const int r = Device->GetPresetStatus(&status);
    // As the wait counts them: failed reads in a row end the refusals, not
    // the watch.
    if (r != 0 && r != kNotAskedYet && ++recallFailures_ >= recallMaxFailed_)
        recallGaveUp();
    if (!rb.Ok(r, QStringLiteral("Unable to retrieve Preset status (error %1)")))
        return;
    recallFailures_ = 0;
    // Still recalling: its status is read again at the kit's pace.
    if (status != 0)
        return;
    recallEnded();
}

void TSolluxCtlForm::readHostAddress() {
    // Where its read at construction went unanswered or was refused: read
    // again from the CobraNet interface. Like everything else, held while
    // a recall's end is not seen.
    if (DemoMode || !Device || recallUnseen_)
        return;
    TReadBack& rb = ReadBack();
    if (hostPending()) {
        const int r = Device->ReadHostAddress();
        if (r == TSolluxDevice::kNoHostWord) {
            noHostWord();
            // A failed try of the kit's, asked again at its interval.
            if (PanelKit::Replay::Current())
                rb.Ok(r, QString());
            else
                rb.Unread({sections_.address, sections_.arm, sections_.rooms}, true);
            return;
        }
        if (!rb.Ok(r, QStringLiteral("The unit's host processor address could not be read (error %1).") +
                          kHostAwaited))
            return;
        hostFound();
        if (Terminated())
            return;
        // What needs the host was passed over before its address was known:
        // read now, by the kit, off the window's thread.
        if (!hostRefused())
            rb.Unread({sections_.arm, sections_.rooms}, true);
    }
    rb.Fill(sections_.address, [] {});
}

void TSolluxCtlForm::readHost() {
    // 1. the host processor's version (at a whole read, or while it is not
    // known), 2. its analog I/O word (the groups raise no event when set
    // from here).
    // A host the panel does not use leaves nothing waiting that can never
    // be read.
    if (!DemoMode && Device && hostRefused())
        return ReadBack().Unread({sections_.arm});
    if (DemoMode || !Device || hostPending() || recallUnseen_)
        return;
    TReadBack& rb = ReadBack();
    int32_t v[2] = {0, 0};
    const bool again = PanelKit::Replay::Current() != nullptr;
    if (!again) {
        const int rv = Device->GetHostVersion(v);
        hostVersionRead_ = rb.Ok(rv, hostFailed(rv, kVersionFailed, HostRead::First));
        lbl_ProcessorVer->setText(versionText(hostVersionRead_ ? v : nullptr));
        // The first request of the whole read went unanswered: the host
        // processor is silent.
        if (Unanswered(rv))
            return hostSilence();
        hostHeard();
    }
    int32_t word = 0;
    const int r = Device->GetAudioGain(&word);
    // Read again: the version only while the label does not show it, asked
    // after the word and no part of its section.
    if (again && !hostVersionRead_ && Device->GetHostVersion(v) == 0) {
        hostVersionRead_ = true;
        lbl_ProcessorVer->setText(versionText(v));
        hostHeard();
    }
    // Unanswered after the version was: this section waits, read again at
    // the kit's growing interval.
    if (!rb.Ok(r, hostFailed(r, kFailed, HostRead::Analog)))
        return;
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
    if (Device && !recallUnseen_ && ReadBack().Ok(Device->GetLocalInputChannelData(s, w), kFailed))
        ReadBack().Fill(sections_.inputs[s], [&] { strips_.ShowInputWords(s, w); });
}

void TSolluxCtlForm::readOutput(int o) {
    int32_t w[11] = {};
    if (Device && !recallUnseen_ && ReadBack().Ok(Device->GetLocalOutputChannelData(o, w), kFailed))
        ReadBack().Fill(sections_.outputs[o], [&] { strips_.ShowOutputWords(o, w); });
}

void TSolluxCtlForm::readRooms() {
    // Not before the host processor is known: the read of its address
    // decides (and keeps this section waiting meanwhile).
    if (!DemoMode && Device && hostRefused())
        return ReadBack().Unread({sections_.rooms});
    if (DemoMode || !Device || hostPending() || recallUnseen_)
        return;
    TReadBack& rb = ReadBack();
    TRoomSetup rs;
    const int r = Device->GetRemoteRoomSetup(rs);
    // A host processor that answered the analog word but not this read is
    // not silent: the rooms wait alone, read again at the kit's interval.
    if (!rb.Ok(r, hostFailed(r, kFailed, HostRead::Rooms)))
        return;
    hostHeard();
    rb.Fill(sections_.rooms, [&] { showRooms(rs); });
}

void TSolluxCtlForm::readCrosspoints(int g) {
    int32_t w[36];
    if (Device && !recallUnseen_ &&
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

bool TSolluxCtlForm::hostOff() const { return hostRefused() || hostPending() || hostSilent_; }

QString TSolluxCtlForm::hostFailed(int result, const QString& refused, HostRead what) const {
    if (!Unanswered(result))
        return refused;
    const QString host = QStringLiteral("The unit's host processor %1 ").arg(ArmIPAddress);
    // One that does not answer at all is named: the panel goes on without it.
    switch (what) {
    case HostRead::First:
        return host + QStringLiteral("does not answer (error %1).") + kHostAwaited;
    case HostRead::Analog:
        return host + QStringLiteral("did not answer the read of the analog input and output settings (error %1)."
                                     "\n\nThey are disabled, and settings files cannot be saved, until the panel "
                                     "has read them: it reads them again when the host processor answers.");
    case HostRead::Rooms:
        break;
    }
    return host + QStringLiteral("did not answer the read of the rooms (error %1).\n\nThe rooms cannot be set "
                                 "until the panel has read them: it reads them again when the host processor "
                                 "answers.");
}

void TSolluxCtlForm::hostSilence() {
    // As a refused host processor: the DSP pages go on, what needs the
    // host waits for it. Its sections wait (the time-out made them): the
    // kit reads them again at its growing interval, and sooner once the
    // wall-control thread hears the host.
    if (!hostSilent_) {
        hostSilent_ = true;
        disableHostControls();
    }
}

void TSolluxCtlForm::hostFound() {
    ArmIPAddress = QString::fromStdString(Device->GetArmIPAddress());
    noHostWordSaid_ = false;
    if (Terminated())
        return;
    if (hostRefused()) {
        // The address the unit gave at last is one the panel does not use:
        // said once, as at open.
        ReadBack().Unread({sections_.arm, sections_.rooms});
        if (Filled())
            WarningLater(Device->HostRefusal());
        return;
    }
    if (!Device->HasHostSession() || RemoteThread)
        return;
    makeRemoteThread();
    // Once the panel runs its threads (after the first read), this one too.
    if (Filled())
        StartThreads();
    for (QWidget* w : std::initializer_list<QWidget*>{gb_WT1Config, gb_WP4Config})
        w->setEnabled(true);
}

void TSolluxCtlForm::noHostWord() {
    if (noHostWordSaid_)
        return;
    noHostWordSaid_ = true;
    const QString text =
        QStringLiteral("The unit's host processor address is not known: the unit names none (its address words read "
                       "0).\n\nThe DSP pages work; the Remote Setup page, the presets and the analog input and output "
                       "settings need the host processor and are disabled until the unit names it. Settings files "
                       "can be loaded (without the analog input and output settings) but not saved meanwhile.");
    if (PanelKit::Replay::Current())
        WarningLater(text);
    else
        WarningMsg(text);
}

void TSolluxCtlForm::hostHeard() {
    if (!hostSilent_)
        return;
    hostSilent_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{gb_WT1Config, gb_WP4Config})
        w->setEnabled(true);
}

// The Kimbrel form's channel handlers: one table per model, each control
// to its device operation with its stereo partner; the link boxes; the tone.
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "KimbrelDevice.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "ToneForm.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace KimbrelCtlParts;

// ---- handlers --------------------------------------------------------------------

int TKimbrelCtlFormBase::GetStereoLinkedInputChannel(int c) const {
    if ((c == 0 || c == 1) && cbInLink[0]->isChecked())
        return 1 - c;
    if ((c == 2 || c == 3) && cbInLink[1]->isChecked())
        return 5 - c;
    return -1;
}

int TKimbrelCtlFormBase::GetStereoLinkedOutputChannel(int c) const {
    if ((c == 0 || c == 1) && cbOutLink[0]->isChecked())
        return 1 - c;
    if ((c == 2 || c == 3) && cbOutLink[1]->isChecked())
        return 5 - c;
    return -1;
}

int32_t TKimbrelCtlFormBase::StereoLinkWord() const {
    return (cbInLink[0]->isChecked() ? 1 : 0) + (cbInLink[1]->isChecked() ? 2 : 0) +
           (cbOutLink[0]->isChecked() ? 4 : 0) + (cbOutLink[1]->isChecked() ? 8 : 0);
}

void TKimbrelCtlFormBase::followPartner(QObject* control, int partner) {
    // The same control of the partner channel: the control array it belongs
    // to is found by the name without its digits.
    QString base = control->objectName();
    int band = -1;
    while (!base.isEmpty() && base.back().isDigit())
        base.chop(1);
    const QString digits = control->objectName().mid(base.size());
    if (digits.size() == 2)
        band = digits.at(1).digitValue();
    const QString name = base + num(partner + 1) + (band > 0 ? num(band) : QString());
    QObject* twin = findChild<QObject*>(name);
    // The unit took the value on the partner too.
    if (twin)
        ValueSet(twin);
    if (auto* k = qobject_cast<TLabeledKnob*>(twin))
        k->SetKnobPosition(qobject_cast<TLabeledKnob*>(control)->GetKnobPosition());
    else if (auto* f = qobject_cast<TFader*>(twin))
        f->SetFaderPosition(qobject_cast<TFader*>(control)->GetFaderPosition());
    else if (auto* b = qobject_cast<TControlButton*>(twin))
        b->SetBtnActive(qobject_cast<TControlButton*>(control)->GetBtnActive());
}

void TKimbrelCtlFormBase::bindHandlers() {
    for (QCheckBox* b : cbInLink)
        connect(b, &QCheckBox::clicked, this, [this, b] { StereoLinkClick(b, false); });
    for (QCheckBox* b : cbOutLink)
        connect(b, &QCheckBox::clicked, this, [this, b] { StereoLinkClick(b, true); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(btnSine, &QPushButton::clicked, this, [this] { btnSineClick(); });
    for (int i = 0; i < kMatrixInputs; ++i) {
        for (int o = 0; o < kMatrixOutputs; ++o) {
            TControlKnob* k = ckMatrix[i][o];
            connect(k, &TControlKnob::OnSelected, this, [this, k] { CrosspointSelected(k); });
            // While dragging the box follows the knob; nothing is sent before the release.
            connect(k, &TControlKnob::OnChange, this, [this, k](TControlKnob*, double v) { CrosspintChange(k, v); });
            connect(k, &TControlKnob::OnUpdate, this, [this, k] { CrosspointUpdate(k); });
        }
        connect(cbtnMatrixInMute[i], &TControlButton::OnClick, this, [this, i] { MatrixInputButtonClick(i, false); });
        connect(cbtnMatrixInInvert[i], &TControlButton::OnClick, this, [this, i] { MatrixInputButtonClick(i, false); });
        connect(cbtnMatrixInSolo[i], &TControlButton::OnClick, this, [this, i] { MatrixInputButtonClick(i, true); });
        connect(fdrMatrixIn[i], &TFader::OnChange, this, [this, i] { MatrixInputFaderChange(i); });
    }
    for (int o = 0; o < kMatrixOutputs; ++o) {
        connect(cbtnMatrixOutMute[o], &TControlButton::OnClick, this, [this, o] { MatrixOutputButtonClick(o); });
        connect(cbtnMatrixOutInvert[o], &TControlButton::OnClick, this, [this, o] { MatrixOutputButtonClick(o); });
        connect(fdrMatrixOut[o], &TFader::OnChange, this, [this, o] { MatrixOutputFaderChange(o); });
    }
    connect(edMixerValue, &QLineEdit::editingFinished, this, [this] { edMixerValueExit(); });
    bindChannels();
    if (PoE)
        bindPoE();
    else
        bindKimbrel();
}

// One channel handler: the channel from the control's Tag, the partner by
// the link boxes, one device operation (nothing in demo mode), its result in
// panel 2, and on success the partner's control follows.
#define KIMBREL_BIND(ARRAY, SIGNAL, TEXT, PAIR, CALL)                                                           \
    for (int c_ = 0; c_ < 4; ++c_) {                                                                            \
        auto* ctl_ = ARRAY;                                                                                     \
        if (!ctl_)                                                                                              \
            continue;                                                                                           \
        const char* text_ = TEXT;                                                                               \
        const Pair pair_ = PAIR;                                                                                \
        connect(ctl_, SIGNAL, this, [=, this] {                                                                 \
            const int c = HandlerIndex(ctl_, 4, text_);                                                         \
            if (c < 0 || Terminated())                                                                          \
                return;                                                                                         \
            const int p = pair_ == Pair::Input ? GetStereoLinkedInputChannel(c)                                 \
                        : pair_ == Pair::Output ? GetStereoLinkedOutputChannel(c) : -1;                         \
            const Channel& s = Ch[c];                                                                           \
            (void)s;                                                                                            \
            const int r = DemoMode ? 0 : (CALL);                                                                \
            Sent(ctl_, r);                                                                                      \
            if (r == 0 && p >= 0)                                                                               \
                followPartner(ctl_, p);                                                                         \
        });                                                                                                     \
    }

void TKimbrelCtlFormBase::bindChannels() {
    const StripModel& m = strips();
    auto pk = &TLabeledKnob::OnChange;
    auto pf = &TFader::OnChange;
    auto pb = &TControlButton::OnClick;
    KIMBREL_BIND(Ch[c_].fdrGain, pf, m.gainChange, Pair::Input, gainWrite(c, false, p))
    KIMBREL_BIND(Ch[c_].cbtnGainMute, pb, m.gainMuteClick, Pair::Input, gainWrite(c, true, p))
    KIMBREL_BIND(Ch[c_].cbtnGainInvert, pb, m.gainInvertClick, Pair::Input, gainWrite(c, true, p))
    KIMBREL_BIND(Ch[c_].cklCompThresh, pk, "Error in CompressorThresholdChange.", Pair::Input,
                 Device->SetCompressorThreshold(c, knobAt(s.cklCompThresh), p))
    KIMBREL_BIND(Ch[c_].cklCompRatio, pk, "Error in CompressorRatioChange.", Pair::Input,
                 Device->SetCompressorRatio(c, knobAt(s.cklCompRatio), p))
    KIMBREL_BIND(Ch[c_].cklCompAttack, pk, "Error in CompressorAttackChange.", Pair::Input,
                 Device->SetCompressorAttack(c, knobAt(s.cklCompAttack), p))
    KIMBREL_BIND(Ch[c_].cklCompRelease, pk, "Error in CompressorReleaseChange.", Pair::Input,
                 Device->SetCompressorRelease(c, knobAt(s.cklCompRelease), p))
    KIMBREL_BIND(Ch[c_].cbtnCompBypass, pb, "Error in CompressorBypassClick.", Pair::Input,
                 Device->SetCompressorBypass(c, isOn(s.cbtnCompBypass), p))
    for (int b = 0; b < m.bands; ++b) {
        KIMBREL_BIND(Ch[c_].cklEQGain[b], pk, m.bandGainChange, m.bandPair, bandWrite(Band::Gain, c, b, p))
        KIMBREL_BIND(Ch[c_].cklEQFreq[b], pk, m.bandFreqChange, m.bandPair, bandWrite(Band::Freq, c, b, p))
        KIMBREL_BIND(Ch[c_].cklEQBw[b], pk, m.bandBwChange, m.bandPair, bandWrite(Band::Bandwidth, c, b, p))
    }
    // Kimbrel's limiters have no partner.
    KIMBREL_BIND(Ch[c_].cklLimitThresh, pk, "Error in LimiterThresholdChange.", m.limiterPair,
                 Device->SetLimiterThreshold(c, knobAt(s.cklLimitThresh), p))
    KIMBREL_BIND(Ch[c_].cklLimitAttack, pk, "Error in LimiterAttackChange.", m.limiterPair,
                 Device->SetLimiterAttack(c, knobAt(s.cklLimitAttack), p))
    KIMBREL_BIND(Ch[c_].cklLimitRelease, pk, "Error in LimiterReleaseChange.", m.limiterPair,
                 Device->SetLimiterRelease(c, knobAt(s.cklLimitRelease), p))
    KIMBREL_BIND(Ch[c_].cbtnLimitBypass, pb, "Error in LimiterBypassClick.", m.limiterPair,
                 Device->SetLimiterBypass(c, isOn(s.cbtnLimitBypass), p))
}

int TKimbrelCtlFormBase::gainWrite(int c, bool muteInvert, int p) {
    const Channel& s = Ch[c];
    const double dB = s.fdrGain->GetFaderPosition();
    const bool mute = isOn(s.cbtnGainMute), invert = isOn(s.cbtnGainInvert);
    if (PoE)
        return muteInvert ? PoEDevice->SetInGainMuteInvert(c, dB, mute, invert, p)
                          : PoEDevice->SetInGain(c, dB, mute, invert, p);
    return muteInvert ? KimDevice->SetInputGainMuteInvert(c, dB, mute, invert, p)
                      : KimDevice->SetInputGain(c, dB, mute, invert, p);
}

int TKimbrelCtlFormBase::bandWrite(Band what, int c, int b, int p) {
    const Channel& s = Ch[c];
    const double gain = knobAt(s.cklEQGain[b]), hz = knobAt(s.cklEQFreq[b]), bw = knobAt(s.cklEQBw[b]);
    switch (what) {
    case Band::Gain:
        return PoE ? PoEDevice->SetOutParametricEQGain(c, b, gain, hz, bw, p)
                   : KimDevice->SetParametricEQGain(c, b, gain, hz, bw, p);
    case Band::Freq:
        return PoE ? PoEDevice->SetOutParametricEQFreq(c, b, gain, hz, bw, p)
                   : KimDevice->SetParametricEQFreq(c, b, gain, hz, bw, p);
    case Band::Bandwidth: break;
    }
    return PoE ? PoEDevice->SetOutParametricEQBandwidth(c, b, gain, hz, bw, p)
               : KimDevice->SetParametricEQBandwidth(c, b, gain, hz, bw, p);
}

void TKimbrelCtlFormBase::bindPoE() {
    auto pk = &TLabeledKnob::OnChange;
    auto pf = &TFader::OnChange;
    auto pb = &TControlButton::OnClick;
    // Inputs.
    KIMBREL_BIND(Ch[c_].cklInHighPassFreq, pk, "Error in InHighPassFreqChange.", Pair::Input,
                 PoEDevice->SetInHighPass(c, knobAt(s.cklInHighPassFreq), isOn(s.cbtnInHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].cbtnInHighPassBypass, pb, "Error in InHighPassBypassClick.", Pair::Input,
                 PoEDevice->SetInHighPass(c, knobAt(s.cklInHighPassFreq), isOn(s.cbtnInHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].cklInLowPassFreq, pk, "Error in InLowPassFreqChange.", Pair::Input,
                 PoEDevice->SetInLowPass(c, knobAt(s.cklInLowPassFreq), isOn(s.cbtnInLowPassBypass), p))
    KIMBREL_BIND(Ch[c_].cbtnInLowPassBypass, pb, "Error in InLowPassBypassClick.", Pair::Input,
                 PoEDevice->SetInLowPass(c, knobAt(s.cklInLowPassFreq), isOn(s.cbtnInLowPassBypass), p))
    KIMBREL_BIND(Ch[c_].cklInEQLowShelfGain, pk, "Error in InLowShelfGainChange.", Pair::Input,
                 PoEDevice->SetInLowShelfGain(c, knobAt(s.cklInEQLowShelfGain), InLowShelfFreq[c], p))
    KIMBREL_BIND(Ch[c_].cklInEQHighShelfGain, pk, "Error in InHighShelfGainChange.", Pair::Input,
                 PoEDevice->SetInHighShelfGain(c, knobAt(s.cklInEQHighShelfGain), InHighShelfFreq[c], p))
    KIMBREL_BIND(Ch[c_].cklInEQMidGain, pk, "Error in InParametricEQGainChange.", Pair::Input,
                 PoEDevice->SetInParametricEQGain(c, knobAt(s.cklInEQMidGain), knobAt(s.cklInEQMidFreq), InMidBandwidth[c], p))
    KIMBREL_BIND(Ch[c_].cklInEQMidFreq, pk, "Error in InParametricEQFreqChange.", Pair::Input,
                 PoEDevice->SetInParametricEQFreq(c, knobAt(s.cklInEQMidGain), knobAt(s.cklInEQMidFreq), InMidBandwidth[c], p))
    // Outputs.
    KIMBREL_BIND(Ch[c_].cklOutHighPassFreq, pk, "Error in OutHighPassFreqChange.", Pair::Output,
                 PoEDevice->SetOutHighPass(c, knobAt(s.cklOutHighPassFreq), isOn(s.cbtnOutHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].cbtnOutHighPassBypass, pb, "Error in OutHighPassBypassClick.", Pair::Output,
                 PoEDevice->SetOutHighPass(c, knobAt(s.cklOutHighPassFreq), isOn(s.cbtnOutHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].fdrOutGain, pf, "Error in OutGainChange.", Pair::Output,
                 PoEDevice->SetOutGain(c, s.fdrOutGain->GetFaderPosition(), isOn(s.cbtnOutGainMute),
                               isOn(s.cbtnOutGainInvert), p))
    KIMBREL_BIND(Ch[c_].cbtnOutGainMute, pb, "Error in OutGainMuteClick.", Pair::Output,
                 PoEDevice->SetOutGainMuteInvert(c, s.fdrOutGain->GetFaderPosition(), isOn(s.cbtnOutGainMute),
                                         isOn(s.cbtnOutGainInvert), p))
    KIMBREL_BIND(Ch[c_].cbtnOutGainInvert, pb, "Error in OutGainInvertClick.", Pair::Output,
                 PoEDevice->SetOutGainMuteInvert(c, s.fdrOutGain->GetFaderPosition(), isOn(s.cbtnOutGainMute),
                                         isOn(s.cbtnOutGainInvert), p))
    // The delay snaps to whole samples: the knob shows what the unit applies.
    for (int c0 = 0; c0 < 4; ++c0) {
        TLabeledKnob* k = Ch[c0].cklOutDelay;
        connect(k, &TLabeledKnob::OnChange, this, [this, k] {
            const int c = HandlerIndex(k, 4, "Error in OutDelayChange.");
            if (c < 0 || Terminated())
                return;
            const int p = GetStereoLinkedOutputChannel(c);
            double ms = k->GetKnobPosition();
            const int r = DemoMode ? 0 : PoEDevice->SetOutDelay(c, ms, p);
            Sent(k, r);
            if (r != 0)
                return;
            k->SetKnobPosition(ms);
            if (p >= 0) {
                Ch[p].cklOutDelay->SetKnobPosition(ms);
                ValueSet(Ch[p].cklOutDelay);
            }
        });
    }
}

void TKimbrelCtlFormBase::bindKimbrel() {
    auto pk = &TLabeledKnob::OnChange;
    KIMBREL_BIND(Ch[c_].cklLoShelfGain, pk, "Error in LowShelfGainChange.", Pair::Input,
                 KimDevice->SetLowShelfGain(c, knobAt(s.cklLoShelfGain), knobAt(s.cklLoShelfFreq), p))
    KIMBREL_BIND(Ch[c_].cklLoShelfFreq, pk, "Error in LowShelfFreqChange.", Pair::Input,
                 KimDevice->SetLowShelfFreq(c, knobAt(s.cklLoShelfGain), knobAt(s.cklLoShelfFreq), p))
    KIMBREL_BIND(Ch[c_].cklHiShelfGain, pk, "Error in HighShelfGainChange.", Pair::Input,
                 KimDevice->SetHighShelfGain(c, knobAt(s.cklHiShelfGain), knobAt(s.cklHiShelfFreq), p))
    KIMBREL_BIND(Ch[c_].cklHiShelfFreq, pk, "Error in HighShelfFreqChange.", Pair::Input,
                 KimDevice->SetHighShelfFreq(c, knobAt(s.cklHiShelfGain), knobAt(s.cklHiShelfFreq), p))
}

// ---- stereo link ---------------------------------------------------------------

void TKimbrelCtlFormBase::StereoLinkClick(QCheckBox* box, bool output) {
    const int tag = box->property("Tag").toInt();
    if (tag != 1 && tag != 2) {
        WarningMsg(PoE ? (output ? QStringLiteral("Internal Error: OutputStereoLinkClick")
                                 : QStringLiteral("Internal Error: InputStereoLinkClick"))
                       : QStringLiteral("Internal Error: cbLinkClick"));
        return;
    }
    if (Terminated())
        return;
    const int32_t word = StereoLinkWord();
    SetPanel2(QString());
    if (!box->isChecked()) {
        if (!DemoMode && Device->SetStereoLink(word) != 0) {
            tickQuietly(box, true);
            SetPanel2(QStringLiteral("SNMP update failed."));
        }
        return;
    }
    // The first channel of the pair is copied to the second, with the new
    // link word in the same request.
    const int s = 2 * tag - 2, p = s + 1;
    TLocalInputChannelData in;
    TLocalOutputChannelData out;
    TLocalChannelData ch;
    if (PoE && output)
        GetLocalOutputControlData(&out, s);
    else if (PoE)
        GetLocalInputControlData(&in, s);
    else
        GetLocalControlData(&ch, s);
    for (;;) {
        int r = 0;
        if (!DemoMode)
            r = PoE ? (output ? PoEDevice->SetLocalOutputChannelData(out, p, word)
                              : PoEDevice->SetLocalInputChannelData(in, p, word))
                    : KimDevice->SetLocalChannelData(ch, p, false, word);
        if (r == 0)
            break;
        if (Dialogs::Ask(QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"), Dialogs::Kind::Warning,
                         Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes) {
            tickQuietly(box, false);
            SetPanel2(QStringLiteral("SNMP update failed."));
            return;
        }
    }
    if (PoE && output)
        SetLocalOutputControlData(&out, p);
    else if (PoE)
        SetLocalInputControlData(&in, p);
    else
        SetLocalControlData(&ch, p, false);
}

void TKimbrelCtlFormBase::tickLinks(int32_t word) {
    // A set bit ticks its box; a clear bit leaves the box as it is.
    if (word & 1)
        tickQuietly(cbInLink[0], true);
    if (word & 2)
        tickQuietly(cbInLink[1], true);
    if (word & 4)
        tickQuietly(cbOutLink[0], true);
    if (word & 8)
        tickQuietly(cbOutLink[1], true);
}

// ---- the tone -------------------------------------------------------------------

void TKimbrelCtlFormBase::btnSineClick() {
    if (DemoMode || Terminated())
        return;
    PausedThreads paused = PauseThreads();
    TToneForm::Options o;
    o.caption = QStringLiteral("Test Tone Generator (Sine Wave)");
    o.failureText = QStringLiteral("SNMP update failed.");   // painted red in panel 2
    o.status = [this](const QString& t) { SetPanel2(t); };
    TToneForm tone(this, Device, o);
    tone.exec();
}

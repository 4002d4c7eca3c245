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
#include <QSignalBlocker>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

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
    return (isOn(cbInLink[0]) ? 1 : 0) + (isOn(cbInLink[1]) ? 2 : 0) + (isOn(cbOutLink[0]) ? 4 : 0) +
           (isOn(cbOutLink[1]) ? 8 : 0);
}

void TKimbrelCtlFormBase::follow(QObject* partner, double v) {
    // The partner shows and keeps what the unit now holds for it, whatever
    // its own value was (one past its end too).
    if (!partner)
        return;
    PanelKit::ShowValue(partner, v);
    ValueSet(partner, v);
}

void TKimbrelCtlFormBase::partnerTook(const std::vector<QObject*>& from, const std::vector<QObject*>& to) {
    // The unit took the same words for the partner: its controls show them
    // and they count as the unit's (kept unclamped, as they were sent).
    for (std::size_t k = 0; k < from.size() && k < to.size(); ++k)
        if (const std::optional<double> v = PanelKit::UnitValue(from[k]))
            follow(to[k], *v);
}

template <class Ctl, class Signal>
void TKimbrelCtlFormBase::bindWrite(Ctl* ctl, Signal signal, const char* text, Pair pair, Carried partner,
                                    std::function<int(int c, int p)> send, std::function<void(int c, int p)> took) {
    if (!ctl)
        return;
    connect(ctl, signal, this, [=, this] {
        const int c = HandlerIndex(ctl, 4, text);
        if (c < 0 || Terminated())
            return;
        const int p = pair == Pair::Input ? GetStereoLinkedInputChannel(c)
                    : pair == Pair::Output ? GetStereoLinkedOutputChannel(c) : -1;
        // An input that moved nothing sends nothing. What the user moved is
        // carried as shown, the rest as the unit holds it.
        const std::optional<int> sent = userWrite(ctl, [&] { return send(c, p); });
        if (!sent || p < 0)
            return;
        const int r = *sent;
        if (r == 0) {
            if (took)
                took(c, p);
            else
                partnerTook(partner(c), partner(p));
        } else if (Unanswered(r)) {
            ReadBack().Lost(partner(p));   // what the partner holds is not known
        }
    });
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
        for (TControlButton* b : {cbtnMatrixInMute[i], cbtnMatrixInInvert[i], cbtnMatrixInSolo[i]})
            connect(b, &TControlButton::OnClick, this, [this, b, i] { MatrixInputButtonClick(b, i); });
        fdrMatrixIn[i]->SetAllowDecimals(false);
        connect(fdrMatrixIn[i], &TFader::OnChange, this, [this, i] { MatrixInputFaderChange(i); });
    }
    for (int o = 0; o < kMatrixOutputs; ++o) {
        for (TControlButton* b : {cbtnMatrixOutMute[o], cbtnMatrixOutInvert[o]})
            connect(b, &TControlButton::OnClick, this, [this, b, o] { MatrixOutputButtonClick(b, o); });
        fdrMatrixOut[o]->SetAllowDecimals(false);
        connect(fdrMatrixOut[o], &TFader::OnChange, this, [this, o] { MatrixOutputFaderChange(o); });
    }
    connect(edMixerValue, &QLineEdit::editingFinished, this, [this] { edMixerValueExit(); });
    edMixerValue->installEventFilter(this);
    bindChannels();
    if (PoE)
        bindPoE();
    else
        bindKimbrel();
}

void TKimbrelCtlFormBase::bindChannels() {
    const StripModel& m = strips();
    auto pk = &TLabeledKnob::OnChange;
    auto pf = &TFader::OnChange;
    auto pb = &TControlButton::OnClick;
    // What a write carries to the partner, channel by channel: the gain
    // register, or both of the mute and invert bits.
    auto same = [this](auto... members) -> Carried {
        return [this, members...](int c) { return std::vector<QObject*>{(Ch[c].*members)...}; };
    };
    const Carried gain = same(&Channel::fdrGain);
    const Carried muteInvert = same(&Channel::cbtnGainMute, &Channel::cbtnGainInvert);
    for (int c = 0; c < 4; ++c) {
        Channel& s = Ch[c];
        // The unit keeps whole dB: the faders take nothing else.
        for (TFader* f : {s.fdrGain, s.fdrOutGain})
            if (f)
                f->SetAllowDecimals(false);
        bindWrite(s.fdrGain, pf, m.gainChange, Pair::Input, gain,
                  [this](int c, int p) { return gainWrite(c, false, p); });
        bindWrite(s.cbtnGainMute, pb, m.gainMuteClick, Pair::Input, muteInvert,
                  [this](int c, int p) { return gainWrite(c, true, p); });
        bindWrite(s.cbtnGainInvert, pb, m.gainInvertClick, Pair::Input, muteInvert,
                  [this](int c, int p) { return gainWrite(c, true, p); });
        bindWrite(s.cklCompThresh, pk, "Error in CompressorThresholdChange.", Pair::Input, same(&Channel::cklCompThresh),
                  [this](int c, int p) { return Device->SetCompressorThreshold(c, val(Ch[c].cklCompThresh), p); });
        bindWrite(s.cklCompRatio, pk, "Error in CompressorRatioChange.", Pair::Input, same(&Channel::cklCompRatio),
                  [this](int c, int p) { return Device->SetCompressorRatio(c, val(Ch[c].cklCompRatio), p); });
        bindWrite(s.cklCompAttack, pk, "Error in CompressorAttackChange.", Pair::Input, same(&Channel::cklCompAttack),
                  [this](int c, int p) { return Device->SetCompressorAttack(c, val(Ch[c].cklCompAttack), p); });
        bindWrite(s.cklCompRelease, pk, "Error in CompressorReleaseChange.", Pair::Input,
                  same(&Channel::cklCompRelease),
                  [this](int c, int p) { return Device->SetCompressorRelease(c, val(Ch[c].cklCompRelease), p); });
        bindWrite(s.cbtnCompBypass, pb, "Error in CompressorBypassClick.", Pair::Input, same(&Channel::cbtnCompBypass),
                  [this](int c, int p) { return Device->SetCompressorBypass(c, isOn(Ch[c].cbtnCompBypass), p); });
        for (int b = 0; b < m.bands; ++b) {
            // A band's write sets the partner's width too: its "a" word,
            // read with the partner's own frequency and gain.
            auto knobs = [this, b](auto... members) -> Carried {
                return [this, b, members...](int c) { return std::vector<QObject*>{(Ch[c].*members)[b]...}; };
            };
            bindWrite(s.cklEQGain[b], pk, m.bandGainChange, m.bandPair, knobs(&Channel::cklEQGain, &Channel::cklEQBw),
                      [this, b](int c, int p) { return bandWrite(Band::Gain, c, b, p); },
                      [this, b](int c, int p) { bandFollows(Band::Gain, c, b, p); });
            bindWrite(s.cklEQFreq[b], pk, m.bandFreqChange, m.bandPair, knobs(&Channel::cklEQFreq, &Channel::cklEQBw),
                      [this, b](int c, int p) { return bandWrite(Band::Freq, c, b, p); },
                      [this, b](int c, int p) { bandFollows(Band::Freq, c, b, p); });
            bindWrite(s.cklEQBw[b], pk, m.bandBwChange, m.bandPair, knobs(&Channel::cklEQBw),
                      [this, b](int c, int p) { return bandWrite(Band::Bandwidth, c, b, p); },
                      [this, b](int c, int p) { bandFollows(Band::Bandwidth, c, b, p); });
        }
        // Kimbrel's limiters have no partner.
        bindWrite(s.cklLimitThresh, pk, "Error in LimiterThresholdChange.", m.limiterPair,
                  same(&Channel::cklLimitThresh),
                  [this](int c, int p) { return Device->SetLimiterThreshold(c, val(Ch[c].cklLimitThresh), p); });
        bindWrite(s.cklLimitAttack, pk, "Error in LimiterAttackChange.", m.limiterPair, same(&Channel::cklLimitAttack),
                  [this](int c, int p) { return Device->SetLimiterAttack(c, val(Ch[c].cklLimitAttack), p); });
        bindWrite(s.cklLimitRelease, pk, "Error in LimiterReleaseChange.", m.limiterPair,
                  same(&Channel::cklLimitRelease),
                  [this](int c, int p) { return Device->SetLimiterRelease(c, val(Ch[c].cklLimitRelease), p); });
        bindWrite(s.cbtnLimitBypass, pb, "Error in LimiterBypassClick.", m.limiterPair,
                  same(&Channel::cbtnLimitBypass),
                  [this](int c, int p) { return Device->SetLimiterBypass(c, isOn(Ch[c].cbtnLimitBypass), p); });
    }
}

namespace {
// What a linked partner keeps of its gain strip that a write leaves alone
// (its fader under a mute or invert write, its buttons under a gain write):
// its own gain word is made with it. A part that is not the unit's (its
// channel unread, or a lost write left it unknown) is carried as unknown,
// so that the write is not sent.
TKimbrelDeviceBase::PartnerGain partnerGain(bool muteInvert, const TFader* fader, const TControlButton* mute,
                                            const TControlButton* invert) {
    if (muteInvert)
        return {partnerPart(fader), false, false};
    return {0.0, partnerPart(mute) != 0.0, partnerPart(invert) != 0.0};
}
}  // namespace

int TKimbrelCtlFormBase::gainWrite(int c, bool muteInvert, int p) {
    const Channel& s = Ch[c];
    // The gain word follows the fader, the mute and the invert; the write
    // writes the register of what it changed: the fader's, or the buttons'.
    const double dB = muteInvert ? follows(s.fdrGain) : val(s.fdrGain);
    const bool mute = muteInvert ? isOn(s.cbtnGainMute) : followsOn(s.cbtnGainMute);
    const bool invert = muteInvert ? isOn(s.cbtnGainInvert) : followsOn(s.cbtnGainInvert);
    std::optional<TKimbrelDeviceBase::PartnerGain> own;
    if (p >= 0)
        own = partnerGain(muteInvert, Ch[p].fdrGain, Ch[p].cbtnGainMute, Ch[p].cbtnGainInvert);
    if (PoE)
        return muteInvert ? PoEDevice->SetInGainMuteInvert(c, dB, mute, invert, p, own)
                          : PoEDevice->SetInGain(c, dB, mute, invert, p, own);
    return muteInvert ? KimDevice->SetInputGainMuteInvert(c, dB, mute, invert, p, own)
                      : KimDevice->SetInputGain(c, dB, mute, invert, p, own);
}

namespace {
// The width a band's "a" word stands for at HZ and GAIN (the decoder's own
// value when no width gives the word).
double widthOf(int32_t a, double hz, double gain) {
    return KimbrelWords::PeqBandwidthOf(a, hz, gain).value_or(UNCRUNCH_ParaEQ(4, a, hz, gain));
}
}  // namespace

void TKimbrelCtlFormBase::bandFollows(Band what, int c, int b, int p) {
    const Channel &s = Ch[c], &t = Ch[p];
    const double gain = kept(s.cklEQGain[b]), hz = kept(s.cklEQFreq[b]), bw = kept(s.cklEQBw[b]);
    if (what == Band::Gain)
        follow(t.cklEQGain[b], gain);
    if (what == Band::Freq)
        follow(t.cklEQFreq[b], hz);
    // The word written: the unit's own where the sender carried it.
    const std::optional<int32_t> unit = what == Band::Bandwidth ? std::nullopt : unitWord(s.cklEQBw[b]);
    const std::optional<int32_t> a = unit ? unit : KimbrelWords::PeqA(hz, gain, bw);
    if (!a)
        return;
    const double ph = kept(t.cklEQFreq[b]), pg = kept(t.cklEQGain[b]);
    const std::optional<double> width = KimbrelWords::PeqBandwidthOf(*a, ph, pg);
    follow(t.cklEQBw[b], width ? *width : UNCRUNCH_ParaEQ(4, *a, ph, pg));
    t.cklEQBw[b]->setProperty(kUnitWord, width ? QVariant() : QVariant(*a));
}

int TKimbrelCtlFormBase::bandWrite(Band what, int c, int b, int p) {
    const Channel& s = Ch[c];
    const double gain = val(s.cklEQGain[b]), hz = val(s.cklEQFreq[b]), bw = val(s.cklEQBw[b]);
    // A width no search gave back travels as the unit's own word until the
    // user sets the width.
    const std::optional<int32_t> a = unitWord(s.cklEQBw[b]);
    switch (what) {
    case Band::Gain:
        return PoE ? PoEDevice->SetOutParametricEQGain(c, b, gain, hz, bw, p, a)
                   : KimDevice->SetParametricEQGain(c, b, gain, hz, bw, p, a);
    case Band::Freq:
        return PoE ? PoEDevice->SetOutParametricEQFreq(c, b, gain, hz, bw, p, a)
                   : KimDevice->SetParametricEQFreq(c, b, gain, hz, bw, p, a);
    case Band::Bandwidth: break;
    }
    s.cklEQBw[b]->setProperty(kUnitWord, QVariant());
    return PoE ? PoEDevice->SetOutParametricEQBandwidth(c, b, gain, hz, bw, p)
               : KimDevice->SetParametricEQBandwidth(c, b, gain, hz, bw, p);
}

void TKimbrelCtlFormBase::bindPoE() {
    auto pk = &TLabeledKnob::OnChange;
    auto pf = &TFader::OnChange;
    auto pb = &TControlButton::OnClick;
    auto controls = [this](auto... members) -> Carried {
        return [this, members...](int c) { return std::vector<QObject*>{(Ch[c].*members)...}; };
    };
    // A filter write carries its frequency and its bypass, registers and all.
    const Carried inHighPass = controls(&Channel::cklInHighPassFreq, &Channel::cbtnInHighPassBypass);
    const Carried inLowPass = controls(&Channel::cklInLowPassFreq, &Channel::cbtnInLowPassBypass);
    const Carried outHighPass = controls(&Channel::cklOutHighPassFreq, &Channel::cbtnOutHighPassBypass);
    auto inHp = [this](int c, int p) {
        return PoEDevice->SetInHighPass(c, val(Ch[c].cklInHighPassFreq), isOn(Ch[c].cbtnInHighPassBypass), p);
    };
    auto inLp = [this](int c, int p) {
        return PoEDevice->SetInLowPass(c, val(Ch[c].cklInLowPassFreq), isOn(Ch[c].cbtnInLowPassBypass), p);
    };
    auto outHp = [this](int c, int p) {
        return PoEDevice->SetOutHighPass(c, val(Ch[c].cklOutHighPassFreq), isOn(Ch[c].cbtnOutHighPassBypass), p);
    };
    // The shelves' corners and the mid band's width have no control: the
    // partner keeps what its new words stand for, read with its own values.
    auto shelf = [this](bool high) {
        return [this, high](int c, int p) {
            TLabeledKnob* gc = high ? Ch[c].cklInEQHighShelfGain : Ch[c].cklInEQLowShelfGain;
            TLabeledKnob* gp = high ? Ch[p].cklInEQHighShelfGain : Ch[p].cklInEQLowShelfGain;
            auto& corner = high ? InHighShelfFreq : InLowShelfFreq;
            follow(gp, kept(gc));
            if (const std::optional<int32_t> a = KimbrelWords::ShelfA(high, corner[c], kept(gc)))
                corner[p] = KimbrelWords::ShelfCornerOf(high, *a, kept(gp));
        };
    };
    auto mid = [this](Band what) {
        return [this, what](int c, int p) {
            const Channel &s = Ch[c], &t = Ch[p];
            const double gain = kept(s.cklInEQMidGain), hz = kept(s.cklInEQMidFreq);
            follow(what == Band::Gain ? t.cklInEQMidGain : t.cklInEQMidFreq, what == Band::Gain ? gain : hz);
            if (const std::optional<int32_t> a = KimbrelWords::PeqA(hz, gain, InMidBandwidth[c]))
                InMidBandwidth[p] = widthOf(*a, kept(t.cklInEQMidFreq), kept(t.cklInEQMidGain));
        };
    };
    auto outGain = [this](int c, bool muteInvert, int p) {
        const Channel& s = Ch[c];
        // As the input gain: the register of what changed, the word of all three.
        const double dB = muteInvert ? follows(s.fdrOutGain) : val(s.fdrOutGain);
        const bool mute = muteInvert ? isOn(s.cbtnOutGainMute) : followsOn(s.cbtnOutGainMute);
        const bool invert = muteInvert ? isOn(s.cbtnOutGainInvert) : followsOn(s.cbtnOutGainInvert);
        std::optional<TKimbrelDeviceBase::PartnerGain> own;
        if (p >= 0)
            own = partnerGain(muteInvert, Ch[p].fdrOutGain, Ch[p].cbtnOutGainMute, Ch[p].cbtnOutGainInvert);
        return muteInvert ? PoEDevice->SetOutGainMuteInvert(c, dB, mute, invert, p, own)
                          : PoEDevice->SetOutGain(c, dB, mute, invert, p, own);
    };
    for (int c = 0; c < 4; ++c) {
        Channel& s = Ch[c];
        // Inputs.
        bindWrite(s.cklInHighPassFreq, pk, "Error in InHighPassFreqChange.", Pair::Input, inHighPass, inHp);
        bindWrite(s.cbtnInHighPassBypass, pb, "Error in InHighPassBypassClick.", Pair::Input, inHighPass, inHp);
        bindWrite(s.cklInLowPassFreq, pk, "Error in InLowPassFreqChange.", Pair::Input, inLowPass, inLp);
        bindWrite(s.cbtnInLowPassBypass, pb, "Error in InLowPassBypassClick.", Pair::Input, inLowPass, inLp);
        bindWrite(s.cklInEQLowShelfGain, pk, "Error in InLowShelfGainChange.", Pair::Input,
                  controls(&Channel::cklInEQLowShelfGain),
                  [this](int c, int p) {
                      return PoEDevice->SetInLowShelfGain(c, val(Ch[c].cklInEQLowShelfGain), InLowShelfFreq[c], p);
                  },
                  shelf(false));
        bindWrite(s.cklInEQHighShelfGain, pk, "Error in InHighShelfGainChange.", Pair::Input,
                  controls(&Channel::cklInEQHighShelfGain),
                  [this](int c, int p) {
                      return PoEDevice->SetInHighShelfGain(c, val(Ch[c].cklInEQHighShelfGain), InHighShelfFreq[c], p);
                  },
                  shelf(true));
        bindWrite(s.cklInEQMidGain, pk, "Error in InParametricEQGainChange.", Pair::Input,
                  controls(&Channel::cklInEQMidGain),
                  [this](int c, int p) {
                      return PoEDevice->SetInParametricEQGain(c, val(Ch[c].cklInEQMidGain), val(Ch[c].cklInEQMidFreq),
                                                              InMidBandwidth[c], p);
                  },
                  mid(Band::Gain));
        bindWrite(s.cklInEQMidFreq, pk, "Error in InParametricEQFreqChange.", Pair::Input,
                  controls(&Channel::cklInEQMidFreq),
                  [this](int c, int p) {
                      return PoEDevice->SetInParametricEQFreq(c, val(Ch[c].cklInEQMidGain), val(Ch[c].cklInEQMidFreq),
                                                              InMidBandwidth[c], p);
                  },
                  mid(Band::Freq));
        // Outputs.
        bindWrite(s.cklOutHighPassFreq, pk, "Error in OutHighPassFreqChange.", Pair::Output, outHighPass, outHp);
        bindWrite(s.cbtnOutHighPassBypass, pb, "Error in OutHighPassBypassClick.", Pair::Output, outHighPass, outHp);
        bindWrite(s.fdrOutGain, pf, "Error in OutGainChange.", Pair::Output, controls(&Channel::fdrOutGain),
                  [outGain](int c, int p) { return outGain(c, false, p); });
        const Carried outMuteInvert = controls(&Channel::cbtnOutGainMute, &Channel::cbtnOutGainInvert);
        bindWrite(s.cbtnOutGainMute, pb, "Error in OutGainMuteClick.", Pair::Output, outMuteInvert,
                  [outGain](int c, int p) { return outGain(c, true, p); });
        bindWrite(s.cbtnOutGainInvert, pb, "Error in OutGainInvertClick.", Pair::Output, outMuteInvert,
                  [outGain](int c, int p) { return outGain(c, true, p); });
    }
    // The delay snaps to whole samples: the knob shows what the unit applies.
    for (int c0 = 0; c0 < 4; ++c0) {
        TLabeledKnob* k = Ch[c0].cklOutDelay;
        connect(k, &TLabeledKnob::OnChange, this, [this, k] {
            const int c = HandlerIndex(k, 4, "Error in OutDelayChange.");
            if (c < 0 || Terminated())
                return;
            const int p = GetStereoLinkedOutputChannel(c);
            const std::optional<int> sent = userWrite(k, [&] {
                double ms = val(k);
                const int r = PoEDevice->SetOutDelay(c, ms, p);
                if (r == 0)
                    k->SetKnobPosition(ms);
                return r;
            });
            if (!sent || p < 0)
                return;
            const int r = *sent;
            if (r == 0)
                partnerTook({k}, {Ch[p].cklOutDelay});
            else if (Unanswered(r))
                ReadBack().Lost({Ch[p].cklOutDelay});
        });
    }
}

void TKimbrelCtlFormBase::bindKimbrel() {
    auto pk = &TLabeledKnob::OnChange;
    // A shelf's "a" word holds its corner, made with its gain: the partner's
    // corner is what that word stands for with the partner's gain.
    auto shelfFollows = [this](bool high, bool gainWrite) {
        return [this, high, gainWrite](int c, int p) {
            auto gainOf = [high](Channel& s) { return high ? s.cklHiShelfGain : s.cklLoShelfGain; };
            auto cornerOf = [high](Channel& s) { return high ? s.cklHiShelfFreq : s.cklLoShelfFreq; };
            const double gain = kept(gainOf(Ch[c]));
            if (gainWrite)
                follow(gainOf(Ch[p]), gain);
            if (const std::optional<int32_t> a = KimbrelWords::ShelfA(high, kept(cornerOf(Ch[c])), gain))
                follow(cornerOf(Ch[p]), KimbrelWords::ShelfCornerOf(high, *a, kept(gainOf(Ch[p]))));
        };
    };
    auto controls = [this](auto... members) -> Carried {
        return [this, members...](int c) { return std::vector<QObject*>{(Ch[c].*members)...}; };
    };
    for (int c = 0; c < 4; ++c) {
        Channel& s = Ch[c];
        bindWrite(s.cklLoShelfGain, pk, "Error in LowShelfGainChange.", Pair::Input,
                  controls(&Channel::cklLoShelfGain, &Channel::cklLoShelfFreq),
                  [this](int c, int p) {
                      return KimDevice->SetLowShelfGain(c, val(Ch[c].cklLoShelfGain), val(Ch[c].cklLoShelfFreq), p);
                  },
                  shelfFollows(false, true));
        bindWrite(s.cklLoShelfFreq, pk, "Error in LowShelfFreqChange.", Pair::Input, controls(&Channel::cklLoShelfFreq),
                  [this](int c, int p) {
                      return KimDevice->SetLowShelfFreq(c, val(Ch[c].cklLoShelfGain), val(Ch[c].cklLoShelfFreq), p);
                  },
                  shelfFollows(false, false));
        bindWrite(s.cklHiShelfGain, pk, "Error in HighShelfGainChange.", Pair::Input,
                  controls(&Channel::cklHiShelfGain, &Channel::cklHiShelfFreq),
                  [this](int c, int p) {
                      return KimDevice->SetHighShelfGain(c, val(Ch[c].cklHiShelfGain), val(Ch[c].cklHiShelfFreq), p);
                  },
                  shelfFollows(true, true));
        bindWrite(s.cklHiShelfFreq, pk, "Error in HighShelfFreqChange.", Pair::Input, controls(&Channel::cklHiShelfFreq),
                  [this](int c, int p) {
                      return KimDevice->SetHighShelfFreq(c, val(Ch[c].cklHiShelfGain), val(Ch[c].cklHiShelfFreq), p);
                  },
                  shelfFollows(true, false));
    }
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
    // The word carries this box as clicked and the others as the unit holds them.
    if (!box->isChecked()) {
        // Unlinking sends only the word; the partner keeps what it has. A
        // refusal shows the box as the unit keeps it: linked.
        const std::optional<int> r = userWrite(box, [this] { return Device->SetStereoLink(StereoLinkWord()); });
        if (r && *r != 0 && !Unanswered(*r) && !box->isChecked())
            tickQuietly(box, true);
        return;
    }
    // The first channel of the pair is copied to the second, with the new
    // link word in the same request. The copy writes the partner and the
    // link word, not the channel it is taken from: its values are read
    // before the write, and a channel holding one a lost write left unknown
    // is not copied at all.
    const int s = 2 * tag - 2, p = s + 1;
    QWidget* sourceStrip = (PoE && output ? outStrips_ : inStrips_)[s];
    QWidget* partnerStrip = (PoE && output ? outStrips_ : inStrips_)[p];
    TReadSection* partnerSection = (PoE && output ? sections_.outputs : sections_.inputs)[p];
    const std::vector<QObject*> source = PanelKit::ValueControls(sourceStrip);
    const bool sourceUnknown =
        std::any_of(source.begin(), source.end(), [](const QObject* c) { return PanelKit::IsLost(c); });
    TLocalInputChannelData in;
    TLocalOutputChannelData out;
    TLocalChannelData ch;
    if (PoE && output)
        GetLocalOutputControlData(&out, s);
    else if (PoE)
        GetLocalInputControlData(&in, s);
    else
        GetLocalControlData(&ch, s);
    const std::optional<int> sent = userWrite(box, [&] {
        if (sourceUnknown)
            return kNotRead;
        const int32_t word = StereoLinkWord();
        int r = 0;
        for (;;) {
            r = PoE ? (output ? PoEDevice->SetLocalOutputChannelData(out, p, word)
                              : PoEDevice->SetLocalInputChannelData(in, p, word))
                    : KimDevice->SetLocalChannelData(ch, p, false, word);
            // Nothing to retry when the copy would carry a value the unit has not given.
            if (r == 0 || r == kNotRead)
                break;
            if (Dialogs::Ask(QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"),
                             Dialogs::Kind::Warning, Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes)
                break;
        }
        if (r != 0) {
            const QSignalBlocker quiet(box);
            box->setChecked(false);
        }
        return r;
    });
    if (!sent)
        return;
    if (*sent != 0) {
        // What the partner holds is not known when the copy went unanswered.
        if (Unanswered(*sent))
            ReadBack().Unread({partnerSection}, true);
        return;
    }
    if (PoE && output)
        SetLocalOutputControlData(&out, p);
    else if (PoE)
        SetLocalInputControlData(&in, p);
    else
        SetLocalControlData(&ch, p, false);
    // The unit took the copy: every control it set is the unit's now, as the
    // record gave it. A KimbrelPoE record is the partner's whole section;
    // Kimbrel's keeps its limiter, which is not copied.
    for (QObject* c : PanelKit::ValueControls(partnerStrip)) {
        if (const std::optional<double> v = PanelKit::UnitValue(c))
            ValueSet(c, *v);
        else
            ValueSet(c);
    }
    if (PoE)
        ReadBack().Loaded({partnerSection});
}

void TKimbrelCtlFormBase::tickLinks(int32_t word) {
    // Each box shows its bit, kept as the unit's (the boxes start unticked,
    // so a clear bit leaves a box as it is).
    tickQuietly(cbInLink[0], word & 1);
    tickQuietly(cbInLink[1], word & 2);
    tickQuietly(cbOutLink[0], word & 4);
    tickQuietly(cbOutLink[1], word & 8);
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

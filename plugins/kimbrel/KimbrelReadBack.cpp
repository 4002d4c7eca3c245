// The Kimbrel form's read-back: its sections, each with the read that fills
// it (the unit's words of a strip, the links, the matrix faders, a group of
// crosspoints, the matrix buttons), shown with the kit's checked setters.
// The kit runs the same reads again for what a lost write left unknown.
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "KimbrelDevice.h"
#include "ReadBack.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "cruncher/cruncher.h"

#include <QGroupBox>
#include <QLineEdit>

#include <cmath>

using namespace KimbrelCtlParts;
using namespace KimbrelWords;

namespace {

using Channel = TKimbrelCtlFormBase::Channel;

// The unit's words of the blocks both models have, in their read order.
// Bypass, threshold, ratio, attack, release.
void readCompressor(Channel& s, const int32_t* w, bool demo) {
    showActive(s.cbtnCompBypass, demo || w[0] != 0);
    showKnob(s.cklCompThresh, demo ? 0.0 : ThresholdOf(w[1]));
    showKnob(s.cklCompRatio, demo ? 1.0 : RatioOf(w[2]));
    showKnob(s.cklCompAttack, demo ? 0.01 : AttackOf(w[3]));
    showKnob(s.cklCompRelease, demo ? 0.1 : ReleaseOf(w[4]));
}
// Bypass, threshold, attack, release.
void readLimiter(Channel& s, const int32_t* w, bool demo) {
    showActive(s.cbtnLimitBypass, demo || w[0] != 0);
    showKnob(s.cklLimitThresh, demo ? 0.0 : ThresholdOf(w[1]));
    showKnob(s.cklLimitAttack, demo ? 0.01 : AttackOf(w[2]));
    showKnob(s.cklLimitRelease, demo ? 0.1 : ReleaseOf(w[3]));
}
// The gain register in dB, then the mute and invert bits (a demo panel
// leaves its buttons as they are).
void readGain(TFader* f, TControlButton* mute, TControlButton* invert, const int32_t* w, bool demo) {
    showFader(f, demo ? 0 : w[0]);
    if (!demo) {
        showActive(mute, w[1] & 1);
        showActive(invert, w[1] & 2);
    }
}
// A band's gain, frequency and width from its g, b and a words; the width is
// decoded with the frequency and gain as the knobs keep them, so that the
// next write of the band makes the unit's "a" word again.
void readBand(Channel& s, int b, const int32_t* w, bool demo) {
    if (demo) {
        showKnob(s.cklEQGain[b], 0.0);
        showKnob(s.cklEQFreq[b], 1000.0);
        showKnob(s.cklEQBw[b], 0.1);
        return;
    }
    showKnob(s.cklEQGain[b], PeqGainOf(w[0]));
    showKnob(s.cklEQFreq[b], PeqFreqOf(w[1]));
    showWidth(s.cklEQBw[b], w[2], kept(s.cklEQFreq[b]), kept(s.cklEQGain[b]));
}

}  // namespace

void TKimbrelCtlFormBase::readPoEInput(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    showActive(s.cbtnInHighPassBypass, demo || w[0] != 0);
    showKnob(s.cklInHighPassFreq, demo ? 20 : w[1]);
    // The shelf corners were made with their gains: read back with them too,
    // or every open-and-change cycle moves a cut shelf's corner.
    showKnob(s.cklInEQLowShelfGain, demo ? 0.0 : ShelfGainOf(false, w[3]));
    PanelKit::Keep(&InLowShelfFreq[c], demo ? 400.0 : ShelfCornerOf(false, w[2], kept(s.cklInEQLowShelfGain)));
    showKnob(s.cklInEQMidGain, demo ? 0.0 : PeqGainOf(w[4]));
    showKnob(s.cklInEQMidFreq, demo ? 1000.0 : PeqFreqOf(w[5]));
    // The width has no knob: its band's gain is named when it lies past 0.1
    // to 3 octaves, the range a file holds.
    if (demo) {
        InMidBandwidth[c] = 0.1;
    } else {
        const std::optional<double> bw = PeqBandwidthOf(w[6], kept(s.cklInEQMidFreq), kept(s.cklInEQMidGain));
        const double v = bw ? *bw : UNCRUNCH_ParaEQ(4, w[6], kept(s.cklInEQMidFreq), kept(s.cklInEQMidGain));
        PanelKit::Keep(&InMidBandwidth[c], v);
        if (!bw || PanelKit::PastEnd(v, 0.1, 3.0))
            TReadBack::AtEnd(s.cklInEQMidGain);
    }
    showKnob(s.cklInEQHighShelfGain, demo ? 0.0 : ShelfGainOf(true, w[8]));
    PanelKit::Keep(&InHighShelfFreq[c], demo ? 3000.0 : ShelfCornerOf(true, w[7], kept(s.cklInEQHighShelfGain)));
    showActive(s.cbtnInLowPassBypass, demo || w[9] != 0);
    showKnob(s.cklInLowPassFreq, demo ? 20000 : w[10]);
    readCompressor(s, w + 11, demo);
    readGain(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, w + 17, demo);
}

void TKimbrelCtlFormBase::readPoEOutput(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    for (int b = 0; b < 5; ++b)
        readBand(s, b, w + 3 * b, demo);
    showActive(s.cbtnOutHighPassBypass, demo || w[15] != 0);
    showKnob(s.cklOutHighPassFreq, demo ? 800 : w[16]);
    readLimiter(s, w + 17, demo);
    readGain(s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert, w + 22, demo);
    showKnob(s.cklOutDelay, demo ? 0.0 : DelayOf(w[24]));
}

void TKimbrelCtlFormBase::readKimbrel(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    readCompressor(s, w, demo);
    showKnob(s.cklLoShelfGain, demo ? 0.0 : ShelfGainOf(false, w[5]));
    showKnob(s.cklLoShelfFreq, demo ? 400.0 : ShelfCornerOf(false, w[6], kept(s.cklLoShelfGain)));
    for (int b = 0; b < 8; ++b)
        readBand(s, b, w + 7 + 3 * b, demo);
    showKnob(s.cklHiShelfGain, demo ? 0.0 : ShelfGainOf(true, w[31]));
    showKnob(s.cklHiShelfFreq, demo ? 3000.0 : ShelfCornerOf(true, w[32], kept(s.cklHiShelfGain)));
    readGain(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, w + 33, demo);
    readLimiter(s, w + 35, demo);
}

std::vector<TReadSection*> TKimbrelCtlFormBase::matrixSections() const {
    return {sections_.faders, sections_.crosspoints[0], sections_.crosspoints[1], sections_.crosspoints[2],
            sections_.crosspoints[3], sections_.buttons};
}

void TKimbrelCtlFormBase::holdMatrix() {
    // Every word of the matrix is made of its faders, knobs and buttons
    // together: while one of its parts is unread the whole matrix waits.
    bool all = true;
    for (const TReadSection* s : matrixSections())
        all = all && s->Filled();
    for (QWidget* area : matrixAreas_)
        area->setEnabled(all);
}

void TKimbrelCtlFormBase::makeSections() {
    TReadBack& rb = ReadBack();
    const bool demo = DemoMode != 0;
    const QString current = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
    auto crosspoint = [](const char* what) {
        return QStringLiteral("SNMP status:%1 - ") + QLatin1String(what) + QStringLiteral(" in GetCrosspointSetup");
    };
    // A link box sends the word of all four boxes and copies its pair's
    // first channel to the second.
    sections_.general = rb.Section(QStringLiteral("Links"), {cbInLink[0], cbInLink[1], cbOutLink[0], cbOutLink[1]});
    rb.Reader({sections_.general}, [this, demo, current] {
        int32_t general[3] = {15, 0, 0};
        if (ReadBack().Ok(demo ? 0 : Device->GetGeneralData(general), current))
            ReadBack().Fill(sections_.general, [&] { tickLinks(general[0]); });
    });
    for (int c = 0; c < 4; ++c) {
        const QString n = QString::number(c + 1);
        const Channel& ch = Ch[c];
        // Kimbrel's limiters stand on the matrix page but come with their
        // channel's read (none on KimbrelPoE's input strips).
        std::vector<QWidget*> controls{inStrips_[c], c % 2 == 0 ? cbInLink[c / 2] : nullptr};
        if (!PoE)
            controls.insert(controls.end(), {ch.cklLimitThresh, ch.cklLimitAttack, ch.cklLimitRelease, ch.cbtnLimitBypass});
        sections_.inputs[c] = rb.Section(PoE ? QStringLiteral("Input CH ") + n : QStringLiteral("CH ") + n, controls);
        rb.Reader({sections_.inputs[c]}, [this, c, demo, current] {
            int32_t w[39] = {};
            const int r = demo ? 0 : PoE ? PoEDevice->GetLocalInputChannelData(w, c) : KimDevice->GetLocalChannelData(w, c);
            if (!ReadBack().Ok(r, current))
                return;
            ReadBack().Fill(sections_.inputs[c], [&] {
                if (PoE)
                    readPoEInput(c, w, demo);
                else
                    readKimbrel(c, w, demo);
            });
        });
    }
    if (PoE)
        for (int c = 0; c < 4; ++c) {
            sections_.outputs[c] = rb.Section(QStringLiteral("Output CH ") + QString::number(c + 1),
                                              {outStrips_[c], c % 2 == 0 ? cbOutLink[c / 2] : nullptr});
            rb.Reader({sections_.outputs[c]}, [this, c, demo, current] {
                int32_t w[25] = {};
                if (ReadBack().Ok(demo ? 0 : PoEDevice->GetLocalOutputChannelData(w, c), current))
                    ReadBack().Fill(sections_.outputs[c], [&] { readPoEOutput(c, w, demo); });
            });
        }
    // The matrix: each read fills its own controls; the areas holding them
    // are held while any part is unread (holdMatrix).
    std::vector<QWidget*> faders(fdrMatrixIn.begin(), fdrMatrixIn.end());
    faders.insert(faders.end(), fdrMatrixOut.begin(), fdrMatrixOut.end());
    sections_.faders = rb.Section(QStringLiteral("Matrix faders"), faders);
    rb.Reader({sections_.faders}, [this, demo, crosspoint] {
        int32_t f[25] = {};
        if (ReadBack().Ok(demo ? 0 : Device->GetMatrixFaderData(f), crosspoint("FaderData")))
            ReadBack().Fill(sections_.faders, [&] {
                for (int i = 0; i < kMatrixInputs; ++i)
                    PanelKit::SetFader(fdrMatrixIn[i], f[i]);
                for (int o = 0; o < kMatrixOutputs; ++o)
                    PanelKit::SetFader(fdrMatrixOut[o], f[kMatrixInputs + o]);
            });
    });
    for (int g = 0; g < 4; ++g) {
        // Group g is outputs 3g to 3g+2 of every input.
        std::vector<QWidget*> knobs;
        for (int i = 0; i < kMatrixInputs; ++i)
            for (int o = 3 * g; o < 3 * g + 3; ++o)
                knobs.push_back(ckMatrix[i][o]);
        sections_.crosspoints[g] = rb.Section(QStringLiteral("Crosspoint group %1").arg(g + 1), knobs);
        rb.Reader({sections_.crosspoints[g]}, [this, g, demo, crosspoint] {
            int32_t w[39];
            std::fill(std::begin(w), std::end(w), -100);
            if (!ReadBack().Ok(demo ? 0 : Device->GetCrosspointGroup(w, g, false), crosspoint("CrosspointData")))
                return;
            ReadBack().Fill(sections_.crosspoints[g], [&] {
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < kMatrixInputs; ++i)
                        PanelKit::SetKnob(ckMatrix[i][3 * g + k], w[k * kMatrixInputs + i]);
            });
            showSelectedCrosspoint();
        });
    }
    std::vector<QWidget*> buttons;
    for (const auto* a : {&cbtnMatrixInMute, &cbtnMatrixInSolo, &cbtnMatrixInInvert})
        buttons.insert(buttons.end(), a->begin(), a->end());
    for (const auto* a : {&cbtnMatrixOutMute, &cbtnMatrixOutInvert})
        buttons.insert(buttons.end(), a->begin(), a->end());
    sections_.buttons = rb.Section(QStringLiteral("Matrix buttons"), buttons);
    rb.Reader({sections_.buttons}, [this, demo, crosspoint] {
        int32_t b[25] = {};
        if (ReadBack().Ok(demo ? 0 : Device->GetMatrixButtonData(b), crosspoint("ButtonData")))
            ReadBack().Fill(sections_.buttons, [&] {
                for (int i = 0; i < kMatrixInputs; ++i) {
                    showActive(cbtnMatrixInMute[i], b[i] & 1);
                    showActive(cbtnMatrixInSolo[i], b[i] & 2);
                    showActive(cbtnMatrixInInvert[i], b[i] & 4);
                }
                for (int o = 0; o < kMatrixOutputs; ++o) {
                    showActive(cbtnMatrixOutMute[o], b[kMatrixInputs + o] & 1);
                    showActive(cbtnMatrixOutInvert[o], b[kMatrixInputs + o] & 2);
                }
            });
    });
    // Whenever the kit gives controls back, the matrix follows its parts.
    rb.SetEnableRules([this] { holdMatrix(); });
}

void TKimbrelCtlFormBase::ReadUnit() {
    TReadBack& rb = ReadBack();
    rb.Begin();
    rb.ReadAll();
    rb.End();
    holdMatrix();
}

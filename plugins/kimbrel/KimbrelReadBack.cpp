// The Kimbrel form's read-back: the unit's words of every strip, the links
// and the matrix, each shown with checked setters in its section.
#include "KimbrelCtl.h"
#include "KimbrelCtlParts.h"

#include "KimbrelDevice.h"
#include "ReadBack.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "cruncher/cruncher.h"

#include <cmath>

using namespace KimbrelCtlParts;

namespace {

using Channel = TKimbrelCtlFormBase::Channel;

double threshold(int32_t w) { return UNCRUNCH_Compressor(2, w) - 23.0; }

// The unit's words of the blocks both models have, in their read order.
// Bypass, threshold, ratio, attack, release.
void readCompressor(Channel& s, const int32_t* w, bool demo) {
    showActive(s.cbtnCompBypass, demo || w[0] != 0);
    showKnob(s.cklCompThresh, demo ? 0.0 : threshold(w[1]));
    showKnob(s.cklCompRatio, demo ? 1.0 : UNCRUNCH_Compressor(4, w[2]));
    showKnob(s.cklCompAttack, demo ? 0.01 : UNCRUNCH_Compressor(0, w[3]));
    showKnob(s.cklCompRelease, demo ? 0.1 : UNCRUNCH_Compressor(1, w[4]));
}
// Bypass, threshold, attack, release.
void readLimiter(Channel& s, const int32_t* w, bool demo) {
    showActive(s.cbtnLimitBypass, demo || w[0] != 0);
    showKnob(s.cklLimitThresh, demo ? 0.0 : threshold(w[1]));
    showKnob(s.cklLimitAttack, demo ? 0.01 : UNCRUNCH_Compressor(0, w[2]));
    showKnob(s.cklLimitRelease, demo ? 0.1 : UNCRUNCH_Compressor(1, w[3]));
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
// A band's bandwidth from its "a" word, with the band's frequency and gain as
// the unit holds them. The decoder searches 0.1 to 3 octaves only: a word
// of a narrower or wider band comes back at that end, and NAMED is named as
// outside its range. A bandwidth of 0 shows the knob's least.
double bandwidth(int32_t a, double hz, double gain, QObject* named) {
    const double bw = UNCRUNCH_ParaEQ(4, a, hz, gain);
    // The word falls as the band widens; a band within the search's own step
    // of an end is at that end.
    const bool narrower = a > std::trunc(CRUNCHER_ParaEQ(0, hz, gain, 0.1 - 0.001));
    const bool wider = a < std::trunc(CRUNCHER_ParaEQ(0, hz, gain, 3.0 + 0.001));
    if (narrower || wider)
        TReadBack::AtEnd(named);
    return bw == 0.0 ? 0.1 : bw;
}
// A band's gain, frequency and bandwidth.
void readBand(Channel& s, int b, const int32_t* w, bool demo) {
    showKnob(s.cklEQGain[b], demo ? 0.0 : UNCRUNCH_ParaEQ(2, w[0], 0.0, 0.0));
    showKnob(s.cklEQFreq[b], demo ? 1000.0 : UNCRUNCH_ParaEQ(3, w[1], 0.0, 0.0));
    showKnob(s.cklEQBw[b], demo ? 0.1 : bandwidth(w[2], val(s.cklEQFreq[b]), val(s.cklEQGain[b]), s.cklEQBw[b]));
}

}  // namespace

void TKimbrelCtlFormBase::readPoEInput(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    showActive(s.cbtnInHighPassBypass, demo || w[0] != 0);
    showKnob(s.cklInHighPassFreq, demo ? 20 : w[1]);
    // The shelf corners were made with their gains: read back with them too,
    // or every open-and-change cycle moves a cut shelf's corner.
    showKnob(s.cklInEQLowShelfGain, demo ? 0.0 : UNCRUNCH_LowShelf(0, w[3], 0.0));
    PanelKit::Keep(&InLowShelfFreq[c], demo ? 400.0 : UNCRUNCH_LowShelf(1, w[2], val(s.cklInEQLowShelfGain)));
    showKnob(s.cklInEQMidGain, demo ? 0.0 : UNCRUNCH_ParaEQ(2, w[4], 0.0, 0.0));
    showKnob(s.cklInEQMidFreq, demo ? 1000.0 : UNCRUNCH_ParaEQ(3, w[5], 0.0, 0.0));
    // The bandwidth has no knob: its band's gain is named when it lies past an end.
    PanelKit::Keep(&InMidBandwidth[c],
                   demo ? 0.1 : bandwidth(w[6], val(s.cklInEQMidFreq), val(s.cklInEQMidGain), s.cklInEQMidGain));
    showKnob(s.cklInEQHighShelfGain, demo ? 0.0 : UNCRUNCH_HighShelf(0, w[8], 0.0));
    PanelKit::Keep(&InHighShelfFreq[c], demo ? 3000.0 : UNCRUNCH_HighShelf(1, w[7], val(s.cklInEQHighShelfGain)));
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
    showKnob(s.cklOutDelay, demo ? 0.0 : std::round(UNCRUNCH_Delay(1, 0, w[24]) * 10.0) / 10.0);
}

void TKimbrelCtlFormBase::readKimbrel(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    readCompressor(s, w, demo);
    showKnob(s.cklLoShelfGain, demo ? 0.0 : UNCRUNCH_LowShelf(0, w[5], 0.0));
    showKnob(s.cklLoShelfFreq, demo ? 400.0 : UNCRUNCH_LowShelf(1, w[6], val(s.cklLoShelfGain)));
    for (int b = 0; b < 8; ++b)
        readBand(s, b, w + 7 + 3 * b, demo);
    showKnob(s.cklHiShelfGain, demo ? 0.0 : UNCRUNCH_HighShelf(0, w[31], 0.0));
    showKnob(s.cklHiShelfFreq, demo ? 3000.0 : UNCRUNCH_HighShelf(1, w[32], val(s.cklHiShelfGain)));
    readGain(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, w + 33, demo);
    readLimiter(s, w + 35, demo);
}

void TKimbrelCtlFormBase::makeSections() {
    TReadBack& rb = ReadBack();
    // A link box sends the word of all four boxes and copies its pair's
    // first channel to the second.
    sections_.general = rb.Section(QStringLiteral("Links"), {cbInLink[0], cbInLink[1], cbOutLink[0], cbOutLink[1]});
    for (int c = 0; c < 4; ++c) {
        const QString n = QString::number(c + 1);
        const Channel& ch = Ch[c];
        // Kimbrel's limiters stand on the matrix page but come with their
        // channel's read (none on KimbrelPoE's input strips).
        std::vector<QWidget*> controls{inStrips_[c], c % 2 == 0 ? cbInLink[c / 2] : nullptr};
        if (!PoE)
            controls.insert(controls.end(), {ch.cklLimitThresh, ch.cklLimitAttack, ch.cklLimitRelease, ch.cbtnLimitBypass});
        sections_.inputs[c] = rb.Section(PoE ? QStringLiteral("Input CH ") + n : QStringLiteral("CH ") + n, controls);
        if (PoE)
            sections_.outputs[c] = rb.Section(QStringLiteral("Output CH ") + n,
                                              {outStrips_[c], c % 2 == 0 ? cbOutLink[c / 2] : nullptr});
    }
    // Every word of the matrix is made from its faders, knobs and buttons
    // together: the whole matrix waits for all of its reads.
    std::vector<QWidget*> matrix{edMixerValue};
    for (const auto& row : ckMatrix)
        matrix.insert(matrix.end(), row.begin(), row.end());
    for (const auto* a : {&cbtnMatrixInMute, &cbtnMatrixInSolo, &cbtnMatrixInInvert})
        matrix.insert(matrix.end(), a->begin(), a->end());
    matrix.insert(matrix.end(), fdrMatrixIn.begin(), fdrMatrixIn.end());
    matrix.insert(matrix.end(), fdrMatrixOut.begin(), fdrMatrixOut.end());
    for (const auto* a : {&cbtnMatrixOutMute, &cbtnMatrixOutInvert})
        matrix.insert(matrix.end(), a->begin(), a->end());
    sections_.faders = rb.Section(QStringLiteral("Matrix faders"), matrix);
    for (int g = 0; g < 4; ++g)
        sections_.crosspoints[g] = rb.Section(QStringLiteral("Crosspoint group %1").arg(g + 1), matrix);
    sections_.buttons = rb.Section(QStringLiteral("Matrix buttons"), matrix);
}

void TKimbrelCtlFormBase::GetCurrentSettings() {
    const bool demo = DemoMode != 0;
    TReadBack& rb = ReadBack();
    rb.Begin();
    const QString failed = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
    int32_t general[3] = {15, 0, 0};
    if (!demo && !rb.Go())
        return;
    if (rb.Ok(demo ? 0 : Device->GetGeneralData(general), failed))
        rb.Fill(sections_.general, [&] { tickLinks(general[0]); });
    int32_t w[39] = {};
    for (int c = 0; c < 4 && (demo || rb.Go()); ++c) {
        const int r = demo ? 0 : PoE ? PoEDevice->GetLocalInputChannelData(w, c) : KimDevice->GetLocalChannelData(w, c);
        if (!rb.Ok(r, failed))
            continue;
        rb.Fill(sections_.inputs[c], [&] {
            if (PoE)
                readPoEInput(c, w, demo);
            else
                readKimbrel(c, w, demo);
        });
    }
    if (PoE)
        for (int c = 0; c < 4 && (demo || rb.Go()); ++c)
            if (rb.Ok(demo ? 0 : PoEDevice->GetLocalOutputChannelData(w, c), failed))
                rb.Fill(sections_.outputs[c], [&] { readPoEOutput(c, w, demo); });
}

void TKimbrelCtlFormBase::GetCrosspointSetup() {
    const bool demo = DemoMode != 0;
    TReadBack& rb = ReadBack();
    auto failed = [](const char* what) {
        return QStringLiteral("SNMP status:%1 - ") + QLatin1String(what) + QStringLiteral(" in GetCrosspointSetup");
    };
    if (!demo && !rb.Go())
        return rb.End();
    int32_t f[25] = {};
    if (rb.Ok(demo ? 0 : Device->GetMatrixFaderData(f), failed("FaderData")))
        rb.Fill(sections_.faders, [&] {
            for (int i = 0; i < kMatrixInputs; ++i)
                PanelKit::SetFader(fdrMatrixIn[i], f[i]);
            for (int o = 0; o < kMatrixOutputs; ++o)
                PanelKit::SetFader(fdrMatrixOut[o], f[kMatrixInputs + o]);
        });
    for (int g = 0; g < 4 && (demo || rb.Go()); ++g) {
        int32_t w[39];
        std::fill(std::begin(w), std::end(w), -100);
        if (!rb.Ok(demo ? 0 : Device->GetCrosspointGroup(w, g, false), failed("CrosspointData")))
            continue;
        rb.Fill(sections_.crosspoints[g], [&] {
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < kMatrixInputs; ++i)
                    PanelKit::SetKnob(ckMatrix[i][3 * g + k], w[k * kMatrixInputs + i]);
        });
    }
    int32_t b[25] = {};
    if ((demo || rb.Go()) && rb.Ok(demo ? 0 : Device->GetMatrixButtonData(b), failed("ButtonData")))
        rb.Fill(sections_.buttons, [&] {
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
    rb.End();
}

// The strip family's decoders against its encoders. Every value a user can
// give a strip control (each knob's and fader's drag values, values typed
// with up to three decimals, the ends), written as the panel writes it and
// read back as the read-back decodes it, gives the very same words and lies
// inside the control's range; an end reads back as that end. A word no value
// of the range gives reads back past the end, however close: a unit's
// +12.001 dB is no +12 dB, its 20001.5 Hz no 20 kHz.
//
// The controls are a demo Rev 2 panel's own (its ranges, scales and drag
// steps); the encoders are the coefficient library's, called as the device
// objects call them.
#include "PanelWidgets.h"
#include "StripRecords.h"
#include "StripWords.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TessaroRev2Ctl.h"
#include "TessaroTestSupport.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace tessarotest;
using StripWords::Span;

namespace {

int32_t word(double coefficient) { return cruncher::toWord(coefficient).value_or(INT32_MIN); }

struct DemoPanel {
    std::unique_ptr<Tfrm_TessaroRev2Ctl> p;
    DemoPanel() {
        app();
        PluginEntry::PanelArgs a;
        a.ipAddress = QStringLiteral("0.0.0.0");
        a.demo = true;
        p = std::make_unique<Tfrm_TessaroRev2Ctl>(a, TTessaroPanel::Options{QStringLiteral(HALVANE_BIN_DIR)});
        p->show();   // the faders' travel is their laid-out height
        QApplication::processEvents();
    }
    ~DemoPanel() { p->close(); }
};

// What a user can give a control of RANGE: DRAGS (the control's own drag
// values), the ends, and values typed with up to three decimals (a fixed
// seed, so a failure comes back).
std::vector<double> userValues(Span range, const std::vector<double>& drags, int typed = 300) {
    std::vector<double> v = drags;
    v.push_back(range.lo);
    v.push_back(range.hi);
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<double> u(range.lo, range.hi);
    for (int k = 0; k < typed; ++k) {
        const double p = std::pow(10.0, k % 4);
        v.push_back(std::clamp(std::round(u(rng) * p) / p, range.lo, range.hi));
    }
    return v;
}

std::vector<double> knobDrags(const TLabeledKnob* k) {
    std::vector<double> v;
    for (int p = 0; p <= 100; ++p)
        v.push_back(k->CalculateActualPos(p * 0.01));
    return v;
}

std::vector<double> faderDrags(TFader* f) {
    std::vector<double> v;
    for (int y = 0; y <= f->height(); ++y)
        v.push_back(f->CalcFaderPosition(y));
    return v;
}

// A one-word control: ENCODE as the device object writes it, DECODE as the
// read-back reads it.
void expectOneWord(const char* what, Span range, const std::vector<double>& values,
                   const std::function<double(double)>& encode, const std::function<double(int32_t, Span)>& decode) {
    SCOPED_TRACE(what);
    int failures = 0;
    for (double v : values) {
        const int32_t w = word(encode(v));
        const double d = decode(w, range);
        const bool ok = range.Holds(d) && word(encode(d)) == w && (v != range.lo || d == range.lo) &&
                        (v != range.hi || d == range.hi);
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << "value " << v << " word " << w << " read back as " << d << " (its word "
                          << word(encode(d)) << ")";
    }
}

}  // namespace

TEST(TessaroWords, EveryValueAUserGivesReadsBackToItsOwnWords) {
    DemoPanel demo;
    Tfrm_TessaroRev2Ctl& p = *demo.p;
    using namespace StripWords;

    auto gain = [](double dB) { return CRUNCHER_Gain(dB); };
    for (TFader* f : {p.fdr_InGain[0], p.fdr_OutGain[0]})
        expectOneWord(f->objectName().toLatin1().constData(), RangeOf(f), userValues(RangeOf(f), faderDrags(f)), gain,
                      [](int32_t w, Span r) { return GainDb(w, r); });

    struct Knob {
        TLabeledKnob* knob;
        std::function<double(double)> encode;
        std::function<double(int32_t, Span)> decode;
    };
    const Knob knobs[] = {
        {p.clk_OutLimitThresh[0], [](double x) { return CRUNCHER_Compressor(2, x + 23.0); }, LimiterThreshold},
        {p.clk_OutLimitAttack[0], [](double x) { return CRUNCHER_Compressor(0, x); }, LimiterAttack},
        {p.clk_OutLimitRelease[0], [](double x) { return CRUNCHER_Compressor(1, x); }, LimiterRelease},
        {p.clk_OutDuckerThresh[0], [](double x) { return CRUNCHER_Ducker(0, x); },
         [](int32_t w, Span r) { return Ducker(0, w, r); }},
        {p.clk_OutDuckerDepth[0], [](double x) { return CRUNCHER_Ducker(1, x); },
         [](int32_t w, Span r) { return Ducker(1, w, r); }},
        {p.clk_OutDuckerHoldTime[0], [](double x) { return CRUNCHER_Ducker(4, x); },
         [](int32_t w, Span r) { return Ducker(4, w, r); }},
    };
    for (const Knob& k : knobs)
        expectOneWord(k.knob->objectName().toLatin1().constData(), RangeOf(k.knob),
                      userValues(RangeOf(k.knob), knobDrags(k.knob)), k.encode, k.decode);

    // The gates follow their ducker's threshold and hold time: the value
    // read back gives their words too.
    for (int sel : {0, 4}) {
        TLabeledKnob* k = sel == 0 ? p.clk_OutDuckerThresh[0] : p.clk_OutDuckerHoldTime[0];
        SCOPED_TRACE(k->objectName().toStdString());
        for (double v : userValues(RangeOf(k), knobDrags(k))) {
            const double d = Ducker(sel, word(CRUNCHER_Ducker(sel, v)), RangeOf(k));
            const int gs = sel == 0 ? 0 : 2;
            EXPECT_EQ(word(CRUNCHER_GateZeroCross(gs, d)), word(CRUNCHER_GateZeroCross(gs, v))) << v;
        }
    }

    // The crosspoints (a plain knob: its drag values as it computes them).
    {
        TControlKnob* k = p.ck_Crosspoint[0][0];
        std::vector<double> drags;
        for (int q = 0; q <= 100; ++q)
            drags.push_back(k->CalculateActualPos(q * 0.01));
        expectOneWord("crosspoint", RangeOf(k), userValues(RangeOf(k), drags),
                      [](double dB) { return double(StripRecords::CrosspointWord(dB)); }, CrosspointDb);
    }

    // The shelves: the gain word, and the corner's word the gain moves.
    for (bool high : {false, true}) {
        TLabeledKnob* k = high ? p.clk_InHighShelf[0] : p.clk_InLowShelf[0];
        const double hz = high ? 1000.0 : 100.0;
        SCOPED_TRACE(k->objectName().toStdString());
        int failures = 0;
        for (double v : userValues(RangeOf(k), knobDrags(k))) {
            auto g = [&](double x) { return word(high ? CRUNCHER_HighShelf(0, x, 0.0) : CRUNCHER_LowShelf(0, x, 0.0)); };
            auto a = [&](double x) { return word(high ? CRUNCHER_HighShelf(1, hz, x) : CRUNCHER_LowShelf(1, hz, x)); };
            const double d = ShelfDb(high, g(v), a(v), hz, RangeOf(k));
            if (!(RangeOf(k).Holds(d) && g(d) == g(v) && a(d) == a(v)) && ++failures <= 5)
                ADD_FAILURE() << "shelf " << v << " read back as " << d;
        }
    }

    // The high pass: its four filter words, its whole hertz and its bypass.
    {
        TLabeledKnob* k = p.clk_InHighPassFreq[0];
        std::vector<double> values = userValues(RangeOf(k), knobDrags(k));
        values.insert(values.end(), {80.9, 98.2, 20.5, 299.999});
        for (unsigned char bypass : {0, 1}) {
            SCOPED_TRACE(bypass ? "bypassed" : "in");
            auto words = [bypass](double hz) {
                std::vector<int32_t> w;
                for (int sel : {0, 2, 4, 6})
                    w.push_back(word(CRUNCHER_HP_LP_Filter(sel, 2, 2, hz, 0.0, bypass)));
                w.push_back(static_cast<int32_t>(std::trunc(hz)));
                return w;
            };
            int failures = 0;
            for (double v : values) {
                const std::vector<int32_t> w = words(v);
                const double d = HighPassHz(w[4], w[0], w[1], bypass != 0, RangeOf(k));
                const bool ok = RangeOf(k).Holds(d) && words(d) == w && (v != 20 || d == 20) && (v != 300 || d == 300);
                if (!ok && ++failures <= 5)
                    ADD_FAILURE() << "high pass " << v << " read back as " << d;
            }
        }
    }

    // The bands: every drag frequency and some typed ones, each with gains
    // and bandwidths at and between the ends.
    {
        TLabeledKnob *gk = p.clk_OutParaGain[0][0], *fk = p.clk_OutParaFreq[0][0], *qk = p.clk_OutParaQ[0][0];
        std::vector<double> freqs = knobDrags(fk);
        freqs.insert(freqs.end(), {20.4567, 123.457, 1000.4, 19999.999, 20000});
        const double gains[] = {-12, -7.3, 0, 5.5, 12};
        const double qs[] = {0.1, 0.5, 1.41, 2.999, 3};
        int failures = 0;
        for (double hz : freqs)
            for (double g : gains)
                for (double q : qs) {
                    const int32_t wg = word(CRUNCHER_ParaEQ(2, 0.0, g, 0.0));
                    const int32_t wb = word(CRUNCHER_ParaEQ(1, hz, 0.0, 0.0));
                    const int32_t wa = word(CRUNCHER_ParaEQ(0, hz, g, q));
                    const Band b = BandOf(wg, wb, wa, RangeOf(gk), RangeOf(fk), RangeOf(qk));
                    const bool ok = !b.a && RangeOf(gk).Holds(b.gain) && RangeOf(fk).Holds(b.hz) &&
                                    RangeOf(qk).Holds(b.q) && word(CRUNCHER_ParaEQ(2, 0.0, b.gain, 0.0)) == wg &&
                                    word(CRUNCHER_ParaEQ(1, b.hz, 0.0, 0.0)) == wb &&
                                    word(CRUNCHER_ParaEQ(0, b.hz, b.gain, b.q)) == wa && (q != 0.1 || b.q == 0.1) &&
                                    (q != 3 || b.q == 3) && (g != 12 || b.gain == 12) && (g != -12 || b.gain == -12);
                    if (!ok && ++failures <= 5)
                        ADD_FAILURE() << "band " << hz << " Hz " << g << " dB Q " << q << " read back as " << b.hz
                                      << " Hz " << b.gain << " dB Q " << b.q;
                }
    }
}

TEST(TessaroWords, AWordNoValueOfTheRangeGivesIsPastTheEnd) {
    // A hair past an end, as another client or a file may leave it: the
    // value kept is past the end, so the panel names it and a save refuses
    // it, and the end typed over it is a move.
    DemoPanel demo;
    Tfrm_TessaroRev2Ctl& p = *demo.p;
    using namespace StripWords;
    auto past = [](double v, Span r) { return PanelKit::PastEnd(v, r.lo, r.hi); };

    EXPECT_TRUE(past(GainDb(word(CRUNCHER_Gain(12.001)), RangeOf(p.fdr_OutGain[0])), RangeOf(p.fdr_OutGain[0])));
    EXPECT_TRUE(past(LimiterRelease(word(CRUNCHER_Compressor(1, 30.0029)), RangeOf(p.clk_OutLimitRelease[0])),
                     RangeOf(p.clk_OutLimitRelease[0])));
    EXPECT_TRUE(past(LimiterAttack(word(CRUNCHER_Compressor(0, 1.00005)), RangeOf(p.clk_OutLimitAttack[0])),
                     RangeOf(p.clk_OutLimitAttack[0])));
    EXPECT_TRUE(past(HighPassHz(301, word(CRUNCHER_HP_LP_Filter(0, 2, 2, 301.0, 0.0, 0)),
                                word(CRUNCHER_HP_LP_Filter(2, 2, 2, 301.0, 0.0, 0)), false, RangeOf(p.clk_InHighPassFreq[0])),
                     RangeOf(p.clk_InHighPassFreq[0])));
    const Span xp = RangeOf(p.ck_Crosspoint[0][0]);
    EXPECT_TRUE(past(CrosspointDb(536870913, xp), xp));
    // A negative crosspoint word is no -100 dB (that is 0).
    EXPECT_TRUE(past(CrosspointDb(-5, xp), xp));
    EXPECT_EQ(CrosspointDb(0, xp), -100.0);

    // A band 1.5 Hz above 20 kHz, and one a hair wider than 3 octaves.
    const Span gr = RangeOf(p.clk_OutParaGain[0][0]), fr = RangeOf(p.clk_OutParaFreq[0][0]),
               qr = RangeOf(p.clk_OutParaQ[0][0]);
    Band b = BandOf(word(CRUNCHER_ParaEQ(2, 0.0, 2.0, 0.0)), word(CRUNCHER_ParaEQ(1, 20001.5, 0.0, 0.0)),
                    word(CRUNCHER_ParaEQ(0, 20001.5, 2.0, 1.0)), gr, fr, qr);
    EXPECT_TRUE(past(b.hz, fr)) << b.hz;
    b = BandOf(word(CRUNCHER_ParaEQ(2, 0.0, 0.0, 0.0)), word(CRUNCHER_ParaEQ(1, 1000.0, 0.0, 0.0)),
               word(CRUNCHER_ParaEQ(0, 1000.0, 0.0, 3.0005)), gr, fr, qr);
    EXPECT_TRUE(past(b.q, qr)) << b.q;
}

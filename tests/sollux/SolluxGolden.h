// A Sollux unit whose every field holds its own value, in two patterns: the
// values (the same integers tests/fixtures/sollux/make_golden.py packs into
// Sollux_a.dcf and Sollux_b.dcf, reals in thousandths, so the doubles agree
// bit for bit), the words a unit holds for them (made here with the cruncher
// by the device tables' formulas, never by the panel), and the check of
// what a panel shows for them.
//
// Fields with two values follow a bit of the strip's number that differs
// between like fields and between the patterns (pattern A: bit 0, 1, 2;
// pattern B: bit 1, 2, 0 inverted), so that no two strips or like fields can
// be swapped unseen; the analog inputs swap mic and line between patterns.
#pragma once

#include "SolluxCtl.h"
#include "SolluxTestSupport.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace solluxtest {

inline double milli(int n) { return n / 1000.0; }
inline int bit(int n, int k) { return (n >> k) & 1; }

struct GoldenInput {
    double gain;
    int bypass, hz, mode, nom;
    double low, high;
};

struct GoldenOutput {
    double gain[2], q[2], hz[2];
    int bypass;
    double thresh, attack, release, level;
};

struct GoldenRooms {
    int32_t combination, count;
    const char* names[4];
};

struct Golden {
    std::array<GoldenInput, 18> in;
    std::array<GoldenOutput, 6> out;
    // Items of the analog groups by input: -1 none.
    int mic[2], line[2], phantom[2], boost[2];
    int32_t armWord;   // the analog I/O word of those items
    std::array<int32_t, 108> crosspoints;   // word o * 18 + i
    GoldenRooms rooms;
    int32_t hostVersion;   // bits 24-31 major, 0-7 minor
    int cnMajor, cnMinor;
};

// Pattern P (0: A, 1: B).
inline Golden MakeGolden(int p) {
    Golden g{};
    for (int s = 0; s < 18; ++s)
        g.in[s] = {milli(-40500 + 2750 * s + 125 * p),
                   p == 0 ? bit(s, 0) : bit(s, 1) ^ 1,
                   25 + 15 * s + 3 * p,
                   p == 0 ? bit(s, 1) : bit(s, 2) ^ 1,
                   p == 0 ? bit(s, 2) : bit(s, 0) ^ 1,
                   milli(-11500 + 1250 * s + 250 * p),
                   milli(10750 - 1250 * s - 250 * p)};
    for (int o = 0; o < 6; ++o) {
        GoldenOutput& v = g.out[o];
        for (int b = 0; b < 2; ++b) {
            v.gain[b] = milli(-10750 + 2500 * o + 1500 * b + 125 * p);
            v.q[b] = milli(300 + 400 * o + 150 * b + 25 * p);
        }
        v.hz[0] = 40 + 310 * o + 7 * p;
        v.hz[1] = 12000 - 2100 * o - 11 * p;
        v.bypass = p == 0 ? bit(o, 0) : bit(o, 1) ^ 1;
        v.thresh = milli(-3500 - 15000 * o - 500 * p);
        v.attack = milli(2 + 150 * o + 7 * p);
        v.release = milli(250 + 4500 * o + 33 * p);
        v.level = milli(-33250 + 7000 * o + 125 * p);
    }
    if (p == 0) {
        // Input 1 mic "+30dB" (0x20), input 2 line "-6dB" (0x1F); phantom
        // on, off; boost "+10dB", "0 dB".
        g.mic[0] = 2, g.mic[1] = -1, g.line[0] = -1, g.line[1] = 1;
        g.phantom[0] = 0, g.phantom[1] = 1, g.boost[0] = 1, g.boost[1] = 0;
        g.armWord = 0x20 | (0x1F << 8) | 0x10000 | 0x4000;
        g.rooms = {0x4201, 4, {"Hall", "Foyer", "Bar", "Stage"}};   // B in 2, C in 1, D in 3
        g.hostVersion = (3 << 24) | (0x5A << 16) | (0xB6 << 8) | 7;
        g.cnMajor = 4, g.cnMinor = 9;
    } else {
        // Input 1 line "-12dB" (0x3F), input 2 mic "+20dB" (0x15); phantom
        // off, on; boost "0 dB", "+10dB".
        g.mic[0] = -1, g.mic[1] = 4, g.line[0] = 2, g.line[1] = -1;
        g.phantom[0] = 1, g.phantom[1] = 0, g.boost[0] = 0, g.boost[1] = 1;
        g.armWord = 0x3F | (0x15 << 8) | 0x20000 | 0x40;
        g.rooms = {0x1402, 3, {"Aula", "Gallery", "Kitchen", "Deck"}};   // B in 1, C in 3, D in 2 (absent)
        g.hostVersion = (9 << 24) | (0x11 << 8) | 2;
        g.cnMajor = 6, g.cnMinor = 13;
    }
    for (int k = 0; k < 108; ++k)
        g.crosspoints[k] = p == 0 ? 536870912 - 4000000 * k : 3000000 + 4500000 * k;
    return g;
}

inline int32_t word(double v) { return *cruncher::toWord(v); }

// "PreProcessing/Analog 1" ... "PreProcessing/CN16".
inline QString channelPart(int c) {
    return c < 2 ? QStringLiteral("PreProcessing/Analog %1").arg(c + 1) : QStringLiteral("PreProcessing/CN%1").arg(c - 1);
}

// Every DSP word of G as the unit holds it once it took G (the device
// tables' SET formulas): identifier, word.
inline std::vector<std::pair<std::string, int32_t>> DspWords(const Golden& g) {
    std::vector<std::pair<std::string, int32_t>> w;
    auto add = [&w](const QString& block, const QString& param, int32_t v) { w.push_back({oidOf(block, param), v}); };
    for (int c = 0; c < 18; ++c) {
        const GoldenInput& v = g.in[c];
        const QString n = QString::number(c + 1), cp = channelPart(c);
        add(QStringLiteral("PreProcessing/MaxGain"), QStringLiteral("g_") + n, word(CRUNCHER_Gain(v.gain)));
        const char* hp[4] = {"a_1", "b_1", "c_1", "k"};
        for (int k = 0; k < 4; ++k)
            add(cp + "/High Pass", QString::fromLatin1(hp[k]), word(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, v.hz, 0.0, v.bypass)));
        add(cp + "/High Pass Settings", QStringLiteral("user_int_1"), v.bypass);
        add(cp + "/High Pass Settings", QStringLiteral("user_int_2"), v.hz);
        add(cp + "/AutoMix/2 CH Automixer", QStringLiteral("dsp_bypass"), v.mode);
        add(QStringLiteral("PreProcessing/18x1 Mixer"), QStringLiteral("input_%1_output_1_send").arg(c + 1),
            v.nom ? 536870912 : 5368);
        add(cp + "/Low Shelf", QStringLiteral("a"), word(CRUNCHER_LowShelf(1, 100.0, v.low)));
        add(cp + "/Low Shelf", QStringLiteral("g"), word(CRUNCHER_LowShelf(0, v.low, 0.0)));
        add(cp + "/High Shelf", QStringLiteral("a"), word(CRUNCHER_HighShelf(1, 1000.0, v.high)));
        add(cp + "/High Shelf", QStringLiteral("g"), word(CRUNCHER_HighShelf(0, v.high, 0.0)));
    }
    for (int o = 0; o < 6; ++o) {
        const GoldenOutput& v = g.out[o];
        for (int b = 0; b < 2; ++b) {
            const QString pb = QStringLiteral("PostProcessing/Parametric%1%2").arg(o + 1).arg(b + 1);
            add(pb, QStringLiteral("a"), word(CRUNCHER_ParaEQ(0, v.hz[b], v.gain[b], v.q[b])));
            add(pb, QStringLiteral("b"), word(CRUNCHER_ParaEQ(1, v.hz[b], 0.0, 0.0)));
            add(pb, QStringLiteral("g"), word(CRUNCHER_ParaEQ(2, 0.0, v.gain[b], 0.0)));
        }
        const QString lb = QStringLiteral("PostProcessing/Limiter %1/Compressor").arg(o + 1);
        add(lb, QStringLiteral("dsp_bypass"), v.bypass);
        add(lb, QStringLiteral("threshold"), word(CRUNCHER_Compressor(2, v.thresh + 23.0)));
        add(lb, QStringLiteral("dsp_attack"), word(CRUNCHER_Compressor(0, v.attack)));
        add(lb, QStringLiteral("dsp_release"), word(CRUNCHER_Compressor(1, v.release)));
        add(o < 2 ? QStringLiteral("PostProcessing/LocalMaxGain") : QStringLiteral("PostProcessing/CNMaxGain"),
            QStringLiteral("g_%1").arg(o < 2 ? o + 1 : o - 1), word(CRUNCHER_Gain(v.level)));
    }
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 18; ++i)
            add(QStringLiteral("18x6 Mixer"), QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(o + 1),
                g.crosspoints[o * 18 + i]);
    return w;
}

// The unit at ADDRESS (and its host processor) holding G.
inline void SeedGolden(const std::string& address, const Golden& g) {
    cnsim::Unit& u = env().unit(address);
    for (const auto& [oid, w] : DspWords(g))
        u.setValue(oid, cnsim::Value::makeInt(w));
    u.setValue("1.3.6.1.4.1.2680.1.3.3.1.1.0", cnsim::Value::makeInt(g.cnMajor));
    u.setValue("1.3.6.1.4.1.2680.1.3.3.1.2.0", cnsim::Value::makeInt(g.cnMinor));
    cnsim::Unit& h = env().host(address);
    h.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(g.armWord));
    h.setValue(kHostTree + "13.1.0", cnsim::Value::makeInt(g.hostVersion));
    h.setValue(kHostTree + "1.1.0", cnsim::Value::makeInt(g.rooms.combination));
    h.setValue(kHostTree + "3.1.0", cnsim::Value::makeInt(g.rooms.count));
    for (int r = 0; r < 4; ++r)
        h.setValue(kHostTree + "11." + std::to_string(r + 1) + ".0", cnsim::Value::makeString(g.rooms.names[r]));
}

// What every DSP and analog control of F shows is G's; EXACT: as a file gave
// it (a read decodes words, within each decoder's precision).
inline void ExpectGoldenControls(const TSolluxCtlForm& f, const Golden& g, bool exact) {
    auto near = [exact](double got, double want, double tolerance) {
        if (exact)
            EXPECT_DOUBLE_EQ(got, want);
        else
            EXPECT_NEAR(got, want, tolerance);
    };
    for (int s = 0; s < 18; ++s) {
        SCOPED_TRACE("input strip " + std::to_string(s));
        const GoldenInput& v = g.in[s];
        near(f.fdrInGain[s]->GetFaderPosition(), v.gain, 0.001);
        EXPECT_EQ(f.cbtn_InHighPassBypass[s]->GetBtnActive(), v.bypass != 0);
        EXPECT_DOUBLE_EQ(f.clk_InHighPassFreq[s]->GetKnobPosition(), v.hz);
        EXPECT_EQ(f.rgAutoMixerMode[s]->ItemIndex(), v.mode);
        EXPECT_EQ(f.rgNOMSend[s]->ItemIndex(), v.nom);
        near(f.clkInLowShelf[s]->GetKnobPosition(), v.low, 0.001);
        near(f.clkInHighShelf[s]->GetKnobPosition(), v.high, 0.001);
    }
    for (int o = 0; o < 6; ++o) {
        SCOPED_TRACE("output strip " + std::to_string(o));
        const GoldenOutput& v = g.out[o];
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("band " + std::to_string(b));
            near(f.cklOutParaGain[o][b]->GetKnobPosition(), v.gain[b], 0.001);
            near(f.cklOutParaFreq[o][b]->GetKnobPosition(), v.hz[b], 0.05);
            // The bandwidth is searched for: its decoder is the coarsest.
            near(f.cklOutParaQ[o][b]->GetKnobPosition(), v.q[b], 0.003);
        }
        EXPECT_EQ(f.cbtnOutLimiterBypass[o]->GetBtnActive(), v.bypass != 0);
        near(f.cklOutLimitThresh[o]->GetKnobPosition(), v.thresh, 0.001);
        near(f.cklOutLimitAttack[o]->GetKnobPosition(), v.attack, v.attack * 1e-3);
        near(f.cklOutLimitRelease[o]->GetKnobPosition(), v.release, v.release * 1e-3);
        near(f.fdrOutGain[o]->GetFaderPosition(), v.level, 0.001);
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("analog " + std::to_string(k + 1));
        EXPECT_EQ(f.rgMicGain[k]->ItemIndex(), g.mic[k]);
        EXPECT_EQ(f.rgLineGain[k]->ItemIndex(), g.line[k]);
        EXPECT_EQ(f.rgPwr[k]->ItemIndex(), g.phantom[k]);
        EXPECT_EQ(f.rgOutBoost[k]->ItemIndex(), g.boost[k]);
    }
    // A knob shows thousandths of a dB.
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 18; ++i)
            EXPECT_NEAR(f.ck_Crosspoint[i][o]->GetKnobPosition(),
                        20.0 * std::log10(g.crosspoints[o * 18 + i] / 536870912.0), 0.0005001)
                << "crosspoint " << i << " -> " << o;
}

}  // namespace solluxtest

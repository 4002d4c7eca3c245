// One input strip and one output zone of either Tessaro panel with its own
// value in every field:
// the words a unit holds for it (made by the cruncher, not by the panel) and
// the check of what the panel's initial read shows, with the knobs' scales.
#pragma once

#include "TFader.h"
#include "TLabeledKnob.h"
#include "TControlButton.h"
#include "TessaroPanel.h"
#include "cruncher/cruncher.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace tessarotest {

struct ZoneValues {
    double gain[2], hz[2], q[2];
    int bypass;
    double thresh, attack, release, level;
};

inline ZoneValues DistinctZone(int z) {
    return {{-6.0 + z, 4.0 - z},   {200.0 + 500 * z, 5000.0 + 1000 * z}, {0.5 + 0.25 * z, 2.0 - 0.25 * z}, z % 2,
            -10.0 - 5 * z,        0.005 + 0.01 * z,                     0.5 + z,                          -12.0 + 4 * z};
}

// SET puts a word on the unit under block and parameter.
using WordSetter = std::function<void(const QString& block, const QString& param, double word)>;

inline void SeedZone(const WordSetter& set, const QString& outputBlock, const ZoneValues& v) {
    for (int b = 0; b < 2; ++b) {
        const QString pb = outputBlock + QStringLiteral("/Parametric %1").arg(b + 1);
        set(pb, QStringLiteral("g"), CRUNCHER_ParaEQ(2, 0.0, v.gain[b], 0.0));
        set(pb, QStringLiteral("b"), CRUNCHER_ParaEQ(1, v.hz[b], 0.0, 0.0));
        set(pb, QStringLiteral("a"), CRUNCHER_ParaEQ(0, v.hz[b], v.gain[b], v.q[b]));
    }
    const QString lb = outputBlock + QStringLiteral("/Limiter/Compressor");
    set(lb, QStringLiteral("dsp_bypass"), v.bypass);
    set(lb, QStringLiteral("threshold"), CRUNCHER_Compressor(2, v.thresh + 23.0));
    set(lb, QStringLiteral("dsp_attack"), CRUNCHER_Compressor(0, v.attack));
    set(lb, QStringLiteral("dsp_release"), CRUNCHER_Compressor(1, v.release));
    set(outputBlock + QStringLiteral("/Gain"), QStringLiteral("g"), CRUNCHER_Gain(v.level));
}

// One input strip, the same in both models.
struct InputValues {
    double gain;
    int bypass, hz, mode;
    bool nom;
    double low, high;
};

inline InputValues DistinctInput(int c) {
    return {-30.0 + 3 * c, c % 2, 40 + 20 * c, (c / 2) % 2, c % 3 == 0, -6.0 + c, 5.0 - c};
}

inline void SeedInput(const WordSetter& set, int c, const InputValues& v) {
    const QString n = QString::number(c + 1);
    const QString ib = c < 4 ? QStringLiteral("Input Processing/Analog ") + n
                             : QStringLiteral("Input Processing/CN") + QString::number(c - 3);
    set(QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_") + n, CRUNCHER_Gain(v.gain));
    set(ib + "/High Pass Settings", QStringLiteral("user_int_1"), v.bypass);
    set(ib + "/High Pass Settings", QStringLiteral("user_int_2"), v.hz);
    set(ib + "/AutoMix/2 CH Automixer", QStringLiteral("dsp_bypass"), v.mode);
    set(QStringLiteral("Input Processing/NOM Send"), QStringLiteral("input_%1_output_1_send").arg(c + 1),
        v.nom ? 536870912 : 5368);
    set(ib + "/Low Shelf", QStringLiteral("g"), CRUNCHER_LowShelf(0, v.low, 0.0));
    set(ib + "/High Shelf", QStringLiteral("g"), CRUNCHER_HighShelf(0, v.high, 0.0));
}

// Everything but the gain, which a test may leave unread on purpose.
inline void ExpectInputButGain(const TTessaroPanel& p, int c, const InputValues& v) {
    SCOPED_TRACE(c);
    EXPECT_EQ(p.cbtn_InHighPassBypass[c]->GetBtnActive(), v.bypass != 0);
    EXPECT_DOUBLE_EQ(p.clk_InHighPassFreq[c]->GetKnobPosition(), v.hz);
    EXPECT_EQ(p.rg_AutoMixerMode[c]->ItemIndex(), v.mode);
    EXPECT_EQ(p.rg_NOMSend[c]->ItemIndex(), v.nom ? 1 : 0);
    EXPECT_NEAR(p.clk_InLowShelf[c]->GetKnobPosition(), v.low, 0.01);
    EXPECT_NEAR(p.clk_InHighShelf[c]->GetKnobPosition(), v.high, 0.01);
}

// Crosspoint words: input i into zone z at -(1 + i + 9z) dB, but for OFF at -100 dB (word 0).
inline double DistinctCrosspointDb(int i, int z, int offI, int offZ) {
    return i == offI && z == offZ ? -100.0 : -(1.0 + i + 9 * z);
}

inline void ExpectZone(const TTessaroPanel& p, int z, const ZoneValues& v) {
    SCOPED_TRACE(z);
    for (int b = 0; b < 2; ++b) {
        EXPECT_NEAR(p.clk_OutParaGain[z][b]->GetKnobPosition(), v.gain[b], 0.01) << b;
        EXPECT_NEAR(p.clk_OutParaFreq[z][b]->GetKnobPosition(), v.hz[b], 1.0) << b;
        EXPECT_NEAR(p.clk_OutParaQ[z][b]->GetKnobPosition(), v.q[b], 0.01) << b;
    }
    EXPECT_EQ(p.cbtn_OutLimitBypass[z]->GetBtnActive(), v.bypass != 0);
    EXPECT_NEAR(p.clk_OutLimitThresh[z]->GetKnobPosition(), v.thresh, 0.01);
    EXPECT_NEAR(p.clk_OutLimitAttack[z]->GetKnobPosition(), v.attack, 0.0005);
    EXPECT_NEAR(p.clk_OutLimitRelease[z]->GetKnobPosition(), v.release, 0.01);
    EXPECT_NEAR(p.fdr_OutGain[z]->GetFaderPosition(), v.level, 0.01);
    // Scales: the frequencies linear, attack and release logarithmic.
    for (int b = 0; b < 2; ++b)
        EXPECT_FALSE(p.clk_OutParaFreq[z][b]->GetLogScale()) << b;
    EXPECT_TRUE(p.clk_OutLimitAttack[z]->GetLogScale());
    EXPECT_TRUE(p.clk_OutLimitRelease[z]->GetLogScale());
}

}  // namespace tessarotest

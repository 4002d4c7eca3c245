// One output zone of either Tessaro panel with its own value in every field:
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

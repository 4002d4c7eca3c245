// The settings behind the "unit" golden files that tests/fixtures/tessaro/
// make_golden.py packs by hand: every field, channel, zone and crosspoint its
// own value, built here from the same integers (reals in thousandths) and set
// on a panel's controls, or on the unit for the crosspoints. What only one
// model has is set by that model's test.
#pragma once

#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TessaroPanel.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace tessarotest::golden {

inline double milli(int n) { return n / 1000.0; }
inline bool bit(int pattern, int k) { return (pattern >> k) & 1; }

constexpr int kMic[4] = {2, 0, 1, 0};
constexpr int kPhantom[4] = {0, 1, 0, 0};
constexpr int kBoost[2] = {1, 0};
constexpr int kMuteLocal[2][2] = {{1, 0}, {1, 1}};   // [column][analog output]
constexpr int kMuteCobraNet[2][6] = {{0, 1, 1, 0, 1, 0}, {1, 1, 0, 0, 0, 1}};
constexpr int kLogic[8] = {3, 28, 0, 17, 9, 1, 22, 14};

// Crosspoint word z * 9 + i, as the unit holds it.
inline int32_t Crosspoint(int k) { return 536870912 - 7654321 * k; }

// Ducker fields of zone Z (Rev 2).
struct Ducker {
    double threshold, depth, hold;
    int primary, secondary, source;
};
inline Ducker DuckerOf(int z) {
    return {milli(-57000 + 9500 * z), milli(-95000 + 12250 * z), milli(400 + 2200 * z), z + 1, 8 - z, 12 - 2 * z};
}

// The strips and the non-DSP groups both models share.
inline void SetSharedControls(TTessaroPanel& p, int zones) {
    for (int c = 0; c < 8; ++c) {
        p.fdr_InGain[c]->SetFaderPosition(milli(-40500 + 3000 * c));
        p.cbtn_InHighPassBypass[c]->SetBtnActive(bit(0x4B, c));
        p.clk_InHighPassFreq[c]->SetKnobPosition(25.0 + 31 * c);
        p.rg_AutoMixerMode[c]->SetItemIndex(bit(0x35, c));
        p.rg_NOMSend[c]->SetItemIndex(bit(0x8E, c));
        p.clk_InLowShelf[c]->SetKnobPosition(milli(-11500 + 1250 * c));
        p.clk_InHighShelf[c]->SetKnobPosition(milli(10750 - 1500 * c));
    }
    for (int z = 0; z < zones; ++z) {
        const double gain[2] = {milli(-10750 + 2500 * z), milli(9500 - 3000 * z)};
        const double q[2] = {milli(300 + 500 * z), milli(2900 - 400 * z)};
        const double hz[2] = {40.0 + 150 * z, 12000.0 - 2500 * z};
        for (int b = 0; b < 2; ++b) {
            p.clk_OutParaGain[z][b]->SetKnobPosition(gain[b]);
            p.clk_OutParaQ[z][b]->SetKnobPosition(q[b]);
            p.clk_OutParaFreq[z][b]->SetKnobPosition(hz[b]);
        }
        p.cbtn_OutLimitBypass[z]->SetBtnActive(bit(0xD, z));
        p.clk_OutLimitThresh[z]->SetKnobPosition(milli(-3500 - 11000 * z));
        p.clk_OutLimitAttack[z]->SetKnobPosition(milli(2 + 111 * z));
        p.clk_OutLimitRelease[z]->SetKnobPosition(milli(250 + 6500 * z));
        p.fdr_OutGain[z]->SetFaderPosition(milli(-33250 + 7000 * z));
    }
    for (int i = 0; i < 4; ++i) {
        p.rg_MicGain[i]->SetItemIndex(kMic[i]);
        p.rg_Pwr[i]->SetItemIndex(kPhantom[i]);
    }
    for (int k = 0; k < 2; ++k)
        p.rg_OutBoost[k]->SetItemIndex(kBoost[k]);
}

// The crosspoint words on the unit: SET puts word k under input i, zone z.
inline void SeedCrosspoints(int zones, const std::function<void(int i, int z, int32_t word)>& set) {
    for (int z = 0; z < zones; ++z)
        for (int i = 0; i < 9; ++i)
            set(i, z, Crosspoint(z * 9 + i));
}

inline QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The saved bytes against the golden file, naming the first difference.
inline void ExpectSameBytes(const QByteArray& got, const QByteArray& want) {
    ASSERT_EQ(got.size(), want.size());
    for (int k = 0; k < got.size(); ++k)
        if (got[k] != want[k]) {
            ADD_FAILURE() << "first difference at byte " << k;
            return;
        }
}

}  // namespace tessarotest::golden

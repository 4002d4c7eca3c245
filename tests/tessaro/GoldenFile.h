// The golden files of tests/fixtures/tessaro read by the tests' own reader
// (offsets from the file's record tables, not the program's decoder), what a
// unit holds for them word by word (each word made by the coefficient
// library from the file's value, as the unit's objects are listed in its
// description file), and the check that a panel's controls show them.
// Used both ways: a unit seeded with a file's words must read back into the
// file's values, and a file loaded into a panel must leave the unit holding
// exactly its words.
#pragma once

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TessaroCtl.h"
#include "TessaroRev2Ctl.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "tests/support/SimTestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tessarotest::file {

// A model's byte layout of its settings file, as Read uses it: input record c at 45 + 64 * c, zone
// records from outputs(), the non-DSP block from nonDsp(), then zones * 9 four-byte crosspoint
// words from crosspoints() to size(). For T42 these come to 557, 749, 829 and 901 bytes; for Rev2
// to 557, 1069, 1165 and 1309.
struct Model {
    bool rev2;
    const char* name;   // as the golden files are named
    int zones;
    int outputSize, nonDspSize;
    QString description, mixer;
    QString outputBlock(int z) const {
        // Z counts from 0: zone 0 is "CH1 Output Processing" on the first model and "Output 1
        // Processing" on Rev 2.
        return (rev2 ? QStringLiteral("Output %1 Processing") : QStringLiteral("CH%1 Output Processing")).arg(z + 1);
    }
    // The first zone record follows the eight 64-byte input records that begin at byte 45.
    int outputs() const { return 45 + 8 * 64; }
    int nonDsp() const { return outputs() + zones * outputSize; }
    int crosspoints() const { return nonDsp() + nonDspSize; }
    // Each zone has nine crosspoint words of four bytes.
    int size() const { return crosspoints() + zones * 9 * 4; }
};

inline const Model& T42() {
    static const Model m{false, "Tessaro", 2, 96, 80, QStringLiteral("Tessaro[DSP].xml"), QStringLiteral("9x6 Mixer")};
    return m;
}
inline const Model& Rev2() {
    static const Model m{true, "TessaroRev2", 4, 128, 96, QStringLiteral("Tessaro42Rev2[DSP].xml"),
                         QStringLiteral("9x4 Mixer")};
    return m;
}

// VARIANT is one of Variants(M), so a file is named like "Tessaro_bits0.dcf".
inline QString Path(const Model& m, const char* variant) {
    return QStringLiteral(HALVANE_FIXTURES_DIR "/tessaro/%1_%2.dcf").arg(QLatin1String(m.name), QLatin1String(variant));
}
// An empty array when the file cannot be opened, which Read then reports as a size mismatch.
inline QByteArray Bytes(const Model& m, const char* variant) {
    QFile f(Path(m, variant));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The files of a model: the "unit" file and those of each bit pattern.
inline std::vector<const char*> Variants(const Model& m) {
    // Rev 2 has one bit-pattern file fewer than the first model.
    if (m.rev2)
        return {"unit", "bits0", "bits1", "bits2"};
    return {"unit", "bits0", "bits1", "bits2", "bits3"};
}

// One input channel's record as Read lays it out; hpBypass is a single byte, automixer and nom are
// 32-bit integers.
struct Input {
    double gain;
    int hpBypass;
    double hpHz;
    int automixer, nom;
    double low, lowHz, high, highHz;
};
// One zone's record; the Rev 2 fields stay zero for the first model, whose 96-byte record ends
// before them.
struct Output {
    double paraGain[2], paraQ[2], paraHz[2];
    int limiterBypass;
    double thresh, attack, release, level;
    double duckThresh, duckDepth, duckHold;   // Rev 2
    int primary, secondary, source;            // Rev 2
};
struct Settings {
    Input in[8];
    std::vector<Output> out;
    double mic[4];
    int phantom[4], boost[2];
    int logic[8];                          // Rev 2
    // Filled only for the first model; a nonzero entry is a checked mute box.
    int muteLocal[2][2], muteCobraNet[2][6];   // 4/2: [column][output]
    std::vector<int32_t> crosspoints;      // word z * 9 + i
};

// Little-endian fields at byte offsets.
inline double F64(const QByteArray& b, int at) {
    // Bytes are taken from the highest offset down, so the byte at AT ends lowest in U and the
    // eight bytes are read as a little-endian IEEE double through memcpy; AT + 8 must lie within
    // B, which Read's size check ensures.
    uint64_t u = 0;
    for (int k = 7; k >= 0; --k)
        u = (u << 8) | static_cast<uint8_t>(b[at + k]);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
// Same little-endian order as F64 over four bytes; a top byte of 0x80 or more gives a negative
// value.
inline int32_t I32(const QByteArray& b, int at) {
    uint32_t u = 0;
    for (int k = 3; k >= 0; --k)
        u = (u << 8) | static_cast<uint8_t>(b[at + k]);
    return static_cast<int32_t>(u);
}
inline int U8(const QByteArray& b, int at) { return static_cast<uint8_t>(b[at]); }

inline Settings Read(const QByteArray& f, const Model& m) {
    Settings s{};
    // With a wrong size the result is all zeros, with empty out and crosspoints vectors.
    if (f.size() != m.size()) {  // a save that failed: nothing to read, and no read past the end
        ADD_FAILURE() << "a settings file of " << f.size() << " bytes, not " << m.size();
        return s;
    }
    for (int c = 0; c < 8; ++c) {
        // Input 3 (c = 2) starts at byte 173: gain there, bypass byte at 181, frequency at 189,
        // automixer at 197, NOM at 201, then the two shelves' gain and frequency pairs from 205.
        const int r = 45 + 64 * c;
        s.in[c] = {F64(f, r), U8(f, r + 8), F64(f, r + 16), I32(f, r + 24), I32(f, r + 28),
                   F64(f, r + 32), F64(f, r + 40), F64(f, r + 48), F64(f, r + 56)};
    }
    for (int z = 0; z < m.zones; ++z) {
        // Each field below sits at a fixed offset within the zone record: two parametric bands of
        // gain, Q and frequency in 48 bytes, then limiter fields, then level at 80.
        const int r = m.outputs() + m.outputSize * z;
        Output o{};
        for (int b = 0; b < 2; ++b) {
            o.paraGain[b] = F64(f, r + 8 * b);
            o.paraQ[b] = F64(f, r + 16 + 8 * b);
            o.paraHz[b] = F64(f, r + 32 + 8 * b);
        }
        o.limiterBypass = U8(f, r + 48);
        o.thresh = F64(f, r + 56);
        o.attack = F64(f, r + 64);
        o.release = F64(f, r + 72);
        o.level = F64(f, r + 80);
        // These six fields end at byte 124 of a Rev 2 record, within its 128 bytes.
        if (m.rev2) {
            o.duckThresh = F64(f, r + 88);
            o.duckDepth = F64(f, r + 96);
            o.duckHold = F64(f, r + 104);
            o.primary = I32(f, r + 112);
            o.secondary = I32(f, r + 116);
            o.source = I32(f, r + 120);
        }
        s.out.push_back(o);
    }
    // The non-DSP block: four mic-gain doubles, four phantom integers, then two boost integers at
    // 48 and 52.
    const int n = m.nonDsp();
    for (int i = 0; i < 4; ++i) {
        s.mic[i] = F64(f, n + 8 * i);
        s.phantom[i] = I32(f, n + 32 + 4 * i);
    }
    s.boost[0] = I32(f, n + 48);
    s.boost[1] = I32(f, n + 52);
    for (int k = 0; k < 8; ++k)
        s.logic[k] = m.rev2 ? I32(f, n + 64 + 4 * k) : 0;
    for (int c = 0; c < 2 && !m.rev2; ++c) {
        for (int k = 0; k < 2; ++k)
            s.muteLocal[c][k] = U8(f, n + 64 + 2 * c + k);
        for (int k = 0; k < 6; ++k)
            s.muteCobraNet[c][k] = U8(f, n + 68 + 6 * c + k);
    }
    for (int k = 0; k < m.zones * 9; ++k)
        s.crosspoints.push_back(I32(f, m.crosspoints() + 4 * k));
    return s;
}

// One object of the unit and the word it holds.
struct Word {
    // BLOCK and PARAM name the object in the description file; Oid turns them into its identifier.
    QString block, param;
    int64_t word;
};

// The unit word for a coefficient value as cruncher::toWord encodes it.
inline int64_t W(double v) { return *cruncher::toWord(v); }

// The input control word of analog input I and the output control word of
// analog output K, as the unit's registers hold them.
inline int64_t InputControlWord(const Settings& s, int i, bool rev2) {
    // Indexed by the mic-gain setting, which must be 0, 1 or 2; phantom power sets bit 0. On Rev
    // 2, logic inputs 2i and 2i + 1 go to bits 16 and 24: mic 1, phantom on, logic 3 and 1 give 2
    // | 1 | 3 << 16 | 1 << 24 = 16973827.
    static const int micCode[3] = {4, 2, 0};
    int64_t w = micCode[static_cast<int>(s.mic[i])] | (s.phantom[i] ? 1 : 0);
    if (rev2)
        w |= (int64_t(s.logic[2 * i]) << 16) | (int64_t(s.logic[2 * i + 1]) << 24);
    return w;
}
inline int64_t OutputControlWord(const Settings& s, int k, bool rev2) {
    // Boost setting 0 sets bit 8; on the first model, local mutes occupy bits 0 and 1 and CobraNet
    // mutes bits 2 to 7, so boost 0 with every box clear gives 256 | 3 | 252 = 511.
    int64_t w = s.boost[k] == 0 ? 256 : 0;
    if (!rev2) {
        // A checked mute box is a clear bit.
        for (int r = 0; r < 2; ++r)
            w |= s.muteLocal[k][r] ? 0 : 1 << r;
        for (int r = 0; r < 6; ++r)
            w |= s.muteCobraNet[k][r] ? 0 : 1 << (2 + r);
    }
    return w;
}

// Every object a panel reads or a load writes, with the word the unit holds
// for S.
inline std::vector<Word> Words(const Settings& s, const Model& m) {
    // The order follows inputs, then zones, then control registers; Seed and ExpectHolds go
    // through it in that order and stop at their first failed assertion.
    std::vector<Word> w;
    auto add = [&w](const QString& block, const QString& param, int64_t word) { w.push_back({block, param, word}); };
    for (int c = 0; c < 8; ++c) {
        const Input& in = s.in[c];
        const QString n = QString::number(c + 1);
        // Inputs 1 to 4 are "Analog 1" to "Analog 4"; inputs 5 to 8 are "CN1" to "CN4".
        const QString ib = c < 4 ? QStringLiteral("Input Processing/Analog ") + n
                                 : QStringLiteral("Input Processing/CN") + QString::number(c - 3);
        add(QStringLiteral("Input Processing/MaxGain"), QStringLiteral("g_") + n, W(CRUNCHER_Gain(in.gain)));
        const char* hp[4] = {"a_1", "b_1", "c_1", "k"};
        // The four high-pass coefficients take the filter's even indices 0, 2, 4 and 6.
        for (int k = 0; k < 4; ++k)
            add(ib + "/High Pass", QString::fromLatin1(hp[k]),
                W(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, in.hpHz, 0.0, in.hpBypass ? 1 : 0)));
        add(ib + "/High Pass Settings", QStringLiteral("user_int_1"), in.hpBypass);
        add(ib + "/High Pass Settings", QStringLiteral("user_int_2"), static_cast<int64_t>(in.hpHz));
        add(ib + "/AutoMix/2 CH Automixer", QStringLiteral("dsp_bypass"), in.automixer);
        // NOM on writes 536870912 and off writes 5368; by CrosspointDb's scale these are 0 dB and
        // about -100 dB.
        add(QStringLiteral("Input Processing/NOM Send"), QStringLiteral("input_%1_output_1_send").arg(c + 1),
            in.nom ? 536870912 : 5368);
        add(ib + "/Low Shelf", QStringLiteral("a"), W(CRUNCHER_LowShelf(1, in.lowHz, in.low)));
        // Each shelf stores a frequency-dependent word a and a gain-only word g.
        add(ib + "/Low Shelf", QStringLiteral("g"), W(CRUNCHER_LowShelf(0, in.low, 0.0)));
        add(ib + "/High Shelf", QStringLiteral("a"), W(CRUNCHER_HighShelf(1, in.highHz, in.high)));
        add(ib + "/High Shelf", QStringLiteral("g"), W(CRUNCHER_HighShelf(0, in.high, 0.0)));
    }
    for (int z = 0; z < m.zones; ++z) {
        const Output& o = s.out[z];
        const QString ob = m.outputBlock(z);
        for (int b = 0; b < 2; ++b) {
            const QString pb = ob + QStringLiteral("/Parametric %1").arg(b + 1);
            add(pb, QStringLiteral("a"), W(CRUNCHER_ParaEQ(0, o.paraHz[b], o.paraGain[b], o.paraQ[b])));
            add(pb, QStringLiteral("b"), W(CRUNCHER_ParaEQ(1, o.paraHz[b], 0.0, 0.0)));
            add(pb, QStringLiteral("g"), W(CRUNCHER_ParaEQ(2, 0.0, o.paraGain[b], 0.0)));
        }
        const QString lb = ob + QStringLiteral("/Limiter/Compressor");
        add(lb, QStringLiteral("dsp_bypass"), o.limiterBypass);
        // The threshold word is made from the file's threshold with 23 added.
        add(lb, QStringLiteral("threshold"), W(CRUNCHER_Compressor(2, o.thresh + 23.0)));
        add(lb, QStringLiteral("dsp_attack"), W(CRUNCHER_Compressor(0, o.attack)));
        add(lb, QStringLiteral("dsp_release"), W(CRUNCHER_Compressor(1, o.release)));
        add(ob + QStringLiteral("/Gain"), QStringLiteral("g"), W(CRUNCHER_Gain(o.level)));
        if (m.rev2) {
            // Each Rev 2 zone has two ducker and gate pairs, both given the same file values;
            // ducker attack, ducker release and gate depth are fixed and do not come from the
            // file.
            for (int k = 1; k <= 2; ++k) {
                const QString db = QStringLiteral("Ducker/CH%1-%2 Ducker/Ducker").arg(z + 1).arg(k);
                const QString gb = QStringLiteral("Ducker/CH%1-%2 Gate/Gate").arg(z + 1).arg(k);
                add(db, QStringLiteral("threshold"), W(CRUNCHER_Ducker(0, o.duckThresh)));
                add(db, QStringLiteral("dsp_depth"), W(CRUNCHER_Ducker(1, o.duckDepth)));
                add(db, QStringLiteral("dsp_hold_time"), W(CRUNCHER_Ducker(4, o.duckHold)));
                add(db, QStringLiteral("dsp_attack"), W(CRUNCHER_Ducker(2, 0.005)));
                add(db, QStringLiteral("dsp_release"), W(CRUNCHER_Ducker(3, 0.25)));
                add(gb, QStringLiteral("threshold"), W(CRUNCHER_GateZeroCross(0, o.duckThresh)));
                add(gb, QStringLiteral("dsp_depth"), W(CRUNCHER_GateZeroCross(1, -100.0)));
                add(gb, QStringLiteral("dsp_hold_time"), W(CRUNCHER_GateZeroCross(2, o.duckHold)));
            }
            add(QStringLiteral("8x8 Router"), QStringLiteral("output_select_%1").arg(z + 5), o.primary);
            // The secondary selection is written only when a primary is chosen, otherwise 0;
            // ExpectShows checks the panel the same way.
            add(QStringLiteral("8x8 Router"), QStringLiteral("output_select_%1").arg(z + 1),
                o.primary ? o.secondary : 0);
            add(QStringLiteral("Source Select/Output %1/Source Router 2").arg(z + 1), QStringLiteral("output_select_1"),
                o.source);
        }
        for (int i = 0; i < 9; ++i)
            add(m.mixer, QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(z + 1), s.crosspoints[z * 9 + i]);
    }
    for (int i = 0; i < 4; ++i)
        add(QStringLiteral("Input %1 Control Register").arg(i + 1), QStringLiteral("user_int_1"),
            InputControlWord(s, i, m.rev2));
    for (int k = 0; k < 2; ++k)
        add(QStringLiteral("Output %1 Control Register").arg(k + 1), QStringLiteral("user_int_1"),
            OutputControlWord(s, k, m.rev2));
    return w;
}

// The object identifier of BLOCK/PARAM in the model's description file.
inline std::string Oid(const Model& m, const QString& block, const QString& param) {
    // A static cache across models, keyed by description file, block and param, so each
    // description file is searched once per object; an empty result for an absent object is cached
    // too.
    static std::map<QString, std::string> known;
    const QString key = m.description + QLatin1Char('|') + block + QLatin1Char('|') + param;
    auto it = known.find(key);
    if (it == known.end())
        it = known.emplace(key, halvane::test::descriptionOid(m.description, block, param)).first;
    return it->second;
}

// WORD is narrowed to 32 bits before the unit stores it.
inline void Seed(cnsim::Unit& u, const Model& m, const std::vector<Word>& words) {
    for (const Word& w : words) {
        const std::string oid = Oid(m, w.block, w.param);
        // ASSERT_FALSE returns from Seed at the first object the description lacks, leaving the
        // remaining words unseeded.
        ASSERT_FALSE(oid.empty()) << w.block.toStdString() << " " << w.param.toStdString();
        u.setValue(oid, cnsim::Value::makeInt(static_cast<int32_t>(w.word)));
    }
}

// The unit holds every word of WORDS.
inline void ExpectHolds(cnsim::Unit& u, const Model& m, const std::vector<Word>& words) {
    for (const Word& w : words) {
        const auto v = u.value(Oid(m, w.block, w.param));
        // A missing value ends the check at that object.
        ASSERT_TRUE(v.has_value()) << w.block.toStdString() << " " << w.param.toStdString();
        EXPECT_EQ(v->integer, w.word) << w.block.toStdString() << " " << w.param.toStdString();
    }
}

// How closely a control shows a value: exactly what a file gave, or what a
// word decodes to.
struct Slack {
    // Tolerances per quantity; ExpectShows widens the time slack tenfold for release and ducker
    // hold.
    double dB, hz, q, time;
};
// kExact is for values a file gave the panel directly; kDecoded is for values decoded from unit
// words, which lose precision.
inline constexpr Slack kExact{1e-9, 1e-9, 1e-9, 1e-9};
inline constexpr Slack kDecoded{0.005, 0.5, 0.002, 0.0005};

// The crosspoint knob's position for a unit word (0 is off, -100 dB).
inline double CrosspointDb(int32_t w) { return w <= 0 ? -100.0 : 20.0 * std::log10(w / 536870912.0); }

// Every comparison uses the Slack E except crosspoints, which use a fixed 1e-3 dB.
// CrosspointDb(536870912) is 0 dB, and half that word gives about -6.02 dB.
inline void ExpectShows(TTessaroPanel& p, const Model& m, const Settings& s, const Slack& e) {
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(testing::Message() << "input " << c + 1);
        const Input& in = s.in[c];
        EXPECT_NEAR(p.fdr_InGain[c]->GetFaderPosition(), in.gain, e.dB);
        EXPECT_EQ(p.cbtn_InHighPassBypass[c]->GetBtnActive(), in.hpBypass != 0);
        EXPECT_NEAR(p.clk_InHighPassFreq[c]->GetKnobPosition(), in.hpHz, e.hz);
        EXPECT_EQ(p.rg_AutoMixerMode[c]->ItemIndex(), in.automixer);
        EXPECT_EQ(p.rg_NOMSend[c]->ItemIndex(), in.nom);
        EXPECT_NEAR(p.clk_InLowShelf[c]->GetKnobPosition(), in.low, e.dB);
        EXPECT_NEAR(p.clk_InHighShelf[c]->GetKnobPosition(), in.high, e.dB);
    }
    for (int z = 0; z < m.zones; ++z) {
        SCOPED_TRACE(testing::Message() << "output " << z + 1);
        const Output& o = s.out[z];
        for (int b = 0; b < 2; ++b) {
            EXPECT_NEAR(p.clk_OutParaGain[z][b]->GetKnobPosition(), o.paraGain[b], e.dB) << "band " << b + 1;
            EXPECT_NEAR(p.clk_OutParaFreq[z][b]->GetKnobPosition(), o.paraHz[b], e.hz) << "band " << b + 1;
            EXPECT_NEAR(p.clk_OutParaQ[z][b]->GetKnobPosition(), o.paraQ[b], e.q) << "band " << b + 1;
        }
        EXPECT_EQ(p.cbtn_OutLimitBypass[z]->GetBtnActive(), o.limiterBypass != 0);
        EXPECT_NEAR(p.clk_OutLimitThresh[z]->GetKnobPosition(), o.thresh, e.dB);
        EXPECT_NEAR(p.clk_OutLimitAttack[z]->GetKnobPosition(), o.attack, e.time);
        EXPECT_NEAR(p.clk_OutLimitRelease[z]->GetKnobPosition(), o.release, e.time * 10);
        EXPECT_NEAR(p.fdr_OutGain[z]->GetFaderPosition(), o.level, e.dB);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(p.ck_Crosspoint[i][z]->GetKnobPosition(), CrosspointDb(s.crosspoints[z * 9 + i]), 1e-3)
                << "crosspoint " << i + 1;
    }
    for (int i = 0; i < 4; ++i) {
        // The mic gain is stored as a double and compared as its truncated integer index.
        EXPECT_EQ(p.rg_MicGain[i]->ItemIndex(), static_cast<int>(s.mic[i])) << "analog input " << i + 1;
        EXPECT_EQ(p.rg_Pwr[i]->ItemIndex(), s.phantom[i]) << "analog input " << i + 1;
    }
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(p.rg_OutBoost[k]->ItemIndex(), s.boost[k]) << "analog output " << k + 1;
    // The Rev 2 checks cover four zones and the first model's checks cover its mute boxes; the
    // panel's runtime type decides which group runs.
    if (auto* r = dynamic_cast<Tfrm_TessaroRev2Ctl*>(&p)) {
        for (int z = 0; z < 4; ++z) {
            SCOPED_TRACE(testing::Message() << "zone " << z + 1);
            const Output& o = s.out[z];
            EXPECT_NEAR(r->clk_OutDuckerThresh[z]->GetKnobPosition(), o.duckThresh, e.dB);
            EXPECT_NEAR(r->clk_OutDuckerDepth[z]->GetKnobPosition(), o.duckDepth, e.dB);
            EXPECT_NEAR(r->clk_OutDuckerHoldTime[z]->GetKnobPosition(), o.duckHold, e.time * 10);
            EXPECT_EQ(r->cmb_OutDuckerPrimary[z]->currentIndex(), o.primary);
            EXPECT_EQ(r->cmb_OutDuckerSecondary[z]->currentIndex(), o.primary ? o.secondary : 0);
            EXPECT_EQ(r->cb_OutSrcSel[z]->currentIndex(), o.source);
        }
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(r->cb_Input[k]->currentIndex(), s.logic[k]) << "logic input " << k + 1;
    }
    if (auto* t = dynamic_cast<Tfrm_TessaroCtl*>(&p))
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(t->cb_LocalOut[c][k]->isChecked(), s.muteLocal[c][k] != 0) << c << " " << k;
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(t->cb_CNOut[c][k]->isChecked(), s.muteCobraNet[c][k] != 0) << c << " " << k;
        }
}

}  // namespace tessarotest::file

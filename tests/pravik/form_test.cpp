// The Pravik panels driven offscreen as a user would, against cnsim: the
// initial read, handlers and linked partners, stereo links and mono mixes,
// settings files (golden files from demo-mode saves, refusals), Store as
// Default, failures and demo mode. Screenshots of every page go to
// build/screenshots.
#include "PravikCtl.h"
#include "tests/support/SilenceListener.h"
#include "PanelTestSupport.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "IoPanelFlows.h"
#include "StoreAsDefault.h"
#include "platform/dialogs/app.h"
#include "platform/firmware/firmware.h"
#include "platform/discovery/hrcheck.h"
#include "platform/dialogs/dialogs.h"
#include "settings_store.h"
#include "tests/support/StoreWatch.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <iterator>
#include <limits>
#include <optional>

using namespace iotest;
using namespace std::chrono_literals;

namespace {

// The unit's store and its progress (cnsim's settings store).
using halvane::test::kStoreOid;

struct Panel : PanelOf<TPravikCtlForm, TPravikFormModel> {
    using PanelOf::PanelOf;
    // A box as the test needs it before the input under test: set through
    // the panel's own click, so the unit holds it too.
    void set(QCheckBox* b, bool on) {
        if (b->isChecked() != on)
            ClickOn(b);
        ASSERT_EQ(b->isChecked(), on) << b->objectName().toStdString();
    }
};

std::string k8(const QString& block, const char* param) { return oidOf("PravikK8", block, QString::fromLatin1(param)); }
std::string j3(const QString& block, const char* param) { return oidOf("PravikJ3", block, QString::fromLatin1(param)); }

int32_t w(double v) { return *cruncher::toWord(v); }

QString golden(const char* model) { return QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/pravik/") + model + ".dcf"; }

// The values tests/fixtures/pravik/pack.py gives channel C's record, by the
// same formulas.
int packedFlag(int k, int c) {
    static const int columns[5] = {0x23, 0x92, 0xD9, 0xCE, 0xC4};
    return (columns[k] >> c) & 1;
}

TPravikCtrlData Packed(int c) {
    TPravikCtrlData d;
    d.CompBypass = packedFlag(0, c);
    d.CompThreshold = -10.5 - c;
    d.CompRatio = 2.0 + c;
    d.CompAttack = 0.125 * (c + 1);
    d.CompRelease = 0.5 + 0.25 * c;
    d.HighPassBypass = packedFlag(1, c);
    d.HighPassFreq = 40.0 + 10 * c;
    d.LowShelfFreq = 100.0 + 25 * c;
    d.LowShelfGain = -6.0 + 0.5 * c;
    d.EQGain = 6.0 - 0.5 * c;
    d.EQBandwidth = 0.5 + 0.125 * c;
    d.EQFreq = 500.0 + 100 * c;
    d.HighShelfFreq = 4000.0 + 500 * c;
    d.HighShelfGain = 2.0 + 0.25 * c;
    d.LowPassBypass = packedFlag(2, c);
    d.LowPassFreq = 10000.0 + 1000 * c;
    d.Gain = -20.0 + c;
    d.Mute = packedFlag(3, c);
    d.Invert = packedFlag(4, c);
    d.Delay = 1.0 + 0.25 * c;
    return d;
}

// What channel C's controls (and the values kept with no control) show,
// taken from the controls themselves; the delay as the knob keeps it (it
// shows it to 0.1 ms).
TPravikCtrlData Shown(const TPravikCtlForm* f, int c) {
    TPravikCtrlData d;
    d.CompBypass = f->CompBypassButtons[c]->GetBtnActive();
    d.CompThreshold = f->CompThresholdKnobs[c]->GetKnobPosition();
    d.CompRatio = f->CompRatioKnobs[c]->GetKnobPosition();
    d.CompAttack = f->CompAttackKnobs[c]->GetKnobPosition();
    d.CompRelease = f->CompReleaseKnobs[c]->GetKnobPosition();
    d.HighPassBypass = f->HighPassBypassButtons[c]->GetBtnActive();
    d.HighPassFreq = f->HighPassFreqKnobs[c]->GetKnobPosition();
    d.LowShelfFreq = f->LowShelfFreq[c];
    d.LowShelfGain = f->LowShelfGainKnobs[c]->GetKnobPosition();
    d.EQGain = f->EQGainKnobs[c]->GetKnobPosition();
    d.EQBandwidth = f->EQBandwidth[c];
    d.EQFreq = f->EQFreqKnobs[c]->GetKnobPosition();
    d.HighShelfFreq = f->HighShelfFreq[c];
    d.HighShelfGain = f->HighShelfGainKnobs[c]->GetKnobPosition();
    d.LowPassBypass = f->LowPassBypassButtons[c]->GetBtnActive();
    d.LowPassFreq = f->LowPassFreqKnobs[c]->GetKnobPosition();
    d.Gain = f->GainFaders[c]->GetFaderPosition();
    d.Mute = f->MuteButtons[c]->GetBtnActive();
    d.Invert = f->InvertButtons[c]->GetBtnActive();
    d.Delay = PanelKit::UnitValue(f->DelayKnobs[c]).value_or(f->DelayKnobs[c]->GetKnobPosition());
    return d;
}

// GOT against WANT field by field: exactly (a file's values), or within what
// a field's word carries (values read back from the unit's words; the delay
// is shown to 0.1 ms, the bandwidth found to 0.001 octave).
void ExpectRecord(const TPravikCtrlData& got, const TPravikCtrlData& want, bool exact) {
    const auto near = [exact](double g, double w, double tol, const char* name) {
        if (exact)
            EXPECT_EQ(g, w) << name;
        else
            EXPECT_NEAR(g, w, tol) << name;
    };
    EXPECT_EQ(got.CompBypass, want.CompBypass);
    near(got.CompThreshold, want.CompThreshold, 1e-6, "CompThreshold");
    near(got.CompRatio, want.CompRatio, 1e-6, "CompRatio");
    near(got.CompAttack, want.CompAttack, 1e-5 * want.CompAttack, "CompAttack");
    near(got.CompRelease, want.CompRelease, 1e-5 * want.CompRelease, "CompRelease");
    EXPECT_EQ(got.HighPassBypass, want.HighPassBypass);
    EXPECT_EQ(got.HighPassFreq, want.HighPassFreq);
    near(got.LowShelfFreq, want.LowShelfFreq, 0.01, "LowShelfFreq");
    near(got.LowShelfGain, want.LowShelfGain, 1e-6, "LowShelfGain");
    near(got.EQGain, want.EQGain, 1e-6, "EQGain");
    near(got.EQBandwidth, want.EQBandwidth, 0.0011, "EQBandwidth");
    near(got.EQFreq, want.EQFreq, 0.01, "EQFreq");
    near(got.HighShelfFreq, want.HighShelfFreq, 0.01, "HighShelfFreq");
    near(got.HighShelfGain, want.HighShelfGain, 1e-6, "HighShelfGain");
    EXPECT_EQ(got.LowPassBypass, want.LowPassBypass);
    EXPECT_EQ(got.LowPassFreq, want.LowPassFreq);
    EXPECT_EQ(got.Gain, want.Gain);
    EXPECT_EQ(got.Mute, want.Mute);
    EXPECT_EQ(got.Invert, want.Invert);
    near(got.Delay, want.Delay, 0.051, "Delay");
}

std::vector<int> goldenFlags(const TPravikFormModel& m) {
    if (&m == &TPravikFormModel::K8())
        return {1, 0, 1, 1, 0, 0, 1, 0};
    if (&m == &TPravikFormModel::J3())
        return {0, 1, 1, 1};
    return {};
}

// The link boxes, then the mono-mix boxes: 1 where checked.
std::vector<int> Boxes(const TPravikCtlForm* f) {
    std::vector<int> b;
    for (const auto* list : {&f->LinkBoxes, &f->MonoMixBoxes})
        for (QCheckBox* x : *list)
            b.push_back(x->isChecked() ? 1 : 0);
    return b;
}

struct ModelCase {
    const TPravikFormModel* m;
    const char* file;   // the golden file's and the description file's name
    const char* unit;   // the simulated model
};
const ModelCase kModels[] = {{&TPravikFormModel::K8(), "PravikK8", "Pravik K8"},
                             {&TPravikFormModel::V2(), "PravikV2", "Pravik V2"},
                             {&TPravikFormModel::J3(), "PravikJ3", "Pravik J3"}};

const QString kFreeze = QStringLiteral("Configuration loaded.\n\nDo you wish to freeze this setup so this device "
                                       "powers up\nwith this new configuration?");
const QString kNotReadSave = QStringLiteral("Save Error: Could not write Local Channel data\n\nnot read from the unit");

// Back to the demo's boxes: every link on, no mono mix.
void applyDemoState(TPravikCtlForm* f) {
    for (QCheckBox* b : f->LinkBoxes)
        IoPanel::SetBox(b, true);
    for (QCheckBox* b : f->MonoMixBoxes)
        IoPanel::SetBox(b, false);
}


}  // namespace

TEST(PravikPanel, K8ReadsTheUnitAndLinkedPartnersFollow) {
    const std::string a = "127.0.29.2";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(k8("StereoLink", "user_int_1"), cnsim::Value::makeInt(0x01 | 0x20));
    // A cut low shelf at 400 Hz, a cut high shelf at 3 kHz.
    u.setValue(k8("CH1 Input Processing/Low Shelf", "g"), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(0, -6, 0))));
    u.setValue(k8("CH1 Input Processing/Low Shelf", "a"), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(1, 400, -6))));
    u.setValue(k8("CH1 Input Processing/High Shelf", "g"), cnsim::Value::makeInt(w(CRUNCHER_HighShelf(0, -6, 0))));
    u.setValue(k8("CH1 Input Processing/High Shelf", "a"), cnsim::Value::makeInt(w(CRUNCHER_HighShelf(1, 3000, -6))));
    u.setValue(k8("CH2 Input Processing/Low Shelf", "g"), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(0, -3, 0))));
    u.setValue(k8("CH2 Input Processing/Low Shelf", "a"), cnsim::Value::makeInt(w(CRUNCHER_LowShelf(1, 1000, -3))));
    u.setValue(k8("CH4 Input Processing/High Pass Settings", "user_int_1"), cnsim::Value::makeInt(0));
    u.setValue(k8("CH3 Input Processing/Gain Settings", "user_int_2"), cnsim::Value::makeInt(3));
    u.setValue(k8("CH3 Input Processing/Gain Settings", "user_int_1"), cnsim::Value::makeInt(500));   // beyond the fader
    Dialogs::Recorder rec;
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Pravik K8 Controls - 127.0.29.2"));
    EXPECT_TRUE(f->LinkBoxes[0]->isChecked());
    EXPECT_FALSE(f->LinkBoxes[1]->isChecked());
    EXPECT_TRUE(f->MonoMixBoxes[1]->isChecked());
    EXPECT_NEAR(f->LowShelfFreq[0], 400.0, 0.01);
    EXPECT_NEAR(f->HighShelfFreq[0], 3000.0, 0.01);
    EXPECT_NEAR(f->LowShelfGainKnobs[0]->GetKnobPosition(), -6, 0.001);
    EXPECT_FALSE(f->HighPassBypassButtons[3]->GetBtnActive());
    EXPECT_TRUE(f->HighPassBypassButtons[0]->GetBtnActive());
    EXPECT_TRUE(f->MuteButtons[2]->GetBtnActive());
    EXPECT_TRUE(f->InvertButtons[2]->GetBtnActive());
    EXPECT_DOUBLE_EQ(f->GainFaders[2]->GetFaderPosition(), 12);
    EXPECT_DOUBLE_EQ(f->EQFreqKnobs[0]->GetKnobPosition(), 1000);
    EXPECT_NEAR(f->EQBandwidth[0], 1.0, 0.002);
    EXPECT_DOUBLE_EQ(f->CompRatioKnobs[0]->GetKnobPosition(), 2);
    EXPECT_TRUE(f->btnFreezeSetup->isEnabled());
    EXPECT_TRUE(f->cb_MetersEnabled->isChecked());
    EXPECT_EQ(f->cb_MetersEnabled->objectName(), QStringLiteral("cbMetersEnabled"));
    Screenshots(f, QStringLiteral("pravik_k8"));

    // The low cut of a channel whose bypass is off sends bypass 0.
    env().agent().clearJournal();
    p.turn(f->HighPassFreqKnobs[3], 80);
    auto sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].varbinds.size(), 5u);
    EXPECT_EQ(sets[0].varbinds[4].second.integer, 0);
    EXPECT_EQ(sets[0].varbinds[3].second.integer, 80);

    // The low EQ uses the corner read back, not the gain-0 one.
    env().agent().clearJournal();
    p.turn(f->LowShelfGainKnobs[0], -3);
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].varbinds.size(), 4u);   // linked to channel 2
    EXPECT_EQ(sets[0].varbinds[2].second.integer, w(CRUNCHER_LowShelf(1, f->LowShelfFreq[0], -3)));
    EXPECT_EQ(sets[0].varbinds[3].second.integer, sets[0].varbinds[2].second.integer);
    EXPECT_NEAR(f->LowShelfFreq[0], 400.0, 0.01);
    // Channel 2 took channel 1's corner with it: it holds 400 Hz now, not
    // the 1000 Hz it was read with.
    EXPECT_NEAR(f->LowShelfFreq[1], 400.0, 0.01);

    // Linked threshold: one request, the partner's knob follows.
    env().agent().clearJournal();
    p.turn(f->CompThresholdKnobs[0], -20);
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].varbinds.size(), 2u);
    EXPECT_DOUBLE_EQ(f->CompThresholdKnobs[1]->GetKnobPosition(), -20);
    // Channel 3's gain lies beyond the fader: shown at its end and kept as
    // the unit's, named until the user sets it.
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 3 outside a control's range"));

    // A SET the unit refuses: panel 2 says so, the knob shows the unit's
    // value again, the partner stays.
    u.failWith(5);
    p.turn(f->CompThresholdKnobs[0], -30);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_TRUE(f->StatusPanel2->IsRed());
    EXPECT_DOUBLE_EQ(f->CompThresholdKnobs[0]->GetKnobPosition(), -20);
    EXPECT_DOUBLE_EQ(f->CompThresholdKnobs[1]->GetKnobPosition(), -20);
    // A button the same: the mute the unit refused is lit again.
    p.press(f->MuteButtons[2]);
    EXPECT_TRUE(f->MuteButtons[2]->GetBtnActive());
    u.failWith(0);

    // Linked delay: the partner shows the delay the word gives, the sender the user's.
    p.turn(f->DelayKnobs[0], 3.33);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[0]->GetKnobPosition(), 3.33);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[1]->GetKnobPosition(), 3.3);
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 3 outside a control's range"));
    TypeInto(f->GainFaders[2], QStringLiteral("6"));
    EXPECT_EQ(p.panel2(), QString());

    // Linking CH3-CH4 with mono CH1-CH2: the word 0x12, then channel 3 copied to 4.
    p.set(f->LinkBoxes[0], false);
    p.set(f->MonoMixBoxes[0], true);
    p.set(f->MonoMixBoxes[1], false);
    p.turn(f->CompRatioKnobs[2], 8);
    env().agent().clearJournal();
    ClickOn(f->LinkBoxes[1]);
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{0x12}));
    ASSERT_EQ(sets[1].varbinds.size(), 26u);
    EXPECT_EQ(sets[1].varbinds[0].first, k8("CH4 Input Processing/High Pass", "a_1"));
    EXPECT_DOUBLE_EQ(f->CompRatioKnobs[3]->GetKnobPosition(), 8);

    // Mono CH5-CH6 alone: the word 0x40, then three chunks of 40.
    p.set(f->LinkBoxes[1], false);
    p.set(f->MonoMixBoxes[0], false);
    env().agent().clearJournal();
    ClickOn(f->MonoMixBoxes[2]);
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{0x40}));
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(sets[k].varbinds.size(), 40u);
    // Row 5 (input 6) feeds output 5 (index 4) along with row 4.
    EXPECT_EQ(sets[2].varbinds[4].first, k8("17x8 Mixer", "input_6_output_5_send"));
    EXPECT_EQ(sets[2].varbinds[4].second.integer, 536870912);

    // An unlink that fails copies nothing.
    p.set(f->LinkBoxes[1], true);
    u.failWith(5);
    env().agent().clearJournal();
    ClickOn(f->LinkBoxes[1]);
    EXPECT_TRUE(f->LinkBoxes[1]->isChecked());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(env().journal(a, 0xA3).size(), 1u);
    u.failWith(0);

    // A copy that fails, and the retry declined: the box goes back, the word
    // follows it. The pair is unlinked for real first.
    ClickOn(f->LinkBoxes[1]);
    ASSERT_FALSE(f->LinkBoxes[1]->isChecked());
    u.dropRequestsNaming(k8("CH4 Input Processing/High Pass", "a_1"), true);
    rec.Clear();
    rec.Answer(Dialogs::No);
    env().agent().clearJournal();
    // The click alone, no events served after it: the kit reads channel 4
    // again as soon as the unit answers (its read names no filter word).
    QTest::mouseClick(f->LinkBoxes[1], Qt::LeftButton, Qt::NoModifier, QPoint(8, f->LinkBoxes[1]->height() / 2));
    u.dropRequestsNaming(k8("CH4 Input Processing/High Pass", "a_1"), false);
    EXPECT_FALSE(f->LinkBoxes[1]->isChecked());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"));
    sets = env().journal(a, 0xA3);
    ASSERT_GE(sets.size(), 3u);
    EXPECT_EQ(words(sets.front()), (std::vector<int64_t>{0x42}));
    EXPECT_EQ(words(sets.back()), (std::vector<int64_t>{0x40}));
    // The copy was never answered: what channel 4 holds is not known until
    // it is read again.
    EXPECT_FALSE(f->GainFaders[3]->isEnabled());
    EXPECT_TRUE(f->GainFaders[2]->isEnabled());
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("CH 4 not read from the unit: reading again when it answers"));
    // The next action the unit takes tells the kit it answers again.
    p.turn(f->CompRatioKnobs[0], 3);
    EXPECT_TRUE(waitUntil([&] { return f->GainFaders[3]->isEnabled(); }, 5000ms));
    EXPECT_EQ(p.panel2(), QString());
}

TEST(PravikPanel, ShelfCornersOutsideTheAudioBandAreKeptAsTheUnitHasThem) {
    // The corners and the bandwidth have no control: the EQ knobs send them
    // again with their gain, so a corner or bandwidth worked out with a
    // clamped knob would be written to the unit. A cut deeper than the
    // knobs' -12 dB moves the corner its word holds; the gain the unit's
    // word gives, not the knob's end, tells it back.
    struct Row {
        int ch;   // from 0
        double lowGain, lowHz, highGain, highHz, midGain, midHz, octaves;
    };
    const Row rows[] = {
        {4, 3, 12, -6, 22000, 3, 1000, 1.0},            // corners outside the audio band
        {5, -15, 200, -18, 8000, -15, 1000, 1.0},       // cuts past the knobs' -12 dB
        {6, -24, 90, -13, 12000, -20, 2500, 2.0},
    };
    const std::string a = "127.0.29.16";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(k8("StereoLink", "user_int_1"), cnsim::Value::makeInt(0));   // each channel on its own
    auto block = [](int ch, const char* b) {
        return QStringLiteral("CH%1 Input Processing/").arg(ch + 1) + QLatin1String(b);
    };
    auto set = [&](int ch, const char* b, const char* param, double v) {
        u.setValue(k8(block(ch, b), param), cnsim::Value::makeInt(w(v)));
    };
    for (const Row& r : rows) {
        set(r.ch, "Low Shelf", "g", CRUNCHER_LowShelf(0, r.lowGain, 0));
        set(r.ch, "Low Shelf", "a", CRUNCHER_LowShelf(1, r.lowHz, r.lowGain));
        set(r.ch, "High Shelf", "g", CRUNCHER_HighShelf(0, r.highGain, 0));
        set(r.ch, "High Shelf", "a", CRUNCHER_HighShelf(1, r.highHz, r.highGain));
        set(r.ch, "Parametric 1", "g", CRUNCHER_ParaEQ(2, 0, r.midGain, 0));
        set(r.ch, "Parametric 1", "b", CRUNCHER_ParaEQ(1, r.midHz, 0, 0));
        set(r.ch, "Parametric 1", "a", CRUNCHER_ParaEQ(0, r.midHz, r.midGain, r.octaves));
    }
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_TRUE(env().journal(a, 0xA3).empty());

    // The word a move sends for OBJECT of channel CH (the last one sent).
    auto sent = [&](int ch, const char* b, const char* param) -> std::optional<int64_t> {
        std::optional<int64_t> v;
        const std::string oid = k8(block(ch, b), param);
        for (const auto& e : env().journal(a, 0xA3))
            for (const auto& [o, x] : e.varbinds)
                if (o == oid)
                    v = x.integer;
        return v;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ch);
        EXPECT_NEAR(f->LowShelfFreq[r.ch], r.lowHz, 0.05);
        EXPECT_NEAR(f->HighShelfFreq[r.ch], r.highHz, 0.5);
        // The mid band as the decoder finds it from the unit's own words.
        const double midHz = UNCRUNCH_ParaEQ(3, w(CRUNCHER_ParaEQ(1, r.midHz, 0, 0)), 0, 0);
        const double midGain = UNCRUNCH_ParaEQ(2, w(CRUNCHER_ParaEQ(2, 0, r.midGain, 0)), 0, 0);
        const double octaves = UNCRUNCH_ParaEQ(4, w(CRUNCHER_ParaEQ(0, r.midHz, r.midGain, r.octaves)), midHz, midGain);
        EXPECT_NEAR(octaves, r.octaves, 0.0011);
        // The panel keeps the band itself, not the decoder's step below it:
        // its frequency, gain and bandwidth give the unit's word back.
        EXPECT_NEAR(f->EQBandwidth[r.ch], r.octaves, 1e-6);
        const std::string aWord = k8(block(r.ch, "Parametric 1"), "a");
        EXPECT_EQ(w(CRUNCHER_ParaEQ(0, PanelKit::Value(f->EQFreqKnobs[r.ch]), PanelKit::Value(f->EQGainKnobs[r.ch]),
                                    f->EQBandwidth[r.ch])),
                  u.value(aWord)->integer);

        // Each gain move sends the unit's corner or bandwidth with the new gain.
        env().agent().clearJournal();
        p.turn(f->LowShelfGainKnobs[r.ch], -10);
        p.turn(f->HighShelfGainKnobs[r.ch], -10);
        p.turn(f->EQGainKnobs[r.ch], -10);
        EXPECT_EQ(sent(r.ch, "Low Shelf", "a"), w(CRUNCHER_LowShelf(1, f->LowShelfFreq[r.ch], -10)));
        EXPECT_NEAR(UNCRUNCH_LowShelf(1, double(*sent(r.ch, "Low Shelf", "a")), -10), r.lowHz, 0.05);
        EXPECT_EQ(sent(r.ch, "High Shelf", "a"), w(CRUNCHER_HighShelf(1, f->HighShelfFreq[r.ch], -10)));
        EXPECT_NEAR(UNCRUNCH_HighShelf(1, double(*sent(r.ch, "High Shelf", "a")), -10), r.highHz, 0.5);
        EXPECT_EQ(sent(r.ch, "Parametric 1", "a"),
                  w(CRUNCHER_ParaEQ(0, PanelKit::Value(f->EQFreqKnobs[r.ch]), -10, f->EQBandwidth[r.ch])));
        EXPECT_NEAR(PanelKit::Value(f->EQFreqKnobs[r.ch]), midHz, 1e-3);
        EXPECT_NEAR(f->EQBandwidth[r.ch], r.octaves, 1e-6);
    }
    // The mid frequency of a fresh cut: the unit's -20 dB, not the knob's -12.
    {
        const std::string b = "127.0.29.17";
        auto& v = env().unit("Pravik K8", b);
        v.setValue(k8("StereoLink", "user_int_1"), cnsim::Value::makeInt(1));
        const auto oid = [](const char* param) { return k8(QStringLiteral("CH1 Input Processing/Parametric 1"), param); };
        v.setValue(oid("g"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(2, 0, -20, 0))));
        v.setValue(oid("b"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(1, 2500, 0, 0))));
        v.setValue(oid("a"), cnsim::Value::makeInt(w(CRUNCHER_ParaEQ(0, 2500, -20, 2.0))));
        Panel q(TPravikFormModel::K8(), b, false);
        const double octaves = q.f->EQBandwidth[0];
        EXPECT_NEAR(octaves, 2.0, 0.0011);
        env().agent().clearJournal();
        q.turn(q.f->EQFreqKnobs[0], 800);
        auto sets = env().journal(b, 0xA3);
        ASSERT_EQ(sets.size(), 1u);
        ASSERT_EQ(sets[0].varbinds.size(), 4u);   // linked to channel 2
        EXPECT_EQ(sets[0].varbinds[0].first, oid("a"));
        const double gain = PanelKit::Value(q.f->EQGainKnobs[0]);
        EXPECT_NEAR(gain, -20, 1e-6);
        EXPECT_EQ(sets[0].varbinds[0].second.integer, w(CRUNCHER_ParaEQ(0, 800, gain, octaves)));
        EXPECT_NE(sets[0].varbinds[0].second.integer, w(CRUNCHER_ParaEQ(0, 800, -12, octaves)));
    }

    // Save keeps the corners and the bandwidths, and the file loads.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/corners.dcf");
    rec.Clear();
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
    const PravikFile::Decoded d = PravikFile::Decode(TPravikFormModel::K8().file, ReadAll(path));
    ASSERT_TRUE(d.settings);
    for (const Row& r : rows) {
        EXPECT_NEAR(d.settings->channels[r.ch].HighShelfFreq, r.highHz, 0.5);
        EXPECT_NEAR(d.settings->channels[r.ch].LowShelfFreq, r.lowHz, 0.05);
        EXPECT_NEAR(d.settings->channels[r.ch].EQBandwidth, r.octaves, 0.0011);
    }
}

TEST(PravikPanel, SettingsFilesAndStoreAsDefault) {
    const std::string a = "127.0.29.3";
    auto& u = env().unit("Pravik K8", a);
    cnsim::SettingsStore store(u, 300ms);
    QTemporaryDir dir;
    const QString path = dir.path() + "/k8.dcf";
    Dialogs::Recorder rec;
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    p.turn(f->CompThresholdKnobs[4], -40);

    // Save, freezing declined.
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[0].caption, QStringLiteral("PravikK8 Configuration Save"));
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
    const QByteArray saved = ReadAll(path);
    EXPECT_EQ(saved.size(), 1269);

    // Declining "Overwrite?" leaves the file and the meters running.
    rec.Clear();
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
    EXPECT_EQ(ReadAll(path), saved);
    env().agent().clearJournal();
    EXPECT_TRUE(waitUntil([&] { return !env().journal(a, 0xA0).empty(); }));

    // Load: everything to the unit, with no meter poll in between.
    p.turn(f->CompThresholdKnobs[4], -10);
    rec.Clear();
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    env().agent().clearJournal();
    f->btn_LoadFileClick();
    EXPECT_DOUBLE_EQ(f->CompThresholdKnobs[4]->GetKnobPosition(), -40);
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration loaded.\n\nDo you wish to freeze this setup so "
                                                     "this device powers up\nwith this new configuration?"));
    const auto all = env().journal(a);
    std::vector<size_t> sizes;
    size_t first = all.size(), last = 0;
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k].pduType == 0xA3) {
            sizes.push_back(all[k].varbinds.size());
            first = std::min(first, k);
            last = k;
        }
    // The link word, the channels, then the mixer the mono-mix flags stand
    // for.
    std::vector<size_t> expected = {1};
    for (int c = 0; c < 8; ++c)
        expected.push_back(26);
    for (size_t chunk : {40, 40, 40, 16})
        expected.push_back(chunk);
    EXPECT_EQ(sizes, expected);
    for (size_t k = first; k <= last && k < all.size(); ++k)
        EXPECT_EQ(all[k].pduType, 0xA3) << k;

    // Refused files change nothing on the unit.
    struct Bad {
        QByteArray bytes;
        QString text;
    };
    QByteArray v11 = saved;
    v11[42] = '1';
    const Bad bad[] = {
        {PravikFile::Encode(TPravikFormModel::J3().file, {}), QStringLiteral("File does not match device")},
        {v11, QStringLiteral("File does not match device")},
        {saved.left(45 + 8 + 4 * 152 + 60), QStringLiteral("Load Error: Cannot load Local Channel data")},
    };
    for (const Bad& b : bad) {
        QFile out(dir.path() + "/bad.dcf");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b.bytes);
        out.close();
        rec.Clear();
        rec.Script({{Dialogs::Ok, out.fileName()}, {Dialogs::Yes, {}}});
        env().agent().clearJournal();
        f->btn_LoadFileClick();
        EXPECT_TRUE(env().journal(a, 0xA3).empty()) << b.text.toStdString();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, b.text);
    }

    // Store as Default: stored; then a unit that fails.
    rec.Clear();
    ClickOn(f->btnFreezeSetup);
    EXPECT_EQ(p.panel2(), QStringLiteral("Settings saved..."));
    EXPECT_EQ(store.storesCompleted(), 1);
    EXPECT_EQ(f->ProgressBar->value(), 0);
    EXPECT_TRUE(f->isEnabled());
    store.failStores(true);
    ClickOn(f->btnFreezeSetup);
    EXPECT_EQ(p.panel2(), QStringLiteral("Saved failed..."));
    env().agent().clearJournal();
    EXPECT_TRUE(waitUntil([&] { return !env().journal(a, 0xA0).empty(); }));
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(PravikPanel, StoreAsDefaultGivesUpAtItsDeadline) {
    const std::string a = "127.0.29.6";
    auto& u = env().unit("Pravik V2", a);
    cnsim::SettingsStore store(u, 60s);
    Panel p(TPravikFormModel::V2(), a, false, 400);
    ClickOn(p.f->btnFreezeSetup);
    EXPECT_EQ(p.panel2(), QStringLiteral("Saved failed..."));
    EXPECT_TRUE(p.f->isEnabled());
}

TEST(PravikPanel, AStoreWaitsForWordsToBeWrittenAndNothingIsReadAgainWhileItRuns) {
    // Store as Default while the mono-mix crosspoints wait to be written
    // again is refused, naming them, and nothing is stored: the unit would
    // keep a mixer half written. Once they are written it stores. While it
    // stores, the kit reads nothing again (a threshold whose write was lost,
    // its object answering again from the store's start): no request but
    // the store's own reaches the unit until it is over, and the threshold
    // is read afterwards.
    const std::string a = "127.0.29.60";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(k8("StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
    cnsim::SettingsStore store(u, 2500ms);
    Dialogs::Recorder rec;
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    const std::string chunk = k8("17x8 Mixer", "input_6_output_1_send");
    u.dropRequestsNaming(chunk, true);
    ClickOn(f->MonoMixBoxes[0]);
    ASSERT_TRUE(f->ReadBack().Note().endsWith(QStringLiteral("Mono mix crosspoints not written: writing again when it answers")))
        << f->ReadBack().Note().toStdString();
    rec.Clear();
    env().agent().clearJournal();
    ClickOn(f->btnFreezeSetup);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Store as Default: Mono mix crosspoints not written to the unit: "
                                                     "writing again when it answers"));
    EXPECT_EQ(store.storesStarted(), 0);
    for (const auto& e : env().journal(a, 0xA3))
        for (const auto& vb : e.varbinds)
            EXPECT_NE(vb.first, kStoreOid);
    u.dropRequestsNaming(chunk, false);
    ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Note().isEmpty(); }, 10000ms))
        << f->ReadBack().Note().toStdString();

    // A threshold write never answered: its channel waits to be read again.
    const std::string threshold = k8("CH3 Input Processing/Compressor/Compressor", "threshold");
    halvane::test::AnsweredOnceStoring answer(store, u, threshold);
    p.turn(f->CompThresholdKnobs[2], -30);
    ASSERT_FALSE(f->CompThresholdKnobs[2]->isEnabled());
    // Asked for while a round of the reading thread is out (its request
    // unanswered): the round ends before the store begins.
    ASSERT_TRUE(waitUntil([&] { return f->ReadBack().Asking(); }, 5000ms));
    rec.Clear();
    env().agent().clearJournal();
    ClickOn(f->btnFreezeSetup);
    const auto journal = env().journal(a);
    EXPECT_EQ(p.panel2(), QStringLiteral("Settings saved..."));
    EXPECT_EQ(store.storesCompleted(), 1);
    EXPECT_TRUE(rec.Requests().empty());
    bool storing = false;
    for (const std::string& oid : halvane::test::RequestsWhileStoring(journal, a, &storing))
        ADD_FAILURE() << "during the store: " << oid;
    EXPECT_TRUE(storing);
    // Read once the store is over.
    ASSERT_TRUE(waitUntil([&] { return f->CompThresholdKnobs[2]->isEnabled(); }, 10000ms))
        << f->ReadBack().Note().toStdString();
    EXPECT_EQ(f->ReadBack().Note(), QString());
}

TEST(PravikPanel, V2DelayAndReductionBars) {
    const std::string a = "127.0.29.7";
    env().unit("Pravik V2", a);
    Panel p(TPravikFormModel::V2(), a, false);
    auto* f = p.f.get();
    EXPECT_TRUE(f->LinkBoxes.empty());
    EXPECT_EQ(f->ReductionBars[0]->maximum(), 35);
    EXPECT_EQ(f->ReductionBars[1]->maximum(), 30);
    p.turn(f->DelayKnobs[1], 33.33);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[1]->GetKnobPosition(), 33.3);
    auto sets = env().journal(a, 0xA3);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(words(sets.back()), (std::vector<int64_t>{1600}));
    // The V2 draws no panel 2 of its own: a failure is plain text.
    env().unit("Pravik V2", a).failWith(2);
    p.turn(f->CompRatioKnobs[0], 4);
    env().unit("Pravik V2", a).failWith(0);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f->StatusPanel2->IsRed());
    Screenshots(f, QStringLiteral("pravik_v2"));
}

TEST(PravikPanel, J3SingleChannelModeFirmwareAndFiles) {
    const std::string a = "127.0.29.4";
    env().unit("Pravik J3", a);
    QTemporaryDir dir;
    const QString path = dir.path() + "/j3.dcf";
    Dialogs::Recorder rec;
    Panel p(TPravikFormModel::J3(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    EXPECT_EQ(f->FirmwareVersion[0], 2);
    EXPECT_EQ(f->FirmwareVersion[1], 11);
    Screenshots(f, QStringLiteral("pravik_j3"));
    env().agent().clearJournal();
    ClickOn(f->cbSingleChMode);
    for (QCheckBox* b : f->MonoMixBoxes)
        EXPECT_FALSE(b->isEnabled());
    auto sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{0x10}));
    EXPECT_EQ(sets[3].varbinds.size(), 32u);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(sets[1].varbinds[r * 8].second.integer, 536870912) << r;
    EXPECT_EQ(sets[2].varbinds[0].second.integer, 0);   // row 5 on output 2
    EXPECT_EQ(sets[2].varbinds[1].second.integer, 536870912);

    // A file load keeps Single Channel Mode in the word.
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    EXPECT_EQ(ReadAll(path).size(), 1129);
    rec.Clear();
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    env().agent().clearJournal();
    f->btn_LoadFileClick();
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 1u + 5u + 3u);
    EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{0x10}));
    // The boxes keep their own handlers: linking still copies.
    env().agent().clearJournal();
    ClickOn(f->LinkBoxes[0]);
    sets = env().journal(a, 0xA3);
    // The word, then the copy (a slow run may see a request sent twice by
    // the session's retry).
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(words(sets.front()), (std::vector<int64_t>{0x11}));
    EXPECT_EQ(sets.back().varbinds.size(), 28u);
    EXPECT_EQ(sets.back().varbinds[0].first, j3("CH3 Input Processing/Compressor/Compressor", "dsp_bypass"));
    ClickOn(f->cbSingleChMode);
    for (QCheckBox* b : f->MonoMixBoxes)
        EXPECT_TRUE(b->isEnabled());
}

TEST(PravikPanel, J3ThatCannotReadItsFirmwareClosesOnlyItself) {
    auto& u = env().unit("Pravik J3", "127.0.29.5");
    u.unplug();
    Dialogs::Recorder rec;
    Panel p(TPravikFormModel::J3(), "127.0.29.5", false);
    u.replug();
    EXPECT_TRUE(p.setup.Failed());
    EXPECT_FALSE(p.f->isVisible());
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Pravik J3: Unable to initialise"));
    EXPECT_FALSE(AppServices::TerminateRequested());   // the application goes on
}

TEST(PravikPanel, CrosspointMaps) {
    const auto& K8 = TPravikDeviceModel::K8();
    const auto& J3 = TPravikDeviceModel::J3();
    // The output each mixer row feeds (-1: none), rows 0..11.
    auto map = [](const TCrosspointData& m) {
        std::vector<int> out;
        for (size_t r = 0; r < 12; ++r) {
            int col = -1;
            for (int o = 0; o < 8; ++o)
                if (m[r][o] == 536870912)
                    col = o;
            out.push_back(col);
        }
        return out;
    };
    struct Case {
        const char* name;
        const TPravikDeviceModel* model;
        std::vector<bool> mono;
        bool single;
        int major;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"K8 none", &K8, {false, false, false, false}, false, 2, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1}},
        {"K8 mono 5-6", &K8, {false, false, true, false}, false, 2, {0, 1, 2, 3, 4, 4, 5, 6, 7, -1, -1, -1}},
        {"K8 all", &K8, {true, true, true, true}, false, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7}},
        {"J3 single", &J3, {false, false}, true, 2, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"J3 mono 2-3", &J3, {true, false}, false, 2, {0, 1, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1}},
        {"J3 firmware 1.x", &J3, {false, false}, false, 1, {0, 1, 2, 4, 3, 5, 6, 7, -1, -1, -1, -1}},
        {"J3 firmware 1.x mono 4-5", &J3, {false, true}, false, 1, {0, 1, 2, 3, 3, 4, 5, 6, 7, -1, -1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map(TPravikCtlForm::GenerateCrosspointValues(*c.model, c.mono, c.single, c.major)), c.rows) << c.name;
    EXPECT_EQ(TPravikCtlForm::CalculateGain(0), 536870912);
}

TEST(PravikPanel, DemoModeSendsNothingAndSavesTheGoldenFiles) {
    struct Case {
        const TPravikFormModel* m;
        const char* file;
        const char* demoText;
    };
    const Case cases[] = {{&TPravikFormModel::K8(), "PravikK8", "Demo mode"},
                          {&TPravikFormModel::V2(), "PravikV2", "Demo mode"},
                          {&TPravikFormModel::J3(), "PravikJ3", "Demo Mode"}};
    env().unit("Pravik K8", "127.0.29.9");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QTemporaryDir dir;
        const QString path = dir.path() + "/demo.dcf";
        Dialogs::Recorder rec;
        Panel p(*c.m, "0.0.0.0", true);
        auto* f = p.f.get();
        EXPECT_EQ(f->StatusPanel0->text(), QString::fromLatin1(c.demoText));
        EXPECT_FALSE(f->btnFreezeSetup->isEnabled());
        EXPECT_FALSE(f->cb_MetersEnabled->isChecked());
        EXPECT_FALSE(f->cb_MetersEnabled->isEnabled());
        for (QCheckBox* b : f->LinkBoxes)
            EXPECT_TRUE(b->isChecked());
        for (QCheckBox* b : f->MonoMixBoxes)
            EXPECT_FALSE(b->isChecked());
        EXPECT_TRUE(f->CompBypassButtons[0]->GetBtnActive());
        EXPECT_TRUE(f->LowPassBypassButtons[0]->GetBtnActive());
        EXPECT_DOUBLE_EQ(f->EQFreqKnobs[0]->GetKnobPosition(), 1000);
        EXPECT_DOUBLE_EQ(f->LowPassFreqKnobs[0]->GetKnobPosition(), 20000);

        // The golden file (packed on its own from the record layout) loads
        // onto the controls with every field where it belongs, and the save
        // gives it back byte for byte; no freeze question either way.
        rec.Script({{Dialogs::Ok, golden(c.file)}, {Dialogs::Yes, {}}});
        f->btn_LoadFileClick();
        ASSERT_EQ(rec.Requests().size(), 2u);
        for (int ch = 0; ch < c.m->device.channels; ++ch) {
            SCOPED_TRACE(ch);
            ExpectRecord(Shown(f, ch), Packed(ch), true);
        }
        EXPECT_EQ(Boxes(f), goldenFlags(*c.m));
        rec.Clear();
        rec.Script({{Dialogs::Ok, path}, {Dialogs::Ok, {}}});
        f->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("Configuration Saved"));
        const QByteArray saved = ReadAll(path);
        EXPECT_EQ(saved.size(), c.m->file.Size());
        EXPECT_EQ(saved.toHex(), ReadAll(golden(c.file)).toHex());
        applyDemoState(f);

        // A change empties panel 2; a link copies the first channel's controls.
        f->StatusPanel2->SetText(QStringLiteral("x"));
        p.turn(f->CompRatioKnobs[0], 5);
        EXPECT_EQ(p.panel2(), QString());
        if (!f->LinkBoxes.empty()) {
            const int first = c.m->device.channels == 8 ? 0 : 1;
            p.turn(f->CompRatioKnobs[first], 9);
            EXPECT_DOUBLE_EQ(f->CompRatioKnobs[first + 1]->GetKnobPosition(), 9);   // linked: follows
            p.set(f->LinkBoxes[0], false);
            p.turn(f->CompRatioKnobs[first], 4);
            EXPECT_DOUBLE_EQ(f->CompRatioKnobs[first + 1]->GetKnobPosition(), 9);
            ClickOn(f->LinkBoxes[0]);
            EXPECT_DOUBLE_EQ(f->CompRatioKnobs[first + 1]->GetKnobPosition(), 4);
        }
        // Loading applies to the controls only, with no freeze question.
        rec.Clear();
        rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
        f->btn_LoadFileClick();
        EXPECT_EQ(rec.Requests().size(), 2u);
        EXPECT_DOUBLE_EQ(f->CompRatioKnobs[0]->GetKnobPosition(), 2);
        Screenshots(f, QStringLiteral("pravik_demo_") + QString::fromLatin1(c.file).toLower());
    }
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST(PravikForm, AnUnpluggedUnitGivesOneBoxAndThePanelStaysOpen) {
    const std::string a = "127.0.29.12";
    auto& u = env().unit("Pravik K8", a);
    Dialogs::Recorder rec;
    u.unplug();
    {
        Panel p(TPravikFormModel::K8(), a, false);
        ASSERT_TRUE(p.f->Filled());
        // The first read that is not answered ends the read-back: one box,
        // and the panel stays open with nothing usable that needs the unit.
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings-GetGeneralData."));
        EXPECT_FALSE(AppServices::TerminateRequested());
        EXPECT_TRUE(p.f->isVisible());
        EXPECT_EQ(p.panel2(), QStringLiteral("Not read from the unit: reading again when it answers"));
        for (int c = 0; c < 8; ++c)
            EXPECT_FALSE(p.f->GainFaders[c]->isEnabled()) << c;
        for (QCheckBox* b : p.f->LinkBoxes)
            EXPECT_FALSE(b->isEnabled());
        rec.Clear();
        p.f->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text,
                  QStringLiteral("Save Error: Could not write General data\n\nnot read from the unit"));
        // Plugged in again, the panel reads the unit by itself, quietly.
        rec.Clear();
        u.replug();
        EXPECT_TRUE(waitUntil([&] { return p.f->GainFaders[7]->isEnabled() && p.f->LinkBoxes[3]->isEnabled(); },
                              10000ms));
        EXPECT_EQ(p.panel2(), QString());
        EXPECT_TRUE(rec.Requests().empty());
    }
    u.replug();
}

TEST(PravikPanel, ReadBackShowsEachWordOnItsOwnControl) {
    // The unit holds the words the packer works out for the golden file: a
    // value of its own in every field of every channel, the flags following
    // the bits of the channel number, the link and mono-mix flags no
    // palindrome. Each control shows the value its own word stands for.
    const char* addresses[] = {"127.0.29.20", "127.0.29.21", "127.0.29.22"};
    for (size_t k = 0; k < std::size(kModels); ++k) {
        const ModelCase& c = kModels[k];
        SCOPED_TRACE(c.file);
        auto& u = env().unit(c.unit, addresses[k]);
        Serve(u, PackedWords("pravik", c.file));
        Dialogs::Recorder rec;
        Panel p(*c.m, addresses[k], false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        EXPECT_TRUE(rec.Requests().empty());
        EXPECT_EQ(p.panel2(), QString());   // every section read, each value within its control
        for (int ch = 0; ch < c.m->device.channels; ++ch) {
            SCOPED_TRACE(ch);
            ExpectRecord(Shown(f, ch), Packed(ch), false);
            EXPECT_TRUE(f->GainFaders[ch]->isEnabled());
        }
        EXPECT_EQ(Boxes(f), goldenFlags(*c.m));
    }
}

TEST(PravikPanel, LoadingTheGoldenSendsThePackersWordsAndSavesItBack) {
    const char* addresses[] = {"127.0.29.23", "127.0.29.24", "127.0.29.25"};
    for (size_t k = 0; k < std::size(kModels); ++k) {
        const ModelCase& c = kModels[k];
        SCOPED_TRACE(c.file);
        auto& u = env().unit(c.unit, addresses[k]);
        Panel p(*c.m, addresses[k], false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        // Every register the load writes starts with a word no load gives.
        const std::vector<PackedWord> words = PackedWords("pravik", c.file);
        for (const PackedWord& x : words)
            u.setValue(x.oid, cnsim::Value::makeInt(0x2BADF00D));
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, golden(c.file)}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
        f->btn_LoadFileClick();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, kFreeze);
        ExpectUnitHolds(u, words);
        for (int ch = 0; ch < c.m->device.channels; ++ch) {
            SCOPED_TRACE(ch);
            ExpectRecord(Shown(f, ch), Packed(ch), true);
        }
        EXPECT_EQ(Boxes(f), goldenFlags(*c.m));
        EXPECT_EQ(p.panel2(), QString());
        // A save right after gives the golden back byte for byte.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/back.dcf");
        rec.Clear();
        rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
        f->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
        EXPECT_EQ(ReadAll(path).toHex(), ReadAll(golden(c.file)).toHex());
    }
}

TEST(PravikPanel, ALoadTheUnitStopsAnsweringCountsOnlyWhatItTook) {
    const std::string a = "127.0.29.26";
    auto& u = env().unit("Pravik K8", a);
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    const TPravikCtrlData before = Shown(f, 4);
    const TPravikCtrlData fourthBefore = Shown(f, 3);
    const std::string fourth = k8("CH4 Input Processing/High Pass", "a_1");
    u.dropRequestsNaming(fourth, true);
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, golden("PravikK8")}, {Dialogs::Yes, {}}});
    env().agent().clearJournal();
    f->btn_LoadFileClick();
    u.dropRequestsNaming(fourth, false);
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Load Error: Cannot load Local Channel data\n\n"
                                                     "Loaded: Links and mono mixes, CH 1-3\n"
                                                     "Not loaded: CH 4-8, Mono mix crosspoints"));
    // Channels 1-3 are the file's and the unit's; channel 4 is not known
    // and disabled; channels 5-8 were neither shown nor sent.
    for (int ch = 0; ch < 3; ++ch)
        ExpectRecord(Shown(f, ch), Packed(ch), true);
    EXPECT_FALSE(f->GainFaders[3]->isEnabled());
    for (int ch = 4; ch < 8; ++ch)
        EXPECT_TRUE(f->GainFaders[ch]->isEnabled()) << ch;
    EXPECT_DOUBLE_EQ(Shown(f, 4).CompRatio, before.CompRatio);
    EXPECT_NE(before.CompRatio, Packed(4).CompRatio);
    for (const auto& e : env().journal(a, 0xA3))
        for (const auto& vb : e.varbinds)
            EXPECT_NE(vb.first, k8("CH5 Input Processing/High Pass", "a_1"));
    // The link word went before: the mixer it stands for waits too.
    EXPECT_EQ(f->ReadBack().Note(), QStringLiteral("CH 4 not read from the unit: reading again when it answers; "
                                                   "Mono mix crosspoints not written: writing again when it answers"));
    // Save refuses it, before any file dialog.
    rec.Clear();
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Save Error: Could not write General data\n\nnot written to the "
                                                     "unit: writing again when it answers"));
    // The unit answers: channel 4 is read again by itself and shows what the
    // unit kept (the part never reached it), and the mixer is written, with
    // no box, no reopen, no Load.
    rec.Clear();
    ASSERT_TRUE(waitUntil([&] { return f->GainFaders[3]->isEnabled() && f->ReadBack().Note().isEmpty(); }, 5000ms));
    EXPECT_EQ(f->GenerateCrosspointValues(),
              TPravikCtlForm::GenerateCrosspointValues(TPravikDeviceModel::K8(), {false, false, true, false}, false, 2));
    ExpectRecord(Shown(f, 3), fourthBefore, false);
    EXPECT_NE(fourthBefore.CompRatio, Packed(3).CompRatio);
    EXPECT_EQ(p.panel2(), QString());
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(PravikPanel, ASetTheUnitRefusesOrNeverAnswers) {
    const std::string a = "127.0.29.27";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(k8("StereoLink", "user_int_1"), cnsim::Value::makeInt(1));   // CH1-CH2 linked
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    p.turn(f->CompRatioKnobs[0], 8);
    p.turn(f->HighPassFreqKnobs[4], 120);
    ASSERT_EQ(p.panel2(), QString());

    // Refused: each control shows the unit's value again.
    u.failWith(5);
    p.turn(f->CompRatioKnobs[0], 20);
    EXPECT_DOUBLE_EQ(f->CompRatioKnobs[0]->GetKnobPosition(), 8);
    EXPECT_DOUBLE_EQ(f->CompRatioKnobs[1]->GetKnobPosition(), 8);
    const bool bypass = f->HighPassBypassButtons[4]->GetBtnActive();
    p.press(f->HighPassBypassButtons[4]);
    EXPECT_EQ(f->HighPassBypassButtons[4]->GetBtnActive(), bypass);
    p.turn(f->HighPassFreqKnobs[4], 250);
    EXPECT_DOUBLE_EQ(f->HighPassFreqKnobs[4]->GetKnobPosition(), 120);
    u.failWith(0);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));

    // Never answered: only what the write carried (the ratio) is unknown,
    // disabled and named; the rest of the channel stays usable. A link that
    // would copy the unknown ratio sends nothing. A linked write leaves the
    // partner's ratio unknown too.
    const double ratio3Before = f->CompRatioKnobs[2]->GetKnobPosition();
    const std::string ratio3 = k8("CH3 Input Processing/Compressor/Compressor", "dsp_ratio");
    u.dropRequestsNaming(ratio3, true);
    p.turn(f->CompRatioKnobs[2], 5);
    EXPECT_FALSE(f->CompRatioKnobs[2]->isEnabled());
    EXPECT_TRUE(f->GainFaders[2]->isEnabled());
    EXPECT_TRUE(f->CompThresholdKnobs[2]->isEnabled());
    EXPECT_TRUE(f->GainFaders[3]->isEnabled());
    EXPECT_TRUE(f->LinkBoxes[0]->isEnabled());
    env().agent().clearJournal();
    ClickOn(f->LinkBoxes[1]);
    EXPECT_TRUE(env().journal(a, 0xA3).empty());
    EXPECT_FALSE(f->LinkBoxes[1]->isChecked());
    const std::string ratio1 = k8("CH1 Input Processing/Compressor/Compressor", "dsp_ratio");
    u.dropRequestsNaming(ratio1, true);
    p.turn(f->CompRatioKnobs[0], 6);
    EXPECT_FALSE(f->CompRatioKnobs[0]->isEnabled());
    EXPECT_FALSE(f->CompRatioKnobs[1]->isEnabled());
    EXPECT_TRUE(f->GainFaders[0]->isEnabled());
    EXPECT_TRUE(f->GainFaders[1]->isEnabled());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    p.turn(f->CompRatioKnobs[5], 3);
    EXPECT_EQ(p.panel2(),
              QStringLiteral("CH 1 ratio, CH 2 ratio, CH 3 ratio not read from the unit: reading again when it answers"));
    Dialogs::Recorder rec;
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, kNotReadSave);
    // The unit answers again: each is read and shown with the unit's value
    // (the lost writes never reached it), usable, with no box.
    rec.Clear();
    u.dropRequestsNaming(ratio3, false);
    u.dropRequestsNaming(ratio1, false);
    ASSERT_TRUE(waitUntil([&] {
        return f->CompRatioKnobs[0]->isEnabled() && f->CompRatioKnobs[1]->isEnabled() &&
               f->CompRatioKnobs[2]->isEnabled();
    }, 5000ms));
    EXPECT_DOUBLE_EQ(f->CompRatioKnobs[0]->GetKnobPosition(), 8);
    EXPECT_DOUBLE_EQ(f->CompRatioKnobs[1]->GetKnobPosition(), 8);
    EXPECT_NEAR(f->CompRatioKnobs[2]->GetKnobPosition(), ratio3Before, 1e-9);
    EXPECT_EQ(p.panel2(), QString());
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(PravikPanel, AValuePastItsControlIsCarriedAsTheUnitHasIt) {
    // Channel 5's gain is 20 dB, past the fader's +12: shown at the end,
    // kept as the unit's. Save cannot hold it and says which field; the copy
    // of a linked pair and a click beside it carry the unit's 20 dB.
    const std::string a = "127.0.29.29";
    auto& u = env().unit("Pravik K8", a);
    u.setValue(k8("StereoLink", "user_int_1"), cnsim::Value::makeInt(0));
    u.setValue(k8("CH5 Input Processing/Gain Settings", "user_int_1"), cnsim::Value::makeInt(20));
    u.setValue(k8("CH5 Input Processing/Gain Settings", "user_int_2"), cnsim::Value::makeInt(0));
    u.setValue(k8("CH7 Input Processing/High Pass Settings", "user_int_2"), cnsim::Value::makeInt(500));
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    EXPECT_DOUBLE_EQ(f->GainFaders[4]->GetFaderPosition(), 12);
    EXPECT_TRUE(f->GainFaders[4]->isEnabled());
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 5, CH 7 outside a control's range"));
    Dialogs::Recorder rec;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/past.dcf");
    rec.Script({{Dialogs::Ok, path}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[1].text,
              QStringLiteral("Save Error: Could not write Local Channel data\n\nthe gain of CH 5 is 20"));
    EXPECT_FALSE(QFile::exists(path));

    const int32_t full = std::numeric_limits<int32_t>::max();   // the word of any gain past +12.04 dB
    auto sent = [&](const char* block, const char* param) {
        std::vector<int64_t> v;
        const std::string oid = k8(QLatin1String(block), param);
        for (const auto& e : env().journal(a, 0xA3))
            for (const auto& [o, x] : e.varbinds)
                if (o == oid)
                    v.push_back(x.integer);
        return v;
    };
    env().agent().clearJournal();
    ClickOn(f->LinkBoxes[2]);
    EXPECT_EQ(sent("CH6 Input Processing/Gain Settings", "user_int_1"), (std::vector<int64_t>{20}));
    EXPECT_EQ(sent("CH6 Input Processing/Gain", "g"), (std::vector<int64_t>{full}));
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 5-7 outside a control's range"));

    env().agent().clearJournal();
    p.press(f->InvertButtons[4]);
    EXPECT_EQ(sent("CH5 Input Processing/Gain", "g"), (std::vector<int64_t>{-full}));
    EXPECT_EQ(sent("CH6 Input Processing/Gain", "g"), (std::vector<int64_t>{-full}));
    EXPECT_EQ(sent("CH6 Input Processing/Gain Settings", "user_int_2"), (std::vector<int64_t>{2}));
    // The low cut's bypass goes with the unit's 500 Hz, not the knob's 300.
    env().agent().clearJournal();
    p.press(f->HighPassBypassButtons[6]);
    EXPECT_EQ(sent("CH7 Input Processing/High Pass Settings", "user_int_2"), (std::vector<int64_t>{500}));
    // Muted and back: the gain word comes back as the unit's 20 dB.
    env().agent().clearJournal();
    p.press(f->MuteButtons[4]);
    p.press(f->MuteButtons[4]);
    EXPECT_EQ(sent("CH5 Input Processing/Gain", "g"), (std::vector<int64_t>{0, -full}));
    EXPECT_EQ(sent("CH5 Input Processing/Gain Settings", "user_int_2"), (std::vector<int64_t>{3, 2}));
}

TEST(PravikPanel, J3LinkWordReadBack) {
    // Bits 0, 2 and 4 (link CH2-CH3, mono mix CH2-CH3, Single Channel
    // Mode), then bits 1 and 3: each box from its own bit.
    struct Case {
        int32_t word;
        std::vector<int> boxes;   // links, then mono mixes
        bool single;
    };
    const Case cases[] = {{0x15, {1, 0, 1, 0}, true}, {0x0A, {0, 1, 0, 1}, false}, {0x10, {0, 0, 0, 0}, true}};
    const std::string a = "127.0.29.28";
    auto& u = env().unit("Pravik J3", a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        u.setValue(j3("StereoLink", "user_int_1"), cnsim::Value::makeInt(c.word));
        Panel p(TPravikFormModel::J3(), a, false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        EXPECT_EQ(Boxes(f), c.boxes);
        EXPECT_EQ(f->cbSingleChMode->isChecked(), c.single);
        EXPECT_TRUE(f->cbSingleChMode->isEnabled());
        for (QCheckBox* b : f->MonoMixBoxes)
            EXPECT_EQ(b->isEnabled(), !c.single);
        // A click sends the word back with the others as the unit has them.
        env().agent().clearJournal();
        ClickOn(f->LinkBoxes[1]);
        auto sets = env().journal(a, 0xA3);
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{c.word ^ 0x02}));
    }
}

TEST(PravikPanel, AFailedSingleChannelModeClickLeavesThePanelAsTheUnitHasIt) {
    const std::string a = "127.0.29.10";
    auto& u = env().unit("Pravik J3", a);
    Panel p(TPravikFormModel::J3(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    ASSERT_FALSE(f->cbSingleChMode->isChecked());
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        if (on) {
            // Into the mode for real, then a failed click out of it.
            ClickOn(f->cbSingleChMode);
            ASSERT_TRUE(f->cbSingleChMode->isChecked());
        }
        u.failWith(2);
        ClickOn(f->cbSingleChMode);
        u.failWith(0);
        EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(f->cbSingleChMode->isChecked(), on);
        for (QCheckBox* b : f->MonoMixBoxes)
            EXPECT_EQ(b->isEnabled(), !on);
    }
}

TEST(PravikPanel, MeterEdgeCases) {
    // K8: a bypassed compressor shows no reduction, a live one is held at
    // 35; a clip that stays on lights its lamp once.
    const std::string a = "127.0.29.11";
    auto& u = env().unit("Pravik K8", a);
    auto comp = [](int c) { return "CH" + std::to_string(c) + " Input Processing/Compressor/Compressor"; };
    u.setValue(k8(QString::fromStdString(comp(1)), "dsp_bypass"), cnsim::Value::makeInt(1));
    u.setValue(k8(QString::fromStdString(comp(2)), "dsp_bypass"), cnsim::Value::makeInt(0));
    u.setDynamic(k8(QString::fromStdString(comp(1)), "dsp_reduction"), [] { return cnsim::Value::makeInt(1); });
    u.setDynamic(k8(QString::fromStdString(comp(2)), "dsp_reduction"), [] { return cnsim::Value::makeInt(1); });
    u.setDynamic(k8(QStringLiteral("CS496122/NetTX Levels"), "channel_clip_1"), [] { return cnsim::Value::makeInt(1); });
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(waitUntil([&] { return f->ReductionBars[1]->value() == 35; }));
    EXPECT_EQ(f->ReductionBars[0]->value(), 0);
    ASSERT_TRUE(waitUntil([&] { return f->ClipLEDs[0]->FaceName() == QStringLiteral("LED_RED"); }));
    serveFor(200ms);
    const int paints = f->ClipLEDs[0]->PaintCount();
    env().agent().clearJournal();
    ASSERT_TRUE(waitUntil([&] { return env().journal(a, 0xA0).size() >= 5; }));
    serveFor(200ms);
    EXPECT_EQ(f->ClipLEDs[0]->PaintCount(), paints);
    EXPECT_EQ(f->ClipLEDs[0]->FaceName(), QStringLiteral("LED_RED"));

    // V2: the second channel's bar ends at 30.
    const std::string b = "127.0.29.15";
    auto& v = env().unit("Pravik V2", b);
    for (int c : {1, 2}) {
        const QString block = QString::fromStdString(comp(c));
        v.setValue(oidOf("PravikV2", block, "dsp_bypass"), cnsim::Value::makeInt(0));
        v.setDynamic(oidOf("PravikV2", block, "dsp_reduction"), [] { return cnsim::Value::makeInt(1); });
    }
    Panel p2(TPravikFormModel::V2(), b, false);
    ASSERT_TRUE(waitUntil([&] { return p2.f->ReductionBars[1]->value() == 30; }));
    EXPECT_EQ(p2.f->ReductionBars[0]->value(), 35);
}

TEST(PravikPanel, AFilterKnobOutOfItsRangeEndsThePanel) {
    const std::string a = "127.0.29.13";
    env().unit("Pravik K8", a);
    for (bool highPass : {true, false}) {
        SCOPED_TRACE(highPass);
        Dialogs::Recorder rec;
        Panel p(TPravikFormModel::K8(), a, false);
        auto* k = highPass ? p.f->HighPassFreqKnobs[2] : p.f->LowPassFreqKnobs[2];
        k->setProperty("Tag", 8);
        env().agent().clearJournal();
        p.turn(k, 500);
        EXPECT_TRUE(env().journal(a, 0xA3).empty());
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Error in HighPassFreqChange."));
        EXPECT_TRUE(AppServices::TerminateRequested());
        AppServices::ResetTerminateRequest();
    }
}

TEST(PravikPanel, StoreAsDefaultReportsAFailingCall) {
    app();
    QWidget form;
    QProgressBar bar;
    QStringList panel2;
    TStoreAsDefault::Ui ui{&form, &bar, [&](const QString& t) { panel2 << t; }};
    Dialogs::Recorder rec;
    // An address the component refuses: its call is named with the system's
    // text; going on ends the store as failed with the form as it was.
    rec.Script({{Dialogs::No, {}}});
    TStoreAsDefault store;
    EXPECT_FALSE(store.Run("0.0.0.0", ui, 2s));
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].caption, QStringLiteral("HRCHECK: "));
    EXPECT_TRUE(rec.Requests()[0].text.startsWith(QStringLiteral("Deployer.save_dsp_args\nThe parameter is incorrect.")))
        << rec.Requests()[0].text.toStdString();
    EXPECT_EQ(panel2, QStringList{QStringLiteral("Saved failed...")});
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(bar.value(), 0);
    EXPECT_FALSE(AppServices::TerminateRequested());
    // Ending instead: termination is asked for.
    rec.Clear();
    rec.Script({{Dialogs::Yes, {}}});
    EXPECT_FALSE(store.Run("0.0.0.0", ui, 2s));
    EXPECT_TRUE(AppServices::TerminateRequested());
    AppServices::ResetTerminateRequest();

    // A call that succeeds without giving a job: nothing to follow, no box.
    rec.Clear();
    panel2.clear();
    TStoreAsDefault noJob([](const std::string&, TStoreAsDefault::Job*) { return 0; });
    EXPECT_FALSE(noJob.Run("127.0.29.14", ui, 2s));
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_EQ(panel2, QStringList{QStringLiteral("Saved failed...")});
    EXPECT_TRUE(form.isEnabled());
}

TEST(PravikPanel, StoreAsDefaultReportsAFailingJobCallOnceAndGoesOn) {
    // Each call on the job is checked: one that fails is named in the
    // "HRCHECK: " box with the system's text, once per store however often
    // it fails. Going on: a failing status or progress read leaves the store
    // running to its end ("Settings saved..."); a failing done read ends it
    // as failed. Ending: the job is cancelled and termination asked for.
    // Each way the form is enabled again and the bar back at 0.
    app();
    // Once a termination was asked for (here, or by an earlier test), Qt
    // starts no local loop until the application's own loop has run: it
    // runs once, ending at once.
    const auto loopsRunAgain = [] {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    };
    loopsRunAgain();
    struct Case {
        const char* name;
        const char* failing;   // the call that fails
        Dialogs::Button answer;
        QString panel2;
        bool cancelled;
    };
    const Case cases[] = {
        {"status", "Job.get_status", Dialogs::No, QStringLiteral("Settings saved..."), false},
        {"percent", "Job.get_percent", Dialogs::No, QStringLiteral("Settings saved..."), false},
        {"done", "Job.get_done", Dialogs::No, QStringLiteral("Saved failed..."), false},
        {"percent, ending", "Job.get_percent", Dialogs::Yes, QStringLiteral("Saved failed..."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        QProgressBar bar;
        QStringList panel2;
        TStoreAsDefault::Ui ui{&form, &bar, [&](const QString& t) { panel2 << t; }};
        // A job that runs for three polls at 40 %, then has stored.
        int polls = 0, cancels = 0;
        const std::string failing = c.failing;
        TStoreAsDefault store([&](const std::string&, TStoreAsDefault::Job* job) {
            const auto fails = [&](const char* call) { return failing == call; };
            job->get_done = [&, fails](long* v) {
                if (fails("Job.get_done"))
                    return firmware::E_FAIL;
                *v = polls >= 3 ? firmware::kSucceeded : firmware::kRunning;
                return 0;
            };
            job->get_status = [&, fails](std::string* v) {
                *v = "storing";
                return fails("Job.get_status") ? firmware::E_FAIL : 0;
            };
            job->get_percent = [&, fails](double* v) {
                ++polls;
                *v = 40;
                return fails("Job.get_percent") ? firmware::E_FAIL : 0;
            };
            job->cancel = [&] {
                ++cancels;
                return 0;
            };
            return 0;
        });
        Dialogs::Recorder rec;
        rec.Script({{c.answer, {}}});
        EXPECT_EQ(store.Run("127.0.29.40", ui, 5s), c.panel2 == QStringLiteral("Settings saved..."));
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].caption, QStringLiteral("HRCHECK: "));
        EXPECT_EQ(rec.Requests()[0].text, discovery::HrCheckText(firmware::E_FAIL, QString::fromLatin1(c.failing)));
        ASSERT_FALSE(panel2.isEmpty());
        EXPECT_EQ(panel2.back(), c.panel2);
        EXPECT_EQ(panel2.contains(QStringLiteral("Saving DSP Settings...40")), failing != "Job.get_percent" &&
                                                                                 failing != "Job.get_done");
        EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
        EXPECT_TRUE(form.isEnabled());
        EXPECT_EQ(bar.value(), 0);
        EXPECT_EQ(AppServices::TerminateRequested(), c.answer == Dialogs::Yes);
        AppServices::ResetTerminateRequest();
        loopsRunAgain();
    }
}

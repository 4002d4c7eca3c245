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
#include "platform/dialogs/dialogs.h"
#include "settings_store.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

using namespace iotest;
using namespace std::chrono_literals;

namespace {

struct Panel : PanelOf<TPravikCtlForm, TPravikFormModel> {
    using PanelOf::PanelOf;
    void press(TControlButton* b) {
        b->SetBtnActive(!b->GetBtnActive());
        emit b->OnClick(b);
    }
    void set(QCheckBox* b, bool on) { IoPanel::SetBox(b, on); }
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

void ExpectPacked(const TPravikCtrlData& d, int c) {
    EXPECT_EQ(d.CompBypass, packedFlag(0, c));
    EXPECT_EQ(d.CompThreshold, -10.5 - c);
    EXPECT_EQ(d.CompRatio, 2.0 + c);
    EXPECT_EQ(d.CompAttack, 0.125 * (c + 1));
    EXPECT_EQ(d.CompRelease, 0.5 + 0.25 * c);
    EXPECT_EQ(d.HighPassBypass, packedFlag(1, c));
    EXPECT_EQ(d.HighPassFreq, 40.0 + 10 * c);
    EXPECT_EQ(d.LowShelfFreq, 100.0 + 25 * c);
    EXPECT_EQ(d.LowShelfGain, -6.0 + 0.5 * c);
    EXPECT_EQ(d.EQGain, 6.0 - 0.5 * c);
    EXPECT_EQ(d.EQBandwidth, 0.5 + 0.125 * c);
    EXPECT_EQ(d.EQFreq, 500.0 + 100 * c);
    EXPECT_EQ(d.HighShelfFreq, 4000.0 + 500 * c);
    EXPECT_EQ(d.HighShelfGain, 2.0 + 0.25 * c);
    EXPECT_EQ(d.LowPassBypass, packedFlag(2, c));
    EXPECT_EQ(d.LowPassFreq, 10000.0 + 1000 * c);
    EXPECT_EQ(d.Gain, -20.0 + c);
    EXPECT_EQ(d.Mute, packedFlag(3, c));
    EXPECT_EQ(d.Invert, packedFlag(4, c));
    EXPECT_EQ(d.Delay, 1.0 + 0.25 * c);
}

std::vector<int> goldenFlags(const TPravikFormModel& m) {
    if (&m == &TPravikFormModel::K8())
        return {1, 0, 1, 1, 0, 0, 1, 0};
    if (&m == &TPravikFormModel::J3())
        return {0, 1, 1, 1};
    return {};
}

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
    EXPECT_NEAR(f->LowShelfFreq[0], 400.0, 0.01);

    // Linked threshold: one request, the partner's knob follows.
    env().agent().clearJournal();
    p.turn(f->CompThresholdKnobs[0], -20);
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].varbinds.size(), 2u);
    EXPECT_DOUBLE_EQ(f->CompThresholdKnobs[1]->GetKnobPosition(), -20);
    // Channel 3's gain lies beyond the fader: shown at its end, it is no
    // value Save may write until the user sets it.
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 3 not read from the unit"));

    // A failing SET: panel 2 says so, the partner stays.
    u.failWith(5);
    p.turn(f->CompThresholdKnobs[0], -30);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_TRUE(f->StatusPanel2->IsRed());
    EXPECT_DOUBLE_EQ(f->CompThresholdKnobs[1]->GetKnobPosition(), -20);
    u.failWith(0);

    // Linked delay: the partner shows the delay the word gives, the sender the user's.
    p.turn(f->DelayKnobs[0], 3.33);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[0]->GetKnobPosition(), 3.33);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[1]->GetKnobPosition(), 3.3);
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 3 not read from the unit"));
    f->GainFaders[2]->SetFaderPosition(6);
    emit f->GainFaders[2]->OnChange(f->GainFaders[2]);
    EXPECT_EQ(p.panel2(), QString());

    // Linking CH3-CH4 with mono CH1-CH2: the word 0x12, then channel 3 copied to 4.
    p.set(f->LinkBoxes[0], false);
    p.set(f->MonoMixBoxes[0], true);
    p.set(f->MonoMixBoxes[1], false);
    p.turn(f->CompRatioKnobs[2], 8);
    env().agent().clearJournal();
    f->LinkBoxes[1]->click();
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
    f->MonoMixBoxes[2]->click();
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
    f->LinkBoxes[1]->click();
    EXPECT_TRUE(f->LinkBoxes[1]->isChecked());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(env().journal(a, 0xA3).size(), 1u);
    u.failWith(0);

    // A copy that fails, and the retry declined: the box goes back, the word follows it.
    p.set(f->LinkBoxes[1], false);
    u.dropRequestsNaming(k8("CH4 Input Processing/High Pass", "a_1"), true);
    rec.Clear();
    rec.Answer(Dialogs::No);
    env().agent().clearJournal();
    f->LinkBoxes[1]->click();
    u.dropRequestsNaming(k8("CH4 Input Processing/High Pass", "a_1"), false);
    EXPECT_FALSE(f->LinkBoxes[1]->isChecked());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"));
    sets = env().journal(a, 0xA3);
    ASSERT_GE(sets.size(), 3u);
    EXPECT_EQ(words(sets.front()), (std::vector<int64_t>{0x42}));
    EXPECT_EQ(words(sets.back()), (std::vector<int64_t>{0x40}));
}

TEST(PravikPanel, ShelfCornersOutsideTheAudioBandAreKeptAsTheUnitHasThem) {
    // The corners have no control: the EQ knobs send them again with their
    // gain, so a corner clamped at the read would be written to the unit.
    const std::string a = "127.0.29.16";
    auto& u = env().unit("Pravik K8", a);
    const auto set = [&u](const char* block, const char* p, double v) {
        u.setValue(k8(QStringLiteral("CH5 Input Processing/") + QLatin1String(block), p), cnsim::Value::makeInt(w(v)));
    };
    set("High Shelf", "g", CRUNCHER_HighShelf(0, -6, 0));
    set("High Shelf", "a", CRUNCHER_HighShelf(1, 22000, -6));
    set("Low Shelf", "g", CRUNCHER_LowShelf(0, 3, 0));
    set("Low Shelf", "a", CRUNCHER_LowShelf(1, 12, 3));
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    Panel p(TPravikFormModel::K8(), a, false);
    auto* f = p.f.get();
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_TRUE(env().journal(a, 0xA3).empty());
    EXPECT_NEAR(f->HighShelfFreq[4], 22000.0, 0.5);
    EXPECT_NEAR(f->LowShelfFreq[4], 12.0, 0.01);
    EXPECT_EQ(p.panel2(), QString());

    // A High EQ move sends the unit's corner with the new gain.
    p.turn(f->HighShelfGainKnobs[4], -3);
    const std::string corner = k8(QStringLiteral("CH5 Input Processing/High Shelf"), "a");
    bool sentCorner = false;
    for (const auto& e : env().journal(a, 0xA3))
        for (const auto& [oid, v] : e.varbinds)
            if (oid == corner) {
                EXPECT_EQ(v.integer, w(CRUNCHER_HighShelf(1, f->HighShelfFreq[4], -3)));
                EXPECT_NE(v.integer, w(CRUNCHER_HighShelf(1, 20000, -3)));
                sentCorner = true;
            }
    EXPECT_TRUE(sentCorner);

    // Save keeps both corners, and the file loads.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/corners.dcf");
    rec.Script({{Dialogs::Ok, path}, {Dialogs::No, {}}, {Dialogs::Ok, {}}});
    f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("Configuration Saved"));
    const PravikFile::Decoded d = PravikFile::Decode(TPravikFormModel::K8().file, ReadAll(path));
    ASSERT_TRUE(d.settings);
    EXPECT_NEAR(d.settings->channels[4].HighShelfFreq, 22000.0, 0.5);
    EXPECT_NEAR(d.settings->channels[4].LowShelfFreq, 12.0, 0.01);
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
    std::vector<size_t> expected = {1};
    for (int c = 0; c < 8; ++c)
        expected.push_back(26);
    for (size_t n : {40, 40, 40, 16})
        expected.push_back(n);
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
    f->btnFreezeSetup->click();
    EXPECT_EQ(p.panel2(), QStringLiteral("Settings saved..."));
    EXPECT_EQ(store.storesCompleted(), 1);
    EXPECT_EQ(f->ProgressBar->value(), 0);
    EXPECT_TRUE(f->isEnabled());
    store.failStores(true);
    f->btnFreezeSetup->click();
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
    p.f->btnFreezeSetup->click();
    EXPECT_EQ(p.panel2(), QStringLiteral("Saved failed..."));
    EXPECT_TRUE(p.f->isEnabled());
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
    f->cbSingleChMode->click();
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
    f->LinkBoxes[0]->click();
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].varbinds.size(), 28u);
    EXPECT_EQ(sets[1].varbinds[0].first, j3("CH3 Input Processing/Compressor/Compressor", "dsp_bypass"));
    f->cbSingleChMode->click();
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
            TPravikCtrlData d;
            f->GetControlData(&d, ch);
            ExpectPacked(d, ch);
        }
        const std::vector<int> flags = goldenFlags(*c.m);
        const auto boxes = [&] {
            std::vector<int> b;
            for (const auto* list : {&f->LinkBoxes, &f->MonoMixBoxes})
                for (QCheckBox* x : *list)
                    b.push_back(x->isChecked() ? 1 : 0);
            return b;
        }();
        EXPECT_EQ(boxes, flags);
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
            f->LinkBoxes[0]->click();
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

TEST(PravikForm, AnUnpluggedUnitGivesOneBox) {
    const std::string a = "127.0.29.12";
    auto& u = env().unit("Pravik K8", a);
    Dialogs::Recorder rec;
    u.unplug();
    {
        Panel p(TPravikFormModel::K8(), a, false);
        serveFor(std::chrono::milliseconds(200));
        // The first read that is not answered ends the panel: one box.
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings-GetGeneralData."));
    }
    u.replug();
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
            f->cbSingleChMode->click();
            ASSERT_TRUE(f->cbSingleChMode->isChecked());
        }
        u.failWith(2);
        f->cbSingleChMode->click();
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
    TStoreAsDefault noJob([](const std::string&, firmware::Job*) { return 0; });
    EXPECT_FALSE(noJob.Run("127.0.29.14", ui, 2s));
    EXPECT_TRUE(rec.Requests().empty());
    EXPECT_EQ(panel2, QStringList{QStringLiteral("Saved failed...")});
    EXPECT_TRUE(form.isEnabled());
}

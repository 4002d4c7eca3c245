// The Zunder device objects and panels against cnsim: tables, request
// shapes (the partner first for gain and delay, after the channel for the
// limiter), the ratio read-back rule, links, settings files with their
// golden demo-mode saves and refusals, and demo mode.
#include "ZunderCtl.h"
#include "PravikCtl.h"
#include "tests/support/SilenceListener.h"
#include "tests/pravik/PanelTestSupport.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "IoPanelFlows.h"
#include "IoWords.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QApplication>

#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>

using namespace iotest;
using namespace std::chrono_literals;

namespace {

std::string zk8(const QString& block, const char* p) { return oidOf("ZunderK8", block, QString::fromLatin1(p)); }
std::string ch(int c, const char* suffix) { return "CH" + std::to_string(c) + " Output Processing/" + suffix; }

struct Dev {
    QStringList fatal;
    std::unique_ptr<TZunderDevice> d;
    Dev(const TZunderDeviceModel& m, const std::string& a, const QString& folder = QStringLiteral(HALVANE_BIN_DIR)) {
        TZunderDevice::Settings s;
        s.folder = folder;
        s.fatal = [this](const QString& t) { fatal << t; };
        d = std::make_unique<TZunderDevice>(m, a, false, s);
    }
};

using Panel = PanelOf<TZunderCtlForm, TZunderFormModel>;

cnsim::JournalEntry lastSet(const std::string& a) {
    auto j = env().journal(a, 0xA3);
    EXPECT_FALSE(j.empty());
    return j.empty() ? cnsim::JournalEntry{} : j.back();
}

int32_t w(double v) { return *cruncher::toWord(v); }

// The values tests/fixtures/zunder/pack.py gives channel C's record, by the
// same formulas.
TZunderK8CtrlData Packed(int c) {
    TZunderK8CtrlData d;
    d.LimiterBypass = c % 2;
    d.LimiterThreshold = -5.0 - 2 * c;
    d.LimiterRatio = 100.0;
    d.LimiterAttack = 0.125 * (c + 1);
    d.LimiterRelease = 0.5 + 0.25 * c;
    d.Gain = -30.0 + 2 * c;
    d.Mute = (c / 2) % 2;
    d.Invert = (c + 1) % 2;
    d.Delay = 1.5 + 0.5 * c;
    return d;
}

// What channel C's controls show, taken from the controls themselves (the
// ratio has none).
TZunderK8CtrlData Shown(const TZunderCtlForm* f, int c) {
    TZunderK8CtrlData d;
    d.LimiterBypass = f->LimiterBypassButtons[c]->GetBtnActive();
    d.LimiterThreshold = f->LimiterThresholdKnobs[c]->GetKnobPosition();
    d.LimiterAttack = f->LimiterAttackKnobs[c]->GetKnobPosition();
    d.LimiterRelease = f->LimiterReleaseKnobs[c]->GetKnobPosition();
    d.Gain = f->GainFaders[c]->GetFaderPosition();
    d.Mute = f->MuteButtons[c]->GetBtnActive();
    d.Invert = f->InvertButtons[c]->GetBtnActive();
    d.Delay = f->DelayKnobs[c]->GetKnobPosition();
    return d;
}

// GOT against WANT: exactly (a file's values), or within what each word
// carries (values read back; the delay is shown to 0.1 ms).
void ExpectRecord(const TZunderK8CtrlData& got, const TZunderK8CtrlData& want, bool exact) {
    const auto near = [exact](double g, double w, double tol, const char* name) {
        if (exact)
            EXPECT_EQ(g, w) << name;
        else
            EXPECT_NEAR(g, w, tol) << name;
    };
    EXPECT_EQ(got.LimiterBypass, want.LimiterBypass);
    near(got.LimiterThreshold, want.LimiterThreshold, 1e-6, "LimiterThreshold");
    near(got.LimiterAttack, want.LimiterAttack, 1e-5 * want.LimiterAttack, "LimiterAttack");
    near(got.LimiterRelease, want.LimiterRelease, 1e-5 * want.LimiterRelease, "LimiterRelease");
    EXPECT_EQ(got.Gain, want.Gain);
    EXPECT_EQ(got.Mute, want.Mute);
    EXPECT_EQ(got.Invert, want.Invert);
    near(got.Delay, want.Delay, 0.051, "Delay");
}

std::vector<int> Links(const TZunderCtlForm* f) {
    std::vector<int> links;
    for (QCheckBox* b : f->LinkBoxes)
        links.push_back(b->isChecked() ? 1 : 0);
    return links;
}

struct ModelCase {
    const TZunderFormModel* m;
    const char* file;   // the golden file's and the description file's name
    const char* unit;
    std::vector<int> links;   // the golden's link flags
};
const ModelCase kModels[] = {{&TZunderFormModel::K8(), "ZunderK8", "Zunder K8", {1, 1, 0, 1}},
                             {&TZunderFormModel::V2(), "ZunderV2", "Zunder V2", {}}};

QString golden(const char* name) {
    return QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/zunder/") + QLatin1String(name) + QStringLiteral(".dcf");
}

}  // namespace

TEST(ZunderDevice, TablesAndRequestShapes) {
    env().unit("Zunder K8", "127.0.31.2");
    env().unit("Zunder V2", "127.0.31.3");
    Dev k8(TZunderDeviceModel::K8(), "127.0.31.2");
    Dev v2(TZunderDeviceModel::V2(), "127.0.31.3");
    EXPECT_TRUE(k8.fatal.isEmpty() && v2.fatal.isEmpty()) << (k8.fatal + v2.fatal).join("|").toStdString();
    const auto t8 = k8.d->Table(), t2 = v2.d->Table();
    EXPECT_EQ(t8.size(), 73u);
    EXPECT_EQ(t2.size(), 18u);   // no StereoLink in a V2 file
    EXPECT_EQ(std::set<std::string>(t8.begin(), t8.end()).size(), 73u);

    const std::string a = "127.0.31.2";
    // Linked gain on channel 3: channel 4's two objects first.
    ASSERT_EQ(k8.d->SetOutputGain(2, -6, false, false, 3), 0);
    EXPECT_EQ(names(lastSet(a)), (std::vector<std::string>{zk8(QString::fromStdString(ch(4, "Gain")), "g"),
                                                           zk8(QString::fromStdString(ch(4, "Gain Settings")), "user_int_1"),
                                                           zk8(QString::fromStdString(ch(3, "Gain")), "g"),
                                                           zk8(QString::fromStdString(ch(3, "Gain Settings")), "user_int_1")}));
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{w(CRUNCHER_Gain(-6)), -6, w(CRUNCHER_Gain(-6)), -6}));
    // Linked threshold on channel 1: channel 1 first.
    ASSERT_EQ(k8.d->SetLimiterThreshold(0, -10, 1), 0);
    EXPECT_EQ(names(lastSet(a)),
              (std::vector<std::string>{zk8(QString::fromStdString(ch(1, "Limiter/Compressor")), "threshold"),
                                        zk8(QString::fromStdString(ch(2, "Limiter/Compressor")), "threshold")}));
    // Linked delay: the partner first.
    ASSERT_EQ(k8.d->SetOutputDelay(4, 3.33, 5), 0);
    EXPECT_EQ(names(lastSet(a)), (std::vector<std::string>{zk8(QString::fromStdString(ch(6, "Delay 10ms")), "delay_1"),
                                                           zk8(QString::fromStdString(ch(5, "Delay 10ms")), "delay_1")}));
    // Both hold the word of 3.33 ms: 160 samples (3.3 ms would be 158).
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{160, 160}));
    for (int c : {5, 6}) {
        const std::optional<cnsim::Value> held =
            env().agent().unit(a)->value(zk8(QString::fromStdString(ch(c, "Delay 10ms")), "delay_1"));
        ASSERT_TRUE(held) << c;
        EXPECT_EQ(held->integer, 160) << c;
    }
    ASSERT_EQ(k8.d->SetOutputGainMuteInvert(0, -3, true, true, -1), 0);
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{0, 3}));
    // Mute and invert one at a time, through each write that carries them:
    // invert alone negates the gain word, mute alone zeroes it.
    struct Flags {
        bool mute, invert;
        int64_t g;
    };
    const int64_t g6 = w(CRUNCHER_Gain(-6));
    for (const Flags& x : {Flags{false, true, -g6}, Flags{true, false, 0}, Flags{false, false, g6}}) {
        SCOPED_TRACE(x.mute * 1 + x.invert * 2);
        const int64_t bits = (x.mute ? 1 : 0) + (x.invert ? 2 : 0);
        ASSERT_EQ(k8.d->SetOutputGain(1, -6, x.mute, x.invert, -1), 0);
        EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{x.g, -6}));
        ASSERT_EQ(k8.d->SetOutputGainMuteInvert(1, -6, x.mute, x.invert, -1), 0);
        EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{x.g, bits}));
        TZunderK8CtrlData r;
        r.Gain = -6;
        r.Mute = x.mute;
        r.Invert = x.invert;
        ASSERT_EQ(k8.d->SetLocalChannelData(r, 1), 0);
        const std::vector<int64_t> all = words(lastSet(a));
        ASSERT_EQ(all.size(), 9u);
        EXPECT_EQ(all[5], x.g);
        EXPECT_EQ(all[7], bits);
    }
    ASSERT_EQ(k8.d->SetGeneralData({0, 1, 0, 1}), 0);
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{10}));
    TZunderK8CtrlData d;
    d.LimiterThreshold = -20;
    ASSERT_EQ(k8.d->SetLocalChannelData(d, 7), 0);
    const auto whole = lastSet(a);
    ASSERT_EQ(whole.varbinds.size(), 9u);
    EXPECT_EQ(whole.varbinds[2].second.integer, -2126008811);   // ratio 100
    EXPECT_EQ(whole.varbinds[8].first, zk8(QString::fromStdString(ch(8, "Delay 10ms")), "delay_1"));
}

TEST(ZunderDevice, ADelayWithoutAPartnerIsOneObjectAndAnUnansweredOneSaysSo) {
    // The K8's list request and the V2's single-object write both put one
    // object on the wire, and both give the manager's time-out (40) when it
    // goes unanswered: what the unit holds is then not known (a refusal
    // would leave it as it was).
    struct Case {
        const char* model;
        const char* address;
        const TZunderDeviceModel& device;
        const char* block;
        int failed;
    };
    for (const Case& c : {Case{"Zunder K8", "127.0.31.12", TZunderDeviceModel::K8(), "Delay 10ms", 40},
                          Case{"Zunder V2", "127.0.31.13", TZunderDeviceModel::V2(), "Delay 50ms", 40}}) {
        auto& u = env().unit(c.model, c.address);
        Dev dev(c.device, c.address);
        ASSERT_EQ(dev.d->SetOutputDelay(1, 2.22, -1), 0) << c.model;
        const auto set = lastSet(c.address);
        EXPECT_EQ(names(set), (std::vector<std::string>{oidOf(QString::fromLatin1(c.device.plugin), QString::fromStdString(ch(2, c.block)),
                                                              QStringLiteral("delay_1"))}))
            << c.model;
        EXPECT_EQ(words(set), (std::vector<int64_t>{w(CRUNCHER_Delay(1, 0, 2.22))})) << c.model;
        u.dropAll(true);
        EXPECT_EQ(dev.d->SetOutputDelay(1, 2.22, -1), c.failed) << c.model;
        u.dropAll(false);
    }
}

TEST(ZunderPanel, RatioReadBackLinksAndFailures) {
    const std::string a = "127.0.31.4";
    auto& u = env().unit("Zunder K8", a);
    const auto ratioOf = [](int c) { return zk8(QString::fromStdString(ch(c, "Limiter/Compressor")), "dsp_ratio"); };
    u.setValue(ratioOf(1), cnsim::Value::makeInt(w(CRUNCHER_Compressor(4, 4))));
    u.setValue(ratioOf(2), cnsim::Value::makeInt(w(CRUNCHER_Compressor(4, 99.6))));
    u.setValue(ratioOf(3), cnsim::Value::makeInt(INT32_MIN));
    u.setValue(zk8("StereoLink", "user_int_1"), cnsim::Value::makeInt(1));
    u.dropRequestsNaming(zk8(QString::fromStdString(ch(4, "Limiter/Compressor")), "dsp_bypass"), true);
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    Panel p(TZunderFormModel::K8(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    // One warning for channel 4, whose time-out ended the read-back.
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings."));
    // Ratios 4 and "none" were put back to 100 once they were read; 99.6
    // rounds to 100 and stays.
    std::vector<std::string> ratioWrites;
    ASSERT_TRUE(waitUntil([&] { return env().journal(a, 0xA3).size() >= 2; }));
    serveFor(100ms);
    for (auto& e : env().journal(a, 0xA3)) {
        ASSERT_EQ(e.varbinds.size(), 1u);
        EXPECT_EQ(e.varbinds[0].second.integer, -2126008811);
        ratioWrites.push_back(e.varbinds[0].first);
    }
    EXPECT_EQ(ratioWrites, (std::vector<std::string>{ratioOf(1), ratioOf(3)}));
    EXPECT_TRUE(f->LinkBoxes[0]->isChecked());

    // Channels 4 to 8 are not read while the unit does not answer: their
    // strips (and the link box that would copy channel 5) are disabled,
    // panel 2 says so, a click on channel 6's Mute sends nothing (its gain
    // word would carry the unread fader), and Save refuses.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(f->GainFaders[c]->isEnabled(), c < 3) << c;
        EXPECT_EQ(f->MuteButtons[c]->isEnabled(), c < 3) << c;
    }
    EXPECT_TRUE(f->LinkBoxes[1]->isEnabled());
    EXPECT_FALSE(f->LinkBoxes[2]->isEnabled());
    EXPECT_EQ(p.panel2(), QStringLiteral("CH 4-8 not read from the unit: reading again when it answers"));
    for (int i = 0; i < f->PageControl1->count() && !f->MuteButtons[5]->isVisible(); ++i)
        f->PageControl1->setCurrentIndex(i);
    ASSERT_TRUE(f->MuteButtons[5]->isVisible());
    env().agent().clearJournal();
    QTest::mouseClick(f->MuteButtons[5], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(env().journal(a, 0xA3).empty());
    EXPECT_FALSE(f->MuteButtons[5]->GetBtnActive());
    f->PageControl1->setCurrentIndex(0);
    {
        QTemporaryDir dir;
        const QString name = dir.path() + QStringLiteral("/k8.dcf");
        rec.Clear();
        f->btn_SaveFileClick();
        ASSERT_EQ(rec.Requests().size(), 1u);   // refused before any file dialog
        EXPECT_EQ(rec.Requests()[0].text,
                  QStringLiteral("Save Error: Could not write Local Channel data\n\nnot read from the unit"));
        EXPECT_FALSE(QFile::exists(name));
    }
    // The unit answers again: channels 4 to 8 are read by themselves within
    // seconds, with no box, no reopen and no Load; channel 6's ratio, found
    // at 4 by that read, is put back to 100 with it.
    rec.Clear();
    u.setValue(ratioOf(6), cnsim::Value::makeInt(w(CRUNCHER_Compressor(4, 4))));
    u.dropRequestsNaming(zk8(QString::fromStdString(ch(4, "Limiter/Compressor")), "dsp_bypass"), false);
    ASSERT_TRUE(waitUntil([&] { return f->GainFaders[7]->isEnabled(); }, 5000ms));
    EXPECT_TRUE(waitUntil([&] { return u.value(ratioOf(6))->integer == -2126008811; }, 5000ms));
    for (int c = 0; c < 8; ++c)
        EXPECT_TRUE(f->MuteButtons[c]->isEnabled()) << c;
    EXPECT_TRUE(f->LinkBoxes[2]->isEnabled());
    EXPECT_EQ(p.panel2(), QString());
    EXPECT_TRUE(rec.Requests().empty());
    Screenshots(f, QStringLiteral("zunder_k8"));

    // Linked threshold follows; linked delay shows the quantised value on the partner.
    p.turn(f->LimiterThresholdKnobs[0], -30);
    EXPECT_DOUBLE_EQ(f->LimiterThresholdKnobs[1]->GetKnobPosition(), -30);
    p.turn(f->DelayKnobs[1], 3.33);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[0]->GetKnobPosition(), 3.3);
    EXPECT_DOUBLE_EQ(f->DelayKnobs[1]->GetKnobPosition(), 3.33);
    // A failed write: plain "SNMP update failed." in panel 2.
    u.failWith(5);
    p.turn(f->LimiterAttackKnobs[2], 0.5);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f->StatusPanel2->IsRed());
    u.failWith(0);

    // Linking CH3-CH4 copies channel 3 in one SET of 9: every value of
    // channel 4 is the unit's from then on, the threshold a lost write left
    // unknown too.
    const std::string threshold4 = zk8(QString::fromStdString(ch(4, "Limiter/Compressor")), "threshold");
    u.dropRequestsNaming(threshold4, true);
    p.turn(f->LimiterThresholdKnobs[3], -20);
    u.dropRequestsNaming(threshold4, false);
    EXPECT_FALSE(f->LimiterThresholdKnobs[3]->isEnabled());
    p.turn(f->LimiterThresholdKnobs[2], -44);
    env().agent().clearJournal();
    ClickOn(f->LinkBoxes[1]);
    auto sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{3}));
    EXPECT_EQ(sets[1].varbinds.size(), 9u);
    EXPECT_DOUBLE_EQ(f->LimiterThresholdKnobs[3]->GetKnobPosition(), -44);
    EXPECT_TRUE(f->LimiterThresholdKnobs[3]->isEnabled());
    EXPECT_DOUBLE_EQ(PanelKit::Value(f->LimiterThresholdKnobs[3]), -44);
    EXPECT_TRUE(f->MuteButtons[3]->isEnabled());
    EXPECT_EQ(p.panel2(), QString());

    // A copy that fails, the retry declined: "SNMP update failed", unchecked.
    ClickOn(f->LinkBoxes[0]);
    ASSERT_FALSE(f->LinkBoxes[0]->isChecked());
    u.dropRequestsNaming(zk8(QString::fromStdString(ch(2, "Limiter/Compressor")), "dsp_bypass"), true);
    rec.Clear();
    rec.Answer(Dialogs::No);
    ClickOn(f->LinkBoxes[0]);
    u.dropRequestsNaming(zk8(QString::fromStdString(ch(2, "Limiter/Compressor")), "dsp_bypass"), false);
    EXPECT_FALSE(f->LinkBoxes[0]->isChecked());
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed"));
    // The copy was never answered: channel 2 is not known any more.
    EXPECT_FALSE(f->GainFaders[1]->isEnabled());
    EXPECT_TRUE(f->GainFaders[0]->isEnabled());
}

TEST(ZunderPanel, SettingsFilesGoldenAndRefused) {
    const std::string a = "127.0.31.5";
    env().unit("Zunder K8", a);
    struct Case {
        const TZunderFormModel* m;
        const char* name;
        int size;
    };
    const auto before = env().agent().datagramsReceived();
    // Only while the demo part runs: a unit added later needs the port to itself.
    auto quiet = std::make_optional<halvane::test::SilenceListener>(env().agent().port());
    for (const Case& c : {Case{&TZunderFormModel::K8(), "ZunderK8", 561}, Case{&TZunderFormModel::V2(), "ZunderV2", 173}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/demo.dcf";
        Dialogs::Recorder rec;
        Panel p(*c.m, "0.0.0.0", true);
        auto* f = p.f.get();
        EXPECT_EQ(f->StatusPanel0->text(), QStringLiteral("Demo mode"));
        EXPECT_FALSE(f->btnFreezeSetup->isEnabled());
        EXPECT_FALSE(f->cb_MetersEnabled->isEnabled());
        EXPECT_TRUE(f->LimiterBypassButtons[0]->GetBtnActive());
        EXPECT_DOUBLE_EQ(f->LimiterAttackKnobs[1]->GetKnobPosition(), 0.01);
        for (QCheckBox* b : f->LinkBoxes)
            EXPECT_TRUE(b->isChecked());
        // The golden file (packed on its own from the record layout) loads
        // with every field where it belongs, and the save gives it back byte
        // for byte.
        const QString goldenFile = golden(c.name);
        rec.Script({{Dialogs::Ok, goldenFile}, {Dialogs::Yes, {}}});
        f->btn_LoadFileClick();
        ASSERT_EQ(rec.Requests().size(), 2u);
        for (int k = 0; k < c.m->device.channels; ++k) {
            SCOPED_TRACE(k);
            ExpectRecord(Shown(f, k), Packed(k), true);
        }
        EXPECT_EQ(Links(f), c.m->pages.empty() ? std::vector<int>{} : (std::vector<int>{1, 1, 0, 1}));
        rec.Clear();
        rec.Script({{Dialogs::Ok, path}, {Dialogs::Ok, {}}});
        f->btn_SaveFileClick();
        const QByteArray saved = ReadAll(path);
        EXPECT_EQ(saved.size(), c.size);
        EXPECT_EQ(saved.toHex(), ReadAll(goldenFile).toHex());
        for (QCheckBox* b : f->LinkBoxes)
            IoPanel::SetBox(b, true);
        // V2 delay: the sender shows what its word gives.
        if (c.m->frame.delayBackOnSender) {
            p.turn(f->DelayKnobs[0], 33.33);
            EXPECT_DOUBLE_EQ(f->DelayKnobs[0]->GetKnobPosition(), 33.33);   // demo: nothing comes back
        } else {
            // Demo link click: the copy reaches the partner's controls.
            IoPanel::SetBox(f->LinkBoxes[0], false);
            p.turn(f->LimiterThresholdKnobs[0], -12);
            ClickOn(f->LinkBoxes[0]);
            EXPECT_DOUBLE_EQ(f->LimiterThresholdKnobs[1]->GetKnobPosition(), -12);
        }
        Screenshots(f, QStringLiteral("zunder_demo_") + QString::fromLatin1(c.name).toLower());
    }
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet->Count(), 0);
    quiet.reset();

    // Live: each file refused by the other panel, nothing sent; a link flag
    // checks its box with no copy.
    QTemporaryDir dir;
    Dialogs::Recorder rec;
    Panel p(TZunderFormModel::K8(), a, false);
    auto* f = p.f.get();
    const QString v2file = QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/zunder/ZunderV2.dcf");
    rec.Script({{Dialogs::Ok, v2file}, {Dialogs::Yes, {}}});
    env().agent().clearJournal();
    f->btn_LoadFileClick();
    EXPECT_TRUE(env().journal(a, 0xA3).empty());
    ASSERT_EQ(rec.Requests().size(), 3u);
    EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("File does not match device"));
    {
        // And a K8 file into a V2.
        const std::string b = "127.0.31.7";
        env().unit("Zunder V2", b);
        Panel v2(TZunderFormModel::V2(), b, false);
        rec.Clear();
        rec.Script({{Dialogs::Ok, QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/zunder/ZunderK8.dcf")},
                    {Dialogs::Yes, {}}});
        env().agent().clearJournal();
        v2.f->btn_LoadFileClick();
        EXPECT_TRUE(env().journal(b, 0xA3).empty());
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, QStringLiteral("File does not match device"));
    }

    QByteArray k8 = ReadAll(QStringLiteral(HALVANE_SOURCE_DIR "/tests/fixtures/zunder/ZunderK8.dcf"));
    k8[45] = 1;
    k8[46] = 0;
    k8[47] = 0;
    k8[48] = 0;
    QFile out(dir.path() + "/k8.dcf");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(k8);
    out.close();
    for (QCheckBox* b : f->LinkBoxes)
        IoPanel::SetBox(b, false);
    rec.Clear();
    rec.Script({{Dialogs::Ok, out.fileName()}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    env().agent().clearJournal();
    f->btn_LoadFileClick();
    EXPECT_TRUE(f->LinkBoxes[0]->isChecked());
    auto sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 9u);   // the word, then the eight channels: no copy
    EXPECT_EQ(words(sets[0]), (std::vector<int64_t>{1}));

    // A file's ratio is sent as it is: 4.0 goes out as the word for 4.
    QByteArray ratio4 = k8;
    const double four = 4.0;
    std::memcpy(ratio4.data() + 45 + 4 + 64 * 2 + 16, &four, 8);
    QFile r4(dir.path() + "/r4.dcf");
    ASSERT_TRUE(r4.open(QIODevice::WriteOnly));
    r4.write(ratio4);
    r4.close();
    rec.Clear();
    rec.Script({{Dialogs::Ok, r4.fileName()}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
    env().agent().clearJournal();
    f->btn_LoadFileClick();
    sets = env().journal(a, 0xA3);
    ASSERT_EQ(sets.size(), 9u);
    ASSERT_EQ(sets[3].varbinds.size(), 9u);   // channel 3
    EXPECT_EQ(sets[3].varbinds[2].first, zk8(QString::fromStdString(ch(3, "Limiter/Compressor")), "dsp_ratio"));
    EXPECT_EQ(sets[3].varbinds[2].second.integer, w(CRUNCHER_Compressor(4, 4.0)));
    EXPECT_EQ(sets[2].varbinds[2].second.integer, w(CRUNCHER_Compressor(4, 100.0)));

    // Refused whole, with nothing sent: a cut file, and a ratio of 0 or NaN
    // (named as Save names a field it refuses).
    auto withRatio = [&k8](double r) {
        QByteArray b = k8;
        std::memcpy(b.data() + 45 + 4 + 64 * 5 + 16, &r, 8);
        return b;
    };
    const QString channels = QStringLiteral("Load Error: Cannot load Local Channel data");
    const std::pair<QByteArray, QString> bad[] = {
        {k8.left(300), channels},
        {withRatio(0.0), channels + QStringLiteral("\n\nthe limiter ratio of CH 6 is 0")},
        {withRatio(std::nan("")), channels + QStringLiteral("\n\nthe limiter ratio of CH 6 is nan")}};
    for (const auto& [bytes, text] : bad) {
        QFile out(dir.path() + "/bad.dcf");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        rec.Clear();
        rec.Script({{Dialogs::Ok, out.fileName()}, {Dialogs::Yes, {}}});
        env().agent().clearJournal();
        f->btn_LoadFileClick();
        EXPECT_TRUE(env().journal(a, 0xA3).empty());
        EXPECT_EQ(rec.Requests().back().text, text);
    }
}

TEST(ZunderPanel, ReadBackShowsEachWordOnItsOwnControl) {
    // The unit holds the words the packer works out for the golden file: a
    // value of its own in every field of every channel, the flags following
    // the bits of the channel number.
    const char* addresses[] = {"127.0.31.20", "127.0.31.21"};
    for (size_t k = 0; k < std::size(kModels); ++k) {
        const ModelCase& c = kModels[k];
        SCOPED_TRACE(c.file);
        auto& u = env().unit(c.unit, addresses[k]);
        Serve(u, PackedWords("zunder", c.file));
        Dialogs::Recorder rec;
        env().agent().clearJournal();
        Panel p(*c.m, addresses[k], false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        EXPECT_TRUE(rec.Requests().empty());
        EXPECT_TRUE(env().journal(addresses[k], 0xA3).empty());   // every ratio 100
        EXPECT_EQ(p.panel2(), QString());
        for (int ch = 0; ch < c.m->device.channels; ++ch) {
            SCOPED_TRACE(ch);
            ExpectRecord(Shown(f, ch), Packed(ch), false);
        }
        EXPECT_EQ(Links(f), c.links);
    }
}

TEST(ZunderPanel, LoadingTheGoldenSendsThePackersWordsAndSavesItBack) {
    const char* addresses[] = {"127.0.31.22", "127.0.31.23"};
    for (size_t k = 0; k < std::size(kModels); ++k) {
        const ModelCase& c = kModels[k];
        SCOPED_TRACE(c.file);
        auto& u = env().unit(c.unit, addresses[k]);
        Panel p(*c.m, addresses[k], false);
        auto* f = p.f.get();
        ASSERT_TRUE(f->Filled());
        // Every register the load writes starts with a word no load gives.
        const std::vector<PackedWord> words = PackedWords("zunder", c.file);
        for (const PackedWord& x : words)
            u.setValue(x.oid, cnsim::Value::makeInt(0x2BADF00D));
        Dialogs::Recorder rec;
        rec.Script({{Dialogs::Ok, golden(c.file)}, {Dialogs::Yes, {}}, {Dialogs::No, {}}});
        f->btn_LoadFileClick();
        ASSERT_EQ(rec.Requests().size(), 3u);
        ExpectUnitHolds(u, words);
        for (int ch = 0; ch < c.m->device.channels; ++ch) {
            SCOPED_TRACE(ch);
            ExpectRecord(Shown(f, ch), Packed(ch), true);
        }
        EXPECT_EQ(Links(f), c.links);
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

TEST(IoPanels, AWordWithNoNumberLeavesItsStripDisabled) {
    // A Pravik shelf gain word below zero stands for no gain at all; a
    // Zunder unit that answers a text for a number answers garbage. Either
    // way that channel is not read: its strip stays disabled, the rest work.
    {
        const std::string a = "127.0.31.24";
        auto& u = env().unit("Pravik K8", a);
        u.setValue(oidOf("PravikK8", "CH2 Input Processing/Low Shelf", "g"), cnsim::Value::makeInt(-5));
        Dialogs::Recorder rec;
        PanelOf<TPravikCtlForm, TPravikFormModel> p(TPravikFormModel::K8(), a, false);
        ASSERT_TRUE(p.f->Filled());
        EXPECT_TRUE(rec.Requests().empty());
        EXPECT_FALSE(p.f->LowShelfGainKnobs[1]->isEnabled());
        EXPECT_FALSE(p.f->GainFaders[1]->isEnabled());
        EXPECT_TRUE(p.f->GainFaders[0]->isEnabled());
        EXPECT_TRUE(p.f->GainFaders[2]->isEnabled());
        EXPECT_EQ(p.panel2(), QStringLiteral("CH 2 not read from the unit"));
    }
    {
        const std::string a = "127.0.31.25";
        auto& u = env().unit("Zunder V2", a);
        u.setValue(oidOf("ZunderV2", QString::fromStdString(ch(1, "Limiter/Compressor")), "dsp_attack"),
                   cnsim::Value::makeString("fast"));
        Dialogs::Recorder rec;
        Panel p(TZunderFormModel::V2(), a, false);
        ASSERT_TRUE(p.f->Filled());
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:5 in GetCurrentSettings."));
        EXPECT_FALSE(p.f->LimiterAttackKnobs[0]->isEnabled());
        EXPECT_FALSE(p.f->GainFaders[0]->isEnabled());
        EXPECT_TRUE(p.f->GainFaders[1]->isEnabled());
        // Garbage from the unit: asked again at the back-off.
        EXPECT_EQ(p.panel2(), QStringLiteral("CH 1 not read from the unit: reading again when it answers"));
    }
}

TEST(ZunderPanel, V2LiveDelay) {
    const std::string a = "127.0.31.6";
    env().unit("Zunder V2", a);
    Panel p(TZunderFormModel::V2(), a, false);
    p.turn(p.f->DelayKnobs[1], 33.33);
    EXPECT_DOUBLE_EQ(p.f->DelayKnobs[1]->GetKnobPosition(), 33.3);
    EXPECT_EQ(words(lastSet(a)), (std::vector<int64_t>{1600}));
    Screenshots(p.f.get(), QStringLiteral("zunder_v2"));
}

TEST(ZunderPanel, ReadingAgainAsksOneRequestATryAtGrowingIntervals) {
    // What the kit reads again by itself goes out from its reading thread,
    // one request a try (its datagrams the session's own tries: a silent
    // object costs the window nothing), at growing intervals; once the
    // object answers, the button is back.
    const std::string a = "127.0.31.16";
    auto& u = env().unit("Zunder V2", a);
    Panel p(TZunderFormModel::V2(), a, false);
    auto* f = p.f.get();
    ASSERT_TRUE(f->Filled());
    const std::string bypass = oidOf("ZunderV2", QString::fromStdString(ch(1, "Limiter/Compressor")), "dsp_bypass");
    u.dropRequestsNaming(bypass, true);
    ClickOn(f->LimiterBypassButtons[0]);
    ASSERT_FALSE(f->LimiterBypassButtons[0]->isEnabled());
    env().agent().clearJournal();
    serveFor(2500ms);
    std::set<int32_t> tries;
    for (const auto& e : env().journal(a, 0xA0))
        for (const auto& vb : e.varbinds)
            if (vb.first == bypass)
                tries.insert(e.requestId);
    EXPECT_GE(tries.size(), 1u);   // it does try
    EXPECT_LE(tries.size(), 2u);   // each try waits its session out, then the back-off
    u.dropRequestsNaming(bypass, false);
    EXPECT_TRUE(waitUntil([&] { return f->LimiterBypassButtons[0]->isEnabled(); }, 10000ms));
}

TEST(IoPanels, SaveFailuresGiveTheSectionAndTheSystemsReason) {
    // The file frame both families share, through a Zunder and a Pravik panel.
    env().unit("Zunder K8", "127.0.31.14");
    env().unit("Pravik V2", "127.0.31.15");
    Panel zunder(TZunderFormModel::K8(), "127.0.31.14", false);
    PanelOf<TPravikCtlForm, TPravikFormModel> pravik(TPravikFormModel::V2(), "127.0.31.15", false);
    for (TIoPanelForm* f : {static_cast<TIoPanelForm*>(zunder.f.get()), static_cast<TIoPanelForm*>(pravik.f.get())}) {
        ASSERT_TRUE(waitUntil([&] { return f->Filled(); }));
        ExpectSaveFailuresGiveTheirReasons(f);
    }
}

TEST(ZunderPanel, AnUnpluggedUnitGivesOneBoxAndNothingUnreadIsSaved) {
    const std::string a = "127.0.31.9";
    auto& u = env().unit("Zunder V2", a);
    Dialogs::Recorder rec;
    u.unplug();
    Panel p(TZunderFormModel::V2(), a, false);
    ASSERT_TRUE(waitUntil([&] { return p.f->Filled(); }, 30000ms));
    // The first read that is not answered ends the read-back.
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings."));
    // The meter thread, started once the panel is filled, reports the unit
    // lost: the read-back's note, and its tries to read again, do not
    // replace that report.
    ASSERT_TRUE(waitUntil([&] { return p.f->LossShown(); }, 30000ms));
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    serveFor(1500ms);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    // The panel's defaults are no settings of the unit: Save refuses them,
    // before any file dialog.
    rec.Clear();
    p.f->btn_SaveFileClick();
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Save Error: Could not write Local Channel data\n\nnot read from the unit"));
    u.replug();
}

TEST(ZunderRecords, EveryFieldAtItsOffset) {
    // Distinct values in every field of every record, each read back at its
    // offset in the 64-byte record, for both models.
    auto record = [](int c) {
        TZunderK8CtrlData d;
        d.LimiterBypass = uint8_t(c % 2);
        d.LimiterThreshold = -1.5 - c;
        d.LimiterRatio = 20.0 + c;
        d.LimiterAttack = 0.25 + 0.0625 * c;
        d.LimiterRelease = 3.0 + 0.5 * c;
        d.Gain = -40.0 - c;
        d.Mute = uint8_t((c + 1) % 2);
        d.Invert = uint8_t((c / 2) % 2);
        d.Delay = 5.5 + 0.25 * c;
        return d;
    };
    auto f64 = [](const QByteArray& b, int at) {
        double v;
        std::memcpy(&v, b.constData() + at, 8);
        return v;
    };
    for (const TZunderFormModel* m : {&TZunderFormModel::K8(), &TZunderFormModel::V2()}) {
        SCOPED_TRACE(m->frame.shortName);
        ZunderFile::Settings s;
        // Link flags 1, 1, 0, 1: no palindrome, so reversed boxes show.
        const auto flag = [](int k) { return uint8_t(k != 2); };
        for (int k = 0; k < m->file.generalBytes; ++k)
            s.general.push_back(flag(k));
        for (int c = 0; c < m->device.channels; ++c)
            s.channels.push_back(record(c));
        const QByteArray file = ZunderFile::Encode(m->file, s);
        ASSERT_EQ(file.size(), m->file.Size());
        for (int k = 0; k < m->file.generalBytes; ++k)
            EXPECT_EQ(file[45 + k], flag(k));
        for (int c = 0; c < m->device.channels; ++c) {
            SCOPED_TRACE(c);
            const int at = 45 + m->file.generalBytes + 64 * c;
            const TZunderK8CtrlData d = record(c);
            EXPECT_EQ(file[at + 0], d.LimiterBypass);
            EXPECT_EQ(f64(file, at + 8), d.LimiterThreshold);
            EXPECT_EQ(f64(file, at + 16), d.LimiterRatio);
            EXPECT_EQ(f64(file, at + 24), d.LimiterAttack);
            EXPECT_EQ(f64(file, at + 32), d.LimiterRelease);
            EXPECT_EQ(f64(file, at + 40), d.Gain);
            EXPECT_EQ(file[at + 48], d.Mute);
            EXPECT_EQ(file[at + 49], d.Invert);
            EXPECT_EQ(f64(file, at + 56), d.Delay);
            for (int k : {1, 2, 3, 4, 5, 6, 7, 50, 51, 52, 53, 54, 55})
                EXPECT_EQ(file[at + k], 0) << k;
        }
        const auto back = ZunderFile::Decode(m->file, file);
        ASSERT_TRUE(back.settings);
        EXPECT_EQ(back.settings->general, s.general);
        for (int c = 0; c < m->device.channels; ++c) {
            const TZunderK8CtrlData& d = back.settings->channels[c];
            const TZunderK8CtrlData e = record(c);
            EXPECT_EQ(d.LimiterBypass, e.LimiterBypass);
            EXPECT_EQ(d.LimiterThreshold, e.LimiterThreshold);
            EXPECT_EQ(d.LimiterRatio, e.LimiterRatio);
            EXPECT_EQ(d.LimiterAttack, e.LimiterAttack);
            EXPECT_EQ(d.LimiterRelease, e.LimiterRelease);
            EXPECT_EQ(d.Gain, e.Gain);
            EXPECT_EQ(d.Mute, e.Mute);
            EXPECT_EQ(d.Invert, e.Invert);
            EXPECT_EQ(d.Delay, e.Delay);
        }
    }
}

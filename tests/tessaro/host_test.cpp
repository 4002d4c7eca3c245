// TessaroRev2.so loaded through the program's plug-in host against cnsim,
// driven as a user would: the initial read, the handlers' words, the tone
// dialog, failures, demo mode and a missing description file. Screenshots of
// every page go to build/screenshots.
#include "tests/support/SilenceListener.h"
#include "PluginHost.h"
#include "app/device/TCNDevice.h"
#include "HostTarget.h"
#include "TessaroTestSupport.h"
#include "UserInput.h"

#include <gmock/gmock.h>

#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QTabWidget>

using namespace tessarotest;

namespace {

const std::string kCN = "1.3.6.1.4.1.2680.";

template <class T>
T* child(QDialog* d, const QString& name) {
    T* c = d->findChild<T*>(name);
    EXPECT_TRUE(c) << name.toStdString();
    return c;
}

// Which way a knob's indicator points below its centre, from what it draws:
// -1 lower left (start of travel), +1 lower right (end of travel), 0 neither.
int indicatorSide(QWidget* knob) {
    const QImage img = knob->grab().toImage();
    int left = 0, right = 0;
    for (int y = 26; y <= 30; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == QColor(Qt::white))
                ++(x < img.width() / 2 ? left : right);
    return left > 0 && right == 0 ? -1 : right > 0 && left == 0 ? 1 : 0;
}

QString panel2(QDialog* d) { return child<QWidget>(d, "StatusPanel2")->property("text").toString(); }

// The OID text of a parameter, from the description file.
std::string oidOf(const QString& block, const QString& param) {
    return halvane::test::descriptionOid(QStringLiteral("Tessaro42Rev2[DSP].xml"), block, param);
}

// A user's click on item ITEM of a radio group, and a user's choice of
// item ITEM of a list.
void clickRadio(QDialog* d, const QString& group, int item) {
    auto buttons = child<QWidget>(d, group)->findChildren<QRadioButton*>();
    ASSERT_GT(buttons.size(), item);
    user::click(buttons[item]);
}

void choose(QDialog* d, const QString& name, int item) { user::choose(child<QComboBox>(d, name), item); }

std::vector<int64_t> setWords(const std::string& ip) {
    std::vector<int64_t> w;
    for (auto& e : env().journal(ip, 0xA3))
        for (auto& vb : e.varbinds)
            w.push_back(vb.second.integer);
    return w;
}

}  // namespace

TEST(TessaroRev2Host, FillsEveryPageAndSendsWhatTheUserChanges) {
    const std::string ip = "127.0.25.20";
    auto& u = env().unit(ip);
    // Seeded words the initial read must decode.
    u.setValue(oidOf("Input 2 Control Register", "user_int_1"), cnsim::Value::makeInt(4 + (2 << 16) + (1 << 24)));
    u.setValue(oidOf("Output 1 Control Register", "user_int_1"), cnsim::Value::makeInt(1));
    u.setValue(oidOf("Input Processing/NOM Send", "input_3_output_1_send"), cnsim::Value::makeInt(536870911));
    u.setValue(oidOf("9x4 Mixer", "input_2_output_3_send"), cnsim::Value::makeInt(536870912));
    u.setValue(oidOf("Input Processing/CN2/AutoMix/2 CH Automixer", "dsp_bypass"), cnsim::Value::makeInt(7));
    u.setValue(kCN + "1.3.3.3.1.2.3", cnsim::Value::makeInt(1));
    Target run(ip, false);
    BoxCatcher boxes;
    bool seen = false;
    boxes.onPanel = [&](QDialog* d) {
        seen = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Tessaro Controls - ") + QString::fromStdString(ip));
        // Decoded: analog input 2.
        auto mic = child<QWidget>(d, "rg_MicGain2")->findChildren<QRadioButton*>();
        EXPECT_TRUE(mic[0]->isChecked());
        EXPECT_TRUE(child<QWidget>(d, "rg_Pwr2")->findChildren<QRadioButton*>()[0]->isChecked());
        EXPECT_EQ(child<QComboBox>(d, "cb_Input3")->currentText(), QStringLiteral("Mute (Input 2)"));
        EXPECT_EQ(child<QComboBox>(d, "cb_Input4")->currentText(), QStringLiteral("Mute (Input 1)"));
        EXPECT_TRUE(child<QWidget>(d, "rg_OutBoost1")->findChildren<QRadioButton*>()[1]->isChecked());
        EXPECT_TRUE(child<QWidget>(d, "rg_OutBoost2")->findChildren<QRadioButton*>()[0]->isChecked());
        EXPECT_TRUE(child<QWidget>(d, "rg_NOMSend3")->findChildren<QRadioButton*>()[0]->isChecked());
        EXPECT_TRUE(child<QWidget>(d, "rg_NOMSend1")->findChildren<QRadioButton*>()[1]->isChecked());
        auto am6 = child<QWidget>(d, "rg_AutoMixerMode6")->findChildren<QRadioButton*>();
        EXPECT_FALSE(am6[0]->isChecked() || am6[1]->isChecked());
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0203")->GetKnobPosition(), 0.0);
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0103")->GetKnobPosition(), -100.0);
        // -100 dB is the bottom of the crosspoint's travel, 0 dB the top.
        EXPECT_EQ(indicatorSide(child<TControlKnob>(d, "ck0103")), -1);
        EXPECT_EQ(indicatorSide(child<TControlKnob>(d, "ck0203")), 1);
        EXPECT_EQ(child<QLabel>(d, "lbl_ProcessorVer")->text(), QStringLiteral("V1.4"));
        EXPECT_EQ(child<QLabel>(d, "lbl_CobraNetVer")->text(), QStringLiteral("V2.31"));
        EXPECT_TRUE(child<QWidget>(d, "rg_OperationMode")->findChildren<QRadioButton*>()[1]->isChecked());
        EXPECT_DOUBLE_EQ(child<TLabeledKnob>(d, "clk_OutParaQ11")->GetKnobPosition(), 1.0);

        // Screenshots of every page, meters running.
        QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
        auto* tabs = child<QTabWidget>(d, "PageControl1");
        const char* names[] = {"analog_inputs", "cobranet_inputs", "mixer", "zone_1_2", "zone_3_4", "logic_inputs"};
        waitUntil([] { return false; }, std::chrono::milliseconds(700));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            EXPECT_TRUE(d->grab().save(QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_rev2_%1.png")
                                           .arg(QString::fromLatin1(names[i]))));
        }

        // Handlers, driven as a user does: one PDU each, the words the
        // device object computes.
        env().agent().clearJournal();
        auto* fader = child<TFader>(d, "fdr_InGain6");
        user::type(fader, QStringLiteral("-6"));
        ASSERT_EQ(env().journal(ip, 0xA3).size(), 1u);
        EXPECT_EQ(env().journal(ip, 0xA3)[0].varbinds[0].first, oidOf("Input Processing/MaxGain", "g_6"));
        EXPECT_EQ(env().journal(ip, 0xA3)[0].varbinds[0].second.integer, *cruncher::toWord(CRUNCHER_Gain(-6)));

        // The sine tone's crosspoint to zone 4, dragged up from -100 dB.
        env().agent().clearJournal();
        auto* xp = child<TControlKnob>(d, "ck0904");
        user::dragFace(xp, -60);
        const double xpDb = xp->GetKnobPosition();
        EXPECT_GT(xpDb, -100.0);
        EXPECT_EQ(setWords(ip), (std::vector<int64_t>{static_cast<int64_t>(536870912.0 * std::pow(10.0, xpDb * 0.05))}));

        env().agent().clearJournal();
        auto* hp = child<TLabeledKnob>(d, "clk_InHighPassFreq6");
        user::type(hp, QStringLiteral("80.9"));
        auto j = env().journal(ip, 0xA3);
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 6u);
        EXPECT_EQ(j[0].varbinds[4].first, oidOf("Input Processing/CN2/High Pass Settings", "user_int_1"));
        EXPECT_EQ(j[0].varbinds[4].second.integer, 1);   // still bypassed
        EXPECT_EQ(j[0].varbinds[5].second.integer, 80);

        // Logic inputs: "Mute (Zone 1)" on input 3 while input 6 has it.
        choose(d, "cb_Input6", 5);
        env().agent().clearJournal();
        choose(d, "cb_Input3", 5);
        EXPECT_EQ(child<QComboBox>(d, "cb_Input6")->currentIndex(), 0);
        j = env().journal(ip, 0xA3);
        ASSERT_EQ(j.size(), 4u);
        EXPECT_EQ(j[1].varbinds[0].second.integer, 4 + (5 << 16) + (1 << 24));
        EXPECT_EQ(j[2].varbinds[0].second.integer, 1);   // input 6 cleared, phantom off
        // One word of the four unanswered: the words go in order up to it and
        // no further, panel 2 says the write failed, and what that word
        // carried (its input's gain, phantom power and two lists) is unknown
        // until the unit answers again, when it is read again by itself.
        struct Drop {
            int input;
            int item;
        } drops[] = {{2, 7}, {4, 8}};
        for (const Drop& dr : drops) {
            const std::string word =
                oidOf(QStringLiteral("Input %1 Control Register").arg(dr.input), QStringLiteral("user_int_1"));
            u.dropRequestsNaming(word, true);
            env().agent().clearJournal();
            choose(d, "cb_Input1", dr.item);
            std::vector<std::string> sent;
            for (auto& e : env().journal(ip, 0xA3))
                if (sent.empty() || sent.back() != e.varbinds[0].first)
                    sent.push_back(e.varbinds[0].first);   // a retry is the same write
            ASSERT_EQ(sent.size(), static_cast<size_t>(dr.input)) << dr.input;
            for (int i = 0; i < dr.input; ++i)
                EXPECT_EQ(sent[i], oidOf(QStringLiteral("Input %1 Control Register").arg(i + 1),
                                         QStringLiteral("user_int_1")));
            EXPECT_EQ(panel2(d), QStringLiteral("SNMP update failed.")) << dr.input;
            const QString lost = QStringLiteral("cb_Input%1").arg(2 * dr.input);
            EXPECT_FALSE(child<QComboBox>(d, lost)->isEnabled()) << dr.input;
            EXPECT_FALSE(child<QWidget>(d, QStringLiteral("rg_MicGain%1").arg(dr.input))->isEnabled()) << dr.input;
            EXPECT_TRUE(child<QComboBox>(d, "cb_Input1")->isEnabled()) << dr.input;
            u.dropRequestsNaming(word, false);
            EXPECT_TRUE(waitUntil([&] { return child<QComboBox>(d, lost)->isEnabled(); }, std::chrono::seconds(6)))
                << dr.input;
            EXPECT_TRUE(child<QWidget>(d, QStringLiteral("rg_MicGain%1").arg(dr.input))->isEnabled()) << dr.input;
        }

        // Ducker pairing: primary to "None" sends the secondary first.
        choose(d, "cmb_OutDuckerPrimary2", 3);
        EXPECT_TRUE(child<QComboBox>(d, "cmb_OutDuckerSecondary2")->isEnabled());
        choose(d, "cmb_OutDuckerSecondary2", 4);
        env().agent().clearJournal();
        choose(d, "cmb_OutDuckerPrimary2", 0);
        j = env().journal(ip, 0xA3);
        ASSERT_EQ(j.size(), 2u);
        EXPECT_EQ(j[0].varbinds[0].first, oidOf("8x8 Router", "output_select_2"));
        EXPECT_EQ(j[0].varbinds[0].second.integer, 0);
        EXPECT_EQ(j[1].varbinds[0].first, oidOf("8x8 Router", "output_select_6"));
        EXPECT_FALSE(child<QComboBox>(d, "cmb_OutDuckerSecondary2")->isEnabled());
        env().agent().clearJournal();
        choose(d, "cmb_OutDuckerPrimary2", 1);
        EXPECT_EQ(env().journal(ip, 0xA3).size(), 1u);

        // Ducker threshold: 8 varbinds.
        env().agent().clearJournal();
        auto* th = child<TLabeledKnob>(d, "clk_OutDuckerThresh4");
        user::type(th, QStringLiteral("-30"));
        ASSERT_EQ(env().journal(ip, 0xA3).size(), 1u);
        EXPECT_EQ(env().journal(ip, 0xA3)[0].varbinds.size(), 8u);

        // A failed write paints panel 2 and shows the unit's item again; a
        // click on that item moves nothing and sends nothing; the next good
        // write empties panel 2.
        const auto boost = child<QWidget>(d, "rg_OutBoost1")->findChildren<QRadioButton*>();
        auto item = [&] { return boost[0]->isChecked() ? 0 : boost[1]->isChecked() ? 1 : -1; };
        const int held = item();
        u.failWith(5);
        clickRadio(d, "rg_OutBoost1", 1 - held);
        EXPECT_EQ(panel2(d), QStringLiteral("SNMP update failed."));
        EXPECT_EQ(item(), held);
        u.failWith(0);
        env().agent().clearJournal();
        clickRadio(d, "rg_OutBoost1", held);
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
        clickRadio(d, "rg_OutBoost1", 1 - held);
        EXPECT_EQ(panel2(d), QString());

        // The tone dialog: threads paused while it is open.
        auto* sine = child<QPushButton>(d, "btnSine");
        QTimer::singleShot(0, [&] {
            QWidget* tone = nullptr;
            waitUntil([&] {
                tone = QApplication::activeModalWidget();
                return tone && tone->objectName() == QLatin1String("ToneForm");
            });
            ASSERT_TRUE(tone);
            env().agent().clearJournal();
            waitUntil([] { return false; }, std::chrono::milliseconds(450));
            // No meter or status polls; the device object's own poll (the
            // unit's description and its hardware id) is not the panel's to
            // pause.
            for (const auto& g : env().journal(ip, 0xA0))
                EXPECT_THAT(g.varbinds.at(0).first,
                            ::testing::AnyOf("1.3.6.1.2.1.1.1.0", "1.3.6.1.4.1.2680.1.1.1.9.0"));
            // "2k" typed and Enter: the word of 2000 Hz.
            user::type(tone->findChild<TLabeledKnob*>("labknobFreq"), QStringLiteral("2k"));
            auto sets = env().journal(ip, 0xA3);
            ASSERT_EQ(sets.size(), 1u);
            EXPECT_EQ(sets[0].varbinds[0].second.integer, 178956970);
            static_cast<QDialog*>(tone)->close();
        });
        sine->click();
        env().agent().clearJournal();
        EXPECT_TRUE(waitUntil([&] { return !env().journal(ip, 0xA0).empty(); }));
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, false, true), TDeviceConfigResult::PanelRun);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join("|").toStdString();
}

TEST(TessaroRev2Host, DemoModeSendsNothingAtAll) {
    env().unit("127.0.25.21");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    Target run("0.0.0.0", true);
    BoxCatcher boxes;
    bool seen = false;
    boxes.onPanel = [&](QDialog* d) {
        seen = true;
        EXPECT_EQ(child<QLabel>(d, "StatusPanel0")->text(), QStringLiteral("Demo mode"));
        auto* meters = child<QCheckBox>(d, "cb_MetersEnabled");
        EXPECT_FALSE(meters->isChecked());
        EXPECT_FALSE(meters->isEnabled());
        EXPECT_EQ(child<QLabel>(d, "lbl_ProcessorVer")->text(), QStringLiteral("V--.--"));
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0101")->GetKnobPosition(), -100.0);
        EXPECT_DOUBLE_EQ(child<TLabeledKnob>(d, "clk_OutDuckerDepth1")->GetKnobPosition(), -40.0);
        user::type(child<TFader>(d, "fdr_OutGain1"), QStringLiteral("-10"));
        choose(d, "cb_Input1", 3);
        clickRadio(d, "rg_OperationMode", 1);
        QTimer::singleShot(0, [&] {
            QWidget* tone = nullptr;
            waitUntil([&] {
                tone = QApplication::activeModalWidget();
                return tone && tone->objectName() == QLatin1String("ToneForm");
            });
            ASSERT_TRUE(tone);
            auto* g = tone->findChild<TLabeledKnob*>("labknobGain");
            EXPECT_DOUBLE_EQ(g->GetKnobPosition(), 0.0);
            user::type(g, QStringLiteral("-10"));
            static_cast<QDialog*>(tone)->close();
        });
        child<QPushButton>(d, "btnSine")->click();
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, true, true), TDeviceConfigResult::PanelRun);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join("|").toStdString();
    // Nothing reached a unit, the local host or any other local address.
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST(TessaroRev2Host, MissingDescriptionFileGivesItsErrorAndNoPanel) {
    env().unit("127.0.25.22");
    QTemporaryDir prog;
    for (const char* f : {"TessaroRev2.so", "libQuenlorComponents.so", "libcruncher.so", "QuenlorSetup.ini"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(HALVANE_BIN_DIR "/") + f, prog.path() + "/" + f)) << f;
    Target run("127.0.25.22", false);
    BoxCatcher boxes;
    bool seen = false;
    boxes.onPanel = [&](QDialog* d) {
        seen = true;
        d->close();
    };
    env().agent().clearJournal();
    TPluginHost host(nullptr, prog.path());
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, false, true), TDeviceConfigResult::PanelRun);
    EXPECT_FALSE(seen);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Error, cannot read DSP configuration for: \n\nExiting..."));
    // The panel itself sent nothing (the host's own firmware read aside).
    for (auto& e : env().journal("127.0.25.22"))
        for (auto& vb : e.varbinds)
            EXPECT_EQ(vb.first.rfind("1.3.6.1.3.9999", 0), std::string::npos) << vb.first;
}

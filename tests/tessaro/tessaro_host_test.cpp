// Tessaro.so loaded through the program's plug-in host against a simulated
// Tessaro 4/2, driven as a user would: the initial read of every page, the
// handlers' words, the mute setup, the status LEDs, the loss of the unit,
// a handler with a wrong Tag, and demo mode. Screenshots of every page go to
// build/screenshots.
#include "tests/support/SilenceListener.h"
#include "PluginHost.h"
#include "app/device/TCNDevice.h"
#include "tessaro_support.h"
#include "tests/support/PanelWatch.h"
#include "UserInput.h"

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

using namespace tessarotest;
using t42::env;
using t42::oidOf;
using t42::tessaro;

namespace {

const char kDescription[] = "Quenlor Vida Tessaro 4/2 CobraNet version 1.1.6";

struct Target {
    std::unique_ptr<TCNDevice> device;
    TDeviceConfigTarget target;
    Target(const std::string& ip, bool demo) {
        target.selected = true;
        target.state = 3;
        target.description = QString::fromLatin1(kDescription);
        target.ipAddress = QString::fromStdString(ip);
        if (!demo) {
            device = std::make_unique<TCNDevice>(ip, "001EC2000000");
            target.device = device.get();
        }
    }
};

// Calls ON once for the Tessaro panel, once it has filled itself and no box
// is up (the catcher of the shared support looks for the Rev 2 panel only).
struct PanelWatch : halvane::test::PanelWatch {
    explicit PanelWatch(std::function<void(QDialog*)> on)
        : halvane::test::PanelWatch(QStringLiteral("frm_TessaroCtl"), std::move(on), true) {}
};

template <class T>
T* child(QDialog* d, const QString& name) {
    T* c = d->findChild<T*>(name);
    EXPECT_TRUE(c) << name.toStdString();
    return c;
}

QString panel2(QDialog* d) { return child<QWidget>(d, "StatusPanel2")->property("text").toString(); }

bool radio(QDialog* d, const QString& group, int item) {
    return child<QWidget>(d, group)->findChildren<QRadioButton*>()[item]->isChecked();
}

// A user's click on item ITEM of a radio group.
void clickRadio(QDialog* d, const QString& group, int item) { user::clickItem(child<QWidget>(d, group), item); }

QString face(QDialog* d, const QString& led) { return child<TLED>(d, led)->FaceName(); }

// Every box of a mute column, in the order of the word's bits.
std::vector<QCheckBox*> column(QDialog* d, int c) {
    std::vector<QCheckBox*> v;
    for (int k = 1; k <= 2; ++k)
        v.push_back(child<QCheckBox>(d, QStringLiteral("cb_LocalOut%1%2").arg(c).arg(k)));
    for (int k = 1; k <= 6; ++k)
        v.push_back(child<QCheckBox>(d, QStringLiteral("cb_CNOut%1%2").arg(c).arg(k)));
    return v;
}

// The one SET since the journal was cleared: its identifiers and words.
std::vector<std::pair<std::string, int64_t>> theSet(const std::string& ip) {
    std::vector<std::pair<std::string, int64_t>> out;
    const auto j = env().journal(ip, 0xA3);
    EXPECT_EQ(j.size(), 1u);
    if (!j.empty())
        for (auto& vb : j[0].varbinds)
            out.push_back({vb.first, vb.second.integer});
    return out;
}

}  // namespace

TEST(TessaroHost, FillsEveryPageAndSendsWhatTheUserChanges) {
    const std::string ip = "127.0.26.20";
    auto& u = tessaro(ip);
    u.setValue(oidOf("Output 1 Control Register", "user_int_1"), cnsim::Value::makeInt(0x1FF));
    u.setValue(oidOf("Output 2 Control Register", "user_int_1"), cnsim::Value::makeInt(0));
    u.setValue(oidOf("Input 2 Control Register", "user_int_1"), cnsim::Value::makeInt(4));
    u.setValue(oidOf("9x6 Mixer", "input_9_output_2_send"), cnsim::Value::makeInt(536870912));
    u.setValue(oidOf("Input Processing/CN3/AutoMix/2 CH Automixer", "dsp_bypass"), cnsim::Value::makeInt(1));
    u.setValue(oidOf("Mute Control Register", "user_int_1"), cnsim::Value::makeInt(0x55));
    Target run(ip, false);
    BoxCatcher boxes;
    env().agent().clearJournal();
    PanelWatch watch([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Tessaro Controls - ") + QString::fromStdString(ip));
        EXPECT_EQ(d->size(), QSize(644, 625));
        // Opening costs thirteen GETs (the threads' lists hold 16, 10 and 1 objects).
        int opening = 0;
        for (auto& e : env().journal(ip, 0xA0)) {
            const size_t n = e.varbinds.size();
            if (!e.varbinds.empty() && e.varbinds[0].first.rfind("1.3.6.1.2.1", 0) != 0 && n != 16 && n != 10 &&
                n != 1 && n != 2)
                ++opening;
        }
        EXPECT_EQ(opening, 13);
        // Decoded words.
        EXPECT_TRUE(radio(d, "rg_OutBoost1", 0));   // 0x1FF: "0 dB", column 1 cleared
        for (QCheckBox* b : column(d, 1))
            EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
        EXPECT_TRUE(radio(d, "rg_OutBoost2", 1));   // 0: "+10dB", column 2 checked
        for (QCheckBox* b : column(d, 2))
            EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
        EXPECT_TRUE(radio(d, "rg_MicGain2", 0));
        EXPECT_TRUE(radio(d, "rg_Pwr2", 0));
        EXPECT_TRUE(radio(d, "rg_AutoMixerMode7", 1));
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0902")->GetKnobPosition(), 0.0);
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0901")->GetKnobPosition(), -100.0);
        EXPECT_EQ(child<QLabel>(d, "lbl_ProcessorVer")->text(), QStringLiteral("V1.4"));
        EXPECT_EQ(child<QLabel>(d, "lbl_CobraNetVer")->text(), QStringLiteral("V1.1"));
        EXPECT_FALSE(d->findChild<QWidget*>("led_InMute1"));   // no mute LED on the strips
        EXPECT_FALSE(d->findChild<QWidget*>("ck0103"));        // two outputs only

        // Status LEDs: bits clear are green. 0x55: 1, 3, 5 (In2, In4, Out1) green.
        EXPECT_TRUE(waitUntil([&] { return face(d, "led_MuteIn2") == "LED_GREEN"; }));
        const QStringList leds = {"led_MuteIn1", "led_MuteIn2", "led_MuteIn3", "led_MuteIn4",
                                  "led_MuteAll", "led_MuteOut1", "led_MuteOut2"};
        for (int b = 0; b < 7; ++b)
            EXPECT_EQ(face(d, leds[b]), (0x55 & (1 << b)) ? "LED_OFF" : "LED_GREEN") << b;
        u.setValue(oidOf("Mute Control Register", "user_int_1"), cnsim::Value::makeInt(0x80));
        EXPECT_TRUE(waitUntil([&] { return face(d, "led_MuteAll") == "LED_GREEN"; }));
        for (const QString& l : leds)
            EXPECT_EQ(face(d, l), "LED_GREEN") << l.toStdString();

        // Screenshots of every page, meters running.
        QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
        auto* tabs = child<QTabWidget>(d, "PageControl1");
        const QStringList captions = {"Analog Inputs", "CobraNet Inputs 1-4", "Mixer", "Analog Outputs", "Mute Setup"};
        ASSERT_EQ(tabs->count(), captions.size());
        const char* names[] = {"analog_inputs", "cobranet_inputs", "mixer", "analog_outputs", "mute_setup"};
        waitUntil([] { return false; }, std::chrono::milliseconds(700));
        for (int i = 0; i < tabs->count(); ++i) {
            EXPECT_EQ(tabs->tabText(i), captions[i]);
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            EXPECT_TRUE(d->grab().save(
                QStringLiteral(HALVANE_BIN_DIR "/../screenshots/tessaro_%1.png").arg(QString::fromLatin1(names[i]))));
        }

        // Clearing cb_CNOut23: output word 2 with bit 4 set and the rest of
        // column 2 checked, boost "+10dB".
        env().agent().clearJournal();
        user::click(child<QCheckBox>(d, "cb_CNOut23"));
        auto s = theSet(ip);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].first, oidOf("Output 2 Control Register", "user_int_1"));
        EXPECT_EQ(s[0].second, 0x10);
        // The boost sends the same word, mutes included.
        env().agent().clearJournal();
        clickRadio(d, "rg_OutBoost2", 0);
        s = theSet(ip);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].second, 0x110);
        // The sine tone to output 2, dragged down from 0 dB.
        env().agent().clearJournal();
        auto* xp = child<TControlKnob>(d, "ck0902");
        user::dragFace(xp, 30);
        const double xpDb = xp->GetKnobPosition();
        EXPECT_LT(xpDb, 0.0);
        s = theSet(ip);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].first, oidOf("9x6 Mixer", "input_9_output_2_send"));
        EXPECT_EQ(s[0].second, static_cast<int64_t>(536870912.0 * std::pow(10.0, xpDb * 0.05)));
        // The other output families and an input one: one SET each, the
        // identifiers in the device object's order, the words it computes.
        struct Family {
            const char* control;
            double value;   // typed into the box (a button is clicked)
            std::vector<std::pair<QString, QString>> objects;
            int64_t firstWord;
            // The band the unit holds (its default words, rounded at 1 kHz,
            // 1 octave, so a hair below either as the panel's truncated words
            // read them) carried to 500 Hz: to the last steps of the word.
            int64_t slack = 0;
        };
        const QString o1 = QStringLiteral("CH1 Output Processing"), o2 = QStringLiteral("CH2 Output Processing");
        const Family families[] = {
            {"ckl_OutParaFreq22", 500, {{o2 + "/Parametric 2", "a"}, {o2 + "/Parametric 2", "b"}},
             *cruncher::toWord(CRUNCHER_ParaEQ(0, 500, 0, 1)), 4},
            {"ckl_OutLimitThresh1", -10, {{o1 + "/Limiter/Compressor", "threshold"}},
             *cruncher::toWord(CRUNCHER_Compressor(2, 13.0))},
            {"ckl_OutLimitAttack2", 0.1, {{o2 + "/Limiter/Compressor", "dsp_attack"}},
             *cruncher::toWord(CRUNCHER_Compressor(0, 0.1))},
            {"ckl_OutLimitRelease1", 1, {{o1 + "/Limiter/Compressor", "dsp_release"}},
             *cruncher::toWord(CRUNCHER_Compressor(1, 1.0))},
            {"fdr_OutGain2", -6, {{o2 + "/Gain", "g"}}, *cruncher::toWord(CRUNCHER_Gain(-6))},
            {"cbtn_OutLimiterBypass2", -1, {{o2 + "/Limiter/Compressor", "dsp_bypass"}}, -1},
            {"clk_InHighPassFreq3", 80.9,
             {{"Input Processing/Analog 3/High Pass", "a_1"}, {"Input Processing/Analog 3/High Pass", "b_1"},
              {"Input Processing/Analog 3/High Pass", "c_1"}, {"Input Processing/Analog 3/High Pass", "k"},
              {"Input Processing/Analog 3/High Pass Settings", "user_int_1"},
              {"Input Processing/Analog 3/High Pass Settings", "user_int_2"}},
             *cruncher::toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, 80.9, 0, 1))},
        };
        for (const Family& f : families) {
            SCOPED_TRACE(f.control);
            env().agent().clearJournal();
            QWidget* w = child<QWidget>(d, QString::fromLatin1(f.control));
            int64_t firstWord = f.firstWord;
            if (auto* k = qobject_cast<TLabeledKnob*>(w)) {
                user::type(k, QString::number(f.value));
            } else if (auto* fd = qobject_cast<TFader*>(w)) {
                user::type(fd, QString::number(f.value));
            } else if (auto* b = qobject_cast<TControlButton*>(w)) {
                user::click(b);
                firstWord = b->GetBtnActive() ? 1 : 0;   // what the click left it
            }
            s = theSet(ip);
            ASSERT_EQ(s.size(), f.objects.size());
            for (size_t i = 0; i < s.size(); ++i)
                EXPECT_EQ(s[i].first, oidOf(f.objects[i].first, f.objects[i].second)) << i;
            EXPECT_LE(std::abs(s[0].second - firstWord), f.slack) << s[0].second << " " << firstWord;
        }
        // Output 2's parametric band 1 gain: gain then centre word, one SET.
        env().agent().clearJournal();
        user::type(child<TLabeledKnob>(d, "ckl_OutParaGain21"), QStringLiteral("4"));
        s = theSet(ip);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].first, oidOf("CH2 Output Processing/Parametric 1", "g"));
        EXPECT_EQ(s[1].first, oidOf("CH2 Output Processing/Parametric 1", "a"));
        env().agent().clearJournal();
        user::type(child<TLabeledKnob>(d, "ckl_OutParaQ12"), QStringLiteral("2"));
        s = theSet(ip);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].first, oidOf("CH1 Output Processing/Parametric 2", "a"));

        // A failed write paints panel 2; the next good one empties it.
        u.failWith(5);
        user::click(child<QCheckBox>(d, "cb_LocalOut11"));
        EXPECT_EQ(panel2(d), QStringLiteral("SNMP update failed."));
        u.failWith(0);
        user::click(child<QCheckBox>(d, "cb_LocalOut11"));
        EXPECT_EQ(panel2(d), QString());

        // The unit goes: five silent time-outs, then the message once.
        u.unplug();
        EXPECT_TRUE(waitUntil([&] { return panel2(d) == QStringLiteral("SNMP update failed."); },
                              std::chrono::milliseconds(8000)));
        u.replug();

        // An output handler whose control says output 3 ends the panel.
        auto* f = child<TFader>(d, "fdr_OutGain1");
        f->setProperty("Tag", 2);
        env().agent().clearJournal();
        user::type(f, QStringLiteral("-6"));
        EXPECT_TRUE(env().journal(ip, 0xA3).empty());
    });
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, false, true), TDeviceConfigResult::PanelRun);
    EXPECT_EQ(watch.seen, 1);
    EXPECT_EQ(boxes.texts(), QStringList{"Error in OutGainChange."});
}

TEST(TessaroHost, DemoModeSendsNothingAtAll) {
    tessaro("127.0.26.21");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    Target run("0.0.0.0", true);
    BoxCatcher boxes;
    PanelWatch watch([&](QDialog* d) {
        EXPECT_EQ(child<QLabel>(d, "StatusPanel0")->text(), QStringLiteral("Demo mode"));
        EXPECT_FALSE(child<QCheckBox>(d, "cb_MetersEnabled")->isEnabled());
        EXPECT_EQ(child<QLabel>(d, "lbl_ProcessorVer")->text(), QStringLiteral("V--.--"));
        for (int c = 1; c <= 8; ++c)
            EXPECT_TRUE(radio(d, QStringLiteral("rg_AutoMixerMode%1").arg(c), 0)) << c;   // "Auto"
        for (int c = 1; c <= 2; ++c)
            for (QCheckBox* b : column(d, c))
                EXPECT_FALSE(b->isChecked());
        EXPECT_DOUBLE_EQ(child<TControlKnob>(d, "ck0101")->GetKnobPosition(), -100.0);
        user::click(child<QCheckBox>(d, "cb_CNOut11"));
        clickRadio(d, "rg_OutBoost1", 1);
        user::type(child<TFader>(d, "fdr_OutGain2"), QStringLiteral("-10"));
        QTimer::singleShot(0, [&] {
            QWidget* tone = nullptr;
            waitUntil([&] {
                tone = QApplication::activeModalWidget();
                return tone && tone->objectName() == QLatin1String("ToneForm");
            });
            ASSERT_TRUE(tone);
            user::type(tone->findChild<TLabeledKnob*>("labknobGain"), QStringLiteral("-10"));
            static_cast<QDialog*>(tone)->close();
        });
        child<QPushButton>(d, "btnSine")->click();
        d->close();
    });
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, true, true), TDeviceConfigResult::PanelRun);
    EXPECT_EQ(watch.seen, 1);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST(TessaroHost, FirmwareOtherThanOneOneIsRefused) {
    const std::string ip = "127.0.26.23";
    auto& u = tessaro(ip);
    u.setValue("1.3.6.1.4.1.2680.1.3.3.1.2.0", cnsim::Value::makeInt(2));
    Target run(ip, false);
    BoxCatcher boxes;
    PanelWatch watch([](QDialog* d) { d->close(); });
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, false, true), TDeviceConfigResult::VersionRefused);
    EXPECT_EQ(watch.seen, 0);
    u.setValue("1.3.6.1.4.1.2680.1.3.3.1.2.0", cnsim::Value::makeInt(1));
}

TEST(TessaroHost, MissingDescriptionFileGivesItsErrorAndNoPanel) {
    tessaro("127.0.26.22");
    QTemporaryDir prog;
    for (const char* f : {"Tessaro.so", "libQuenlorComponents.so", "libcruncher.so", "QuenlorSetup.ini"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(HALVANE_BIN_DIR "/") + f, prog.path() + "/" + f)) << f;
    Target run("127.0.26.22", false);
    BoxCatcher boxes;
    PanelWatch watch([](QDialog* d) { d->close(); });
    TPluginHost host(nullptr, prog.path());
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, false, true), TDeviceConfigResult::PanelRun);
    EXPECT_EQ(watch.seen, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Error, cannot read DSP configuration for: \n\nExiting..."));
}

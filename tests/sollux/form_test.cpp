// The Sollux panel in this process against cnsim with both agents, driven
// as a user would: the initial read of every page, the handlers' words, the
// Remote Setup page, presets with the unit busy, settings files (a unit's
// save against a file packed independently, a demo-mode snapshot, a round
// trip, refusals), the fatal paths, and screenshots
// of every page and of the preset dialog into build/screenshots.
#include "tests/support/PanelDriver.h"
#include "tests/support/SilenceListener.h"
#include "tests/support/Timing.h"
#include "PanelMeterThread.h"
#include "ReadAgain.h"
#include "SolluxCtl.h"
#include "Solluxdevice.h"
#include "Solluxloadsave.h"
#include "Solluxremotethread.h"
#include "SolluxTestSupport.h"
#include "SolluxGolden.h"
#include "models_sollux.h"

#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QAbstractItemView>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <set>
#include <iomanip>

using namespace solluxtest;
using namespace std::chrono_literals;

namespace {

const QString kScreens = QStringLiteral(HALVANE_BIN_DIR "/../screenshots");

struct Panel {
    PluginEntry::SetupStatus setup;
    std::unique_ptr<TSolluxCtlForm> f;
    Panel(const std::string& address, bool demo, bool show = true, TSolluxCtlForm::Options o = {}) {
        PluginEntry::PanelArgs a;
        a.ipAddress = QString::fromStdString(demo ? std::string("0.0.0.0") : address);
        a.demo = demo;
        a.setup = &setup;
        o.folder = QStringLiteral(HALVANE_BIN_DIR);
        f = std::make_unique<TSolluxCtlForm>(a, o);
        if (show && !setup.Failed()) {
            f->show();
            EXPECT_TRUE(waitUntil([this] { return f->Filled(); }));
        }
    }
    ~Panel() {
        if (f)
            f->close();
    }
    QString panel2() const { return f->StatusPanel2->Text(); }
};

int selected(TRadioGroup* g) { return g->ItemIndex(); }

// Clicks a button (a bypass, Set, Refresh, Save) in its middle.
void clickButton(QWidget* b);

// Clicks BUTTON in the next selection window (not a waiting one) that opens;
// with GRAB the waiting form that follows is photographed.
void clickInNextSelection(const QString& button, const QString& grab = {}) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto stage = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, button, grab, stage] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<TSolluxLoadSaveSel*>(w);
            if (!d || !d->isVisible())
                continue;
            if (*stage == 0 && d->label_PleaseWait->isHidden()) {
                if (!grab.isEmpty())
                    d->grab().save(kScreens + "/sollux_preset_select.png");
                *stage = 1;
                QMetaObject::invokeMethod(d->findChild<QPushButton*>(button), "click", Qt::QueuedConnection);
                if (grab.isEmpty()) {
                    timer->stop();
                    timer->deleteLater();
                }
                return;
            }
            if (*stage == 1 && !d->label_PleaseWait->isHidden()) {
                d->grab().save(kScreens + "/" + grab);
                timer->stop();
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start();
}

std::vector<cnsim::JournalEntry> sets(const std::string& a) { return env().journal(a, 0xA3); }

// Presses Save; true when the selection window came up (it is closed
// again at once).
bool saveShowsSelection(TSolluxCtlForm& f) {
    bool shown = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&shown] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TSolluxLoadSaveSel*>(w); d && d->isVisible()) {
                shown = true;
                d->done(TSolluxLoadSaveSel::kCancel);
            }
    });
    watch.start();
    clickButton(f.btn_SaveFile);
    return shown;
}


// Loads PATH into the panel as the user does (File in the selection window,
// Yes to the question), with the recorder and the journal cleared first.
void loadFile(TSolluxCtlForm& f, Dialogs::Recorder& rec, const QString& path) {
    rec.Clear();
    rec.AnswerText(path);
    rec.Answer(Dialogs::Yes);
    env().agent().clearJournal();
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_LoadFile);
}

// Saves the panel to PATH as the user does (File, the name).
void saveFile(TSolluxCtlForm& f, Dialogs::Recorder& rec, const QString& path) {
    rec.Clear();
    rec.AnswerText(path);
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_SaveFile);
}

// The golden files, packed independently: pattern A (0) and B (1).
QString golden(int p) {
    return QStringLiteral(HALVANE_FIXTURES_DIR "/sollux/") + (p == 0 ? "Sollux_a.dcf" : "Sollux_b.dcf");
}

// The host processor's journal without the wall-control thread's polls.
std::vector<cnsim::JournalEntry> hostRequests(const std::string& h) {
    std::vector<cnsim::JournalEntry> out;
    for (auto& e : env().journal(h)) {
        const std::string& o = e.varbinds.empty() ? std::string() : e.varbinds[0].first;
        if (o.rfind(kHostTree + "6.", 0) == 0 || o.rfind(kHostTree + "7.", 0) == 0 ||
            (e.pduType == 0xA0 && o.rfind(kHostTree + "4.", 0) == 0))
            continue;
        out.push_back(e);
    }
    return out;
}

// ---- a user's input: QTest events on the real widgets, the page shown first --

// Types TEXT into the value box of a knob or fader and commits it with Enter.
void typeInto(QWidget* control, const QString& text) {
    paneldriver::Activate(control);
    QString why;
    ASSERT_TRUE(paneldriver::ShowPageOf(control, &why)) << why.toStdString();
    QLineEdit* box = nullptr;
    if (auto* k = qobject_cast<TLabeledKnob*>(control))
        box = k->ValueBox();
    else if (auto* f = qobject_cast<TFader*>(control))
        box = f->ValueBox();
    ASSERT_TRUE(box) << control->objectName().toStdString();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Clicks item I of G where a user clicks a radio button: its round mark.
void clickItem(TRadioGroup* g, int i) {
    paneldriver::Activate(g);
    QString why;
    ASSERT_TRUE(paneldriver::ShowPageOf(g, &why)) << why.toStdString();
    auto* group = g->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(group && group->button(i)) << g->objectName().toStdString() << " " << i;
    QAbstractButton* b = group->button(i);
    QStyleOptionButton opt;
    opt.initFrom(b);
    const QRect mark = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, mark.isValid() ? mark.center() : b->rect().center());
}

void clickButton(QWidget* b) {
    paneldriver::Activate(b);
    QString why;
    ASSERT_TRUE(paneldriver::ShowPageOf(b, &why)) << why.toStdString();
    QPoint at = b->rect().center();
    // A radio button or check box where a user clicks it: its mark.
    if (qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        const QRect mark = b->style()->subElementRect(
            qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
        if (mark.isValid())
            at = mark.center();
    }
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
}

// Opens BOX's list with a click (which rebuilds it) and chooses the item
// TEXT with the arrow keys and Enter; the items it listed.
QStringList chooseItem(QComboBox* box, const QString& text) {
    clickButton(box);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    QAbstractItemView* view = box->view();
    EXPECT_TRUE(view->isVisible()) << box->objectName().toStdString();
    const int at = static_cast<int>(items.indexOf(text));
    EXPECT_GE(at, 0) << text.toStdString();
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < at; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(box->currentText(), text);
    return items;
}

// A click on one of a spin box's arrows.
void clickArrow(QAbstractSpinBox* box, bool up) {
    QStyleOptionSpinBox opt;
    opt.initFrom(box);
    opt.subControls = QStyle::SC_All;
    opt.buttonSymbols = box->buttonSymbols();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    opt.frame = box->hasFrame();
    const QRect r = box->style()->subControlRect(QStyle::CC_SpinBox, &opt,
                                                 up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, r.center());
}

}  // namespace

TEST(SolluxForm, ReadsEveryPageBackAndSendsNothingWhileReading) {
    const std::string a = "127.0.28.2";
    auto& u = env().unit(a);
    auto& host = env().host(a);
    // Input 1 an unknown code (shown as line "0dB"), input 2 mic "+25dB",
    // phantom 1 on, 2 off, both outputs "+10dB".
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(0x01 | (0x05 << 8) | 0x10000));
    u.setValue(oidOf("PreProcessing/18x1 Mixer", "input_3_output_1_send"), cnsim::Value::makeInt(536870911));
    u.setValue(oidOf("18x6 Mixer", "input_2_output_3_send"), cnsim::Value::makeInt(536870912));
    u.setValue(oidOf("PreProcessing/CN4/High Pass Settings", "user_int_2"), cnsim::Value::makeInt(150));
    u.setValue(oidOf("PreProcessing/CN4/AutoMix/2 CH Automixer", "dsp_bypass"), cnsim::Value::makeInt(1));
    u.setValue(oidOf("PostProcessing/Limiter 1/Compressor", "threshold"),
               cnsim::Value::makeInt(*cruncher::toWord(CRUNCHER_Compressor(2, 23.0))));
    env().agent().clearJournal();
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Sollux Controls - 127.0.28.2"));
    EXPECT_EQ(f.size(), QSize(1002, 662));
    EXPECT_EQ(selected(f.rgLineGain[0]), 0);
    EXPECT_EQ(selected(f.rgMicGain[0]), -1);
    EXPECT_EQ(selected(f.rgMicGain[1]), 3);
    EXPECT_EQ(selected(f.rgLineGain[1]), -1);
    EXPECT_EQ(selected(f.rgPwr[0]), 0);
    EXPECT_EQ(selected(f.rgPwr[1]), 1);
    EXPECT_EQ(selected(f.rgOutBoost[0]), 1);
    EXPECT_EQ(selected(f.rgOutBoost[1]), 1);
    EXPECT_EQ(selected(f.rgNOMSend[2]), 0);
    EXPECT_EQ(selected(f.rgNOMSend[0]), 1);
    EXPECT_EQ(selected(f.rgAutoMixerMode[5]), 1);
    EXPECT_DOUBLE_EQ(f.clk_InHighPassFreq[5]->GetKnobPosition(), 150.0);
    EXPECT_DOUBLE_EQ(f.ck_Crosspoint[1][2]->GetKnobPosition(), 0.0);
    EXPECT_DOUBLE_EQ(f.ck_Crosspoint[0][2]->GetKnobPosition(), -100.0);
    EXPECT_NEAR(f.cklOutLimitThresh[0]->GetKnobPosition(), 0.0, 1e-6);
    EXPECT_TRUE(f.cbtn_InHighPassBypass[0]->GetBtnActive());
    EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V 1.5"));
    EXPECT_EQ(f.lbl_CobraNetVer->text(), QStringLiteral("V 2.11"));
    // Rooms 0x4012, four rooms.
    EXPECT_TRUE(f.cbtn_Room[0][0]->GetBtnActive());
    EXPECT_TRUE(f.cbtn_Room[1][1]->GetBtnActive());
    EXPECT_TRUE(f.cbtn_Room[2][2]->GetBtnActive());
    EXPECT_TRUE(f.cbtn_Room[3][3]->GetBtnActive());
    EXPECT_FALSE(f.cbtn_Room[1][0]->GetBtnActive());
    EXPECT_TRUE(f.cb_Room[3]->isChecked());
    EXPECT_EQ(f.edit_Name[2]->text(), QStringLiteral("Room C"));
    // The designed placeholder items are gone: nothing to choose yet.
    EXPECT_EQ(f.cb_WT1Selection->count(), 0);
    EXPECT_EQ(f.cb_WP4Selection->count(), 0);
    EXPECT_TRUE(sets(a).empty());
    EXPECT_TRUE(sets(nextAddress(a)).empty());
    // Input 1's code names no item: shown at the end of what the groups can show.
    EXPECT_EQ(p.panel2(), QStringLiteral("Analog I/O outside a control's range"));

    // Screenshots of every page, meters running.
    QDir().mkpath(kScreens);
    serveFor(700ms);
    const char* names[] = {"analog_inputs", "cobranet_inputs_1_8", "cobranet_inputs_9_16", "mixer",
                           "analog_outputs", "cobranet_outputs", "remote_setup"};
    for (int i = 0; i < f.PageControl1->count(); ++i) {
        f.PageControl1->setCurrentIndex(i);
        serveFor(50ms);
        EXPECT_TRUE(f.grab().save(kScreens + QStringLiteral("/sollux_%1.png").arg(QString::fromLatin1(names[i]))));
    }
}

TEST(SolluxForm, HandlersSendTheirWords) {
    // Each control set as a user sets it (a value typed into its box, an
    // item or button clicked): the words each write sends.
    const std::string a = "127.0.28.4";
    env().unit(a);
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    paneldriver::Activate(&f);
    auto last = [&] { return sets(a).back(); };

    struct XP {
        const char* typed;
        int64_t word;
    } xps[] = {{"0", 536870912}, {"-20", 53687091}, {"-99.9", 5430}, {"-100", 0}};
    for (const XP& x : xps) {
        env().agent().clearJournal();
        typeInto(f.findChild<TLabeledKnob*>("ck1806"), QString::fromLatin1(x.typed));
        ASSERT_EQ(sets(a).size(), 1u) << x.typed;
        EXPECT_EQ(last().varbinds[0].first, oidOf("18x6 Mixer", "input_18_output_6_send"));
        EXPECT_EQ(last().varbinds[0].second.integer, x.word) << x.typed;
    }
    env().agent().clearJournal();
    typeInto(f.findChild<TLabeledKnob*>("cklOutParaQ32"), QStringLiteral("2"));
    ASSERT_EQ(sets(a).size(), 1u);
    EXPECT_EQ(last().varbinds[0].first, oidOf("PostProcessing/Parametric32", "a"));
    // The high pass goes whole, with the bypass as the user left it.
    clickButton(f.cbtn_InHighPassBypass[12]);
    ASSERT_FALSE(f.cbtn_InHighPassBypass[12]->GetBtnActive());
    typeInto(f.findChild<TLabeledKnob*>("clk_InHighPassFreq13"), QStringLiteral("99.6"));
    ASSERT_EQ(last().varbinds.size(), 6u);
    EXPECT_EQ(last().varbinds[4].first, oidOf("PreProcessing/CN11/High Pass Settings", "user_int_1"));
    EXPECT_EQ(last().varbinds[4].second.integer, 0);
    EXPECT_EQ(last().varbinds[5].second.integer, 99);

    // Analog: mic "+25dB" on input 2 clears its line group.
    const std::string h = nextAddress(a);
    clickItem(f.rgLineGain[1], 1);
    env().agent().clearJournal();
    clickItem(f.rgMicGain[1], 3);
    EXPECT_EQ(selected(f.rgLineGain[1]), -1);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ((sets(h)[0].varbinds[0].second.integer >> 8) & 0x3F, 0x05);
    // The two examples of the word.
    clickItem(f.rgLineGain[0], 0);
    clickItem(f.rgLineGain[1], 1);
    clickItem(f.rgPwr[0], 0);
    clickItem(f.rgPwr[1], 0);
    clickItem(f.rgOutBoost[0], 0);
    clickItem(f.rgOutBoost[1], 0);
    EXPECT_EQ(f.BuildAudioGainValue(), 0x35F4F);
    EXPECT_EQ(sets(h).back().varbinds[0].second.integer, 0x35F4F);
    clickItem(f.rgMicGain[0], 0);
    clickItem(f.rgLineGain[1], 2);
    clickItem(f.rgPwr[0], 1);
    clickItem(f.rgPwr[1], 1);
    clickItem(f.rgOutBoost[1], 1);
    EXPECT_EQ(f.BuildAudioGainValue(), 0x3F40);
    EXPECT_EQ(sets(h).back().varbinds[0].second.integer, 0x3F40);
    // A click on the item already chosen moves nothing: nothing is sent.
    env().agent().clearJournal();
    clickItem(f.rgPwr[1], 1);
    clickItem(f.rgMicGain[0], 0);
    EXPECT_TRUE(sets(h).empty());
    // Both groups chosen (only a file could do it): the line choice wins.
    f.rgMicGain[0]->SetItemIndex(1);
    f.rgLineGain[0]->SetItemIndex(2);
    EXPECT_EQ(f.BuildAudioGainValue() & 0x3F, 0x3F);
    // Nothing chosen at all and phantom 1 on.
    for (TRadioGroup* g : {f.rgMicGain[0], f.rgMicGain[1], f.rgLineGain[0], f.rgLineGain[1], f.rgPwr[1],
                           f.rgOutBoost[0], f.rgOutBoost[1]})
        g->SetItemIndex(-1);
    clickItem(f.rgPwr[0], 0);
    EXPECT_EQ(sets(h).back().varbinds[0].second.integer, 0x10000);

    // A failed write paints panel 2; the next good one empties it.
    env().unit(a).failWith(5);
    typeInto(f.fdrOutGain[4], QStringLiteral("-30"));
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    env().unit(a).failWith(0);
    typeInto(f.fdrOutGain[4], QStringLiteral("-20"));
    EXPECT_TRUE(p.panel2().isEmpty()) << p.panel2().toStdString();
}

TEST(SolluxForm, RemoteSetupPage) {
    const std::string a = "127.0.28.6";
    env().unit(a);
    auto& host = env().host(a);
    const std::string h = nextAddress(a);
    host.setValue(kHostTree + "2.1.1.2.9", cnsim::Value::makeInt(8388608));
    host.setValue(kHostTree + "2.1.1.2.13", cnsim::Value::makeInt(3));
    host.setValue(kHostTree + "4.1.1.2.17", cnsim::Value::makeInt(-13));
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    ASSERT_TRUE(f.RemoteThread);
    ASSERT_TRUE(waitUntil([&] { return f.RemoteThread->State(13) == 2; }));

    // A target click without a chosen WT-1 does nothing.
    env().agent().clearJournal();
    f.rb_VolSelect[4]->setEnabled(true);
    clickButton(f.rb_VolSelect[4]);
    EXPECT_TRUE(sets(h).empty());
    EXPECT_EQ(f.cb_WT1Selection->property("Tag").toInt(), 0);

    // Address 9 holds bit 23: target 18, checked and written back.
    env().agent().clearJournal();
    const QStringList items = chooseItem(f.cb_WT1Selection, QStringLiteral("WT-1      QuenlorNet Address 9"));
    EXPECT_EQ(items, (QStringList{"WT-1      QuenlorNet Address 1", "WT-1      QuenlorNet Address 5",
                                  "WT-1      QuenlorNet Address 9", "WT-1      QuenlorNet Address 13"}));
    EXPECT_EQ(TSolluxCtlForm::ItemAddress(items[1]), 5);
    EXPECT_EQ(TSolluxCtlForm::ItemAddress(items[3]), 13);
    EXPECT_EQ(f.cb_WT1Selection->property("Tag").toInt(), 18);
    EXPECT_TRUE(f.findChild<QRadioButton*>("rb_InCN16")->isChecked());
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].first, kHostTree + "2.1.1.2.9");
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, 8388608);
    // Its volume -13: LEDs 2-6 green, 7-10 off, 1 off.
    EXPECT_EQ(f.edit_WTVolume->text(), QStringLiteral("-13"));
    EXPECT_TRUE(f.ud_WTVolume->isEnabled());
    // Address 13 holds 3: no target at all.
    chooseItem(f.cb_WT1Selection, QStringLiteral("WT-1      QuenlorNet Address 13"));
    EXPECT_EQ(f.cb_WT1Selection->property("Tag").toInt(), 0);
    for (QRadioButton* rb : f.rb_VolSelect)
        EXPECT_FALSE(rb->isChecked());
    // A target belongs to the chosen wall control: the one address 9 took
    // is assigned to address 13 by a click.
    env().agent().clearJournal();
    clickButton(f.findChild<QRadioButton*>("rb_InCN16"));
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].first, kHostTree + "2.1.1.2.13");
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, 8388608);
    host.setValue(kHostTree + "2.1.1.2.13", cnsim::Value::makeInt(3));
    // Address 5 is on target 3 (bit 8); choosing target 19 writes bit 4.
    chooseItem(f.cb_WT1Selection, QStringLiteral("WT-1      QuenlorNet Address 5"));
    EXPECT_EQ(f.cb_WT1Selection->property("Tag").toInt(), 3);
    env().agent().clearJournal();
    clickButton(f.findChild<QRadioButton*>("rb_OutLocal1"));
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, 16);

    // The volume LEDs.
    struct Vol {
        int v;
        int greenUpTo;   // led_Volume2.. this one green (1: none)
        bool red1;
    } vols[] = {{-13, 6, false}, {-26, 2, false}, {-100, 1, true}};
    for (const Vol& v : vols) {
        f.RemoteThread->SetVolume(18, v.v);
        f.ShowVolume();
        EXPECT_EQ(f.edit_WTVolume->text(), QString::number(v.v));
        EXPECT_EQ(f.led_Volume[0]->FaceName(), v.red1 ? "LED_RED" : "LED_OFF") << v.v;
        for (int k = 2; k <= 10; ++k)
            EXPECT_EQ(f.led_Volume[k - 1]->FaceName(), k <= v.greenUpTo ? "LED_GREEN" : "LED_OFF") << v.v << " " << k;
    }
    // -40: the bar goes off, led_Volume1 keeps its state (red from -100).
    f.RemoteThread->SetVolume(18, -40);
    f.ShowVolume();
    EXPECT_EQ(f.ud_WTVolume->value(), -40);
    EXPECT_EQ(f.led_Volume[0]->FaceName(), "LED_RED");
    for (int k = 2; k <= 10; ++k)
        EXPECT_EQ(f.led_Volume[k - 1]->FaceName(), "LED_OFF");

    // The up-down: -100 up gives -26, -26 down gives -100, -25 down -26;
    // every event is one step of 1 dB, whatever Qt would make of it (ten
    // for a page key or Ctrl+wheel, several for a fast wheel).
    auto wheel = [&f](int delta, Qt::KeyboardModifiers mods) {
        const QPointF at(f.ud_WTVolume->rect().center());
        QWheelEvent e(at, f.ud_WTVolume->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.ud_WTVolume, &e);
    };
    auto key = [&f](Qt::Key k) { QTest::keyClick(f.ud_WTVolume, k); };
    struct Step {
        const char* event;
        int from;
        std::function<void()> fire;
        int to;
    } steps[] = {
        {"up arrow", -100, [&f] { clickArrow(f.ud_WTVolume, true); }, -26},
        {"down arrow", -26, [&f] { clickArrow(f.ud_WTVolume, false); }, -100},
        {"Down key", -25, [&] { key(Qt::Key_Down); }, -26},
        {"PageUp", -26, [&] { key(Qt::Key_PageUp); }, -25},
        {"PageDown", -17, [&] { key(Qt::Key_PageDown); }, -18},
        {"PageDown", -26, [&] { key(Qt::Key_PageDown); }, -100},
        {"Ctrl+wheel up", -20, [&] { wheel(120, Qt::ControlModifier); }, -19},
        {"Ctrl+wheel down", -20, [&] { wheel(-120, Qt::ControlModifier); }, -21},
        {"fast wheel up", -10, [&] { wheel(360, Qt::NoModifier); }, -9},
        {"fast wheel down", -10, [&] { wheel(-360, Qt::NoModifier); }, -11},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.event);
        {
            const QSignalBlocker b(f.ud_WTVolume);
            f.ud_WTVolume->setValue(s.from);
        }
        f.RemoteThread->SetVolume(18, s.from);
        f.ShowVolume();
        env().agent().clearJournal();
        s.fire();
        ASSERT_EQ(sets(h).size(), 1u) << s.from;
        EXPECT_EQ(sets(h)[0].varbinds[0].first, kHostTree + "4.1.1.2.18");
        EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, s.to) << s.from;
        EXPECT_EQ(f.edit_WTVolume->text(), QString::number(s.to));
        EXPECT_EQ(f.ud_WTVolume->value(), s.to);
    }
    {
        const QSignalBlocker b(f.ud_WTVolume);
        f.ud_WTVolume->setValue(-26);
    }
    f.RemoteThread->SetVolume(18, -26);
    f.ShowVolume();

    // Typed text is no step: nothing is sent and the value stays; a step
    // from the keyboard is one.
    env().agent().clearJournal();
    f.activateWindow();
    f.ud_WTVolume->setFocus();
    QTest::keyClicks(f.ud_WTVolume, QStringLiteral("-30"));
    QTest::keyClick(f.ud_WTVolume, Qt::Key_Return);
    EXPECT_TRUE(sets(h).empty());
    EXPECT_EQ(f.ud_WTVolume->value(), -26);
    EXPECT_EQ(f.edit_WTVolume->text(), QStringLiteral("-26"));
    QTest::keyClick(f.ud_WTVolume, Qt::Key_Up);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, -25);

    // Identify toggles, and the flag follows even when the request fails.
    env().agent().clearJournal();
    clickButton(f.btn_WT1Identify);
    EXPECT_EQ(f.btn_WT1Identify->property("Tag").toInt(), 1);
    host.failWith(5);
    clickButton(f.btn_WT1Identify);
    host.failWith(0);
    EXPECT_EQ(f.btn_WT1Identify->property("Tag").toInt(), 0);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    ASSERT_EQ(sets(h).size(), 2u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, 5);

    // A running identify outlives another window or a box coming up, and
    // ends when the focus moves to another control, even when the unit
    // refuses the identify-off.
    clickButton(f.btn_WT1Identify);
    ASSERT_EQ(f.btn_WT1Identify->property("Tag").toInt(), 1);
    env().agent().clearJournal();
    for (Qt::FocusReason why : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, why);
        QCoreApplication::sendEvent(f.btn_WT1Identify, &out);
    }
    EXPECT_TRUE(sets(h).empty());
    EXPECT_EQ(f.btn_WT1Identify->property("Tag").toInt(), 1);
    EXPECT_TRUE(f.cbtn_WT1Identify->GetBtnActive());
    host.failWith(5);
    QFocusEvent toNext(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(f.btn_WT1Identify, &toNext);
    host.failWith(0);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].first, kHostTree + "8.1.0");
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, 255);
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(f.btn_WT1Identify->property("Tag").toInt(), 0);
    EXPECT_EQ(f.btn_WP4Identify->property("Tag").toInt(), 0);
    EXPECT_FALSE(f.cbtn_WT1Identify->GetBtnActive());
    EXPECT_FALSE(f.cbtn_WP4Identify->GetBtnActive());

    // Rooms: refresh shows 0x4012; Set sends 0x4812 and 4; without room D
    // it sends 3, no D bits and an empty fourth name.
    env().agent().clearJournal();
    clickButton(f.btn_WP4Set);
    auto s = sets(h);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].varbinds[0].second.integer, 4);
    EXPECT_EQ(s[1].varbinds[0].second.integer, 0x4812);
    clickButton(f.cb_Room[3]);
    EXPECT_FALSE(f.cb_Room[3]->isChecked());
    EXPECT_TRUE(f.edit_Name[3]->text().isEmpty());
    env().agent().clearJournal();
    clickButton(f.btn_WP4Set);
    s = sets(h);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].varbinds[0].second.integer, 3);
    EXPECT_EQ(s[1].varbinds[0].second.integer, 0x4802);
    EXPECT_EQ(s[1].varbinds[4].second.octets, "");
    // A room row keeps exactly one active button.
    ASSERT_TRUE(f.cbtn_Room[2][2]->GetBtnActive());
    clickButton(f.cbtn_Room[2][0]);
    EXPECT_TRUE(f.cbtn_Room[2][0]->GetBtnActive());
    EXPECT_FALSE(f.cbtn_Room[2][2]->GetBtnActive());
    clickButton(f.cbtn_Room[2][0]);
    EXPECT_TRUE(f.cbtn_Room[2][0]->GetBtnActive());
    // Refresh shows what the unit holds now: three rooms...
    clickButton(f.btn_WP4Refresh);
    EXPECT_FALSE(f.cb_Room[3]->isChecked());
    EXPECT_TRUE(f.cbtn_Room[2][2]->GetBtnActive());
    EXPECT_TRUE(f.cb_Room[2]->isEnabled());
    // ...and four again, with room D's name back in its edit.
    host.setValue(kHostTree + "3.1.0", cnsim::Value::makeInt(4));
    host.setValue(kHostTree + "1.1.0", cnsim::Value::makeInt(0x4012));
    host.setValue(kHostTree + "11.4.0", cnsim::Value::makeString("Room D"));
    clickButton(f.btn_WP4Refresh);
    EXPECT_TRUE(f.cb_Room[3]->isChecked());
    EXPECT_TRUE(f.cbtn_Room[3][3]->GetBtnActive());
    EXPECT_EQ(f.edit_Name[3]->text(), QStringLiteral("Room D"));
    EXPECT_FALSE(f.cb_Room[2]->isEnabled());

    // An identify still running ends when the panel closes.
    const QStringList wp4 = chooseItem(f.cb_WP4Selection, QStringLiteral("WP-4      QuenlorNet Address 6"));
    EXPECT_EQ(wp4.size(), 2);
    clickButton(f.btn_WP4Identify);
    env().agent().clearJournal();
    f.close();
    s = sets(h);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].varbinds[0].first, kHostTree + "8.1.0");
    EXPECT_EQ(s[0].varbinds[0].second.integer, 255);
}

TEST(SolluxForm, TheWallVolumeSendsEveryStepForTheTargetShown) {
    // The up-down shows the volume of one of 24 targets, as the wall-control
    // thread polls it: that target's volume is the unit's value a step is
    // judged by, each target its own. Every step, by an arrow, a key or the
    // wheel, is one SET of the target's volume object with its new value:
    // also a step onto the value last written for another target, a step
    // back to a value the wall control moved away from, and the second of
    // two zones muted in a row. A step against an end is sent only over a
    // volume past that end. A refused step shows the target's own volume.
    const std::string a = "127.0.28.164";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    ASSERT_TRUE(f.RemoteThread);
    ASSERT_TRUE(waitUntil([&] { return f.RemoteThread->State(5) == 2; }));
    TSingleStepSpinBox* ud = f.ud_WTVolume;
    // Address 1 assigns target 1 (object index 0), address 5 target 3
    // (index 2).
    auto volume = [](int index) { return kHostTree + "4.1.1.2." + std::to_string(index); };
    int shown = -1;
    // Target INDEX of ADDRESS at V on the unit (the wall control's doing),
    // shown as the thread polls it.
    auto show = [&](int address, int index, int v) {
        host.setValue(volume(index), cnsim::Value::makeInt(v));
        ASSERT_TRUE(waitUntil([&] { return f.RemoteThread->Volume(index) == v; }));
        if (shown != address) {
            chooseItem(f.cb_WT1Selection, QStringLiteral("WT-1      QuenlorNet Address %1").arg(address));
            shown = address;
        }
        ASSERT_TRUE(waitUntil([&] { return f.edit_WTVolume->text() == QString::number(v); }));
        ASSERT_EQ(ud->value(), std::clamp(v, -100, 0));
        ASSERT_TRUE(ud->isEnabled());
    };
    // The SETs of volumes since the journal was cleared, as (index, value).
    auto volumeSets = [&] {
        std::vector<std::pair<int, int64_t>> out;
        for (const auto& e : sets(h))
            for (int i = 0; i < 24; ++i)
                if (e.varbinds[0].first == volume(i))
                    out.push_back({i, e.varbinds[0].second.integer});
        return out;
    };
    using Sent = std::vector<std::pair<int, int64_t>>;
    auto wheel = [ud](int delta, Qt::KeyboardModifiers mods) {
        const QPointF at(ud->rect().center());
        QWheelEvent e(at, ud->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(ud, &e);
    };
    struct Method {
        const char* name;
        int dir;
        std::function<void()> fire;
    } methods[] = {
        {"up arrow", 1, [ud] { clickArrow(ud, true); }},
        {"down arrow", -1, [ud] { clickArrow(ud, false); }},
        {"Up key", 1, [ud] { QTest::keyClick(ud, Qt::Key_Up); }},
        {"Down key", -1, [ud] { QTest::keyClick(ud, Qt::Key_Down); }},
        {"PageUp", 1, [ud] { QTest::keyClick(ud, Qt::Key_PageUp); }},
        {"PageDown", -1, [ud] { QTest::keyClick(ud, Qt::Key_PageDown); }},
        {"wheel up", 1, [&] { wheel(120, Qt::NoModifier); }},
        {"wheel down", -1, [&] { wheel(-120, Qt::NoModifier); }},
        {"Ctrl+wheel up", 1, [&] { wheel(120, Qt::ControlModifier); }},
        {"fast wheel down", -1, [&] { wheel(-360, Qt::NoModifier); }},
    };
    paneldriver::Activate(&f);
    for (const Method& m : methods) {
        SCOPED_TRACE(m.name);
        const int d = m.dir;
        const int w = -20 + d;
        // A step of target 1.
        show(1, 0, -20);
        env().agent().clearJournal();
        m.fire();
        EXPECT_EQ(volumeSets(), (Sent{{0, w}}));
        EXPECT_EQ(f.edit_WTVolume->text(), QString::number(w));
        // Target 3, a step onto the value just written for target 1.
        show(5, 2, w - d);
        env().agent().clearJournal();
        m.fire();
        EXPECT_EQ(volumeSets(), (Sent{{2, w}}));
        EXPECT_EQ(host.value(volume(2))->integer, w);
        // The wall control moves it away; a step back to where it was.
        show(5, 2, w - d);
        env().agent().clearJournal();
        m.fire();
        EXPECT_EQ(volumeSets(), (Sent{{2, w}}));
        EXPECT_EQ(ud->value(), w);
        // The quietest step and muting, both ways: -26 and -100.
        show(5, 2, d > 0 ? -100 : -26);
        env().agent().clearJournal();
        m.fire();
        EXPECT_EQ(volumeSets(), (Sent{{2, d > 0 ? -26 : -100}}));
        // Against the end the target holds: nothing to send.
        show(5, 2, d > 0 ? 0 : -100);
        env().agent().clearJournal();
        m.fire();
        EXPECT_TRUE(volumeSets().empty());
        EXPECT_EQ(ud->value(), d > 0 ? 0 : -100);
        // Against the end over a volume past it: the end.
        show(5, 2, d > 0 ? 3 : -105);
        env().agent().clearJournal();
        m.fire();
        EXPECT_EQ(volumeSets(), (Sent{{2, d > 0 ? 0 : -100}}));
    }

    // Two zones muted in a row.
    show(1, 0, -26);
    env().agent().clearJournal();
    clickArrow(ud, false);
    show(5, 2, -26);
    clickArrow(ud, false);
    EXPECT_EQ(volumeSets(), (Sent{{0, -100}, {2, -100}}));
    EXPECT_EQ(host.value(volume(0))->integer, -100);
    EXPECT_EQ(host.value(volume(2))->integer, -100);

    // A refused step: the box shows target 3's own volume, not target 1's
    // last written; the next step goes the way the user steps.
    show(5, 2, -26);
    host.addObject(volume(2), cnsim::Value::makeInt(-26), cnsim::Access::ReadOnly);
    env().agent().clearJournal();
    clickArrow(ud, false);
    EXPECT_EQ(volumeSets(), (Sent{{2, -100}}));
    EXPECT_EQ(p.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_EQ(ud->value(), -26);
    EXPECT_EQ(f.edit_WTVolume->text(), QStringLiteral("-26"));
    host.addObject(volume(2), cnsim::Value::makeInt(-26), cnsim::Access::ReadWrite);
    env().agent().clearJournal();
    clickArrow(ud, false);
    EXPECT_EQ(volumeSets(), (Sent{{2, -100}}));
    EXPECT_EQ(host.value(volume(2))->integer, -100);
    EXPECT_TRUE(p.panel2().isEmpty()) << p.panel2().toStdString();
}

TEST(SolluxForm, PresetsWaitForTheUnitAndGiveUpOnADeadline) {
    const std::string a = "127.0.28.8";
    env().unit(a);
    auto& host = env().host(a);
    const std::string h = nextAddress(a);
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    Dialogs::Recorder rec;

    // Load preset 3: number, command, three busy polls, idle, then the read-back.
    env().agent().clearJournal();
    clickInNextSelection(QStringLiteral("btn_Preset3"), QStringLiteral("sollux_preset_wait.png"));
    clickButton(f.btn_LoadFile);
    auto hj = hostRequests(h);
    ASSERT_GE(hj.size(), 7u);
    EXPECT_EQ(hj[0].pduType, 0xA0);   // the status first
    EXPECT_EQ(hj[1].varbinds[0].first, kHostTree + "5.1.0");
    EXPECT_EQ(hj[1].varbinds[0].second.integer, 3);
    EXPECT_EQ(hj[2].varbinds[0].first, kHostTree + "5.2.0");
    EXPECT_EQ(hj[2].varbinds[0].second.integer, 1);
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(hj[i].varbinds[0].first, kHostTree + "5.2.0") << i;
    // Then the versions: the read-back has begun.
    ASSERT_GE(hj.size(), 8u);
    EXPECT_EQ(hj[7].varbinds[0].first, kHostTree + "13.1.0");
    EXPECT_FALSE(env().journal(a, 0xA0).empty());
    EXPECT_TRUE(rec.Requests().empty());

    // Store into preset 6: number, command 2, busy polls until idle under a
    // waiting form without "Cancel"; nothing is read back and the threads run again.
    env().agent().clearJournal();
    int cancelShown = -1;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TSolluxLoadSaveSel*>(w); d && d->isVisible() && !d->label_PleaseWait->isHidden())
                cancelShown = d->btn_Cancel->isVisible() ? 1 : 0;
    });
    watch.start();
    clickInNextSelection(QStringLiteral("btn_Preset6"));
    clickButton(f.btn_SaveFile);
    watch.stop();
    EXPECT_EQ(cancelShown, 0);
    EXPECT_TRUE(rec.Requests().empty());
    hj = hostRequests(h);
    ASSERT_EQ(hj.size(), 7u);
    EXPECT_EQ(hj[0].pduType, 0xA0);
    EXPECT_EQ(hj[0].varbinds[0].first, kHostTree + "5.2.0");
    EXPECT_EQ(hj[1].pduType, 0xA3);
    EXPECT_EQ(hj[1].varbinds[0].first, kHostTree + "5.1.0");
    EXPECT_EQ(hj[1].varbinds[0].second.integer, 6);
    EXPECT_EQ(hj[2].pduType, 0xA3);
    EXPECT_EQ(hj[2].varbinds[0].first, kHostTree + "5.2.0");
    EXPECT_EQ(hj[2].varbinds[0].second.integer, 2);
    for (int i = 3; i < 7; ++i) {
        EXPECT_EQ(hj[i].pduType, 0xA0) << i;
        EXPECT_EQ(hj[i].varbinds[0].first, kHostTree + "5.2.0") << i;
    }
    ASSERT_TRUE(f.RemoteThread);
    EXPECT_FALSE(f.RemoteThread->PauseRequested());
    env().agent().clearJournal();
    EXPECT_TRUE(waitUntil([&] {
        for (auto& e : env().journal(h, 0xA0))
            if (e.varbinds[0].first.rfind(kHostTree + "4.", 0) == 0)
                return true;
        return false;
    }));

    // Store into preset 8 while the unit is still busy: refused, nothing sent.
    host.setValue(kHostTree + "5.2.0", cnsim::Value::makeInt(0));
    cnsim::setSolluxPresetBusyPolls(host, 1000000);
    ASSERT_EQ(f.Device->SetPreset(1, 1), 0);
    env().agent().clearJournal();
    clickInNextSelection(QStringLiteral("btn_Preset8"));
    clickButton(f.btn_SaveFile);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Previous load/save not yet complete"));
    EXPECT_TRUE(sets(h).empty());

    // A unit that never finishes: the wait gives up at its deadline, nothing
    // is read back meanwhile, and panel 2 says why; nothing is refused any
    // more. Once the unit is done, everything is read again, without a
    // reopen.
    rec.Clear();
    cnsim::setSolluxPresetBusyPolls(host, 0);
    int32_t st = 0;
    while (f.Device->GetPresetStatus(&st) == 0 && st != 0) {
    }
    cnsim::setSolluxPresetBusyPolls(host, 1000000);
    f.ConfigurePresetWait = [](TSolluxLoadSaveSel& w) { w.Deadline = 600ms; };
    env().agent().clearJournal();
    clickInNextSelection(QStringLiteral("btn_Preset2"));
    const auto t0 = std::chrono::steady_clock::now();
    clickButton(f.btn_LoadFile);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    const QString kSeenLater = QStringLiteral("Unable to retrieve Preset status\n\nThe panel reads the unit again "
                                              "once its host processor reports the preset loaded.");
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, kSeenLater);
    // A recall whose end was never seen may have changed anything: nothing
    // shown counts as the unit's any more, and only its status is read.
    EXPECT_TRUE(f.WatchingRecall());
    EXPECT_FALSE(f.RefusingWhileRecalling());
    EXPECT_FALSE(f.fdrInGain[0]->isEnabled());
    EXPECT_EQ(p.panel2(), QStringLiteral("Preset load: its end not seen yet; the unit is read again once its host "
                                         "processor reports it done"));
    // The host's address excepted: a recall does not move it.
    EXPECT_EQ(f.ReadBack().Note(),
              QStringLiteral("Analog I/O, Analog input 1-2, CobraNet input 1-16, Analog output 1-2, CobraNet output 1-4, "
                             "Mixer Out1+Out2, Mixer CO 1+2, Mixer CO 3+4, Rooms, Preset load not read from the unit: "
                             "reading again when it answers"));
    env().agent().clearJournal();
    serveFor(1500ms);
    for (auto& e : hostRequests(h))
        EXPECT_EQ(e.varbinds[0].first, kHostTree + "5.2.0");
    EXPECT_FALSE(hostRequests(h).empty());
    for (auto& e : env().journal(a, 0xA0))
        EXPECT_NE(e.varbinds[0].first, oidOf("PreProcessing/MaxGain", "g_1"));
    env().unit(a).setValue(oidOf("PreProcessing/MaxGain", "g_1"), cnsim::Value::makeInt(word(CRUNCHER_Gain(-9.0))));
    cnsim::setSolluxPresetBusyPolls(host, 0);
    ASSERT_TRUE(waitUntil([&] { return !f.WatchingRecall() && f.fdrInGain[0]->isEnabled(); }, 10000ms))
        << f.ReadBack().Note().toStdString();
    EXPECT_NEAR(f.fdrInGain[0]->GetFaderPosition(), -9.0, 0.001);
    EXPECT_TRUE(waitUntil([&] { return f.ReadBack().Note().isEmpty(); }, 5000ms)) << f.ReadBack().Note().toStdString();
    EXPECT_TRUE(p.panel2().isEmpty()) << p.panel2().toStdString();
    EXPECT_EQ(rec.Requests().size(), 1u);

    // The host processor stops answering during the wait: the wait gives up
    // after its failed reads, and the panel goes on watching until the
    // deadline; once the host processor answers idle, everything is read
    // again and usable.
    rec.Clear();
    ASSERT_TRUE(f.fdrInGain[0]->isEnabled());
    cnsim::setSolluxPresetBusyPolls(host, 1000000);
    f.ConfigurePresetWait = [&host](TSolluxLoadSaveSel& w) {
        w.Deadline = 60s;
        w.MaxFailedReads = 3;
        host.unplug();
    };
    const int32_t recalled = word(CRUNCHER_Gain(-21.0));
    clickInNextSelection(QStringLiteral("btn_Preset5"));
    clickButton(f.btn_LoadFile);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, kSeenLater);
    EXPECT_TRUE(f.WatchingRecall());
    EXPECT_FALSE(f.fdrInGain[0]->isEnabled());
    serveFor(1000ms);
    EXPECT_TRUE(f.WatchingRecall());
    env().unit(a).setValue(oidOf("PreProcessing/MaxGain", "g_1"), cnsim::Value::makeInt(recalled));
    cnsim::setSolluxPresetBusyPolls(host, 0);
    host.replug();
    ASSERT_TRUE(waitUntil([&] { return !f.WatchingRecall() && f.fdrInGain[0]->isEnabled(); }, 10000ms))
        << f.ReadBack().Note().toStdString();
    EXPECT_NEAR(f.fdrInGain[0]->GetFaderPosition(), -21.0, 0.001);
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
    EXPECT_EQ(rec.Requests().size(), 1u);

    // Failed reads of a store give up too.
    rec.Clear();
    cnsim::setSolluxPresetBusyPolls(host, 0);
    while (f.Device->GetPresetStatus(&st) == 0 && st != 0) {
    }
    f.ConfigurePresetWait = [&host](TSolluxLoadSaveSel& w) {
        w.Deadline = 60s;
        host.failWith(5);
    };
    clickInNextSelection(QStringLiteral("btn_Preset2"));
    clickButton(f.btn_SaveFile);
    host.failWith(0);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Unable to retrieve Preset status"));
    cnsim::setSolluxPresetBusyPolls(host, 3);
}

TEST(SolluxForm, EscAndEnterStayInTheRoomNamesAndTheWallVolume) {
    // Esc abandons what was typed into a room name and never closes the
    // panel; Enter keeps the name in its box (Set writes the rooms) and
    // presses no button. The wall volume box takes no typing (a number
    // would be sent as it forms): its arrows step and send at once, Esc and
    // Enter do nothing more.
    const std::string a = "127.0.28.114";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    host.setValue(kHostTree + "2.1.1.2.9", cnsim::Value::makeInt(8388608));   // target 18
    host.setValue(kHostTree + "4.1.1.2.17", cnsim::Value::makeInt(-13));
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    Dialogs::Recorder rec;
    paneldriver::Activate(&f);
    ASSERT_TRUE(paneldriver::ShowPageOf(f.edit_Name[0]));
    for (int r = 0; r < 4; ++r) {
        QLineEdit* box = f.edit_Name[r];
        SCOPED_TRACE(box->objectName().toStdString());
        ASSERT_TRUE(box->isEnabled());
        const QString before = box->text();
        env().agent().clearJournal();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        ASSERT_TRUE(box->hasFocus());
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, QStringLiteral("xyz"));
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(box->text(), before);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        const QString typed = QStringLiteral("Lobby %1").arg(r + 1);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(box->text(), typed);
        // What Enter kept stays under a later Esc.
        QTest::keyClicks(box, QStringLiteral("!"));
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(box->text(), typed);
        EXPECT_TRUE(sets(h).empty());
        EXPECT_TRUE(rec.Requests().empty());
    }
    EXPECT_EQ(f.RoomNames[1], QStringLiteral("Room B"));   // the unit's, until Set

    ASSERT_TRUE(waitUntil([&] { return f.RemoteThread->State(9) == 2; }));
    chooseItem(f.cb_WT1Selection, QStringLiteral("WT-1      QuenlorNet Address 9"));
    ASSERT_TRUE(f.ud_WTVolume->isEnabled());
    ASSERT_EQ(f.ud_WTVolume->value(), -13);
    QTest::mouseClick(f.ud_WTVolume, Qt::LeftButton, Qt::NoModifier, QPoint(8, f.ud_WTVolume->height() / 2));
    ASSERT_TRUE(f.ud_WTVolume->hasFocus());
    env().agent().clearJournal();
    QTest::keyClick(f.ud_WTVolume, Qt::Key_Up);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].first, kHostTree + "4.1.1.2.17");
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, -12);
    env().agent().clearJournal();
    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Return}) {
        QTest::keyClicks(f.ud_WTVolume, QStringLiteral("5"));
        QTest::keyClick(f.ud_WTVolume, k);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.ud_WTVolume->value(), -12);
        EXPECT_EQ(f.edit_WTVolume->text(), QStringLiteral("-12"));
    }
    EXPECT_TRUE(sets(h).empty());
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(SolluxForm, APresetRecallWhoseReReadTimesOutLeavesWhatItDidNotFillUnsaved) {
    const std::string a = "127.0.28.26";
    auto& u = env().unit(a);
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    Dialogs::Recorder rec;
    ASSERT_TRUE(f.fdrInGain[6]->isEnabled());
    EXPECT_EQ(p.panel2(), QString());

    // The re-read after the recall: CobraNet input 5 is not answered, which
    // ends the reads of the CobraNet interface (the host processor's go on).
    // What it did not fill is no longer what the unit holds.
    const std::string cn5 = oidOf(QStringLiteral("PreProcessing/CN5/AutoMix/2 CH Automixer"), QStringLiteral("dsp_bypass"));
    u.dropRequestsNaming(cn5, true);
    clickInNextSelection(QStringLiteral("btn_Preset3"));
    clickButton(f.btn_LoadFile);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings."));
    EXPECT_TRUE(f.fdrInGain[5]->isEnabled());
    for (int s = 6; s < 18; ++s)
        EXPECT_FALSE(f.fdrInGain[s]->isEnabled()) << s;
    for (int o = 0; o < 6; ++o)
        EXPECT_FALSE(f.fdrOutGain[o]->isEnabled()) << o;
    EXPECT_FALSE(f.ck_Crosspoint[0][0]->isEnabled());
    EXPECT_TRUE(f.rgMicGain[0]->isEnabled());
    EXPECT_TRUE(f.btn_WP4Set->isEnabled());
    EXPECT_EQ(f.ReadBack().Note(), QStringLiteral("CobraNet input 5-16, Analog output 1-2, CobraNet output 1-4, Mixer "
                                                  "Out1+Out2, Mixer CO 1+2, Mixer CO 3+4 not read from the unit: "
                                                  "reading again when it answers"));

    // Save refuses them before any file is asked for.
    rec.Clear();
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_SaveFile);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text,
              QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit"));

    // Once the unit answers again they are read by themselves, quietly.
    const int32_t recalled = word(CRUNCHER_Gain(-21.0));
    u.setValue(oidOf("PreProcessing/MaxGain", "g_17"), cnsim::Value::makeInt(recalled));
    u.dropRequestsNaming(cn5, false);
    EXPECT_TRUE(waitUntil([&] { return f.ReadBack().Note().isEmpty(); }, 10000ms)) << f.ReadBack().Note().toStdString();
    for (int s = 6; s < 18; ++s)
        EXPECT_TRUE(f.fdrInGain[s]->isEnabled()) << s;
    EXPECT_TRUE(f.ck_Crosspoint[0][0]->isEnabled());
    EXPECT_NEAR(f.fdrInGain[16]->GetFaderPosition(), -21.0, 0.001);
    EXPECT_EQ(rec.Requests().size(), 1u);
}

TEST(SolluxForm, NoToOverwriteLeavesTheFileAndTheMetersAndWallControlsRunning) {
    const std::string a = "127.0.28.32";
    env().unit(a);
    const std::string h = nextAddress(a);
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    ASSERT_TRUE(f.MeterThread);
    ASSERT_TRUE(f.RemoteThread);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/keep.dcf");
    const QByteArray old("an older file");
    {
        QFile o(path);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(old);
    }
    Dialogs::Recorder rec;
    rec.AnswerText(path);
    rec.Answer(Dialogs::No);
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_SaveFile);
    ASSERT_EQ(rec.Requests().size(), 2u);
    EXPECT_EQ(rec.Requests()[1].text, QStringLiteral("This file already exists\n\nOverwrite?"));
    {
        QFile o(path);
        ASSERT_TRUE(o.open(QIODevice::ReadOnly));
        EXPECT_EQ(o.readAll(), old);
    }
    // Both threads poll again: the meters the unit, the wall controls its
    // host processor, and the volume display is handed over.
    EXPECT_FALSE(f.MeterThread->PauseRequested());
    EXPECT_FALSE(f.RemoteThread->PauseRequested());
    env().agent().clearJournal();
    f.RemoteThread->SetVolume(0, 77);   // not a volume the unit holds: the next poll replaces it
    EXPECT_TRUE(waitUntil([&] { return !env().journal(a, 0xA0).empty() && !env().journal(h, 0xA0).empty(); }));
    EXPECT_TRUE(waitUntil([&] { return f.RemoteThread->Volume(0) != 77; }));
}

TEST(SolluxForm, ASaveFromAUnitMatchesTheIndependentlyPackedFile) {
    // Every strip and crosspoint holds its own value: the crosspoint words
    // on the unit, the strips on the panel's controls. The golden file is
    // packed by tests/fixtures/sollux/make_golden.py from the same integers.
    const std::string a = "127.0.28.20";
    auto& u = env().unit(a);
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 18; ++i)
            u.setValue(oidOf(QStringLiteral("18x6 Mixer"), QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(o + 1)),
                       cnsim::Value::makeInt(536870912 - 4000000 * (o * 18 + i)));
    Dialogs::Recorder rec;
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    for (int s = 0; s < 18; ++s) {
        f.fdrInGain[s]->SetFaderPosition(-40.0 + 2 * s);
        f.cbtn_InHighPassBypass[s]->SetBtnActive(s % 2 != 0);
        f.clk_InHighPassFreq[s]->SetKnobPosition(30.0 + 10 * s);
        f.rgAutoMixerMode[s]->SetItemIndex((s / 2) % 2);
        f.rgNOMSend[s]->SetItemIndex(s % 3 == 0 ? 1 : 0);
        f.clkInLowShelf[s]->SetKnobPosition((s - 18) / 2.0);
        f.clkInHighShelf[s]->SetKnobPosition((16 - s) / 2.0);
    }
    for (int o = 0; o < 6; ++o) {
        const double gain[2] = {-10.0 + o, -6.0 + o}, q[2] = {(2 + o) / 4.0, (7 + 2 * o) / 8.0},
                     hz[2] = {100.0 + 700 * o, 5000.0 + 1000 * o};
        for (int b = 0; b < 2; ++b) {
            f.cklOutParaGain[o][b]->SetKnobPosition(gain[b]);
            f.cklOutParaQ[o][b]->SetKnobPosition(q[b]);
            f.cklOutParaFreq[o][b]->SetKnobPosition(hz[b]);
        }
        f.cbtnOutLimiterBypass[o]->SetBtnActive(o % 2 != 0);
        f.cklOutLimitThresh[o]->SetKnobPosition(-5.0 - 3 * o);
        f.cklOutLimitAttack[o]->SetKnobPosition((1 + o) / 100.0);
        f.cklOutLimitRelease[o]->SetKnobPosition((o + 1) / 2.0);
        f.fdrOutGain[o]->SetFaderPosition(-20.0 + 3 * o);
        // Scales: the frequencies linear, attack and release logarithmic.
        for (int b = 0; b < 2; ++b)
            EXPECT_FALSE(f.cklOutParaFreq[o][b]->GetLogScale()) << o << " " << b;
        EXPECT_TRUE(f.cklOutLimitAttack[o]->GetLogScale()) << o;
        EXPECT_TRUE(f.cklOutLimitRelease[o]->GetLogScale()) << o;
    }
    f.rgMicGain[0]->SetItemIndex(2);
    f.rgLineGain[0]->SetItemIndex(-1);
    f.rgMicGain[1]->SetItemIndex(-1);
    f.rgLineGain[1]->SetItemIndex(1);
    f.rgPwr[0]->SetItemIndex(0);
    f.rgPwr[1]->SetItemIndex(1);
    f.rgOutBoost[0]->SetItemIndex(1);
    f.rgOutBoost[1]->SetItemIndex(0);
    // Set as a user sets them: each carries what it shows from now on.
    for (QObject* c : PanelKit::ValueControls(&f))
        PanelKit::Moved(c);

    QTemporaryDir dir;
    const QString path = dir.path() + "/unit.dcf";
    rec.AnswerText(path);
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_SaveFile);
    EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
    QFile saved(path), golden(QStringLiteral(HALVANE_FIXTURES_DIR "/sollux/Sollux_unit.dcf"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray got = saved.readAll(), want = golden.readAll();
    ASSERT_EQ(got.size(), 2253);
    ASSERT_EQ(want.size(), 2253);
    for (int k = 0; k < 2253; ++k)
        if (got[k] != want[k]) {
            ADD_FAILURE() << "first difference at byte " << k;
            break;
        }
}

TEST(SolluxForm, SettingsFileGoldenRoundTripAndRefusals) {
    Dialogs::Recorder rec;
    QTemporaryDir dir;
    // A demo-mode save is the golden file, byte for byte.
    {
        const auto before = env().agent().datagramsReceived();
        halvane::test::SilenceListener quiet(env().agent().port());
        ASSERT_TRUE(quiet.Listening());
        Panel p("0.0.0.0", true);
        const QString path = dir.path() + "/demo.dcf";
        rec.AnswerText(path);
        clickInNextSelection(QStringLiteral("btn_File"));
        clickButton(p.f->btn_SaveFile);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        EXPECT_EQ(bytes.size(), 2253);
        // A snapshot only, never rewritten by a test: the independent check
        // is the packed file of a unit's save above.
        QFile golden(QStringLiteral(HALVANE_SOURCE_DIR "/tests/sollux/golden/SolluxDemo.dcf"));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        EXPECT_TRUE(golden.readAll() == bytes);
        EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
        EXPECT_EQ(env().agent().datagramsReceived(), before);
        EXPECT_EQ(quiet.Count(), 0);
    }
    rec.Clear();

    // A live unit: save, change, load back.
    const std::string a = "127.0.28.10";
    env().unit(a);
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    typeInto(f.fdrInGain[4], QStringLiteral("-12"));
    typeInto(f.ck_Crosspoint[6][4], QStringLiteral("-6"));
    clickItem(f.rgMicGain[1], 2);
    clickItem(f.rgAutoMixerMode[7], 1);
    const QString path = dir.path() + "/live.dcf";
    rec.AnswerText(path);
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_SaveFile);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray file = saved.readAll();
    ASSERT_EQ(file.size(), 2253);
    const auto d = sollux::SolluxFile::Decode(file);
    ASSERT_TRUE(d.settings);
    EXPECT_EQ(d.settings->arm.MicGain[1], 2.0);
    EXPECT_EQ(d.settings->arm.LineGain[1], -1.0);   // the unselected group
    const int32_t xpWord = d.settings->crosspoints[4 * 18 + 6];
    EXPECT_EQ(xpWord, 269072847);   // -6 dB: 536870912 * 10^(-6 / 20), truncated

    f.fdrInGain[4]->SetFaderPosition(3);
    f.ck_Crosspoint[6][4]->SetKnobPosition(-50);
    f.rgMicGain[1]->SetItemIndex(-1);
    clickItem(f.rgAutoMixerMode[7], 0);
    loadFile(f, rec, path);
    EXPECT_EQ(rec.Requests().size(), 2u);
    EXPECT_NEAR(f.fdrInGain[4]->GetFaderPosition(), -12, 1e-9);
    EXPECT_EQ(selected(f.rgMicGain[1]), 2);
    EXPECT_EQ(selected(f.rgAutoMixerMode[7]), 1);
    // 18 + 6 + 1 + 3 SETs, plus the automixer handler of the strip that changed.
    EXPECT_EQ(sets(a).size() + sets(nextAddress(a)).size(), 29u);
    EXPECT_EQ(env().unit(a).value(oidOf("18x6 Mixer", "input_7_output_5_send"))->integer, xpWord);

    // Refusals: nothing is applied or sent.
    QByteArray badVersion = file;
    badVersion[40] = '1';
    badVersion[41] = '.';
    badVersion[42] = '1';
    auto changed = [&](const std::function<void(sollux::TSolluxSettings&)>& change) {
        sollux::TSolluxSettings s = *d.settings;
        change(s);
        return sollux::SolluxFile::Encode(s);
    };
    struct Bad {
        const char* name;
        QByteArray bytes;
        QString warning;
    } bads[] = {
        {"truncated", file.left(2000), "Load Error: Cannot load Matrix Mixer Crosspoint DSP value data"},
        {"version 1.1", badVersion, "File does not match device"},
        {"mic and line",
         changed([](sollux::TSolluxSettings& s) {
             s.arm.MicGain[0] = 1;
             s.arm.LineGain[0] = 0;
         }),
         "Load Error: Cannot load Arm Control data\n\nanalog input 1 has both a mic and a line gain"},
        // Sent, it would be code 0: mic +40 dB, the highest gain.
        {"neither mic nor line",
         changed([](sollux::TSolluxSettings& s) {
             s.arm.MicGain[1] = -1;
             s.arm.LineGain[1] = -1;
         }),
         "Load Error: Cannot load Arm Control data\n\nanalog input 2 has neither a mic nor a line gain"},
        {"a mic gain past its items", changed([](sollux::TSolluxSettings& s) { s.arm.MicGain[1] = 6; }),
         "Load Error: Cannot load Arm Control data\n\nthe mic gain of analog input 2 is 6"},
        {"a band gain past its end", changed([](sollux::TSolluxSettings& s) { s.outputs[2].ParaGain[0] = 12.5; }),
         "Load Error: Cannot load Local Output Channel data\n\nthe band 1 gain of CobraNet output 1 is 12.5"},
        {"an input's shelf past its end", changed([](sollux::TSolluxSettings& s) { s.inputs[3].HighShelfGain = -13; }),
         "Load Error: Cannot load Local Input Channel data\n\nthe high shelf gain of CobraNet input 2 is -13"},
    };
    for (const Bad& b : bads) {
        QFile bf(dir.path() + "/bad.dcf");
        ASSERT_TRUE(bf.open(QIODevice::WriteOnly));
        bf.write(b.bytes);
        bf.close();
        rec.Clear();
        rec.AnswerText(bf.fileName());
        rec.Answer(Dialogs::Yes);
        f.fdrInGain[4]->SetFaderPosition(7);
        env().agent().clearJournal();
        clickInNextSelection(QStringLiteral("btn_File"));
        clickButton(f.btn_LoadFile);
        ASSERT_EQ(rec.Requests().size(), 3u) << b.name;
        EXPECT_EQ(rec.Requests()[2].text, b.warning) << b.name;
        EXPECT_TRUE(sets(a).empty()) << b.name;
        EXPECT_TRUE(sets(nextAddress(a)).empty()) << b.name;
        EXPECT_DOUBLE_EQ(f.fdrInGain[4]->GetFaderPosition(), 7) << b.name;
    }
    // Bytes after the last record (a line end an editor added) are ignored.
    {
        QFile lf(dir.path() + "/longer.dcf");
        ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
        lf.write(file + QByteArray("\r\n"));
        lf.close();
        rec.Clear();
        rec.AnswerText(lf.fileName());
        rec.Answer(Dialogs::Yes);
        env().agent().clearJournal();
        clickInNextSelection(QStringLiteral("btn_File"));
        clickButton(f.btn_LoadFile);
        EXPECT_EQ(rec.Requests().size(), 2u);
        EXPECT_NEAR(f.fdrInGain[4]->GetFaderPosition(), -12, 1e-9);
        EXPECT_EQ(sets(a).size() + sets(nextAddress(a)).size(), 28u);
    }
}

TEST(SolluxForm, DemoModeShowsTheDemoValuesAndSendsNothing) {
    env().unit("127.0.28.12");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    Panel p("0.0.0.0", true);
    TSolluxCtlForm& f = *p.f;
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("Demo Mode"));
    EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V--.--"));
    EXPECT_EQ(selected(f.rgLineGain[0]), 0);
    EXPECT_EQ(selected(f.rgPwr[1]), 0);
    EXPECT_EQ(selected(f.rgOutBoost[0]), 0);
    EXPECT_DOUBLE_EQ(f.clk_InHighPassFreq[3]->GetKnobPosition(), 20.0);
    EXPECT_DOUBLE_EQ(f.cklOutParaFreq[5][1]->GetKnobPosition(), 1000.0);
    EXPECT_DOUBLE_EQ(f.cklOutLimitAttack[2]->GetKnobPosition(), 0.001);
    EXPECT_DOUBLE_EQ(f.ck_Crosspoint[17][5]->GetKnobPosition(), -100.0);
    EXPECT_FALSE(f.gb_WT1Config->isEnabled());
    EXPECT_FALSE(f.btn_WP4Set->isEnabled());
    EXPECT_FALSE(f.RemoteThread);
    EXPECT_TRUE(f.cbtn_Room[3][3]->GetBtnActive());
    f.StatusPanel2->SetText(QStringLiteral("x"));
    typeInto(f.fdrOutGain[0], QStringLiteral("-5"));
    clickItem(f.rgMicGain[0], 1);
    EXPECT_DOUBLE_EQ(f.fdrOutGain[0]->GetFaderPosition(), -5.0);
    EXPECT_EQ(selected(f.rgMicGain[0]), 1);
    EXPECT_EQ(p.panel2(), QStringLiteral("x"));   // left alone
    typeInto(f.clk_InHighPassFreq[0], QStringLiteral("100"));
    EXPECT_TRUE(p.panel2().isEmpty());            // but for the high pass
    serveFor(300ms);
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST(SolluxForm, ASaveRefusesAValueReadPastItsControlNamingTheField) {
    // Shown at the control's end (or as no choice), kept as the unit gave
    // it, and refused by name: the panel never writes a file its own load
    // refuses, nor the clamp in place of the unit's value.
    struct Case {
        const char* unit;
        std::vector<std::pair<std::string, int32_t>> words;
        QString refusal;
    } cases[] = {
        {"127.0.28.24", {{oidOf("PreProcessing/CN5/AutoMix/2 CH Automixer", "dsp_bypass"), 5}},
         QStringLiteral("Save Error: Could not write Local Input Channel data\n\nthe automixer mode of CobraNet input 5 "
                        "is 5")},
        {"127.0.28.116", {{oidOf("PostProcessing/Limiter 4/Compressor", "dsp_attack"), word(CRUNCHER_Compressor(0, 1.5))}},
         QStringLiteral("Save Error: Could not write Local Output Channel data\n\nthe limiter attack of CobraNet "
                        "output 2 is 1.5")},
        {"127.0.28.118", {{oidOf("PostProcessing/LocalMaxGain", "g_1"), word(CRUNCHER_Gain(-110.0))}},
         QStringLiteral("Save Error: Could not write Local Output Channel data\n\nthe gain of analog output 1 is -110")},
        {"127.0.28.120",
         {{oidOf("PostProcessing/Parametric22", "b"), word(CRUNCHER_ParaEQ(1, 22000.0, 0.0, 0.0))},
          {oidOf("PostProcessing/Parametric22", "a"), word(CRUNCHER_ParaEQ(0, 22000.0, 0.0, 1.0))},
          {oidOf("PostProcessing/Parametric22", "g"), word(CRUNCHER_ParaEQ(2, 0.0, 0.0, 0.0))}},
         QStringLiteral("Save Error: Could not write Local Output Channel data\n\nthe band 2 frequency of analog "
                        "output 2 is 22000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string a = c.unit;
        for (const auto& [oid, w] : c.words)
            env().unit(a).setValue(oid, cnsim::Value::makeInt(w));
        Dialogs::Recorder rec;
        Panel p(a, false);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/past.dcf");
        saveFile(*p.f, rec, path);
        ASSERT_EQ(rec.Requests().size(), 2u);
        EXPECT_EQ(rec.Requests()[1].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(rec.Requests()[1].text, c.refusal);
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(SolluxForm, ARefusedHostLeavesNothingWaitingAfterALostDspRead) {
    // The unit names this computer as its host processor, and one DSP read
    // goes unanswered at the opening, so that the reads after it (the host
    // address's among them) wait. Once the unit answers, everything the
    // panel can read is read, and nothing waits for the host the panel does
    // not use: the analog I/O and the rooms are named as not read, not as
    // being read again.
    const std::string kOwn = "127.0.28.99";
    if (!env().agent().unit(kOwn))
        env().agent().addUnit("Sollux 18/6 Host", kOwn);
    const std::string a = "127.0.28.36";
    auto& u = env().unit(a);
    in_addr named{};
    ASSERT_EQ(inet_pton(AF_INET, kOwn.c_str(), &named), 1);
    u.setValue("1.3.6.1.4.1.2680.1.3.3.3.1.2.7",
               cnsim::Value::makeInt(static_cast<int32_t>(cnsim::solluxHostWord(ntohl(named.s_addr)))));
    const std::string gain = oidOf("PreProcessing/MaxGain", "g_1");
    u.dropRequestsNaming(gain, true);
    Dialogs::Recorder rec;
    TSolluxCtlForm::Options o;
    o.localNetworks = [&] {
        return std::vector<std::pair<uint32_t, uint32_t>>{{0x7F000001u, 0xFF000000u}, {0x7F001C63u, 0xFFFFFFFFu}};
    };
    Panel p(a, false, true, o);
    TSolluxCtlForm& f = *p.f;
    ASSERT_TRUE(f.ReadBack().Waiting());
    u.dropRequestsNaming(gain, false);
    EXPECT_TRUE(waitUntil([&] { return !f.ReadBack().Waiting(); }, 20000ms)) << f.ReadBack().Note().toStdString();
    EXPECT_TRUE(f.fdrInGain[0]->isEnabled());
    EXPECT_EQ(f.ReadBack().Note(), QStringLiteral("Analog I/O, Rooms not read from the unit"));
    // And it stays so: nothing is tried for them.
    env().agent().clearJournal();
    serveFor(2000ms);
    EXPECT_FALSE(f.ReadBack().Waiting());
    EXPECT_TRUE(env().journal(kOwn).empty());
}

TEST(SolluxForm, WithoutItsHostProcessorThePanelKeepsTheDspPagesWorking) {
    // The unit names a host processor the panel refuses (set on site for
    // another network, mistyped, or this computer itself): the panel opens,
    // reads and writes the DSP, loads the DSP parts of a file, and leaves
    // alone everything that needs the host processor, after one warning
    // that says so. The address it would otherwise have used is served by
    // the simulator, so that a request sent there would show in its
    // journal. (An address the unit does not give is read again:
    // AHostAddressLostAtOpenIsReadAgainOnceTheUnitAnswers.)
    const QString kWithout = QStringLiteral(
        "\n\nThe DSP pages work; the Remote Setup page, the presets and the analog input and output settings need "
        "the host processor and are disabled. Settings files can be loaded (without the analog input and output "
        "settings) but not saved.");
    const std::string kOwn = "127.0.28.99";
    if (!env().agent().unit(kOwn))
        env().agent().addUnit("Sollux 18/6 Host", kOwn);
    struct Case {
        const char* name;
        const char* unit;
        std::string refused;  // the address the word names, where a request would have gone
        QString warning;
    } cases[] = {
        {"this computer's address", "127.0.28.30", kOwn,
         QStringLiteral("The unit's host processor address 127.0.28.99 is not used: it is an address of this computer.")},
        {"outside the network that reaches the unit", "127.0.28.34", "10.1.2.3",
         QStringLiteral("The unit's host processor address 10.1.2.3 is not used: it lies outside the network "
                        "127.0.0.0/8 through which this computer reaches the unit.")},
    };
    const std::string kDynamic = "1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        auto& u = env().unit(a);
        in_addr named{};
        ASSERT_EQ(inet_pton(AF_INET, c.refused.c_str(), &named), 1);
        u.setValue(kDynamic, cnsim::Value::makeInt(static_cast<int32_t>(cnsim::solluxHostWord(ntohl(named.s_addr)))));
        u.setValue(oidOf("PreProcessing/CN4/High Pass Settings", "user_int_2"), cnsim::Value::makeInt(150));
        u.setValue(oidOf("18x6 Mixer", "input_2_output_3_send"), cnsim::Value::makeInt(536870912));
        Dialogs::Recorder rec;
        env().agent().clearJournal();
        TSolluxCtlForm::Options o;
        o.localNetworks = [&] {
            return std::vector<std::pair<uint32_t, uint32_t>>{{0x7F000001u, 0xFF000000u}, {0x7F001C63u, 0xFFFFFFFFu}};
        };
        Panel p(a, false, true, o);
        TSolluxCtlForm& f = *p.f;
        EXPECT_FALSE(p.setup.Failed());
        EXPECT_FALSE(AppServices::TerminateRequested());
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(rec.Requests()[0].text, c.warning + kWithout);
        // The DSP values are read.
        EXPECT_DOUBLE_EQ(f.clk_InHighPassFreq[5]->GetKnobPosition(), 150.0);
        EXPECT_DOUBLE_EQ(f.ck_Crosspoint[1][2]->GetKnobPosition(), 0.0);
        EXPECT_EQ(f.lbl_CobraNetVer->text(), QStringLiteral("V 2.11"));
        EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V x.x"));
        // The analog I/O word and the rooms live on the host processor: never read.
        EXPECT_EQ(p.panel2(), QStringLiteral("Analog I/O, Rooms not read from the unit"));
        // What needs the host processor is disabled, and no thread polls it.
        EXPECT_FALSE(f.RemoteThread);
        EXPECT_FALSE(f.Device->HasHostSession());
        for (QWidget* w : std::initializer_list<QWidget*>{f.gb_WT1Config, f.gb_WP4Config, f.btn_WT1Identify,
                                                          f.btn_WP4Identify, f.btn_WP4Set, f.btn_WP4Refresh,
                                                          f.ud_WTVolume, f.cb_WT1Selection})
            EXPECT_FALSE(w->isEnabledTo(&f)) << w->objectName().toStdString();
        for (int k = 0; k < 2; ++k)
            for (QWidget* w :
                 std::initializer_list<QWidget*>{f.rgMicGain[k], f.rgLineGain[k], f.rgPwr[k], f.rgOutBoost[k]})
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(f.fdrInGain[0]->isEnabled());
        EXPECT_TRUE(f.ck_Crosspoint[0][0]->isEnabled());
        if (c.refused == kOwn) {
            QDir().mkpath(kScreens);
            for (QWidget* page : {f.TabSheet1, f.TabSheet6}) {
                f.PageControl1->setCurrentWidget(page);
                serveFor(50ms);
                EXPECT_TRUE(f.grab().save(kScreens + (page == f.TabSheet1 ? "/sollux_no_host_analog_inputs.png"
                                                                          : "/sollux_no_host_remote_setup.png")));
            }
        }
        // A DSP change goes to the unit; an analog click sends nothing.
        env().agent().clearJournal();
        typeInto(f.fdrInGain[2], QStringLiteral("-12"));
        ASSERT_EQ(sets(a).size(), 1u);
        EXPECT_EQ(sets(a)[0].varbinds[0].first, oidOf("PreProcessing/MaxGain", "g_3"));
        clickItem(f.rgPwr[0], 0);
        EXPECT_EQ(sets(a).size(), 1u);

        // Save: refused before anything is chosen, with the reason (a file
        // would hold analog I/O settings that were never read).
        rec.Clear();
        const bool selection = saveShowsSelection(f);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text,
                  QStringLiteral("Save Error: Could not write Arm Control data\n\nthe host processor, which keeps the "
                                 "analog input and output settings, is not used"));
        EXPECT_FALSE(selection);

        // Load: no presets to choose; the DSP parts go to the unit, the
        // analog I/O record cannot, and the box says which were loaded.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/nohost.dcf");
        sollux::TSolluxSettings s;
        s.inputs[4].Gain = -7;
        s.arm.MicGain[0] = 1;
        s.arm.LineGain[0] = -1;
        s.crosspoints[40] = 123456;
        {
            QFile lf(path);
            ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
            lf.write(sollux::SolluxFile::Encode(s));
        }
        bool presetsOff = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&presetsOff, &watch] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TSolluxLoadSaveSel*>(w); d && d->isVisible()) {
                    presetsOff = true;
                    for (QPushButton* b : d->btn_Preset)
                        presetsOff = presetsOff && !b->isEnabled();
                    watch.stop();
                    QMetaObject::invokeMethod(d->btn_File, "click", Qt::QueuedConnection);
                    return;
                }
        });
        const int mic = f.rgMicGain[0]->ItemIndex();
        rec.Clear();
        rec.AnswerText(path);
        rec.Answer(Dialogs::Yes);
        env().agent().clearJournal();
        watch.start();
        clickButton(f.btn_LoadFile);
        EXPECT_TRUE(presetsOff);
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text,
                  QStringLiteral("Load Error: Cannot load Arm Control data\n\nThe DSP settings were loaded; the analog "
                                 "input and output settings were not: the host processor, which keeps them, is not "
                                 "used.\n\nLoaded: Analog input 1-2, CobraNet input 1-16, Analog output 1-2, CobraNet "
                                 "output 1-4, Mixer Out1+Out2, Mixer CO 1+2, Mixer CO 3+4\nNot loaded: Analog I/O"));
        EXPECT_EQ(sets(a).size(), 18u + 6u + 3u);
        EXPECT_EQ(env().unit(a).value(oidOf("18x6 Mixer", "input_5_output_3_send"))->integer, 123456);
        EXPECT_NEAR(f.fdrInGain[4]->GetFaderPosition(), -7, 1e-9);
        EXPECT_EQ(f.rgMicGain[0]->ItemIndex(), mic);
        EXPECT_FALSE(f.rgMicGain[0]->isEnabled());
        // No host processor was ever asked anything.
        EXPECT_TRUE(env().journal(c.refused).empty());
        f.close();
        EXPECT_FALSE(AppServices::TerminateRequested());
    }
}

// How many times OID was asked of the unit at ADDRESS in the journal: one
// request retried by its session counts once.
size_t asked(const std::string& address, const std::string& oid) {
    std::set<int32_t> ids;
    for (const auto& e : env().journal(address, 0xA0))
        for (const auto& vb : e.varbinds)
            if (vb.first == oid)
                ids.insert(e.requestId);
    return ids.size();
}

TEST(SolluxForm, AHostProcessorThatDoesNotAnswerLeavesTheDspPagesWorkingUntilItAnswers) {
    // Two agents: a host processor that answers none of the open's reads
    // ends only the host's reads. The DSP sections on the CobraNet interface
    // are read and usable; the host features are off after one warning
    // naming the host processor, and what it holds waits, read again by the
    // kit at its growing interval. One that answers some reads but not
    // another is not silent: only what it left unanswered waits, and the
    // rest of the host's parts stay usable. Once it answers, everything is
    // read and usable, with no reopen.
    const std::vector<std::pair<uint32_t, uint32_t>> kLocal = {{0x7F000001u, 0xFF000000u}};
    const std::string kDynamic = "1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
    const std::string kArm = kHostTree + "5.3.0";
    const QString kSilent = QStringLiteral(
        "The unit's host processor %1 does not answer (error 40).\n\nThe DSP pages work; the Remote Setup page, the "
        "presets and the analog input and output settings need the host processor and are disabled until it answers. "
        "Settings files can be loaded (without the analog input and output settings) but not saved meanwhile.");
    struct Case {
        const char* name;
        const char* unit;
        const char* host;     // none: the unit's own, next to it, which leaves DROPPED unanswered
        std::string dropped;
        bool silent;
        QString box;          // %1: the host's address
        QString note;         // while it does not answer
        bool armUsable;       // meanwhile
        size_t maxReads;      // requests naming DROPPED in four seconds meanwhile
    } cases[] = {
        {"served by nobody", "127.0.28.74", "127.0.28.91", {}, true, kSilent,
         QStringLiteral("Analog I/O, Rooms not read from the unit: reading again when it answers"), false, 0},
        {"all but the rooms read", "127.0.28.84", nullptr, kHostTree + "3.1.0", false,
         QStringLiteral("The unit's host processor %1 did not answer the read of the rooms (error 40).\n\nThe rooms "
                        "cannot be set until the panel has read them: it reads them again when the host processor "
                        "answers."),
         QStringLiteral("Rooms not read from the unit: reading again when it answers"), true, 6},
        {"all but the analog word", "127.0.28.86", nullptr, kArm, false,
         QStringLiteral("The unit's host processor %1 did not answer the read of the analog input and output settings "
                        "(error 40).\n\nThey are disabled, and settings files cannot be saved, until the panel has "
                        "read them: it reads them again when the host processor answers."),
         QStringLiteral("Analog I/O, Rooms not read from the unit: reading again when it answers"), false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        const std::string h = c.host ? c.host : nextAddress(a);
        auto& u = env().unit(a);
        in_addr named{};
        ASSERT_EQ(inet_pton(AF_INET, h.c_str(), &named), 1);
        u.setValue(kDynamic, cnsim::Value::makeInt(static_cast<int32_t>(cnsim::solluxHostWord(ntohl(named.s_addr)))));
        u.setValue(oidOf("PreProcessing/CN4/High Pass Settings", "user_int_2"), cnsim::Value::makeInt(150));
        u.setValue(oidOf("18x6 Mixer", "input_2_output_3_send"), cnsim::Value::makeInt(536870912));
        u.setValue(oidOf("PreProcessing/MaxGain", "g_9"), cnsim::Value::makeInt(word(CRUNCHER_Gain(-17.0))));
        // Input 1 line "-12dB", input 2 mic "+20dB", phantom 2 on, boost 1 "+10dB".
        const int32_t armWord = 0x3F | (0x15 << 8) | 0x20000 | 0x40;
        if (!c.host) {
            env().host(a).setValue(kArm, cnsim::Value::makeInt(armWord));
            env().host(a).dropRequestsNaming(c.dropped, true);
        }
        Dialogs::Recorder rec;
        TSolluxCtlForm::Options o;
        o.localNetworks = [&] { return kLocal; };
        Panel p(a, false, true, o);
        TSolluxCtlForm& f = *p.f;
        EXPECT_FALSE(p.setup.Failed());
        EXPECT_FALSE(AppServices::TerminateRequested());
        // One box, naming what did not answer.
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(rec.Requests()[0].text, c.box.arg(QString::fromStdString(h)));
        EXPECT_EQ(f.HostSilent(), c.silent);
        EXPECT_EQ(f.ReadBack().Note(), c.note);
        // Every DSP section read and usable.
        EXPECT_DOUBLE_EQ(f.clk_InHighPassFreq[5]->GetKnobPosition(), 150.0);
        EXPECT_DOUBLE_EQ(f.ck_Crosspoint[1][2]->GetKnobPosition(), 0.0);
        EXPECT_NEAR(f.fdrInGain[8]->GetFaderPosition(), -17.0, 0.001);
        EXPECT_EQ(f.lbl_CobraNetVer->text(), QStringLiteral("V 2.11"));
        // The host's version, where it answered that read.
        EXPECT_EQ(f.lbl_ProcessorVer->text(), c.silent ? QStringLiteral("V x.x") : QStringLiteral("V 1.5"));
        for (int s = 0; s < 18; ++s)
            EXPECT_TRUE(f.fdrInGain[s]->isEnabled() && f.clkInLowShelf[s]->isEnabled()) << s;
        for (int o = 0; o < 6; ++o)
            EXPECT_TRUE(f.fdrOutGain[o]->isEnabled() && f.cklOutParaQ[o][1]->isEnabled()) << o;
        EXPECT_TRUE(f.ck_Crosspoint[17][5]->isEnabled());
        // The host features: off for a silent one; otherwise only what was
        // not answered waits (the rooms, also after an unanswered analog word).
        for (QWidget* w : std::initializer_list<QWidget*>{f.gb_WT1Config, f.gb_WP4Config})
            EXPECT_EQ(w->isEnabled(), !c.silent) << w->objectName().toStdString();
        for (QWidget* w : std::initializer_list<QWidget*>{f.rgMicGain[0], f.rgLineGain[1], f.rgPwr[0], f.rgOutBoost[1]})
            EXPECT_EQ(w->isEnabled(), c.armUsable) << w->objectName().toStdString();
        EXPECT_FALSE(f.btn_WP4Set->isEnabled());
        if (c.armUsable) {
            EXPECT_EQ(selected(f.rgMicGain[1]), 4);
            env().agent().clearJournal();
            clickItem(f.rgPwr[0], 0);
            const auto hostSets = env().journal(h, 0xA3);
            ASSERT_EQ(hostSets.size(), 1u);
            EXPECT_TRUE(hostSets[0].answered);
            EXPECT_EQ(env().host(a).value(kArm)->integer, armWord | 0x10000);
            clickItem(f.rgPwr[0], 1);
        }
        if (c.silent) {
            rec.Clear();
            EXPECT_FALSE(saveShowsSelection(f));
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text,
                      QStringLiteral("Save Error: Could not write Arm Control data\n\nthe host processor, which keeps "
                                     "the analog input and output settings, does not answer"));
        }
        rec.Clear();
        QDir().mkpath(kScreens);
        if (c.host || !c.silent)
            for (QWidget* page : {f.TabSheet1, f.TabSheet6}) {
                f.PageControl1->setCurrentWidget(page);
                serveFor(50ms);
                const QString what = c.silent                       ? QStringLiteral("silent_host")
                                     : c.dropped == kHostTree + "3.1.0" ? QStringLiteral("host_rooms_unanswered")
                                                                        : QStringLiteral("host_analog_unanswered");
                EXPECT_TRUE(f.grab().save(kScreens + QStringLiteral("/sollux_%1_%2.png")
                                                         .arg(what, page == f.TabSheet1 ? QStringLiteral("analog_inputs")
                                                                                        : QStringLiteral("remote_setup"))));
            }
        // What it leaves unanswered is asked again at a growing interval,
        // never over and over.
        env().agent().clearJournal();
        serveFor(4000ms);
        const size_t reads = asked(h, c.dropped);
        EXPECT_LE(reads, c.maxReads);
        if (!c.dropped.empty()) {
            EXPECT_GE(reads, 1u);
        }
        EXPECT_TRUE(rec.Requests().empty()) << rec.Requests().front().text.toStdString();
        // A DSP change goes to the unit and is taken.
        env().agent().clearJournal();
        typeInto(f.fdrInGain[2], QStringLiteral("-12"));
        ASSERT_EQ(sets(a).size(), 1u);
        EXPECT_EQ(sets(a)[0].varbinds[0].first, oidOf("PreProcessing/MaxGain", "g_3"));
        if (c.silent) {
            // A file loads its DSP parts; the analog part waits for the host
            // processor, and the box says so.
            loadFile(f, rec, golden(0));
            ASSERT_EQ(rec.Requests().size(), 3u);
            EXPECT_EQ(rec.Requests()[2].text,
                      QStringLiteral("Load Error: Cannot load Arm Control data\n\nThe DSP settings were loaded; the "
                                     "analog input and output settings were not: the host processor, which keeps "
                                     "them, does not answer.\n\nLoaded: Analog input 1-2, CobraNet input 1-16, Analog "
                                     "output 1-2, CobraNet output 1-4, Mixer Out1+Out2, Mixer CO 1+2, Mixer CO 3+4\n"
                                     "Not loaded: Analog I/O"));
            ASSERT_FALSE(sets(a).empty());
            EXPECT_EQ(sets(a).back().varbinds[0].first, oidOf("18x6 Mixer", "input_1_output_5_send"));
            EXPECT_TRUE(env().journal(h, 0xA3).empty());
            rec.Clear();
        }

        // The host processor answers: the host parts are read again and
        // usable, with no box and no reopen.
        if (c.host) {
            cnsim::Unit& late = env().agent().addUnit("Sollux 18/6 Host", h);
            late.setValue(kArm, cnsim::Value::makeInt(armWord));
        } else {
            env().host(a).dropRequestsNaming(c.dropped, false);
        }
        ASSERT_TRUE(waitUntil([&] { return !f.HostSilent() && f.rgPwr[0]->isEnabled() && f.btn_WP4Set->isEnabled(); },
                              15000ms))
            << f.ReadBack().Note().toStdString();
        EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
        EXPECT_TRUE(f.gb_WT1Config->isEnabled() && f.gb_WP4Config->isEnabled());
        EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V 1.5"));
        EXPECT_EQ(selected(f.rgLineGain[0]), 2);
        EXPECT_EQ(selected(f.rgMicGain[1]), 4);
        EXPECT_EQ(selected(f.rgPwr[1]), 0);
        EXPECT_EQ(selected(f.rgOutBoost[0]), 0);
        for (const auto& r : rec.Requests())
            ADD_FAILURE() << r.text.toStdString();
        env().agent().clearJournal();
        clickItem(f.rgPwr[0], 0);
        const auto hostSets = env().journal(h, 0xA3);
        ASSERT_EQ(hostSets.size(), 1u);
        EXPECT_EQ(hostSets[0].varbinds[0].second.integer, armWord | 0x10000);
        f.close();
    }
}

TEST(SolluxForm, AHostAddressLostAtOpenIsReadAgainOnceTheUnitAnswers) {
    // The read of the host processor's address goes unanswered at open, or
    // the unit refuses it: no refusal of the host processor. The DSP pages
    // work meanwhile, panel 2 names the address, and it is read again from
    // the CobraNet interface (which its time-outs count against, never the
    // DSP reads) at the kit's growing interval; then the host processor's
    // parts are read, its wall-control thread polls and everything is
    // usable, with no reopen. An address the unit then gives that the panel
    // refuses stays refused; a unit that names none (both words 0) is said
    // once and asked again, and never ends the program.
    const std::string kStatic = "1.3.6.1.4.1.2680.1.3.3.3.1.2.5";
    const std::string kDynamic = "1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
    const std::string kArm = kHostTree + "5.3.0";
    const std::string kOwn = "127.0.28.99";
    if (!env().agent().unit(kOwn))
        env().agent().addUnit("Sollux 18/6 Host", kOwn);
    const QString kAwaited = QStringLiteral(
        "\n\nThe DSP pages work; the Remote Setup page, the presets and the analog input and output settings need the "
        "host processor and are disabled until it answers. Settings files can be loaded (without the analog input and "
        "output settings) but not saved meanwhile.");
    const QString kNone = QStringLiteral(
        "The unit's host processor address is not known: the unit names none (its address words read 0).\n\nThe DSP "
        "pages work; the Remote Setup page, the presets and the analog input and output settings need the host "
        "processor and are disabled until the unit names it. Settings files can be loaded (without the analog input "
        "and output settings) but not saved meanwhile.");
    const QString kWaits =
        QStringLiteral("Host processor address, Analog I/O, Rooms not read from the unit: reading again when it answers");
    enum class Then { Given, Own, NoneThenGiven };
    struct Case {
        const char* name;
        const char* unit;
        bool throughOpen;   // until the test lifts it; else only the construction's read and its retry are lost
        bool refused;       // the read answered with no number, not lost
        Then then;
    } cases[] = {
        {"lost once", "127.0.28.130", false, false, Then::Given},
        {"lost through the open", "127.0.28.132", true, false, Then::Given},
        {"refused through the open", "127.0.28.138", true, true, Then::Given},
        {"lost, then this computer's address", "127.0.28.134", true, false, Then::Own},
        {"lost at the open, then none, then given", "127.0.28.140", false, false, Then::NoneThenGiven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        const std::string h = c.then == Then::Own ? kOwn : nextAddress(a);
        auto& u = env().unit(a);
        in_addr named{};
        ASSERT_EQ(inet_pton(AF_INET, h.c_str(), &named), 1);
        const auto hostWord = static_cast<int32_t>(cnsim::solluxHostWord(ntohl(named.s_addr)));
        u.setValue(kDynamic, cnsim::Value::makeInt(c.then == Then::NoneThenGiven ? 0 : hostWord));
        u.setValue(oidOf("PreProcessing/MaxGain", "g_9"), cnsim::Value::makeInt(word(CRUNCHER_Gain(-17.0))));
        const int32_t armWord = 0x3F | (0x15 << 8) | 0x20000 | 0x40;
        env().host(a).setValue(kArm, cnsim::Value::makeInt(armWord));
        if (c.refused)
            u.wrongTypeFor(kDynamic, true);
        else if (c.throughOpen || c.then == Then::NoneThenGiven)
            u.dropRequestsNaming(kStatic, true);
        else
            u.dropNext(2);
        Dialogs::Recorder rec;
        env().agent().clearJournal();
        TSolluxCtlForm::Options o;
        o.localNetworks = [&] {
            return std::vector<std::pair<uint32_t, uint32_t>>{{0x7F000001u, 0xFF000000u}, {0x7F001C63u, 0xFFFFFFFFu}};
        };
        Panel p(a, false, true, o);
        TSolluxCtlForm& f = *p.f;
        // Lost at the open only: the kit's reads get an answer.
        if (c.then == Then::NoneThenGiven)
            u.dropRequestsNaming(kStatic, false);
        EXPECT_FALSE(p.setup.Failed());
        EXPECT_FALSE(AppServices::TerminateRequested());
        EXPECT_NEAR(f.fdrInGain[8]->GetFaderPosition(), -17.0, 0.001);
        if (c.throughOpen) {
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text,
                      QStringLiteral("The unit's host processor address could not be read (error %1).")
                              .arg(c.refused ? 5 : 40) +
                          kAwaited);
            EXPECT_FALSE(f.RemoteThread);
            EXPECT_EQ(f.ReadBack().Note(), kWaits);
            for (QWidget* w : std::initializer_list<QWidget*>{f.gb_WT1Config, f.gb_WP4Config, f.rgPwr[0], f.btn_WP4Set})
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
            // The DSP pages work meanwhile.
            env().agent().clearJournal();
            typeInto(f.fdrInGain[2], QStringLiteral("-12"));
            ASSERT_EQ(sets(a).size(), 1u);
            EXPECT_TRUE(sets(a)[0].answered);
            // Save says why it cannot write the analog part.
            rec.Clear();
            EXPECT_FALSE(saveShowsSelection(f));
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text,
                      QStringLiteral("Save Error: Could not write Arm Control data\n\nthe address of the host "
                                     "processor, which keeps the analog input and output settings, could not be "
                                     "read yet"));
            rec.Clear();
            // Once: a DSP write lost meanwhile comes back while the address
            // read still fails (its failures are the address's own), and the
            // address is asked again at a growing interval.
            if (c.then == Then::Given && !c.refused) {
                const std::string g5 = oidOf("PreProcessing/MaxGain", "g_5");
                u.dropRequestsNaming(g5, true);
                typeInto(f.fdrInGain[4], QStringLiteral("-8"));
                u.dropRequestsNaming(g5, false);
                EXPECT_FALSE(f.fdrInGain[4]->isEnabled());
                EXPECT_TRUE(waitUntil([&] { return f.fdrInGain[4]->isEnabled(); }, 15000ms))
                    << f.ReadBack().Note().toStdString();
                // Asked again at a growing interval, and nothing went to any
                // host processor.
                env().agent().clearJournal();
                serveFor(6000ms);
                EXPECT_GE(asked(a, kStatic), 1u);
                EXPECT_LE(asked(a, kStatic), 3u);
            }
            EXPECT_TRUE(env().journal(h).empty());
            EXPECT_EQ(f.ReadBack().Note(), kWaits);
            EXPECT_TRUE(rec.Requests().empty());
            u.dropRequestsNaming(kStatic, false);
            u.wrongTypeFor(kDynamic, false);
        }
        if (c.then == Then::Own) {
            // The unit's answer names this computer: refused as at open, once.
            ASSERT_TRUE(waitUntil([&] { return !rec.Requests().empty(); }, 10000ms));
            serveFor(500ms);
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_TRUE(rec.Requests()[0].text.startsWith(QStringLiteral(
                "The unit's host processor address 127.0.28.99 is not used: it is an address of this computer.")))
                << rec.Requests()[0].text.toStdString();
            EXPECT_FALSE(f.RemoteThread);
            EXPECT_EQ(f.ReadBack().Note(), QStringLiteral("Analog I/O, Rooms not read from the unit"));
            EXPECT_FALSE(f.rgPwr[0]->isEnabled());
            EXPECT_FALSE(f.gb_WT1Config->isEnabled());
            serveFor(1000ms);
            EXPECT_TRUE(env().journal(kOwn).empty());
            f.close();
            continue;
        }
        if (c.then == Then::NoneThenGiven) {
            // The open's read lost too; a later one, by the kit, finds both
            // words 0: the host processor's address is not known, said once;
            // no end of the program; the DSP pages stay, and the unit is
            // asked again until it names one.
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text,
                      QStringLiteral("The unit's host processor address could not be read (error 40).") + kAwaited);
            ASSERT_TRUE(waitUntil([&] { return rec.Requests().size() > 1; }, 10000ms));
            EXPECT_EQ(rec.Requests()[1].text, kNone);
            EXPECT_FALSE(AppServices::TerminateRequested());
            EXPECT_FALSE(f.Terminated());
            env().agent().clearJournal();
            serveFor(4000ms);
            EXPECT_GE(asked(a, kDynamic), 1u);
            EXPECT_EQ(rec.Requests().size(), 2u);
            EXPECT_EQ(f.ReadBack().Note(), kWaits);
            EXPECT_FALSE(f.RemoteThread);
            EXPECT_FALSE(f.gb_WT1Config->isEnabled());
            EXPECT_FALSE(f.rgPwr[0]->isEnabled());
            env().agent().clearJournal();
            typeInto(f.fdrInGain[2], QStringLiteral("-14"));
            ASSERT_EQ(sets(a).size(), 1u);
            EXPECT_TRUE(sets(a)[0].answered);
            EXPECT_TRUE(env().journal(h).empty());
            rec.Clear();
            u.setValue(kDynamic, cnsim::Value::makeInt(hostWord));
        }
        // Read, used and polled without a reopen.
        ASSERT_TRUE(waitUntil([&] { return f.RemoteThread && f.rgPwr[0]->isEnabled() && f.btn_WP4Set->isEnabled(); },
                              30000ms))
            << f.ReadBack().Note().toStdString();
        EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
        EXPECT_TRUE(f.gb_WT1Config->isEnabled() && f.gb_WP4Config->isEnabled());
        EXPECT_EQ(f.GetArmIP(), QString::fromStdString(h));
        EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V 1.5"));
        EXPECT_EQ(selected(f.rgLineGain[0]), 2);
        EXPECT_EQ(selected(f.rgMicGain[1]), 4);
        EXPECT_TRUE(rec.Requests().empty()) << rec.Requests().front().text.toStdString();
        EXPECT_TRUE(waitUntil([&] { return f.RemoteThread->State(13) == 2; }));
        env().agent().clearJournal();
        clickItem(f.rgPwr[0], 0);
        const auto hostSets = env().journal(h, 0xA3);
        ASSERT_EQ(hostSets.size(), 1u);
        EXPECT_EQ(hostSets[0].varbinds[0].second.integer, armWord | 0x10000);
        f.close();
    }
}

namespace {

// The room buttons' bits, [room][group - 1], as the unit's combination word
// has them.
const int32_t kRoomBit[4][4] = {{0x800, 0, 0, 0}, {0x400, 0x4000, 0, 0}, {0x200, 0x2000, 0x2, 0}, {0x100, 0x1000, 0x1, 0x10}};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Presses "Cancel" in the next waiting form (a preset load) that opens,
// after GRAB was done.
void cancelNextWait(std::function<void(TSolluxLoadSaveSel*)> grab = {}) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, grab] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TSolluxLoadSaveSel*>(w); d && d->isVisible() && !d->label_PleaseWait->isHidden()) {
                if (grab)
                    grab(d);
                timer->stop();
                timer->deleteLater();
                QMetaObject::invokeMethod(d->btn_Cancel, "click", Qt::QueuedConnection);
                return;
            }
    });
    timer->start();
}

}  // namespace

TEST(SolluxForm, TheReadBackTakesEveryFieldFromItsOwnWord) {
    // Every field the panel reads has its own word on the unit; each control
    // is checked against the value its own word was made from.
    for (int p : {0, 1}) {
        SCOPED_TRACE(p == 0 ? "pattern A" : "pattern B");
        const std::string a = p == 0 ? "127.0.28.40" : "127.0.28.42";
        const Golden g = MakeGolden(p);
        SeedGolden(a, g);
        env().agent().clearJournal();
        Panel panel(a, false);
        TSolluxCtlForm& f = *panel.f;
        ExpectGoldenControls(f, g, false);
        EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V %1.%2").arg(g.hostVersion >> 24).arg(g.hostVersion & 0xFF));
        EXPECT_EQ(f.lbl_CobraNetVer->text(), QStringLiteral("V %1.%2").arg(g.cnMajor).arg(g.cnMinor));
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE("room " + std::to_string(r));
            for (int grp = 0; grp <= r; ++grp)
                EXPECT_EQ(f.cbtn_Room[r][grp]->GetBtnActive(), r == 0 || (g.rooms.combination & kRoomBit[r][grp]) != 0)
                    << "group " << grp + 1;
            EXPECT_EQ(f.cb_Room[r]->isChecked(), r < g.rooms.count);
            // A room that was absent before keeps its name, unusable.
            EXPECT_EQ(f.edit_Name[r]->text(), QString::fromLatin1(g.rooms.names[r]));
            EXPECT_EQ(f.edit_Name[r]->isEnabled(), r < g.rooms.count);
            EXPECT_EQ(f.RoomNames[r], QString::fromLatin1(g.rooms.names[r]));
        }
        EXPECT_TRUE(panel.panel2().isEmpty()) << panel.panel2().toStdString();
        EXPECT_TRUE(sets(a).empty());
        EXPECT_TRUE(sets(nextAddress(a)).empty());
    }
}

TEST(SolluxForm, AGoldenFileLoadsIntoTheUnitWordForWordAndSavesBackUnchanged) {
    // The unit starts from the other pattern, so that every control and
    // word has to change.
    for (int p : {0, 1}) {
        SCOPED_TRACE(p == 0 ? "Sollux_a.dcf" : "Sollux_b.dcf");
        const std::string a = p == 0 ? "127.0.28.44" : "127.0.28.46";
        SeedGolden(a, MakeGolden(1 - p));
        Panel panel(a, false);
        TSolluxCtlForm& f = *panel.f;
        Dialogs::Recorder rec;
        loadFile(f, rec, golden(p));
        EXPECT_EQ(rec.Requests().size(), 2u);   // the file and the question: no box
        const Golden g = MakeGolden(p);
        const cnsim::Unit& u = env().unit(a);
        for (const auto& [oid, w] : DspWords(g))
            EXPECT_EQ(u.value(oid)->integer, w) << oid;
        EXPECT_EQ(env().host(a).value(kHostTree + "5.3.0")->integer, g.armWord);
        ExpectGoldenControls(f, g, true);
        EXPECT_TRUE(panel.panel2().isEmpty()) << panel.panel2().toStdString();

        // A Save right after gives the file back, byte for byte.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/again.dcf");
        saveFile(f, rec, path);
        EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
        const QByteArray got = fileBytes(path), want = fileBytes(golden(p));
        ASSERT_EQ(got.size(), 2253);
        ASSERT_EQ(want.size(), 2253);
        for (int k = 0; k < 2253; ++k)
            if (got[k] != want[k]) {
                double g1 = 0, w1 = 0;
                const int at = k - (k - 1197) % 8;
                memcpy(&g1, got.constData() + at, 8);
                memcpy(&w1, want.constData() + at, 8);
                ADD_FAILURE() << "first difference at byte " << k << " " << std::setprecision(17) << g1 << " " << w1;
                break;
            }
    }
}

TEST(SolluxForm, ALoadPartTheUnitDoesNotTakeEndsTheLoadAndTheUnitsValuesComeBack) {
    // The unit holds pattern B; the file is pattern A. One part's SET is not
    // answered (the unit's words are then unknown: read again once it
    // answers) or refused (a SET is all or nothing: the unit kept its
    // values, which the part's controls show again at once); no later part
    // is shown or sent.
    const QString kNotLoadedMixer = QStringLiteral("Mixer Out1+Out2, Mixer CO 1+2, Mixer CO 3+4");
    const QString kInputText = QStringLiteral(
        "Load Error: Cannot load Local Input Channel data\n\nLoaded: Analog input 1-2, CobraNet input 1\nNot "
        "loaded: CobraNet input 2-16, Analog output 1-2, CobraNet output 1-4, Analog I/O, ") + kNotLoadedMixer;
    const QString kArmText = QStringLiteral(
        "Load Error: Cannot load Arm Control data\n\nLoaded: Analog input 1-2, CobraNet input 1-16, Analog output "
        "1-2, CobraNet output 1-4\nNot loaded: Analog I/O, ") + kNotLoadedMixer;
    const QString kMixerText = QStringLiteral(
        "Load Error: Cannot load Matrix Mixer Crosspoint DSP value data\n\nLoaded: Analog input 1-2, CobraNet input "
        "1-16, Analog output 1-2, CobraNet output 1-4, Analog I/O, Mixer Out1+Out2\nNot loaded: Mixer CO 1+2, Mixer CO "
        "3+4");
    auto db = [](int32_t w) { return w == 0 ? -100.0 : 20.0 * std::log10(w / 536870912.0); };
    const Golden unitValues = MakeGolden(1), fileValues = MakeGolden(0);
    // RefusedAfterItsItems: the part's record is refused after its
    // automixer and NOM items, which differ from the unit's, were clicked
    // and taken: what the unit holds is neither, so it is read again.
    enum class Fault { Unanswered, Refused, RefusedAfterItsItems };
    struct Case {
        const char* name;
        const char* unit;
        bool onHost;
        std::string object;   // an object the part's SET names
        Fault fault;
        QString text;
        std::function<QWidget*(TSolluxCtlForm&)> failed;   // a control of the part that failed
        std::function<QWidget*(TSolluxCtlForm&)> loaded;   // one of a part before it
        // What the failed control shows: the unit's value, and the file's.
        std::function<double(TSolluxCtlForm&)> shown;
        double kept, fromFile;
        QString note;        // while it is not known
        QString saveRefusal; // none: Save takes the crosspoints from the unit
        std::string later = oidOf("18x6 Mixer", "input_1_output_1_send");   // of a part after it
    } cases[] = {
        {"CobraNet input 2 unanswered", "127.0.28.48", false, oidOf("PreProcessing/MaxGain", "g_4"), Fault::Unanswered,
         kInputText, [](TSolluxCtlForm& f) { return f.fdrInGain[3]; }, [](TSolluxCtlForm& f) { return f.fdrInGain[2]; },
         [](TSolluxCtlForm& f) { return f.fdrInGain[3]->GetFaderPosition(); }, unitValues.in[3].gain,
         fileValues.in[3].gain, QStringLiteral("CobraNet input 2 not read from the unit: reading again when it answers"),
         QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit")},
        {"analog I/O unanswered", "127.0.28.52", true, kHostTree + "5.3.0", Fault::Unanswered, kArmText,
         [](TSolluxCtlForm& f) { return f.rgMicGain[1]; }, [](TSolluxCtlForm& f) { return f.fdrOutGain[5]; },
         [](TSolluxCtlForm& f) { return double(f.rgLineGain[0]->ItemIndex()); }, double(unitValues.line[0]),
         double(fileValues.line[0]), QStringLiteral("Analog I/O not read from the unit: reading again when it answers"),
         QStringLiteral("Save Error: Could not write Arm Control data\n\nnot read from the unit")},
        {"CobraNet input 2 refused", "127.0.28.50", false, oidOf("PreProcessing/MaxGain", "g_4"), Fault::Refused,
         kInputText, [](TSolluxCtlForm& f) { return f.fdrInGain[3]; }, [](TSolluxCtlForm& f) { return f.fdrInGain[2]; },
         [](TSolluxCtlForm& f) { return f.fdrInGain[3]->GetFaderPosition(); }, unitValues.in[3].gain,
         fileValues.in[3].gain, QString(), QString()},
        {"analog I/O refused", "127.0.28.54", true, kHostTree + "5.3.0", Fault::Refused, kArmText,
         [](TSolluxCtlForm& f) { return f.rgMicGain[1]; }, [](TSolluxCtlForm& f) { return f.fdrOutGain[5]; },
         [](TSolluxCtlForm& f) { return double(f.rgLineGain[0]->ItemIndex()); }, double(unitValues.line[0]),
         double(fileValues.line[0]), QString(), QString()},
        {"CobraNet input 6 refused after its items", "127.0.28.136", false, oidOf("PreProcessing/MaxGain", "g_8"),
         Fault::RefusedAfterItsItems,
         QStringLiteral("Load Error: Cannot load Local Input Channel data\n\nLoaded: Analog input 1-2, CobraNet input "
                        "1-5\nNot loaded: CobraNet input 6-16, Analog output 1-2, CobraNet output 1-4, Analog I/O, ") +
             kNotLoadedMixer,
         [](TSolluxCtlForm& f) { return f.fdrInGain[7]; }, [](TSolluxCtlForm& f) { return f.fdrInGain[6]; },
         [](TSolluxCtlForm& f) { return f.fdrInGain[7]->GetFaderPosition(); }, unitValues.in[7].gain,
         fileValues.in[7].gain, QString(), QString()},
        // The crosspoint words of one output pair go in one SET; each is a
        // word the unit reads back, so a pair refused or lost is shown, or
        // read again, as the unit holds it.
        {"Mixer CO 1+2 unanswered", "127.0.28.142", false, oidOf("18x6 Mixer", "input_4_output_3_send"),
         Fault::Unanswered, kMixerText, [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][2]; },
         [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][0]; },
         [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][2]->GetKnobPosition(); }, db(unitValues.crosspoints[39]),
         db(fileValues.crosspoints[39]), QStringLiteral("Mixer CO 1+2 not read from the unit: reading again when it answers"),
         QString(), oidOf("18x6 Mixer", "input_1_output_5_send")},
        {"Mixer CO 1+2 refused", "127.0.28.144", false, oidOf("18x6 Mixer", "input_4_output_3_send"), Fault::Refused,
         kMixerText, [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][2]; },
         [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][0]; },
         [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][2]->GetKnobPosition(); }, db(unitValues.crosspoints[39]),
         db(fileValues.crosspoints[39]), QString(), QString(), oidOf("18x6 Mixer", "input_1_output_5_send")},
    };
    // What the panel's knobs show is the unit's 108 crosspoint words.
    auto mixerAsTheUnit = [&db](TSolluxCtlForm& f, cnsim::Unit& u) {
        for (int o = 0; o < 6; ++o)
            for (int i = 0; i < 18; ++i) {
                const std::string oid = oidOf("18x6 Mixer", QStringLiteral("input_%1_output_%2_send").arg(i + 1).arg(o + 1));
                EXPECT_NEAR(f.ck_Crosspoint[i][o]->GetKnobPosition(), db(static_cast<int32_t>(u.value(oid)->integer)),
                            0.0005001)
                    << i << " to " << o;
            }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        SeedGolden(a, unitValues);
        Panel panel(a, false);
        TSolluxCtlForm& f = *panel.f;
        Dialogs::Recorder rec;
        cnsim::Unit& target = c.onHost ? env().host(a) : env().unit(a);
        const cnsim::Value before = *target.value(c.object);
        if (c.fault == Fault::Unanswered)
            target.dropRequestsNaming(c.object, true);
        else
            target.addObject(c.object, before, cnsim::Access::ReadOnly);
        loadFile(f, rec, golden(0));
        const auto loadSets = sets(a);
        if (c.fault == Fault::Unanswered)
            target.dropRequestsNaming(c.object, false);
        else
            target.addObject(c.object, before, cnsim::Access::ReadWrite);
        ASSERT_EQ(rec.Requests().size(), 3u);
        EXPECT_EQ(rec.Requests()[2].text, c.text);
        // The unit kept its word; no later part was shown or sent.
        EXPECT_EQ(*target.value(c.object), before);
        EXPECT_TRUE(c.loaded(f)->isEnabled());
        for (const auto& e : sets(a))
            EXPECT_NE(e.varbinds[0].first, c.later);
        EXPECT_NEAR(f.ck_Crosspoint[0][4]->GetKnobPosition(), db(unitValues.crosspoints[72]), 0.0005001);
        if (c.fault == Fault::RefusedAfterItsItems) {
            // The strip's items differ between the file and the unit: each
            // was clicked and its own SET taken before the record was refused.
            ASSERT_NE(fileValues.in[7].mode, unitValues.in[7].mode);
            ASSERT_NE(fileValues.in[7].nom, unitValues.in[7].nom);
            const std::string mode = oidOf("PreProcessing/CN6/AutoMix/2 CH Automixer", "dsp_bypass");
            const std::string nom = oidOf("PreProcessing/18x1 Mixer", "input_8_output_1_send");
            std::vector<std::string> strip7;
            for (const auto& e : loadSets)
                if (e.varbinds[0].first == mode || e.varbinds[0].first == nom)
                    strip7.push_back(e.varbinds[0].first);
            EXPECT_EQ(strip7.size(), 2u);
            EXPECT_EQ(env().unit(a).value(mode)->integer, fileValues.in[7].mode);
            EXPECT_EQ(env().unit(a).value(nom)->integer, fileValues.in[7].nom ? 536870912 : 5368);
            // Not put back as the unit held it before: read again, showing
            // what it holds now, usable and saved as such.
            ASSERT_TRUE(waitUntil([&] { return f.ReadBack().Note().isEmpty() && c.failed(f)->isEnabled(); }, 10000ms))
                << f.ReadBack().Note().toStdString();
            EXPECT_EQ(f.rgAutoMixerMode[7]->ItemIndex(), fileValues.in[7].mode);
            EXPECT_EQ(f.rgNOMSend[7]->ItemIndex(), fileValues.in[7].nom);
            EXPECT_NEAR(c.shown(f), c.kept, 0.0005) << "the file's is " << c.fromFile;
            QTemporaryDir dir;
            const QString path = dir.path() + QStringLiteral("/after.dcf");
            saveFile(f, rec, path);
            EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
            const auto saved = sollux::SolluxFile::Decode(fileBytes(path));
            ASSERT_TRUE(saved.settings);
            EXPECT_EQ(saved.settings->inputs[7].AutoMixerMode, fileValues.in[7].mode);
            EXPECT_EQ(saved.settings->inputs[7].NOMSend, fileValues.in[7].nom);
            continue;
        }
        if (c.fault == Fault::Refused) {
            // What the unit kept, shown, usable and saved.
            EXPECT_TRUE(c.failed(f)->isEnabled());
            EXPECT_NEAR(c.shown(f), c.kept, 0.0005) << "the file's is " << c.fromFile;
            EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
            if (c.saveRefusal.isEmpty())
                mixerAsTheUnit(f, env().unit(a));
            continue;
        }
        // The part shows the file's values but counts as unread; Save
        // refuses it before any file is asked for.
        EXPECT_FALSE(c.failed(f)->isEnabled());
        EXPECT_EQ(f.ReadBack().Note(), c.note);
        if (!c.saveRefusal.isEmpty()) {
            rec.Clear();
            clickInNextSelection(QStringLiteral("btn_File"));
            clickButton(f.btn_SaveFile);
            ASSERT_EQ(rec.Requests().size(), 1u);
            EXPECT_EQ(rec.Requests()[0].text, c.saveRefusal);
        }
        // Read again by itself: what the unit kept, and usable.
        EXPECT_TRUE(waitUntil([&] { return c.failed(f)->isEnabled(); }, 10000ms));
        EXPECT_NEAR(c.shown(f), c.kept, 0.0005) << "the file's is " << c.fromFile;
        EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
        if (c.saveRefusal.isEmpty())
            mixerAsTheUnit(f, env().unit(a));
    }
}

TEST(SolluxForm, APressOnAFaceThatMovesNothingSendsNothing) {
    // The unit holds values past their controls' ends; each control shows
    // its end and the note names its section. A press and release at the
    // face's centre (the usual way to reach a knob's value box) moves
    // nothing: nothing is sent, the unit keeps its words, the note stays.
    const std::string a = "127.0.28.112";
    cnsim::Unit& u = env().unit(a);
    struct Case {
        const char* name;
        std::string oid;
        int32_t word;
        std::function<QWidget*(TSolluxCtlForm&)> control;
        QString section;
    } cases[] = {
        {"high pass 500 Hz, shown 300", oidOf("PreProcessing/CN3/High Pass Settings", "user_int_2"), 500,
         [](TSolluxCtlForm& f) { return f.clk_InHighPassFreq[4]; }, QStringLiteral("CobraNet input 3")},
        {"gain +15 dB, shown +12", oidOf("PostProcessing/CNMaxGain", "g_2"), word(CRUNCHER_Gain(15.0)),
         [](TSolluxCtlForm& f) { return f.fdrOutGain[3]; }, QStringLiteral("CobraNet output 2")},
        {"crosspoint +6 dB, shown 0", oidOf("18x6 Mixer", "input_4_output_6_send"), 1071292749,
         [](TSolluxCtlForm& f) { return f.ck_Crosspoint[3][5]; }, QStringLiteral("Mixer CO 3+4")},
    };
    for (const Case& c : cases)
        u.setValue(c.oid, cnsim::Value::makeInt(c.word));
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    paneldriver::Activate(&f);
    const QString kNote = QStringLiteral("CobraNet input 3, CobraNet output 2, Mixer CO 3+4 outside a control's range");
    ASSERT_EQ(f.ReadBack().Note(), kNote);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env().agent().clearJournal();
        QString why;
        ASSERT_TRUE(paneldriver::PressReleaseFace(c.control(f), &why)) << why.toStdString();
        serveFor(100ms);
        EXPECT_TRUE(sets(a).empty()) << sets(a).front().varbinds[0].first;
        EXPECT_EQ(u.value(c.oid)->integer, c.word);
    }
    EXPECT_EQ(f.ReadBack().Note(), kNote);
}

namespace {

// Where a user grabs a knob's face or a fader's handle.
QPoint grabPoint(QWidget* w) {
    if (auto* f = qobject_cast<TFader*>(w))
        return QPoint(f->width() / 2, f->HandleY() + 21);
    return QPoint(19, 17);   // a labelled knob's face
}

// A drag of a knob's face or a fader's handle by DY pixels (negative: up),
// in steps; with BACK it ends where it was pressed.
void drag(QWidget* w, int dy, bool back = false) {
    paneldriver::Activate(w);
    QString why;
    ASSERT_TRUE(paneldriver::ShowPageOf(w, &why)) << why.toStdString();
    const QPoint c = grabPoint(w);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, c);
    const int step = dy < 0 ? -10 : 10;
    for (int at = step; std::abs(at) <= std::abs(dy); at += step)
        QTest::mouseMove(w, c + QPoint(0, at));
    if (back)
        for (int at = dy - step; at != 0; at -= step)
            QTest::mouseMove(w, c + QPoint(0, at));
    const QPoint end = back ? c : c + QPoint(0, dy);
    QTest::mouseMove(w, end);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, end);
}

// The value box of a knob or fader.
QLineEdit* boxOf(QWidget* control) {
    if (auto* k = qobject_cast<TLabeledKnob*>(control))
        return k->ValueBox();
    if (auto* f = qobject_cast<TFader*>(control))
        return f->ValueBox();
    return nullptr;
}

// Enter in the value box as it is shown, nothing typed.
void enterUntouched(QWidget* control) {
    paneldriver::Activate(control);
    QString why;
    ASSERT_TRUE(paneldriver::ShowPageOf(control, &why)) << why.toStdString();
    QLineEdit* box = boxOf(control);
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QTest::keyClick(box, Qt::Key_Return);
}

}  // namespace

TEST(SolluxForm, AnEntryOverAUnitValuePastItsEndIsSentAsTheEnd) {
    // The unit holds a value past a control's end; the control shows its
    // end and the note names the section. Typing the end, dragging onto it
    // or typing beyond it is an entry: one SET with the end's word (as the
    // unit's formulas make it), after which the note no longer names the
    // section and Save writes the file. A press that moves nothing, Enter
    // on the box as shown and a drag back to its press send nothing.
    const std::string a = "127.0.28.138";
    cnsim::Unit& u = env().unit(a);
    const int bypass = static_cast<int>(u.value(oidOf("PreProcessing/CN3/High Pass Settings", "user_int_1"))->integer);
    // The high pass's words as the unit's formulas make them for HZ.
    auto highPass = [bypass](double hz) {
        std::vector<std::pair<std::string, int32_t>> w;
        const char* names[4] = {"a_1", "b_1", "c_1", "k"};
        for (int k = 0; k < 4; ++k)
            w.push_back({oidOf("PreProcessing/CN3/High Pass", names[k]),
                         word(CRUNCHER_HP_LP_Filter(2 * k, 2, 2, hz, 0.0, bypass))});
        w.push_back({oidOf("PreProcessing/CN3/High Pass Settings", "user_int_2"), static_cast<int32_t>(hz)});
        return w;
    };
    const std::string gain = oidOf("PostProcessing/CNMaxGain", "g_2");
    const std::string xp = oidOf("18x6 Mixer", "input_4_output_6_send");
    using Words = std::vector<std::pair<std::string, int32_t>>;
    struct Control {
        const char* name;
        Words past, inside;   // the unit's words past the end, and inside the range
        std::function<QWidget*(TSolluxCtlForm&)> control;
        QString section;
        QString end, beyond;   // typed
        int dragBy;            // towards the end, far past it
        Words endWords;        // what the end makes
    } controls[] = {
        {"high pass 500 Hz, ends at 300", highPass(500), highPass(100),
         [](TSolluxCtlForm& f) -> QWidget* { return f.clk_InHighPassFreq[4]; }, QStringLiteral("CobraNet input 3"),
         QStringLiteral("300"), QStringLiteral("450"), -300, highPass(300)},
        {"output gain +15 dB, ends at +12", {{gain, word(CRUNCHER_Gain(15.0))}}, {{gain, word(CRUNCHER_Gain(-3.0))}},
         [](TSolluxCtlForm& f) -> QWidget* { return f.fdrOutGain[3]; }, QStringLiteral("CobraNet output 2"),
         QStringLiteral("12"), QStringLiteral("20"), -300, {{gain, word(CRUNCHER_Gain(12.0))}}},
        {"crosspoint +6 dB, ends at 0", {{xp, 1071292749}}, {{xp, 0}},
         [](TSolluxCtlForm& f) -> QWidget* { return f.ck_Crosspoint[3][5]; }, QStringLiteral("Mixer CO 3+4"),
         QStringLiteral("0"), QStringLiteral("6"), -300, {{xp, 536870912}}},
    };
    auto put = [&u](const Words& words) {
        for (const auto& [oid, w] : words)
            u.setValue(oid, cnsim::Value::makeInt(w));
    };
    enum class Input { TypedEnd, DraggedOnto, TypedBeyond, Press, EnterUntouched, DragBack };
    const std::pair<Input, const char*> inputs[] = {
        {Input::TypedEnd, "the end typed"},     {Input::DraggedOnto, "dragged onto the end"},
        {Input::TypedBeyond, "typed beyond it"}, {Input::Press, "a press"},
        {Input::EnterUntouched, "Enter on the box as shown"}, {Input::DragBack, "a drag back to its press"},
    };
    QTemporaryDir dir;
    for (const Control& c : controls)
        for (const auto& [input, inputName] : inputs) {
            SCOPED_TRACE(std::string(c.name) + ", " + inputName);
            for (const Control& other : controls)
                put(other.inside);
            put(c.past);
            Panel p(a, false);
            TSolluxCtlForm& f = *p.f;
            Dialogs::Recorder rec;
            QWidget* w = c.control(f);
            const QString note = c.section + QStringLiteral(" outside a control's range");
            ASSERT_EQ(f.ReadBack().Note(), note);
            env().agent().clearJournal();
            switch (input) {
            case Input::TypedEnd:
                typeInto(w, c.end);
                break;
            case Input::DraggedOnto:
                drag(w, c.dragBy);
                break;
            case Input::TypedBeyond:
                typeInto(w, c.beyond);
                break;
            case Input::Press: {
                QString why;
                ASSERT_TRUE(paneldriver::PressReleaseFace(w, &why)) << why.toStdString();
                break;
            }
            case Input::EnterUntouched:
                enterUntouched(w);
                break;
            case Input::DragBack:
                drag(w, c.dragBy / 3, true);
                break;
            }
            serveFor(50ms);
            const bool entry = input == Input::TypedEnd || input == Input::DraggedOnto || input == Input::TypedBeyond;
            const auto s = sets(a);
            if (!entry) {
                EXPECT_TRUE(s.empty()) << s.front().varbinds[0].first;
                for (const auto& [oid, w] : c.past)
                    EXPECT_EQ(u.value(oid)->integer, w) << oid;
                EXPECT_EQ(f.ReadBack().Note(), note);
                continue;
            }
            ASSERT_EQ(s.size(), 1u);
            EXPECT_TRUE(s[0].answered);
            for (const auto& [oid, w] : c.endWords) {
                bool found = false;
                for (const auto& vb : s[0].varbinds)
                    if (vb.first == oid) {
                        found = true;
                        EXPECT_EQ(vb.second.integer, w) << oid;
                    }
                EXPECT_TRUE(found) << oid;
            }
            EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
            EXPECT_TRUE(p.panel2().isEmpty()) << p.panel2().toStdString();
            const QString path = dir.path() + QStringLiteral("/end.dcf");
            QFile::remove(path);
            saveFile(f, rec, path);
            EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
            EXPECT_TRUE(QFile::exists(path));
        }
}

TEST(SolluxForm, AnEndIsTheEndOnlyWhereItsOwnWordIsTheUnits) {
    // A word a hair past an end is past it: named and kept as the unit gave
    // it; Save refuses it by name where the file holds the value, and
    // writes the unit's word where the file holds the word (crosspoints).
    // The end's own word is the end: no note, and Save writes the end.
    struct Case {
        const char* name;
        const char* unit;
        std::vector<std::pair<std::string, int32_t>> words;
        bool past;
        QString section;
        bool fileHoldsTheWord = false;
    } cases[] = {
        {"output gain +12.001 dB", "127.0.28.144",
         {{oidOf("PostProcessing/CNMaxGain", "g_2"), word(CRUNCHER_Gain(12.001))}}, true,
         QStringLiteral("CobraNet output 2")},
        {"output gain +12 dB", "127.0.28.146", {{oidOf("PostProcessing/CNMaxGain", "g_2"), word(CRUNCHER_Gain(12.0))}},
         false, {}},
        {"release 30.0029 s", "127.0.28.148",
         {{oidOf("PostProcessing/Limiter 3/Compressor", "dsp_release"), word(CRUNCHER_Compressor(1, 30.0029))}}, true,
         QStringLiteral("CobraNet output 1")},
        {"release 30 s", "127.0.28.150",
         {{oidOf("PostProcessing/Limiter 3/Compressor", "dsp_release"), word(CRUNCHER_Compressor(1, 30.0))}}, false, {}},
        {"band 2 at 20001.9 Hz", "127.0.28.158",
         {{oidOf("PostProcessing/Parametric22", "b"), word(CRUNCHER_ParaEQ(1, 20001.9, 0.0, 0.0))},
          {oidOf("PostProcessing/Parametric22", "a"), word(CRUNCHER_ParaEQ(0, 20001.9, 0.0, 1.0))},
          {oidOf("PostProcessing/Parametric22", "g"), word(CRUNCHER_ParaEQ(2, 0.0, 0.0, 0.0))}},
         true, QStringLiteral("Analog output 2")},
        {"band 2 at 20000 Hz", "127.0.28.160",
         {{oidOf("PostProcessing/Parametric22", "b"), word(CRUNCHER_ParaEQ(1, 20000.0, 0.0, 0.0))},
          {oidOf("PostProcessing/Parametric22", "a"), word(CRUNCHER_ParaEQ(0, 20000.0, 0.0, 1.0))},
          {oidOf("PostProcessing/Parametric22", "g"), word(CRUNCHER_ParaEQ(2, 0.0, 0.0, 0.0))}},
         false, {}},
        {"crosspoint a word above 0 dB", "127.0.28.152", {{oidOf("18x6 Mixer", "input_4_output_6_send"), 536870913}},
         true, QStringLiteral("Mixer CO 3+4"), true},
        {"crosspoint 0 dB", "127.0.28.154", {{oidOf("18x6 Mixer", "input_4_output_6_send"), 536870912}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        for (const auto& [oid, w] : c.words)
            env().unit(a).setValue(oid, cnsim::Value::makeInt(w));
        Panel p(a, false);
        Dialogs::Recorder rec;
        EXPECT_EQ(p.f->ReadBack().Note(), c.past ? c.section + QStringLiteral(" outside a control's range") : QString());
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/ends.dcf");
        saveFile(*p.f, rec, path);
        if (c.past && !c.fileHoldsTheWord) {
            EXPECT_TRUE(rec.Requests().back().text.startsWith(QStringLiteral("Save Error")))
                << rec.Requests().back().text.toStdString();
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        EXPECT_EQ(rec.Requests().back().text, QStringLiteral("Configuration Saved"));
        if (c.fileHoldsTheWord) {
            const auto d = sollux::SolluxFile::Decode(fileBytes(path));
            ASSERT_TRUE(d.settings);
            EXPECT_EQ(d.settings->crosspoints[5 * 18 + 3], c.words[0].second);
        }
    }
}

TEST(SolluxForm, ATypedTextBetweenDisplayStepsSendsTheWordItMakes) {
    // A high pass of 80.7 Hz between the steps its box shows, a band of
    // 1234 Hz, which shows as "1.23kHz": the words sent are those of the
    // value typed, as the unit's formulas make them.
    const std::string a = "127.0.28.142";
    cnsim::Unit& u = env().unit(a);
    const int bypass = static_cast<int>(u.value(oidOf("PreProcessing/CN3/High Pass Settings", "user_int_1"))->integer);
    struct Case {
        const char* name;
        std::function<QWidget*(TSolluxCtlForm&)> control;
        QString typed;
        std::vector<std::pair<std::string, int32_t>> words;
    } cases[] = {
        {"high pass 80.7 Hz", [](TSolluxCtlForm& f) -> QWidget* { return f.clk_InHighPassFreq[4]; },
         QStringLiteral("80.7"),
         {{oidOf("PreProcessing/CN3/High Pass Settings", "user_int_2"), 80},
          {oidOf("PreProcessing/CN3/High Pass", "a_1"), word(CRUNCHER_HP_LP_Filter(0, 2, 2, 80.7, 0.0, bypass))},
          {oidOf("PreProcessing/CN3/High Pass", "b_1"), word(CRUNCHER_HP_LP_Filter(2, 2, 2, 80.7, 0.0, bypass))}}},
        {"band 1234 Hz", [](TSolluxCtlForm& f) -> QWidget* { return f.cklOutParaFreq[4][0]; },
         QStringLiteral("1234"),
         {{oidOf("PostProcessing/Parametric51", "b"), word(CRUNCHER_ParaEQ(1, 1234.0, 0.0, 0.0))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(a, false);
        TSolluxCtlForm& f = *p.f;
        env().agent().clearJournal();
        typeInto(c.control(f), c.typed);
        const auto s = sets(a);
        ASSERT_EQ(s.size(), 1u);
        for (const auto& [oid, w] : c.words) {
            bool found = false;
            for (const auto& vb : s[0].varbinds)
                if (vb.first == oid) {
                    found = true;
                    EXPECT_EQ(vb.second.integer, w) << oid;
                }
            EXPECT_TRUE(found) << oid;
        }
        // Typed again, the same text is the unit's value now: nothing new.
        env().agent().clearJournal();
        typeInto(c.control(f), c.typed);
        EXPECT_TRUE(sets(a).empty());
    }
}

TEST(SolluxForm, AValueBoxBeingTypedIntoKeepsItsTextWhileItsSectionWaitsToBeReadAgain) {
    // A lost band write leaves its output waiting to be read again. The user
    // types into the limiter threshold box of the same output meanwhile;
    // the unit's threshold changes behind the panel. The panel does not read
    // the section while the box is being typed into: the text stays, and
    // Enter sends what was typed. The section is read afterwards.
    const std::string a = "127.0.28.140";
    cnsim::Unit& u = env().unit(a);
    const std::string bandGain = oidOf("PostProcessing/Parametric41", "g");
    const std::string thresh = oidOf("PostProcessing/Limiter 4/Compressor", "threshold");
    Panel p(a, false);
    TSolluxCtlForm& f = *p.f;
    Dialogs::Recorder rec;
    u.dropRequestsNaming(bandGain, true);
    typeInto(f.cklOutParaGain[3][0], QStringLiteral("5"));
    ASSERT_FALSE(f.cklOutParaGain[3][0]->isEnabled());
    ASSERT_TRUE(f.ReadBack().Waiting());
    const double before = f.cklOutLimitThresh[3]->GetKnobPosition();
    QLineEdit* box = f.cklOutLimitThresh[3]->ValueBox();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("-30"));
    u.setValue(thresh, cnsim::Value::makeInt(word(CRUNCHER_Compressor(2, -40.0 + 23.0))));
    u.dropRequestsNaming(bandGain, false);
    env().agent().clearJournal();
    serveFor(2500ms);
    EXPECT_EQ(box->text(), QStringLiteral("-30"));
    EXPECT_TRUE(box->hasFocus());
    EXPECT_DOUBLE_EQ(f.cklOutLimitThresh[3]->GetKnobPosition(), before);
    for (const auto& e : env().journal(a, 0xA0))
        EXPECT_NE(e.varbinds[0].first, oidOf("PostProcessing/Parametric41", "g")) << "read while typing";
    EXPECT_TRUE(f.ReadBack().Waiting());
    QTest::keyClick(box, Qt::Key_Return);
    const auto s = sets(a);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].varbinds[0].first, thresh);
    EXPECT_EQ(s[0].varbinds[0].second.integer, word(CRUNCHER_Compressor(2, -30.0 + 23.0)));
    // Then the section is read: what the unit holds, the typed threshold included.
    ASSERT_TRUE(waitUntil([&] { return !f.ReadBack().Waiting() && f.cklOutParaGain[3][0]->isEnabled(); }, 10000ms))
        << f.ReadBack().Note().toStdString();
    EXPECT_NEAR(f.cklOutLimitThresh[3]->GetKnobPosition(), -30.0, 0.001);
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(SolluxForm, ALostWriteMakesUnknownOnlyWhatItCarriedUntilTheUnitAnswersAgain) {
    // The unit leaves one object's requests unanswered for a while. The
    // user's write that names it makes unknown what it carried: those
    // controls alone are disabled and named, the rest of their section
    // stays usable. Once the unit answers again, the panel reads them by
    // itself within seconds (no reopen, no Load) and shows what the unit
    // holds then; they are usable again.
    const Golden g = MakeGolden(0);
    using F = TSolluxCtlForm;
    struct Case {
        const char* name;
        const char* unit;
        bool onHost;
        std::string dropped;
        std::function<void(F&)> move;   // the user's input
        std::function<std::vector<QWidget*>(F&)> carried;
        std::function<std::vector<QWidget*>(F&)> usable;   // beside them, not carried
        QString note;
        std::vector<std::pair<std::string, int32_t>> meanwhile;   // what the unit holds when it answers
        std::function<double(F&)> shown;
        double unitValue;
        std::function<void(F&)> again;   // a second move, once read
    } cases[] = {
        {"an input fader", "127.0.28.100", false, oidOf("PreProcessing/MaxGain", "g_5"),
         [](F& f) { typeInto(f.fdrInGain[4], QStringLiteral("-31")); },
         [](F& f) { return std::vector<QWidget*>{f.fdrInGain[4]}; },
         [](F& f) { return std::vector<QWidget*>{f.clk_InHighPassFreq[4], f.clkInLowShelf[4], f.rgNOMSend[4]}; },
         QStringLiteral("CobraNet input 3 gain not read from the unit: reading again when it answers"),
         {{oidOf("PreProcessing/MaxGain", "g_5"), word(CRUNCHER_Gain(-23.0))}},
         [](F& f) { return f.fdrInGain[4]->GetFaderPosition(); }, -23.0,
         [](F& f) { typeInto(f.fdrInGain[4], QStringLiteral("-31")); }},
        {"a band gain", "127.0.28.102", false, oidOf("PostProcessing/Parametric41", "g"),
         [](F& f) { typeInto(f.cklOutParaGain[3][0], QStringLiteral("5")); },
         // Its "g" and "a" words: the gain and the Q, not the frequency.
         [](F& f) { return std::vector<QWidget*>{f.cklOutParaGain[3][0], f.cklOutParaQ[3][0]}; },
         [](F& f) {
             return std::vector<QWidget*>{f.cklOutParaFreq[3][0], f.cklOutParaGain[3][1], f.cklOutLimitThresh[3],
                                          f.fdrOutGain[3]};
         },
         QStringLiteral("CobraNet output 2 (band 1 gain, band 1 Q) not read from the unit: reading again when it "
                        "answers"),
         {{oidOf("PostProcessing/Parametric41", "g"), word(CRUNCHER_ParaEQ(2, 0.0, -7.0, 0.0))},
          {oidOf("PostProcessing/Parametric41", "a"), word(CRUNCHER_ParaEQ(0, g.out[3].hz[0], -7.0, g.out[3].q[0]))}},
         [](F& f) { return f.cklOutParaGain[3][0]->GetKnobPosition(); }, -7.0,
         [](F& f) { typeInto(f.cklOutParaFreq[3][0], QStringLiteral("2k")); }},
        {"a high pass", "127.0.28.104", false, oidOf("PreProcessing/Analog 1/High Pass Settings", "user_int_2"),
         [](F& f) { typeInto(f.clk_InHighPassFreq[0], QStringLiteral("200")); },
         [](F& f) { return std::vector<QWidget*>{f.clk_InHighPassFreq[0], f.cbtn_InHighPassBypass[0]}; },
         [](F& f) { return std::vector<QWidget*>{f.fdrInGain[0], f.clkInLowShelf[0], f.clkInHighShelf[0]}; },
         QStringLiteral("Analog input 1 (high-pass bypass, high-pass frequency) not read from the unit: reading again "
                        "when it answers"),
         {{oidOf("PreProcessing/Analog 1/High Pass Settings", "user_int_2"), 250}},
         [](F& f) { return f.clk_InHighPassFreq[0]->GetKnobPosition(); }, 250.0,
         [](F& f) { clickButton(f.cbtn_InHighPassBypass[0]); }},
        {"a crosspoint", "127.0.28.106", false, oidOf("18x6 Mixer", "input_7_output_4_send"),
         [](F& f) { typeInto(f.ck_Crosspoint[6][3], QStringLiteral("-40")); },
         [](F& f) { return std::vector<QWidget*>{f.ck_Crosspoint[6][3]}; },
         [](F& f) { return std::vector<QWidget*>{f.ck_Crosspoint[5][3], f.ck_Crosspoint[6][2]}; },
         QStringLiteral("Mixer CO 1+2 CI 5 to CO 2 not read from the unit: reading again when it answers"),
         {{oidOf("18x6 Mixer", "input_7_output_4_send"), 269072847}},
         [](F& f) { return f.ck_Crosspoint[6][3]->GetKnobPosition(); }, -6.0,
         [](F& f) { typeInto(f.ck_Crosspoint[6][3], QStringLiteral("-40")); }},
        {"a limiter attack", "127.0.28.108", false, oidOf("PostProcessing/Limiter 2/Compressor", "dsp_attack"),
         [](F& f) { typeInto(f.cklOutLimitAttack[1], QStringLiteral("0.5")); },
         [](F& f) { return std::vector<QWidget*>{f.cklOutLimitAttack[1]}; },
         [](F& f) { return std::vector<QWidget*>{f.cklOutLimitRelease[1], f.cbtnOutLimiterBypass[1]}; },
         QStringLiteral("Analog output 2 limiter attack not read from the unit: reading again when it answers"),
         {{oidOf("PostProcessing/Limiter 2/Compressor", "dsp_attack"), word(CRUNCHER_Compressor(0, 0.25))}},
         [](F& f) { return f.cklOutLimitAttack[1]->GetKnobPosition(); }, 0.25,
         [](F& f) { typeInto(f.cklOutLimitAttack[1], QStringLiteral("0.5")); }},
        // The analog word carries all eight groups: the host processor's.
        {"an analog group", "127.0.28.110", true, kHostTree + "5.3.0", [](F& f) { clickItem(f.rgPwr[1], 0); },
         [](F& f) {
             return std::vector<QWidget*>{f.rgMicGain[0], f.rgMicGain[1], f.rgLineGain[0], f.rgLineGain[1],
                                          f.rgPwr[0],     f.rgPwr[1],     f.rgOutBoost[0], f.rgOutBoost[1]};
         },
         [](F& f) { return std::vector<QWidget*>{f.fdrInGain[0], f.btn_WP4Set}; },
         QStringLiteral("Analog I/O (input 1 line gain, input 1 mic gain, input 1 phantom power, input 2 line gain, "
                        "input 2 mic gain, input 2 phantom power, output 1 boost, output 2 boost) not read from the "
                        "unit: reading again when it answers"),
         {{kHostTree + "5.3.0", MakeGolden(1).armWord}}, [](F& f) { return double(f.rgLineGain[0]->ItemIndex()); },
         double(MakeGolden(1).line[0]), [](F& f) { clickItem(f.rgPwr[1], 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        SeedGolden(a, g);
        Panel panel(a, false);
        TSolluxCtlForm& f = *panel.f;
        Dialogs::Recorder rec;
        cnsim::Unit& target = c.onHost ? env().host(a) : env().unit(a);
        target.dropRequestsNaming(c.dropped, true);
        env().agent().clearJournal();
        c.move(f);
        // Sent once (with its retry), never answered.
        ASSERT_FALSE(env().journal(c.onHost ? nextAddress(a) : a, 0xA3).empty());
        for (QWidget* w : c.carried(f))
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        for (QWidget* w : c.usable(f))
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(f.ReadBack().Note(), c.note);
        // While the unit does not answer, nothing reads them back.
        serveFor(1500ms);
        EXPECT_FALSE(c.carried(f).front()->isEnabled());
        for (const auto& [oid, w] : c.meanwhile)
            target.setValue(oid, cnsim::Value::makeInt(w));
        target.dropRequestsNaming(c.dropped, false);
        const auto answered = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil(
            [&] {
                for (QWidget* w : c.carried(f))
                    if (!w->isEnabled())
                        return false;
                return f.ReadBack().Note().isEmpty();
            },
            10000ms))
            << f.ReadBack().Note().toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - answered, 6s);
        EXPECT_NEAR(c.shown(f), c.unitValue, 0.001);
        EXPECT_TRUE(rec.Requests().empty()) << rec.Requests().front().text.toStdString();
        // Usable: the next move is sent and taken.
        env().agent().clearJournal();
        c.again(f);
        const auto again = env().journal(c.onHost ? nextAddress(a) : a, 0xA3);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(again[0].answered);
        EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
        EXPECT_EQ(panel.panel2(), QString());
    }
}

TEST(SolluxForm, AnAnalogClickCarriesWhatTheUnitHoldsForTheOtherGroups) {
    // Input 1 holds a code no item names (0x01), input 2 mic "+25dB",
    // phantom 2 on, output 1 "0 dB", and a bit no group stands for.
    const std::string a = "127.0.28.56";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    const int32_t unitWord = 0x01 | 0x40 | (0x05 << 8) | 0x20000 | 0x80000;
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(unitWord));
    Panel panel(a, false);
    TSolluxCtlForm& f = *panel.f;
    EXPECT_EQ(panel.panel2(), QStringLiteral("Analog I/O outside a control's range"));
    // Phantom 1 on: everything else as the unit has it.
    env().agent().clearJournal();
    clickItem(f.rgPwr[0], 0);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, unitWord | 0x10000);
    // No file holds input 1's code: Save says so before any file is asked
    // for (a preset, kept by the unit itself, could still be stored).
    Dialogs::Recorder rec;
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(f.btn_SaveFile);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Save Error: Could not write Arm Control data\n\nthe gain code "
                                                     "0x01 of analog input 1 names no setting a file can hold"));
    // A click on the item that stands in for the code chooses that item.
    env().agent().clearJournal();
    clickItem(f.rgLineGain[0], 0);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, (unitWord & ~0x3F) | 0x0F | 0x10000);
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
    // Input 1 set by the user: its code is the item's from now on.
    env().agent().clearJournal();
    clickItem(f.rgLineGain[0], 1);
    ASSERT_EQ(sets(h).size(), 1u);
    const int32_t taken = (unitWord & ~0x3F) | 0x1F | 0x10000;
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, taken);
    EXPECT_TRUE(panel.panel2().isEmpty()) << panel.panel2().toStdString();

    // Refused: the groups show what the unit still holds.
    host.failWith(5);
    clickItem(f.rgMicGain[0], 4);
    host.failWith(0);
    EXPECT_EQ(host.value(kHostTree + "5.3.0")->integer, taken);
    EXPECT_EQ(f.rgMicGain[0]->ItemIndex(), -1);
    EXPECT_EQ(f.rgLineGain[0]->ItemIndex(), 1);
    EXPECT_EQ(panel.panel2(), QStringLiteral("SNMP update failed."));
    env().agent().clearJournal();
    clickItem(f.rgOutBoost[1], 0);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, taken | 0x4000);

    // Not answered: what the word carried (all eight groups) is not known
    // any more, so nothing more is sent until it is read again; the rest of
    // the panel stays usable.
    host.dropRequestsNaming(kHostTree + "5.3.0", true);
    clickItem(f.rgPwr[1], 1);
    for (TRadioGroup* g : {f.rgMicGain[0], f.rgMicGain[1], f.rgLineGain[0], f.rgLineGain[1], f.rgPwr[0], f.rgPwr[1],
                           f.rgOutBoost[0], f.rgOutBoost[1]})
        EXPECT_FALSE(g->isEnabled()) << g->objectName().toStdString();
    EXPECT_TRUE(f.fdrInGain[0]->isEnabled());
    EXPECT_TRUE(f.btn_WP4Set->isEnabled());
    EXPECT_EQ(f.ReadBack().Note(),
              QStringLiteral("Analog I/O (input 1 line gain, input 1 mic gain, input 1 phantom power, input 2 line gain, "
                             "input 2 mic gain, input 2 phantom power, output 1 boost, output 2 boost) not read from "
                             "the unit: reading again when it answers"));
    env().agent().clearJournal();
    clickItem(f.rgPwr[0], 0);
    EXPECT_TRUE(sets(h).empty());
    // The unit answers again, holding another word meanwhile: read by
    // itself within seconds, shown and usable.
    const int32_t meanwhile = (taken & ~0x4040) | 0x40 | 0x20000;
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(meanwhile));
    host.dropRequestsNaming(kHostTree + "5.3.0", false);
    ASSERT_TRUE(waitUntil([&] { return f.rgPwr[1]->isEnabled(); }, 10000ms));
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
    EXPECT_EQ(f.rgPwr[1]->ItemIndex(), 0);
    EXPECT_EQ(f.rgOutBoost[0]->ItemIndex(), 0);
    EXPECT_EQ(f.rgOutBoost[1]->ItemIndex(), 1);
    env().agent().clearJournal();
    clickItem(f.rgOutBoost[1], 0);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, meanwhile | 0x4000);

    // The wall-control thread's report that the host processor is lost
    // stays in front of that note, even when a read-back ends.
    host.unplug();
    EXPECT_TRUE(waitUntil([&] { return panel.panel2() == QStringLiteral("SNMP update failed"); }, 10000ms))
        << panel.panel2().toStdString();
    f.GetCurrentSettings();
    EXPECT_EQ(panel.panel2(), QStringLiteral("SNMP update failed"));
    host.replug();
}

TEST(SolluxForm, AHostThatStopsAnsweringIsReadAgainAtTheKitsIntervalOnceItAnswers) {
    // The host processor stops answering mid-session; an analog click is
    // then lost. What it carried waits: the kit asks for it at its growing
    // interval, whatever the wall-control thread's polls say, and a lost
    // write makes no silent host (no box; the other host features stay).
    // Once it answers, the analog I/O is read again, the word alone (the
    // host's version is known), and usable.
    const std::string a = "127.0.28.156";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    Panel panel(a, false);
    TSolluxCtlForm& f = *panel.f;
    Dialogs::Recorder rec;
    ASSERT_TRUE(f.RemoteThread);
    // The wall-control thread has heard the host.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = env().journal(h);
            return std::any_of(all.begin(), all.end(), [](const cnsim::JournalEntry& e) { return e.answered; });
        },
        5000ms));
    host.unplug();
    env().agent().clearJournal();
    clickItem(f.rgPwr[0], 1 - selected(f.rgPwr[0]));
    ASSERT_EQ(env().journal(h, 0xA3).size(), 2u);   // the SET and its retry, unanswered
    ASSERT_FALSE(f.rgPwr[0]->isEnabled());
    EXPECT_TRUE(f.ReadBack().Waiting());
    env().agent().clearJournal();
    serveFor(4000ms);
    // A try, and then a wait before the next: each try waits about a second
    // for the word, and as long for the probe that tells whether the host
    // is there at all, before the host counts as silent.
    const size_t tries = asked(h, kHostTree + "5.3.0");
    EXPECT_GE(tries, 1u);
    EXPECT_LE(tries, 3u);
    for (const auto& e : hostRequests(h))
        EXPECT_TRUE(e.varbinds[0].first == kHostTree + "5.3.0" || e.varbinds[0].first == TReadAgainThread::kProbe)
            << e.varbinds[0].first;
    EXPECT_FALSE(f.HostSilent());
    EXPECT_TRUE(f.gb_WT1Config->isEnabled());
    const int32_t meanwhile = 0x1F | (0x35 << 8) | 0x10000 | 0x4000;
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(meanwhile));
    env().agent().clearJournal();
    host.replug();
    ASSERT_TRUE(waitUntil([&] { return f.rgPwr[0]->isEnabled() && f.ReadBack().Note().isEmpty(); }, 15000ms))
        << f.ReadBack().Note().toStdString();
    EXPECT_EQ(selected(f.rgLineGain[0]), 1);
    EXPECT_EQ(selected(f.rgMicGain[1]), 5);
    EXPECT_EQ(asked(h, kHostTree + "13.1.0"), 0u);
    EXPECT_TRUE(rec.Requests().empty()) << rec.Requests().front().text.toStdString();
}

TEST(SolluxForm, AHostThatNeverAnswersItsVersionIsUsedOnceItAnswersTheRest) {
    // The host processor answers everything but its version, the open's
    // first read of it: it is called silent, once, and what it holds waits.
    // The kit reads that by itself: the host features come back, and the
    // version is not asked over and over (the label says it is not known).
    const std::string a = "127.0.28.160";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    const int32_t armWord = 0x3F | (0x15 << 8) | 0x20000 | 0x40;
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(armWord));
    host.dropRequestsNaming(kHostTree + "13.1.0", true);
    Dialogs::Recorder rec;
    Panel panel(a, false);
    TSolluxCtlForm& f = *panel.f;
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_TRUE(rec.Requests()[0].text.startsWith(
        QStringLiteral("The unit's host processor %1 does not answer (error 40).").arg(QString::fromStdString(h))));
    EXPECT_TRUE(f.HostSilent());
    EXPECT_FALSE(f.gb_WT1Config->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !f.HostSilent() && f.rgPwr[0]->isEnabled() && f.btn_WP4Set->isEnabled(); },
                          10000ms))
        << f.ReadBack().Note().toStdString();
    EXPECT_TRUE(f.gb_WT1Config->isEnabled() && f.gb_WP4Config->isEnabled());
    EXPECT_EQ(selected(f.rgLineGain[0]), 2);
    EXPECT_EQ(selected(f.rgMicGain[1]), 4);
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
    EXPECT_EQ(f.lbl_ProcessorVer->text(), QStringLiteral("V x.x"));
    env().agent().clearJournal();
    serveFor(5000ms);
    EXPECT_EQ(asked(h, kHostTree + "13.1.0"), 0u);
    EXPECT_TRUE(hostRequests(h).empty());
    EXPECT_EQ(rec.Requests().size(), 1u);
    host.dropRequestsNaming(kHostTree + "13.1.0", false);
}

TEST(SolluxForm, ACancelledRecallIsWatchedAndReadAgainOnceTheUnitIsDone) {
    const std::string a = "127.0.28.58";
    cnsim::Unit& u = env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(0x0F | (0x0F << 8) | 0x10000 | 0x20000));
    Panel panel(a, false);
    TSolluxCtlForm& f = *panel.f;
    Dialogs::Recorder rec;
    ASSERT_TRUE(f.rgPwr[0]->isEnabled());

    // The unit goes on recalling after Cancel, and the recall changes it.
    cnsim::setSolluxPresetBusyPolls(host, 1000000);
    env().agent().clearJournal();
    clickInNextSelection(QStringLiteral("btn_Preset3"));
    cancelNextWait();
    clickButton(f.btn_LoadFile);
    for (const auto& r : rec.Requests())
        ADD_FAILURE() << r.text.toStdString();
    ASSERT_TRUE(f.WatchingRecall());
    const int32_t recalled = 0x15 | (0x15 << 8) | 0x20000 | 0x40;
    host.setValue(kHostTree + "5.3.0", cnsim::Value::makeInt(recalled));
    u.setValue(oidOf("PreProcessing/MaxGain", "g_1"), cnsim::Value::makeInt(word(CRUNCHER_Gain(-30.0))));

    // Until the unit is done nothing shown counts as its own, but the host's
    // address, which a recall does not move.
    EXPECT_TRUE(f.ReadBack().Note().startsWith(QStringLiteral("Analog I/O, Analog input 1-2")))
        << f.ReadBack().Note().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*>{f.rgPwr[0], f.rgMicGain[1], f.fdrInGain[0], f.fdrOutGain[3],
                                                      f.ck_Crosspoint[4][4], f.btn_WP4Set})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(f.btn_WP4Refresh->isEnabled());
    f.PageControl1->setCurrentWidget(f.TabSheet1);
    serveFor(300ms);
    QDir().mkpath(kScreens);
    EXPECT_TRUE(f.grab().save(kScreens + "/sollux_recall_cancelled.png"));
    // An analog click sends nothing. Save, a file Load and a room Set are
    // refused with the reason, as a preset command is: the recall would
    // overwrite what they write, and a file would hold what it has not yet
    // written. Refresh still shows the rooms.
    env().agent().clearJournal();
    clickItem(f.rgPwr[0], 0);
    EXPECT_TRUE(sets(h).empty());
    const QString kBusy = QStringLiteral("Previous load/save not yet complete");
    for (QPushButton* b : {f.btn_SaveFile, f.btn_LoadFile}) {
        rec.Clear();
        bool selection = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&selection] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TSolluxLoadSaveSel*>(w); d && d->isVisible()) {
                    selection = true;
                    d->done(TSolluxLoadSaveSel::kCancel);
                }
        });
        watch.start();
        clickButton(b);
        EXPECT_FALSE(selection) << b->objectName().toStdString();
        ASSERT_EQ(rec.Requests().size(), 1u) << b->objectName().toStdString();
        EXPECT_EQ(rec.Requests()[0].text, kBusy);
    }
    f.PageControl1->setCurrentWidget(f.TabSheet6);
    clickButton(f.btn_WP4Refresh);
    ASSERT_TRUE(f.btn_WP4Set->isEnabled());
    rec.Clear();
    clickButton(f.btn_WP4Set);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, kBusy);
    EXPECT_TRUE(sets(h).empty());
    rec.Clear();
    // The status is still watched; nothing is read back yet.
    env().agent().clearJournal();
    ASSERT_TRUE(waitUntil([&] { return env().journal(h, 0xA0).size() >= 2; }));
    for (const auto& e : hostRequests(h))
        EXPECT_EQ(e.varbinds[0].first, kHostTree + "5.2.0");
    for (const auto& e : env().journal(a, 0xA0))   // the meters' polls only
        EXPECT_NE(e.varbinds[0].first, oidOf("PreProcessing/MaxGain", "g_1"));
    // All waits but the rooms, which the refresh read, and the host's address.
    EXPECT_TRUE(f.ReadBack().Note().startsWith(QStringLiteral("Analog I/O, Analog input 1-2")))
        << f.ReadBack().Note().toStdString();
    EXPECT_TRUE(f.ReadBack().Note().endsWith(QStringLiteral("Mixer CO 3+4, Preset load not read from the unit: "
                                                            "reading again when it answers")))
        << f.ReadBack().Note().toStdString();

    // The unit is done: everything is read again and usable.
    cnsim::setSolluxPresetBusyPolls(host, 0);
    ASSERT_TRUE(waitUntil([&] { return !f.WatchingRecall() && !f.ReadBack().Waiting(); }));
    EXPECT_NEAR(f.fdrInGain[0]->GetFaderPosition(), -30.0, 0.001);
    EXPECT_EQ(f.rgMicGain[0]->ItemIndex(), 4);
    EXPECT_EQ(f.rgPwr[0]->ItemIndex(), 1);
    EXPECT_TRUE(panel.panel2().isEmpty()) << panel.panel2().toStdString();
    env().agent().clearJournal();
    clickItem(f.rgPwr[0], 0);
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_EQ(sets(h)[0].varbinds[0].second.integer, recalled | 0x10000);
    cnsim::setSolluxPresetBusyPolls(host, 3);
}

TEST(SolluxForm, ARecallWatchedThroughAMinuteOfHostSilenceIsReadSoonAfterTheHostReportsItDone) {
    // A preset load cancelled while the unit goes on recalling; its host
    // processor then falls silent for 70 s. Once it answers again and
    // reports the recall done, the whole panel is read again within 3 s,
    // whatever the kit's pace reached meanwhile.
    const std::string a = "127.0.28.74";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    Panel panel(a, false);
    TSolluxCtlForm& f = *panel.f;
    Dialogs::Recorder rec;
    cnsim::setSolluxPresetBusyPolls(host, 1000000);
    clickInNextSelection(QStringLiteral("btn_Preset2"));
    cancelNextWait();
    clickButton(f.btn_LoadFile);
    ASSERT_TRUE(f.WatchingRecall());
    host.unplug();
    serveFor(70s);
    EXPECT_TRUE(f.WatchingRecall());
    EXPECT_FALSE(f.fdrInGain[0]->isEnabled());
    cnsim::setSolluxPresetBusyPolls(host, 0);
    host.replug();
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return !f.WatchingRecall() && !f.ReadBack().Waiting(); }, 60000ms))
        << f.ReadBack().Note().toStdString();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - answered);
    EXPECT_WITHIN(took.count(), 3001) << "read again " << took.count() << " ms after the host reported the recall done";
    for (QWidget* w : std::initializer_list<QWidget*>{f.rgPwr[0], f.fdrInGain[0], f.fdrOutGain[3], f.ck_Crosspoint[4][4]})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(f.ReadBack().Note(), QString());
    cnsim::setSolluxPresetBusyPolls(host, 3);
}

TEST(SolluxForm, ARecallWhoseWatchGaveUpIsReadOnceTheHostReportsItDone) {
    // The watch after Cancel has the wait's limits, its deadline and failed
    // status reads in a row: there the refusals end (a file Load works
    // again) and panel 2 says why nothing is read. The recall's status is
    // still read, by the kit, and nothing else: once the host processor
    // reports it done, the whole unit is read again, with no reopen. The
    // host processor then answers only a request's third copy, out of the
    // panel's own session's reach (two copies): only the kit's reading
    // thread hears it, so nothing of the watch can hold the window.
    struct Case {
        const char* name;
        const char* unit;
        bool statusFails;   // else the unit never finishes
        std::chrono::milliseconds deadline;
        QString shot;
    } cases[] = {
        {"status unreadable", "127.0.28.70", true, 30s, {}},
        {"never finishes", "127.0.28.72", false, 1500ms, QStringLiteral("sollux_recall_not_seen.png")},
    };
    const QString kNotSeen = QStringLiteral(
        "Preset load: its end not seen yet; the unit is read again once its host processor reports it done");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = c.unit;
        cnsim::Unit& u = env().unit(a);
        cnsim::Unit& host = env().host(a);
        const std::string h = nextAddress(a);
        Panel panel(a, false);
        TSolluxCtlForm& f = *panel.f;
        Dialogs::Recorder rec;
        // Failed reads end the wait sooner than the deadline: eight of them
        // take two seconds at its pace, far more at the kit's.
        f.ConfigurePresetWait = [&c](TSolluxLoadSaveSel& w) {
            w.Deadline = c.deadline;
            w.MaxFailedReads = c.statusFails ? 3 : 8;
        };
        cnsim::setSolluxPresetBusyPolls(host, 1000000);
        clickInNextSelection(QStringLiteral("btn_Preset4"));
        cancelNextWait([&host, &c](TSolluxLoadSaveSel*) {
            if (c.statusFails)
                host.failWith(5);
        });
        const auto started = std::chrono::steady_clock::now();
        clickButton(f.btn_LoadFile);
        ASSERT_TRUE(f.WatchingRecall());
        EXPECT_TRUE(f.RefusingWhileRecalling());
        ASSERT_TRUE(waitUntil([&] { return !f.RefusingWhileRecalling(); }, 60000ms));
        if (!c.statusFails) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, c.deadline);
        }
        host.failWith(0);
        EXPECT_TRUE(f.WatchingRecall());
        EXPECT_EQ(panel.panel2(), kNotSeen);
        EXPECT_TRUE(rec.Requests().empty());
        // Out of the panel's own session's reach from now on (its two
        // copies of a request go unanswered), not of the kit's reading
        // thread, which sends more.
        host.answerFromCopy(3);
        int32_t status = 0;
        EXPECT_TRUE(Unanswered(f.Device->GetPresetStatus(&status)));
        for (QWidget* w : std::initializer_list<QWidget*>{f.rgPwr[0], f.fdrInGain[0], f.fdrOutGain[3], f.ck_Crosspoint[4][4]})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        if (!c.shot.isEmpty()) {
            QDir().mkpath(kScreens);
            f.PageControl1->setCurrentWidget(f.TabSheet1);
            serveFor(50ms);
            EXPECT_TRUE(f.grab().save(kScreens + QStringLiteral("/") + c.shot));
        }
        // Only the recall's status is read meanwhile.
        env().agent().clearJournal();
        serveFor(1500ms);
        for (const auto& e : hostRequests(h))
            EXPECT_EQ(e.varbinds[0].first, kHostTree + "5.2.0");
        for (const auto& e : env().journal(a, 0xA0))
            EXPECT_NE(e.varbinds[0].first, oidOf("PreProcessing/MaxGain", "g_1"));
        // Nothing refused any more: a file Load offers its selection window,
        // and Save says what it says of a panel not read.
        rec.Clear();
        clickInNextSelection(QStringLiteral("btn_File"));
        clickButton(f.btn_SaveFile);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text,
                  QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit"));
        rec.Clear();
        bool selection = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&selection] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TSolluxLoadSaveSel*>(w); d && d->isVisible()) {
                    selection = true;
                    d->done(TSolluxLoadSaveSel::kCancel);
                }
        });
        watch.start();
        clickButton(f.btn_LoadFile);
        watch.stop();
        EXPECT_TRUE(selection);
        EXPECT_TRUE(rec.Requests().empty()) << rec.Requests().front().text.toStdString();
        // The host processor reports the recall done: the unit is read
        // again, showing what the recall left.
        u.setValue(oidOf("PreProcessing/MaxGain", "g_1"), cnsim::Value::makeInt(word(CRUNCHER_Gain(-33.0))));
        cnsim::setSolluxPresetBusyPolls(host, 0);
        ASSERT_TRUE(waitUntil([&] { return !f.WatchingRecall() && f.fdrInGain[0]->isEnabled() && f.rgPwr[0]->isEnabled(); },
                              20000ms))
            << f.ReadBack().Note().toStdString();
        EXPECT_NEAR(f.fdrInGain[0]->GetFaderPosition(), -33.0, 0.001);
        EXPECT_TRUE(waitUntil([&] { return f.ReadBack().Note().isEmpty(); }, 10000ms)) << f.ReadBack().Note().toStdString();
        EXPECT_FALSE(panel.panel2().contains(QStringLiteral("Preset load"))) << panel.panel2().toStdString();
        EXPECT_TRUE(rec.Requests().empty());
        host.answerFromCopy(0);
        cnsim::setSolluxPresetBusyPolls(host, 3);
    }
}

TEST(SolluxForm, RoomsAreSetOnlyOnceARefreshReadThem) {
    // The unit refuses the read of the rooms at open (an answer that is no
    // number): the rooms are not known, and are asked again at the kit's
    // growing interval until the unit gives them.
    const std::string a = "127.0.28.62";
    env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    Dialogs::Recorder rec;
    host.wrongTypeFor(kHostTree + "1.1.0", true);
    Panel panel(a, false);
    TSolluxCtlForm& f = *panel.f;
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:5 in GetCurrentSettings."));
    EXPECT_EQ(f.ReadBack().Note(), QStringLiteral("Rooms not read from the unit: reading again when it answers"));
    EXPECT_FALSE(f.btn_WP4Set->isEnabled());
    EXPECT_FALSE(f.edit_Name[0]->isEnabled());
    EXPECT_TRUE(f.btn_WP4Refresh->isEnabled());
    // Set sends nothing: the page's design state is no room setup.
    env().agent().clearJournal();
    clickButton(f.btn_WP4Set);
    EXPECT_TRUE(sets(h).empty());
    serveFor(2500ms);
    EXPECT_GE(asked(h, kHostTree + "1.1.0"), 1u);
    EXPECT_LE(asked(h, kHostTree + "1.1.0"), 4u);
    EXPECT_FALSE(f.btn_WP4Set->isEnabled());
    EXPECT_EQ(rec.Requests().size(), 1u);
    host.wrongTypeFor(kHostTree + "1.1.0", false);
    ASSERT_TRUE(waitUntil([&] { return f.btn_WP4Set->isEnabled(); }, 10000ms)) << f.ReadBack().Note().toStdString();
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();

    // Refresh reads the rooms; Set then writes what the user changed only.
    clickButton(f.btn_WP4Refresh);
    EXPECT_TRUE(f.btn_WP4Set->isEnabled());
    EXPECT_TRUE(f.cb_Room[3]->isChecked());
    EXPECT_FALSE(f.cb_Room[2]->isEnabled());   // the rooms' own rule
    QTest::mouseClick(f.edit_Name[0], Qt::LeftButton);
    QTest::keyClick(f.edit_Name[0], Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f.edit_Name[0], QStringLiteral("Hall"));
    clickButton(f.btn_WP4Set);
    auto s = sets(h);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].varbinds[0].second.integer, 4);
    EXPECT_EQ(s[1].varbinds[0].second.integer, 0x4812);
    EXPECT_EQ(s[1].varbinds[1].second.octets, "Hall");
    EXPECT_EQ(s[1].varbinds[4].second.octets, "Room D");

    // A Set that is not answered leaves the rooms unknown: Set unusable
    // until they are read again, which the panel does by itself once the
    // host processor answers, showing what it holds. Meanwhile the host
    // processor, which answers everything else, is no silent one: the
    // analog I/O stays usable, and the rooms are asked for at a growing
    // interval, never over and over.
    host.dropRequestsNaming(kHostTree + "3.1.0", true);
    QTest::keyClicks(f.edit_Name[0], QStringLiteral(" 2"));
    clickButton(f.btn_WP4Set);
    EXPECT_EQ(panel.panel2(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f.btn_WP4Set->isEnabled());
    EXPECT_TRUE(f.btn_WP4Refresh->isEnabled());
    env().agent().clearJournal();
    clickButton(f.btn_WP4Set);
    EXPECT_TRUE(sets(h).empty());
    serveFor(4000ms);
    const size_t roomReads = asked(h, kHostTree + "3.1.0");
    EXPECT_GE(roomReads, 1u);
    EXPECT_LE(roomReads, 3u);
    EXPECT_FALSE(f.HostSilent());
    EXPECT_TRUE(f.gb_WT1Config->isEnabled());
    ASSERT_TRUE(f.rgOutBoost[1]->isEnabled());
    env().agent().clearJournal();
    clickItem(f.rgOutBoost[1], 1 - selected(f.rgOutBoost[1]));
    ASSERT_EQ(sets(h).size(), 1u);
    EXPECT_TRUE(sets(h)[0].answered);
    EXPECT_TRUE(rec.Requests().size() == 1u) << rec.Requests().back().text.toStdString();
    host.setValue(kHostTree + "11.2.0", cnsim::Value::makeString("Lobby"));
    host.dropRequestsNaming(kHostTree + "3.1.0", false);
    ASSERT_TRUE(waitUntil([&] { return f.btn_WP4Set->isEnabled(); }, 10000ms));
    EXPECT_EQ(f.edit_Name[0]->text(), QStringLiteral("Hall"));
    EXPECT_EQ(f.edit_Name[1]->text(), QStringLiteral("Lobby"));
    EXPECT_TRUE(f.ReadBack().Note().isEmpty()) << f.ReadBack().Note().toStdString();
}

TEST(SolluxForm, TheReadBackSendsOnlyTheGetsItNeeds) {
    // With every answer a little late, as across a network, the threads'
    // polls would fall inside the read-back if they ran during it.
    const std::string a = "127.0.28.64";
    cnsim::Unit& u = env().unit(a);
    cnsim::Unit& host = env().host(a);
    const std::string h = nextAddress(a);
    u.setDelay(3ms);
    host.setDelay(3ms);
    env().agent().clearJournal();
    Panel panel(a, false, false);
    std::vector<cnsim::JournalEntry> atFill;
    struct FillWatch : QObject {
        std::function<void()> filled;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::DynamicPropertyChange &&
                static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "halvaneFilled" && filled)
                filled();
            return false;
        }
    } watch;
    watch.filled = [&] { atFill = env().agent().journal(); };
    panel.f->installEventFilter(&watch);
    panel.f->show();
    ASSERT_TRUE(waitUntil([&] { return panel.f->Filled(); }));
    u.setDelay(0ms);
    host.setDelay(0ms);
    // The host address (its static word, then the dynamic one), the
    // CobraNet version, the host processor's version and analog word, 18
    // input and 6 output strips, the rooms, three crosspoint pairs: each
    // once, nothing else.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : atFill)
        if (e.pduType == 0xA0)
            got.push_back({e.unitAddress, e.varbinds[0].first});
    std::vector<std::pair<std::string, std::string>> want = {
        {a, "1.3.6.1.4.1.2680.1.3.3.3.1.2.5"}, {a, "1.3.6.1.4.1.2680.1.3.3.3.1.2.7"},
        {a, "1.3.6.1.4.1.2680.1.3.3.1.1.0"},   {h, kHostTree + "13.1.0"},
        {h, kHostTree + "5.3.0"}};
    for (int c = 0; c < 18; ++c)
        want.push_back({a, oidOf("PreProcessing/MaxGain", QStringLiteral("g_%1").arg(c + 1))});
    for (int o = 0; o < 6; ++o)
        want.push_back({a, oidOf(QStringLiteral("PostProcessing/Parametric%1%2").arg(o + 1).arg(1), "g")});
    want.push_back({h, kHostTree + "1.1.0"});
    for (int g = 0; g < 3; ++g)
        want.push_back({a, oidOf("18x6 Mixer", QStringLiteral("input_1_output_%1_send").arg(2 * g + 1))});
    EXPECT_EQ(got, want);
}

// Before the tests that end the application: Qt leaves every modal loop
// started after such an end at once.
TEST(SolluxForm, AnUnpluggedUnitGivesOneBoxAndNothingUnreadIsSaved) {
    const std::string ip = "127.0.28.80";
    auto& u = env().unit(ip);
    Dialogs::Recorder rec;
    Panel p(ip, false, false);
    ASSERT_FALSE(p.setup.Failed());
    u.unplug();
    p.f->show();
    EXPECT_TRUE(waitUntil([&] { return p.f->Filled(); }, 30000ms));
    // The first read that is not answered ends the read-back.
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings"));
    // The panel's defaults are no settings of the unit: Save refuses them
    // before any file is asked for.
    rec.Clear();
    clickInNextSelection(QStringLiteral("btn_File"));
    clickButton(p.f->btn_SaveFile);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text,
              QStringLiteral("Save Error: Could not write Local Input Channel data\n\nnot read from the unit"));
    p.f->close();
    p.f.reset();
    u.replug();
}

TEST(SolluxForm, AControlWithATagPastItsStripsEndsTheApplication) {
    const std::string a = "127.0.28.14";
    env().unit(a);
    struct Case {
        const char* text;
        std::function<void(TSolluxCtlForm&)> fire;
    } cases[] = {
        {"Error in InputGainChange.",
         [](TSolluxCtlForm& f) {
             f.fdrInGain[0]->SetTag(18);
             typeInto(f.fdrInGain[0], QStringLiteral("-20"));
         }},
        {"Error in InputAutoMixerModeClick.",
         [](TSolluxCtlForm& f) {
             f.rgAutoMixerMode[3]->SetTag(18);
             clickItem(f.rgAutoMixerMode[3], 1);
         }},
        {"Error in InputNOMSendClick.",
         [](TSolluxCtlForm& f) {
             f.rgNOMSend[5]->SetTag(-1);
             clickItem(f.rgNOMSend[5], 0);
         }},
    };
    for (const Case& c : cases) {
        Dialogs::Recorder rec;
        {
            Panel p(a, false);
            env().agent().clearJournal();
            c.fire(*p.f);
            EXPECT_TRUE(AppServices::TerminateRequested()) << c.text;
            ASSERT_FALSE(rec.Requests().empty()) << c.text;
            EXPECT_EQ(rec.Requests()[0].text, QString::fromLatin1(c.text));
            EXPECT_TRUE(sets(a).empty()) << c.text;
        }
        AppServices::ResetTerminateRequest();
    }
}

TEST(SolluxForm, AnInvalidHostConfigurationEndsTheApplication) {
    const std::string a = "127.0.28.16";
    auto& u = env().unit(a);
    u.setValue("1.3.6.1.4.1.2680.1.3.3.3.1.2.7", cnsim::Value::makeInt(0));
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    {
        Panel p(a, false);
        EXPECT_TRUE(p.setup.Failed());
        EXPECT_TRUE(AppServices::TerminateRequested());
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Invalid Sollux IP Configuration"));
        EXPECT_FALSE(p.f->RemoteThread);
    }
    // Nothing went to any host processor, and no thread ever ran.
    EXPECT_TRUE(env().journal(nextAddress(a)).empty());
    AppServices::ResetTerminateRequest();
}

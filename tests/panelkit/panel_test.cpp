// What the kit builds around every panel: the status bar's panels, the
// selection window of the Save button, the meters' bar shapes as the panels
// get them, and a reduction bar that shows values outside its range at its
// end, through a real panel's meter hand-over against cnsim.
#include "KimbrelCtl.h"
#include "PravikCtl.h"
#include "ZunderCtl.h"
#include "LoadSaveSel.h"
#include "PanelBase.h"
#include "PanelWidgets.h"
#include "SolluxCtl.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLevelMeter.h"
#include "TessaroCtl.h"
#include "TessaroRev2Ctl.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/EventWait.h"
#include "tests/support/SimTestEnv.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using halvane::test::waitUntil;

namespace {

halvane::test::SimAgentEnv& env() { return halvane::test::sharedSimEnv(); }

class BarePanel : public TPanelBase {
public:
    BarePanel(QWidget* owner, Style style) : TPanelBase(args(owner), style) {
        auto* v = new QVBoxLayout(this);
        v->addStretch(1);
        v->addWidget(BuildStatusBar());
    }

protected:
    void FormShow() override {}

private:
    static PluginEntry::PanelArgs args(QWidget* owner) {
        PluginEntry::PanelArgs a;
        a.owner = owner;
        a.demo = true;
        return a;
    }
};

}  // namespace

// Panel 2 is at least its designed 50 wide and, as the last panel, runs to
// the end of the bar, so a long message is never cut.
TEST(PanelStatusBar, PanelTwoHasItsWidthAndRunsToTheEnd) {
    env();
    for (int width : {300, 700}) {   // 300: narrower than the three panels
        BarePanel p(nullptr, TPanelBase::Style{});
        p.setFixedSize(width, 80);
        p.show();
        QCoreApplication::processEvents();
        const QRect bar = p.StatusBar->contentsRect();
        const QRect two = p.StatusPanel2->geometry();
        EXPECT_EQ(p.StatusPanel0->width(), 75) << width;
        EXPECT_EQ(p.ProgressBar->width(), 200) << width;
        EXPECT_GE(two.width(), 50) << width;
        EXPECT_GE(two.right(), bar.right() - 8) << width;
    }
}

// The selection window: a dialog border without caption or close box,
// centred on the main form that owns the panel.
TEST(LoadSaveSel, ADialogBorderCentredOnTheMainForm) {
    env();
    QWidget main;
    main.setGeometry(100, 120, 665, 540);
    main.show();
    BarePanel panel(&main, TPanelBase::Style{});
    panel.setGeometry(400, 300, 300, 200);
    panel.show();
    QCoreApplication::processEvents();
    TLoadSaveSel sel(&panel, true, QStringLiteral("TTessaroLoadSaveSel"));
    sel.show();
    QCoreApplication::processEvents();
    const Qt::WindowFlags f = sel.windowFlags();
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(f & Qt::FramelessWindowHint);
    EXPECT_FALSE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(sel.isModal());
    const QPoint centre = sel.frameGeometry().center();
    const QPoint mainCentre = main.frameGeometry().center();
    EXPECT_LE((centre - mainCentre).manhattanLength(), 1) << centre.x() << "," << centre.y();
    sel.done(TLoadSaveSel::kCancel);
}

// The bars of the meters as each panel has them: bar height, gap and offset,
// and where the Pravik/Zunder gain meters turn red and yellow.
TEST(PanelMeters, EachPanelsMetersHaveTheirBars) {
    env();
    struct Meter {
        const char* name;
        int barHeight, gap, offset;
        int red = -1, yellow = -1;   // -1: not checked here
    };
    using Make = std::function<std::unique_ptr<TPanelBase>(const PluginEntry::PanelArgs&)>;
    struct Case {
        const char* panel;
        Make make;
        std::vector<Meter> meters;
    };
    const QString folder = QStringLiteral(HALVANE_BIN_DIR);
    const Case cases[] = {
        {"Tessaro",
         [&](const PluginEntry::PanelArgs& a) { return std::make_unique<Tfrm_TessaroCtl>(a, Tfrm_TessaroCtl::Options{folder}); },
         {{"mtr_InGain1", 3, 1, 0}, {"mtr_InGain8", 3, 1, 0}, {"mtr_OutReduction1", 2, 1, 0}}},
        {"TessaroRev2",
         [&](const PluginEntry::PanelArgs& a) {
             return std::make_unique<Tfrm_TessaroRev2Ctl>(a, Tfrm_TessaroRev2Ctl::Options{folder});
         },
         {{"mtr_InGain1", 3, 1, 0}, {"mtr_OutReduction4", 2, 1, 0}}},
        {"Sollux",
         [&](const PluginEntry::PanelArgs& a) { return std::make_unique<TSolluxCtlForm>(a, TSolluxCtlForm::Options{folder}); },
         {{"mtrInGain1", 3, 1, 1}, {"mtrInGain18", 3, 1, 1}, {"mtrOutGain1", 3, 1, 1}, {"mtrOutGain6", 3, 1, 1},
          {"mtrOutReduction1", 2, 1, 0}}},
        {"PravikK8",
         [&](const PluginEntry::PanelArgs& a) { return std::make_unique<TPravikK8CtlForm>(a, TPravikK8CtlForm::Options{folder}); },
         {{"mtrGain1", 5, 1, 0, 93, 75}, {"mtrGain8", 5, 1, 0, 93, 75}}},
        {"ZunderV2",
         [&](const PluginEntry::PanelArgs& a) { return std::make_unique<TZunderV2CtlForm>(a, TZunderV2CtlForm::Options{folder}); },
         {{"mtrGain1", 5, 1, 0, 93, 75}, {"mtrGain2", 5, 1, 0, 93, 75}}},
    };
    for (const Case& c : cases) {
        Dialogs::Recorder rec;
        PluginEntry::PanelArgs a;
        a.ipAddress = QStringLiteral("0.0.0.0");
        a.demo = true;
        auto p = c.make(a);
        for (const Meter& m : c.meters) {
            auto* t = p->findChild<TLevelMeter*>(QString::fromLatin1(m.name));
            ASSERT_TRUE(t) << c.panel << " " << m.name;
            EXPECT_EQ(t->GetBarHeight(), m.barHeight) << c.panel << " " << m.name;
            EXPECT_EQ(t->GetBarGap(), m.gap) << c.panel << " " << m.name;
            EXPECT_EQ(t->GetBarOffset(), m.offset) << c.panel << " " << m.name;
            if (m.red >= 0) {
                EXPECT_EQ(t->GetRed(), m.red) << c.panel << " " << m.name;
            }
            if (m.yellow >= 0) {
                EXPECT_EQ(t->GetYellow(), m.yellow) << c.panel << " " << m.name;
            }
        }
    }
}

// The kit's builders give what they are asked for: a reduction bar in one
// colour keeps the thresholds it is built with, and a fader never runs below
// its own floor of 100 pixels (a shorter track loses its travel).
TEST(PanelKitBuilders, AReductionBarKeepsItsThresholdsAndAFaderItsFloor) {
    env();
    const struct { int yellow, red; } bars[] = {{40, 91}, {50, 75}, {80, 97}, {20, 30}};
    for (auto c : bars) {
        std::unique_ptr<TLevelMeter> m(PanelKit::ReductionMeter(QStringLiteral("m"), 10, 60, clLime, c.yellow, c.red));
        EXPECT_EQ(m->GetYellow(), c.yellow) << c.yellow << "/" << c.red;
        EXPECT_EQ(m->GetRed(), c.red) << c.yellow << "/" << c.red;
        EXPECT_FALSE(m->GetColourGradient());
        EXPECT_EQ(m->GetBarColour(), clLime);
    }
    for (int h : {60, 96, 100, 150}) {
        std::unique_ptr<TFader> f(PanelKit::Fader(QStringLiteral("f"), 0, h));
        EXPECT_EQ(f->height(), std::max(h, 100)) << h;
        EXPECT_EQ(f->minimumHeight(), std::max(h, 100)) << h;
    }
}

// A Kimbrel unit's reduction words through the panel's meter hand-over: a
// reduction beyond the bar's range and a word of 0 (187 dB) show the bar's
// maximum, a reduction inside it shows itself.
TEST(PanelMeters, AReductionBeyondTheBarShowsItsMaximum) {
    const std::string ip = "127.0.29.40";
    auto& u = env().unitOf("Kimbrel 4 I/O", ip);
    auto reductionOid = [](int ch) {
        return halvane::test::descriptionOid(QStringLiteral("Kimbrel[DSP].xml"),
                                             QStringLiteral("CH%1 Input Processing/Compressor/Compressor").arg(ch),
                                             QStringLiteral("dsp_reduction"));
    };
    // Received words (the thread adds one): 0, about 40 dB, 6 dB, and 0 again
    // on a bar whose range ends at 30.
    const int32_t words[4] = {0, 21474836, 1073741823, 0};
    for (int c = 0; c < 4; ++c) {
        ASSERT_FALSE(reductionOid(c + 1).empty()) << c;
        u.setDynamic(reductionOid(c + 1), [w = words[c]] { return cnsim::Value::makeInt(w); });
    }
    Dialogs::Recorder rec;
    PluginEntry::PanelArgs a;
    a.ipAddress = QString::fromStdString(ip);
    TKimbrelCtlForm form(a, TKimbrelCtlFormBase::Options{QStringLiteral(HALVANE_BIN_DIR)});
    form.show();
    QCoreApplication::processEvents();
    for (auto& ch : form.Ch)   // a bypassed block shows 0 whatever the word
        ch.cbtnCompBypass->SetBtnActive(false);
    QProgressBar* bars[4];
    for (int c = 0; c < 4; ++c)
        bars[c] = form.Ch[c].mtrCompReduction;
    EXPECT_EQ(bars[0]->maximum(), 35);
    EXPECT_EQ(bars[3]->maximum(), 30);
    const int expected[4] = {35, 35, 6, 30};
    EXPECT_TRUE(waitUntil(
        [&] {
            for (int c = 0; c < 4; ++c)
                if (bars[c]->value() != expected[c])
                    return false;
            return true;
        },
        5s))
        << bars[0]->value() << " " << bars[1]->value() << " " << bars[2]->value() << " " << bars[3]->value();
    EXPECT_TRUE(rec.Requests().empty());
    form.close();
}

// A pause asked for right after the threads were resumed (the worker still
// parked) holds: each registered thread stays paused until it is released.
TEST(PanelThreads, APauseRightAfterAResumeHolds) {
    struct Cycler : TThread {
        std::atomic<int> cycles{0};
        void Execute() override {
            while (CheckPoint()) {
                ++cycles;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    halvane::test::testApp();
    BarePanel p(nullptr, TPanelBase::Style{});
    auto* t = new Cycler;
    p.AddThread(t, TPanelBase::ThreadRole::Meter);
    t->Resume();
    for (int round = 0; round < 20; ++round) {
        {
            auto paused = p.PauseThreads();
            ASSERT_TRUE(t->Parked()) << round;
            const int before = t->cycles.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(t->cycles.load(), before) << round;
        }
        // At once, while the worker has not woken from the last pause yet.
        auto paused = p.PauseThreads();
        EXPECT_TRUE(t->PauseRequested()) << round;
        const int before = t->cycles.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(t->cycles.load(), before) << round;
    }
    p.StopThreads();
}

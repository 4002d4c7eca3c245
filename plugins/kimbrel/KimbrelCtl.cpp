#include "KimbrelCtl.h"
#include "ReadBack.h"

#include "KimbrelDevice.h"
#include "KimbrelFile.h"
#include "KimbrelMeterThread.h"
#include "SettingsFile.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "ToneForm.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/hrcheck.h"
#include "platform/firmware/firmware.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

QString num(int n) { return QString::number(n); }

using PanelKit::Knob;

TControlButton* button(const QString& name, int tag, const QString& caption, VclColor colour) {
    auto* b = new TControlButton;
    b->setObjectName(name);
    b->SetTag(tag);
    b->SetCaption(caption);
    b->SetColor(colour);   // at its own 15 x 15: a wider button puts the caption beside the face
    return b;
}

// A reduction bar beside its scale from 0 down to -35 dB.
QWidget* reductionBar(const QString& name, int max, QProgressBar*& p) {
    p = new QProgressBar;
    p->setObjectName(name);
    p->setOrientation(Qt::Vertical);
    p->setRange(0, max);
    p->setValue(0);
    p->setTextVisible(false);
    p->setInvertedAppearance(true);   // reduction grows downwards from 0 dB
    p->setFixedSize(12, 90);
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(2);
    g->addWidget(p, 0, 0, 2, 1);
    g->addWidget(PanelKit::SmallLabel(QStringLiteral("0")), 0, 1, Qt::AlignTop | Qt::AlignLeft);
    g->addWidget(PanelKit::SmallLabel(QStringLiteral("-35")), 1, 1, Qt::AlignBottom | Qt::AlignLeft);
    g->setColumnStretch(2, 1);
    w->setFixedHeight(90);
    return w;
}

// Every mute, invert, solo and bypass button names its function and channel.
void hint(QWidget* w, const QString& text) { w->setToolTip(text); }

void compressorHints(TLabeledKnob* thresh, TLabeledKnob* ratio, TLabeledKnob* attack, TLabeledKnob* release,
                     TControlButton* bypass, const QString& channel) {
    hint(thresh, QStringLiteral("Compressor threshold from -100dB to 0dBFS"));
    hint(ratio, QStringLiteral("Compressor ratio from 1 to 100"));
    hint(attack, QStringLiteral("Compressor attack from 1 ms to 1 s"));
    hint(release, QStringLiteral("Compressor release from 10ms to 30s"));
    hint(bypass, QStringLiteral("Compressor bypass ") + channel);
}

void limiterHints(TLabeledKnob* thresh, TLabeledKnob* attack, TLabeledKnob* release, TControlButton* bypass,
                  const QString& channel) {
    hint(thresh, QStringLiteral("Limiter threshold value from -100dB to 0dBFS"));
    hint(attack, QStringLiteral("Limiter attack value from 1 ms to 1 s"));
    hint(release, QStringLiteral("Limiter release value from 10ms to 30s"));
    hint(bypass, QStringLiteral("Limiter bypass ") + channel);
}

const QString kFrequencyHint = QStringLiteral("Frequency from 20Hz to 20kHz");
const QString kGainHint = QStringLiteral("Gain from -12dB to 12dB");

TLED* led(const QString& name) { return PanelKit::Led(name); }
// A clip LED the design keeps invisible: still a child of the form, so it goes
// with the form and is found there under its name.
TLED* hiddenLed(const QString& name, QWidget* form) {
    TLED* l = PanelKit::Led(name);
    l->setParent(form);
    l->hide();
    return l;
}

// A value read from the unit reaches a knob only when it is a number (a
// stray word must not become NaN on a control that sends it back later).
void showKnob(TLabeledKnob* k, double v) {
    if (k)
        PanelKit::SetKnob(k, v);
}
void showFader(TFader* f, double v) {
    if (f)
        PanelKit::SetFader(f, v);
}
// A value with no control of its own: kept when it is a number (the
// handlers send it with their knob), else the channel is not read.
void keep(double* field, double v) {
    if (std::isnan(v))
        TReadBack::NoNumber();
    else
        *field = v;
}
void showActive(TControlButton* b, bool on) {
    if (b)
        b->SetBtnActive(on);
}
void turnOnIf(TControlButton* b, bool bit) {
    if (b && bit)
        b->TurnOn();
}
double knobAt(const TLabeledKnob* k) { return k ? k->GetKnobPosition() : 0.0; }
bool isOn(const TControlButton* b) { return b && b->GetBtnActive(); }

// Ticks a link box without its click handler running.
void tickQuietly(QCheckBox* b, bool on) {
    if (!b)
        return;
    const bool blocked = b->blockSignals(true);
    b->setChecked(on);
    b->blockSignals(blocked);
}

TPanelBase::Style panelStyle(bool poe) {
    TPanelBase::Style s;
    s.demoText = poe ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode");
    s.fatalEndsApplication = true;
    return s;
}

const QStringList kInputNames = {"In 1", "In 2", "In 3", "In 4", "CI 1", "CI 2", "CI 3",
                                 "CI 4", "CI 5", "CI 6", "CI 7", "CI 8", "Sine"};
const QStringList kOutputNames = {"Out1", "Out2", "Out3", "Out4", "CO 1", "CO 2",
                                  "CO 3", "CO 4", "CO 5", "CO 6", "CO 7", "CO 8"};
// The crosspoint knobs' colours, one per output row.
const VclColor kRowColours[kMatrixOutputs] = {clRed,   clGreen, clYellow, clAqua, clBlack, clPurple,
                                              clYellow, clBlack, clGreen,  clGray, clWhite, clAqua};
// The value box's caption while no crosspoint is selected.
const QString kNoCrosspoint = QStringLiteral("In   Out                 ");

}  // namespace

// ---- construction ------------------------------------------------------------

TKimbrelCtlFormBase::TKimbrelCtlFormBase(bool poe, const PluginEntry::PanelArgs& args, Options options)
    : TPanelBase(args, panelStyle(poe)), PoE(poe), options_(std::move(options)) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(poe ? QStringLiteral("KimbrelPoECtlForm") : QStringLiteral("KimbrelCtlForm"));
    setWindowTitle((poe ? QStringLiteral("KimbrelPoE Controls") : QStringLiteral("Kimbrel Controls")) +
                   QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    bindHandlers();
    makeSections();
    FormCreate();
}

TKimbrelCtlFormBase::~TKimbrelCtlFormBase() { FormDestroy(); }

void TKimbrelCtlFormBase::FormCreate() {
    try {
        const std::string ip = IPAddress.toStdString();
        QPointer<TKimbrelCtlFormBase> self(this);
        TKimbrelMeterThread::Panel mp;
        mp.update = [self](const TKimbrelMeterThread::Snapshot& s) {
            if (self)
                self->updateMeters(&s);
        };
        mp.showUpdateFailed = [self](const QString& t) {
            if (self)
                self->SetPanel2(t);
        };
        MeterThread = new TKimbrelMeterThread(PoE, ip, DemoMode != 0, options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
        TKimbrelDeviceBase::Settings ds;
        ds.demo = DemoMode != 0;
        ds.folder = options_.folder;
        ds.fatal = [this](const QString& t) { TerminateApp(t); };
        const std::string address = DemoMode ? std::string("0.0.0.0") : ip;
        if (PoE)
            Device = PoEDevice = new TKimbrelPoEDevice(address, false, ds);
        else
            Device = KimDevice = new TKimbrelDevice(address, false, ds);
        deployer_ = std::make_unique<firmware::Deployer>();
        StartStore = [this](const std::string& address, firmware::Job* job) {
            return deployer_->save_dsp_args(address, job);
        };
        PageControl1->setCurrentIndex(0);
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        InitialiseFailed(PoE ? QStringLiteral("KimbrelPoE: Unable to initialise")
                             : QStringLiteral("Kimbrel: Unable to initialise"));
    }
}

void TKimbrelCtlFormBase::FormDestroy() {
    // The thread ends before the device object goes.
    StopThreads();
    MeterThread = nullptr;
    delete Device;
    Device = nullptr;
    PoEDevice = nullptr;
    KimDevice = nullptr;
    deployer_.reset();
}

void TKimbrelCtlFormBase::FormShow() {
    ResetMeters(0);
    SetPanel2(QString());
    if (DemoMode) {
        StatusPanel0->setText(PoE ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode"));
        btnFreezeSetup->setEnabled(false);
        btnSine->setEnabled(false);
        cb_MetersEnabled->setChecked(false);
        cb_MetersEnabledClick();   // a check box set from code runs its handler
        cb_MetersEnabled->setEnabled(false);
    } else {
        StatusPanel0->setText(QString());
        btnFreezeSetup->setEnabled(true);
        cb_MetersEnabled->setChecked(true);
        StartThreads();
    }
    GetCurrentSettings();
    GetCrosspointSetup();
    MarkFilled();
}

QString TKimbrelCtlFormBase::GetDeviceIP() const {
    return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
}

void TKimbrelCtlFormBase::ResetMeters(int level) {
    for (auto* m : Meter)
        m->Draw(level);
    for (auto* m : outLocal)
        m->Draw(level);
    for (auto* m : cn_inMeter)
        m->Draw(level);
    for (auto* m : cn_outMeter)
        m->Draw(level);
}

// ---- layout --------------------------------------------------------------------

void TKimbrelCtlFormBase::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setCornerWidget(BuildStoreCorner(btnFreezeSetup,
                                                   QStringLiteral("Store Current Audio Settings as new Device Default"),
                                                   [this] { btnFreezeSetupClick(); }),
                                  Qt::TopRightCorner);

    auto page = [this](QWidget* content, const QString& name, const QString& caption) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(name);
        scroll->setWidget(content);
        scroll->setWidgetResizable(true);
        PageControl1->addTab(scroll, caption);
        return scroll;
    };
    auto pairPage = [&](int first, bool output, const QString& name, const QString& caption) {
        auto* w = new QWidget;
        // Kimbrel's eight bands make a channel as wide as the page.
        QBoxLayout* h = PoE ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
        h->setContentsMargins(4, 4, 4, 4);
        for (int c = first; c < first + 2; ++c) {
            QWidget* strip = PoE ? (output ? buildPoEOutputStrip(c) : buildPoEInputStrip(c)) : buildKimbrelStrip(c);
            (output ? outStrips_ : inStrips_)[c] = strip;
            h->addWidget(strip);
        }
        page(w, name, caption);
    };
    pairPage(0, false, QStringLiteral("TabSheet1"), QStringLiteral("CH 1+2 Input"));
    pairPage(2, false, QStringLiteral("TabSheet2"), QStringLiteral("CH 3+4 Input"));
    MatrixSheet = page(buildMatrixPage(), QStringLiteral("MatrixSheet"), QStringLiteral("Matrix Mixer"));
    if (PoE) {
        pairPage(0, true, QStringLiteral("TabSheet4"), QStringLiteral("CH 1+2 Outputs"));
        pairPage(2, true, QStringLiteral("TabSheet5"), QStringLiteral("CH 3+4 Outputs"));
    }
    v->addWidget(PageControl1, 1);
    v->addWidget(buildMeterPanel());
    v->addWidget(BuildStatusBar());
    resize(996, 768);
}

QWidget* TKimbrelCtlFormBase::buildMeterPanel() {
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(220);
    auto* h = new QHBoxLayout(Panel1);
    h->setContentsMargins(4, 2, 4, 2);
    auto meters = [](const QString& title, const QString& prefixA, auto& a, const QString& prefixB, auto& b) {
        auto* l = new QHBoxLayout;
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = PanelKit::LevelMeter(prefixA + num(int(i) + 1), 150);
            l->addWidget(PanelKit::Captioned(a[i], num(int(i) + 1)));
        }
        l->addSpacing(16);
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = PanelKit::LevelMeter(prefixB + num(int(i) + 1), 150);
            l->addWidget(PanelKit::Captioned(b[i], num(int(i) + 1)));
        }
        return PanelKit::Group(title, l);
    };
    auto* local = meters(QStringLiteral("Local Input Meters         Local Output Meters"), QStringLiteral("Meter"), Meter,
                         QStringLiteral("outLocal"), outLocal);
    local->setObjectName(QStringLiteral("Panel2"));
    auto* cn = meters(QStringLiteral("CobraNet Input Meters                            CobraNet Output Meters"),
                      QStringLiteral("cn_inMeter"), cn_inMeter, QStringLiteral("cn_outMeter"), cn_outMeter);
    cn->setObjectName(QStringLiteral("Panel3"));
    h->addWidget(local);
    h->addWidget(cn);
    auto* links = new QVBoxLayout;
    auto box = [this](const QString& name, const QString& caption, int tag) {
        auto* b = new QCheckBox(caption);
        b->setObjectName(name);
        b->setProperty("Tag", tag);
        b->setToolTip(tag == 1 ? QStringLiteral("Enable/Disable Linking Channel 1 and 2 Controls together")
                               : QStringLiteral("Enable/Disable Linking Channel 3 and 4 Controls together"));
        return b;
    };
    if (PoE) {
        cbInLink[0] = box(QStringLiteral("cbInLink1"), QStringLiteral("Link Input CH1-CH2"), 1);
        cbInLink[1] = box(QStringLiteral("cbInLink2"), QStringLiteral("Link Input CH3-CH4"), 2);
        cbOutLink[0] = box(QStringLiteral("cbOutLink1"), QStringLiteral("Link Output CH1-CH2"), 1);
        cbOutLink[1] = box(QStringLiteral("cbOutLink2"), QStringLiteral("Link Output CH3-CH4"), 2);
        for (auto* b : {cbInLink[0], cbInLink[1], cbOutLink[0], cbOutLink[1]})
            links->addWidget(b);
    } else {
        cbInLink[0] = box(QStringLiteral("cbLink1"), QStringLiteral("Link Input CH1-CH2"), 1);
        cbInLink[1] = box(QStringLiteral("cbLink2"), QStringLiteral("Link Input CH3-CH4"), 2);
        links->addWidget(cbInLink[0]);
        links->addWidget(cbInLink[1]);
        // Designed invisible on the matrix page; their bits still count.
        cbOutLink[0] = box(QStringLiteral("cbOutLink1"), QStringLiteral("Link Output CH1-CH2"), 1);
        cbOutLink[1] = box(QStringLiteral("cbOutLink2"), QStringLiteral("Link Output CH3-CH4"), 2);
        for (auto* b : cbOutLink) {
            b->setParent(MatrixSheet);
            b->setVisible(false);
        }
    }
    links->addStretch(1);
    h->addLayout(links);
    return Panel1;
}

namespace {
QGroupBox* gainGroup(const QString& title, TFader*& f, TControlButton*& mute, TControlButton*& inv, TLevelMeter*& m,
                     TLED*& clip, const QString& fName, const QString& mName, const QString& iName,
                     const QString& meterName, const QString& ledName, int c, const QString& channel) {
    f = PanelKit::Fader(fName, c, 200);
    f->setToolTip(QStringLiteral("Gain from -100dB to 12dB"));
    f->SetDivisions(14);
    mute = button(mName, c, QStringLiteral("M"), clRed);
    inv = button(iName, c, QStringLiteral("I"), clYellow);
    hint(mute, QStringLiteral("Mute ") + channel);
    hint(inv, QStringLiteral("Signal invert ") + channel);
    m = PanelKit::LevelMeter(meterName, 180);
    clip = led(ledName);
    auto* g = new QGridLayout;
    g->addWidget(clip, 0, 0, Qt::AlignHCenter);
    g->addWidget(PanelKit::MeterWithScale(m), 1, 0);
    g->addWidget(f, 1, 1);
    auto* b = new QHBoxLayout;
    b->addWidget(mute);
    b->addWidget(inv);
    g->addLayout(b, 2, 0, 1, 2);
    return PanelKit::Group(title, g);
}
}  // namespace

// What the two models' channel pages do not share: names, hints, handler
// texts and where the compressor's controls sit. The strips, handlers and
// read-back of the blocks both have are built from it once.
struct TKimbrelCtlFormBase::StripModel {
    struct Cell {
        int row, col, rows = 1, cols = 1;
    };
    QString channel;   // the hints' "... Input Channel 1"
    QString gainFader, gainMute, gainInvert, gainMeter, gainLed;
    const char *gainChange, *gainMuteClick, *gainInvertClick;
    QString compressor, compressorBypass, reduction;
    // Threshold, ratio, attack, release, bypass, reduction bar.
    std::array<Cell, 6> compressorCells;
    // Parametric bands: their chain, count, names and the first column.
    QString bandChannel, bandGain, bandFreq, bandBw;
    int bands, firstBandColumn;
    bool bandBwHint, bandNumberedCaption, bandLedsShown;
    Pair bandPair;
    const char *bandGainChange, *bandFreqChange, *bandBwChange;
    QString limiter, limiterBypass, limiterChannel;
    Pair limiterPair;
};

namespace {
const TKimbrelCtlFormBase::StripModel kPoEStrips{
    "Input Channel ", "fdrInGain", "cbtnInGainMute", "cbtnInGainInvert", "mtrInGain", "ledInGain",
    "Error in InGainChange.", "Error in InGainMuteClick.", "Error in InGainInvertClick.",
    "cklInComp", "cbtnInCompBypass", "mtrInCompReduction",
    {{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {0, 2, 3, 1}}},
    "Output Channel ", "cklOutEQGain", "cklOutEQFreq", "cklOutEQBW", 5, 0, false, false, true,
    TKimbrelCtlFormBase::Pair::Output,
    "Error in OutParametricEQGainChange.", "Error in OutParametricEQFreqChange.",
    "Error in OutParametricEQBandwidthChange.",
    "cklOutLimit", "cbtnOutLimitBypass", "Output Channel ", TKimbrelCtlFormBase::Pair::Output};
const TKimbrelCtlFormBase::StripModel kKimbrelStrips{
    "Channel ", "fdrGain", "cbtnGainMute", "cbtnGainInvert", "mtrModInput", "ledGain",
    "Error in InputGainChange.", "Error in InputGainMuteClick.", "Error in InputGainInvertClick.",
    "cklComp", "cbtnCompBypass", "mtr_Reduction",
    {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
    "Channel ", "cklEQGain", "cklEQFreq", "cklEQBw", 8, 1, true, true, false,
    TKimbrelCtlFormBase::Pair::Input,
    "Error in ParametricEQGainChange.", "Error in ParametricEQFreqChange.", "Error in ParametricEQBandwidthChange.",
    "cklLimit", "cbtnLimiterBypass", "Channel ", TKimbrelCtlFormBase::Pair::None};
}  // namespace

const TKimbrelCtlFormBase::StripModel& TKimbrelCtlFormBase::strips() const { return PoE ? kPoEStrips : kKimbrelStrips; }

QWidget* TKimbrelCtlFormBase::buildGain(int c, TLED*& clip) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    return gainGroup(QStringLiteral("CH%1 Gain").arg(n), s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, s.mtrGain, clip,
                     m.gainFader + n, m.gainMute + n, m.gainInvert + n, m.gainMeter + n, m.gainLed + n, c,
                     m.channel + n);
}

QGroupBox* TKimbrelCtlFormBase::buildCompressor(int c) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    s.cklCompThresh = Knob(m.compressor + "Thresh" + n, c, -100, 0, 0, "dB", clRed);
    s.cklCompRatio = Knob(m.compressor + "Ratio" + n, c, 1, 100, 1, ":1", clRed);
    s.cklCompAttack = Knob(m.compressor + "Attack" + n, c, 0.001, 1, 0.01, "s", clRed, true);
    s.cklCompRelease = Knob(m.compressor + "Release" + n, c, 0.01, 30, 0.1, "s", clRed, true);
    s.cbtnCompBypass = button(m.compressorBypass + n, c, "B", clRed);
    compressorHints(s.cklCompThresh, s.cklCompRatio, s.cklCompAttack, s.cklCompRelease, s.cbtnCompBypass,
                    m.channel + n);
    QWidget* reduction = reductionBar(m.reduction + n, c < 2 ? 35 : 30, s.mtrCompReduction);
    auto* comp = new QGridLayout;
    const auto& at = m.compressorCells;
    int k = 0;
    for (auto [knob, cap] : {std::pair{s.cklCompThresh, "Threshold"}, {s.cklCompRatio, "Ratio"},
                             {s.cklCompAttack, "Attack"}, {s.cklCompRelease, "Release"}}) {
        comp->addWidget(PanelKit::Captioned(knob, cap), at[k].row, at[k].col);
        ++k;
    }
    comp->addWidget(s.cbtnCompBypass, at[4].row, at[4].col);
    comp->addWidget(reduction, at[5].row, at[5].col, at[5].rows, at[5].cols);
    return PanelKit::Group(QStringLiteral("CH%1 Compressor").arg(n), comp);
}

void TKimbrelCtlFormBase::buildBands(int c, QGridLayout* eq) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    for (int b = 0; b < m.bands; ++b) {
        const QString nb = n + num(b + 1);
        const int col = m.firstBandColumn + b;
        s.cklEQGain[b] = Knob(m.bandGain + nb, c, -12, 12, 0, "dB", clGreen);
        s.cklEQFreq[b] = Knob(m.bandFreq + nb, c, 20, 20000, 1000, "Hz", clGreen, true, true);
        s.cklEQBw[b] = Knob(m.bandBw + nb, c, 0.1, 3.0, 0.1, "", clGreen);
        hint(s.cklEQGain[b], kGainHint);
        hint(s.cklEQFreq[b], kFrequencyHint);
        if (m.bandBwHint)
            hint(s.cklEQBw[b], QStringLiteral("Bandwidth from .1 to 3 octaves"));
        eq->addWidget(PanelKit::Captioned(s.cklEQGain[b], m.bandNumberedCaption ? "Gain " + num(b + 1) : "Gain"), 0, col);
        eq->addWidget(PanelKit::Captioned(s.cklEQFreq[b], "Freq"), 1, col);
        eq->addWidget(PanelKit::Captioned(s.cklEQBw[b], "BW"), 2, col);
        // KimbrelPoE shows its output bands' clips; Kimbrel's stay hidden.
        TLED* l = m.bandLedsShown ? led("ledEQClip" + nb) : hiddenLed("ledEQClip" + nb, this);
        if (m.bandLedsShown) {
            s.ledOut.push_back(l);
            eq->addWidget(l, 3, col, Qt::AlignHCenter);
        } else {
            s.ledIn.push_back(l);
        }
    }
}

void TKimbrelCtlFormBase::buildLimiterKnobs(int c) {
    const StripModel& m = strips();
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    s.cklLimitThresh = Knob(m.limiter + "Thresh" + n, c, -100, 0, 0, "dB", clRed);
    s.cklLimitAttack = Knob(m.limiter + "Attack" + n, c, 0.001, 1, 0.01, "s", clRed, true);
    s.cklLimitRelease = Knob(m.limiter + "Release" + n, c, 0.01, 30, 0.1, "s", clRed, true);
    s.cbtnLimitBypass = button(m.limiterBypass + n, c, "B", clRed);
    limiterHints(s.cklLimitThresh, s.cklLimitAttack, s.cklLimitRelease, s.cbtnLimitBypass, m.limiterChannel + n);
}

QWidget* TKimbrelCtlFormBase::buildPoEInputStrip(int c) {
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    TLED* gainClip = nullptr;
    h->addWidget(buildGain(c, gainClip));
    QGroupBox* comp = buildCompressor(c);
    auto* eq = new QGridLayout;
    s.cklInHighPassFreq = Knob("cklInHighPassFreq" + n, c, 20, 300, 20, "Hz", clBlue);
    s.cbtnInHighPassBypass = button("cbtnInHighPassBypass" + n, c, "B", clRed);
    s.cklInEQLowShelfGain = Knob("cklInEQLowShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklInEQMidGain = Knob("cklInEQMidGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklInEQMidFreq = Knob("cklInEQMidFreq" + n, c, 300, 3000, 1000, "Hz", clGreen);
    s.cklInEQHighShelfGain = Knob("cklInEQHighShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklInLowPassFreq = Knob("cklInLowPassFreq" + n, c, 2000, 20000, 20000, "Hz", clBlue, false, true);
    s.cbtnInLowPassBypass = button("cbtnInLowPassBypass" + n, c, "B", clRed);
    // The register holds whole hertz, so the knob takes nothing else.
    s.cklInHighPassFreq->SetAllowDecimals(false);
    s.cklInLowPassFreq->SetAllowDecimals(false);
    s.cklInHighPassFreq->setToolTip("Low Cut Frequency from 20 Hz to 300 Hz");
    s.cklInLowPassFreq->setToolTip("High Cut Frequency from 2 kHz to 20 kHz");
    hint(s.cbtnInHighPassBypass, "Low Cut bypass Input Channel " + n);
    hint(s.cbtnInLowPassBypass, "High Cut bypass Input Channel " + n);
    s.cklInEQLowShelfGain->setToolTip("Low EQ Gain from -12 dB to 12 dB");
    s.cklInEQMidGain->setToolTip("Mid Sweep Gain from -12 dB to 12 dB");
    s.cklInEQMidFreq->setToolTip("Mid Sweep Frequency from 300 Hz to 3 kHz");
    s.cklInEQHighShelfGain->setToolTip("High EQ Gain from -12 dB to 12 dB");
    int col = 0;
    for (auto [k, cap] : {std::pair{s.cklInHighPassFreq, "Low Cut"}, {s.cklInEQLowShelfGain, "Low EQ"},
                          {s.cklInEQMidGain, "Mid Sweep"}, {s.cklInEQHighShelfGain, "High EQ"},
                          {s.cklInLowPassFreq, "High Cut"}})
        eq->addWidget(PanelKit::Captioned(k, cap), 0, col++);
    eq->addWidget(s.cbtnInHighPassBypass, 1, 0, Qt::AlignHCenter);
    eq->addWidget(PanelKit::Captioned(s.cklInEQMidFreq, "Mid Freq"), 1, 2);
    eq->addWidget(s.cbtnInLowPassBypass, 1, 4, Qt::AlignHCenter);
    int k = 0;
    for (const char* name : {"ledLowCut", "ledLowEQ", "ledMidSweep", "ledHighEQ", "ledHighCut"}) {
        s.ledIn.push_back(led(name + n));
        eq->addWidget(s.ledIn.back(), 2, k++, Qt::AlignHCenter);
    }
    s.ledIn.push_back(gainClip);
    auto* right = new QVBoxLayout;
    right->addWidget(comp);
    right->addWidget(PanelKit::Group(QStringLiteral("Channel %1 EQ").arg(n), eq));
    h->addLayout(right);
    return w;
}

QWidget* TKimbrelCtlFormBase::buildPoEOutputStrip(int c) {
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* eq = new QGridLayout;
    buildBands(c, eq);
    s.cklOutHighPassFreq = Knob("cklOutHighPassFreq" + n, c, 20, 20000, 800, "Hz", clBlue, true, true);
    s.cbtnOutHighPassBypass = button("cbtnOutHighPassBypass" + n, c, "B", clRed);
    hint(s.cklOutHighPassFreq, kFrequencyHint);
    hint(s.cbtnOutHighPassBypass, "High Pass bypass Output Channel " + n);
    s.ledOut.push_back(led("ledHighPass" + n));
    eq->addWidget(PanelKit::Captioned(s.cklOutHighPassFreq, "High Pass"), 0, 5);
    eq->addWidget(s.cbtnOutHighPassBypass, 1, 5, Qt::AlignHCenter);
    eq->addWidget(s.ledOut.back(), 3, 5, Qt::AlignHCenter);
    v->addWidget(PanelKit::Group(QStringLiteral("Channel %1 Output EQ").arg(n), eq));
    auto* row = new QHBoxLayout;
    auto* lim = new QGridLayout;
    buildLimiterKnobs(c);
    QWidget* reduction = reductionBar("mtrOutLimiterReduction" + n, 35, s.mtrLimiterReduction);
    lim->addWidget(PanelKit::Captioned(s.cklLimitThresh, "Threshold"), 0, 0);
    lim->addWidget(PanelKit::Captioned(s.cklLimitAttack, "Attack"), 0, 1);
    lim->addWidget(PanelKit::Captioned(s.cklLimitRelease, "Release"), 0, 2);
    lim->addWidget(s.cbtnLimitBypass, 1, 0);
    lim->addWidget(reduction, 0, 3, 2, 1);
    row->addWidget(PanelKit::Group(QStringLiteral("CH%1 Output Limiter").arg(n), lim));
    auto* delay = new QVBoxLayout;
    s.cklOutDelay = Knob("cklOutDelay" + n, c, 0, 20, 0, "ms", clTeal);
    hint(s.cklOutDelay, QStringLiteral("Delay from 0 ms to 20 ms"));
    delay->addWidget(s.cklOutDelay);
    row->addWidget(PanelKit::Group(QStringLiteral("CH%1 Delay").arg(n), delay));
    TLED* gainClip = nullptr;
    row->addWidget(gainGroup(QStringLiteral("CH%1 Gain").arg(n), s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert,
                             s.mtrOutGain, gainClip, "fdrOutGain" + n, "cbtnOutGainMute" + n, "cbtnOutGainInvert" + n,
                             "mtrOutGain" + n, "ledOutGain" + n, c, "Output Channel " + n));
    s.ledOut.push_back(gainClip);
    v->addLayout(row);
    return w;
}

QWidget* TKimbrelCtlFormBase::buildKimbrelStrip(int c) {
    Channel& s = Ch[c];
    const QString n = num(c + 1);
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    TLED* gainClip = nullptr;
    h->addWidget(buildGain(c, gainClip));
    auto* right = new QVBoxLayout;
    right->addWidget(buildCompressor(c));
    auto* eq = new QGridLayout;
    s.cklLoShelfGain = Knob("cklLoShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklLoShelfFreq = Knob("cklLoShelfFreq" + n, c, 20, 20000, 400, "Hz", clGreen, true, true);
    hint(s.cklLoShelfGain, kGainHint);
    hint(s.cklLoShelfFreq, kFrequencyHint);
    s.ledIn.push_back(hiddenLed("ledLoClip" + n, this));
    eq->addWidget(PanelKit::Captioned(s.cklLoShelfGain, "Low Shelf"), 0, 0);
    eq->addWidget(PanelKit::Captioned(s.cklLoShelfFreq, "Freq"), 1, 0);
    buildBands(c, eq);
    s.cklHiShelfGain = Knob("cklHiShelfGain" + n, c, -12, 12, 0, "dB", clGreen);
    s.cklHiShelfFreq = Knob("cklHiShelfFreq" + n, c, 20, 20000, 3000, "Hz", clGreen, true, true);
    hint(s.cklHiShelfGain, kGainHint);
    hint(s.cklHiShelfFreq, kFrequencyHint);
    s.ledIn.push_back(hiddenLed("ledHiClip" + n, this));
    s.ledIn.push_back(gainClip);
    eq->addWidget(PanelKit::Captioned(s.cklHiShelfGain, "High Shelf"), 0, 9);
    eq->addWidget(PanelKit::Captioned(s.cklHiShelfFreq, "Freq"), 1, 9);
    right->addWidget(PanelKit::Group(QStringLiteral("Channel %1 8-band Parametric EQ").arg(n), eq));
    h->addLayout(right);
    return w;
}

QWidget* TKimbrelCtlFormBase::buildMatrixPage() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    for (int i = 0; i < kMatrixInputs; ++i)
        grid->addWidget(PanelKit::SmallLabel(kInputNames[i]), 0, i + 1, Qt::AlignHCenter);
    for (int o = 0; o < kMatrixOutputs; ++o) {
        grid->addWidget(PanelKit::SmallLabel(kOutputNames[o]), o + 1, 0);
        for (int i = 0; i < kMatrixInputs; ++i) {
            auto* k = new TControlKnob;
            k->setObjectName(QStringLiteral("ck%1%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(o + 1, 2, 10, QLatin1Char('0')));
            k->SetTag(i * 65536 + o);
            k->SetMin(-100);
            k->SetMax(0);
            k->SetKnobColor(kRowColours[o]);
            k->setToolTip(QStringLiteral("Crosspoint value from -100dB to 0dB"));
            k->SetKnobPosition(-100);
            k->setFixedSize(30, 30);
            ckMatrix[i][o] = k;
            grid->addWidget(k, o + 1, i + 1);
        }
    }
    // The input strips under their columns.
    for (int i = 0; i < kMatrixInputs; ++i) {
        const QString n = num(i + 1);
        // Short strips, at the fader's own floor, so that the value box under
        // them stays on the page.
        fdrMatrixIn[i] = PanelKit::Fader("fdrMatrixIn" + n, i, TFader::kMinHeight, -100, 0);
        cbtnMatrixInMute[i] = button("cbtnMatrixInMute" + n, i, "M", clRed);
        cbtnMatrixInSolo[i] = button("cbtnMatrixInSolo" + n, i, "S", clGreen);
        cbtnMatrixInInvert[i] = button("cbtnMatrixInInvert" + n, i, "I", clYellow);
        mtrMatrixIn[i] = PanelKit::LevelMeter("mtrMatrixIn" + n, 64);
        const QString source = i == kMatrixInputs - 1 ? QStringLiteral("Sine Wave Generator") : kInputNames[i];
        hint(fdrMatrixIn[i], QStringLiteral("Input gain from -100dB to 0dB"));
        hint(cbtnMatrixInMute[i], QStringLiteral("Mute for ") + source);
        hint(cbtnMatrixInSolo[i], QStringLiteral("Solo for ") + source);
        hint(cbtnMatrixInInvert[i], QStringLiteral("Signal invert for ") + source);
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        col->addWidget(fdrMatrixIn[i], 0, Qt::AlignHCenter);
        for (auto* b : {cbtnMatrixInMute[i], cbtnMatrixInSolo[i], cbtnMatrixInInvert[i]})
            col->addWidget(b, 0, Qt::AlignHCenter);
        col->addWidget(mtrMatrixIn[i], 0, Qt::AlignHCenter);
        grid->addLayout(col, kMatrixOutputs + 1, i + 1);
    }
    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    auto* sel = new QHBoxLayout;
    gbMixerValue = new QGroupBox(kNoCrosspoint);
    gbMixerValue->setObjectName(QStringLiteral("gbMixerValue"));
    edMixerValue = new QLineEdit;
    edMixerValue->setObjectName(QStringLiteral("edMixerValue"));
    edMixerValue->setProperty("Tag", 0);
    edMixerValue->setToolTip(QStringLiteral("Crosspoint value from -100dB to 0dB"));
    edMixerValue->setFixedWidth(60);
    auto* gl = new QHBoxLayout(gbMixerValue);
    gl->addWidget(edMixerValue);
    gl->addWidget(PanelKit::SmallLabel(QStringLiteral("dB")));
    sel->addWidget(gbMixerValue);
    btnSine = new QPushButton(QStringLiteral("Sine"));
    btnSine->setObjectName(QStringLiteral("btnSine"));
    btnSine->setToolTip(QStringLiteral("Sine Wave Test Tone parameter setup"));
    sel->addWidget(btnSine);
    sel->addStretch(1);
    left->addLayout(sel);
    h->addLayout(left);
    // Outputs: "Local" and "CobraNet" tabs.
    PageControl2 = new QTabWidget;
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    for (int tab = 0; tab < 2; ++tab) {
        auto* sheet = new QWidget;
        auto* g = new QGridLayout(sheet);
        const int first = tab == 0 ? 0 : 4, count = tab == 0 ? 4 : 8;
        for (int k = 0; k < count; ++k) {
            const int o = first + k;
            const QString n = num(o + 1);
            fdrMatrixOut[o] = PanelKit::Fader((tab == 0 ? "fdrMatrixOutLocal" : "fdrMatrixCNOut") + num(k + 1), o, 150);
            cbtnMatrixOutMute[o] = button("cbtnMatrixOutMute" + n, o, "M", clRed);
            cbtnMatrixOutInvert[o] = button("cbtnMatrixOutInvert" + n, o, "I", clYellow);
            mtrMatrixOut[o] = PanelKit::LevelMeter("mtrMatrixOut" + n, 130);
            ledMatrixOutClip[o] = led("ledMatrixOutClip" + n);
            hint(fdrMatrixOut[o], tab == 0 ? QStringLiteral("Output Gain value from -100dB to 12dB")
                                           : QStringLiteral("CobraNet output gain value from -100dB to 12dB"));
            hint(cbtnMatrixOutMute[o], QStringLiteral("Mute for ") + kOutputNames[o]);
            hint(cbtnMatrixOutInvert[o], QStringLiteral("Signal invert for ") + kOutputNames[o]);
            g->addWidget(PanelKit::SmallLabel(kOutputNames[o]), 0, k, Qt::AlignHCenter);
            g->addWidget(ledMatrixOutClip[o], 1, k, Qt::AlignHCenter);
            auto* fm = new QHBoxLayout;
            fm->addWidget(mtrMatrixOut[o]);
            fm->addWidget(fdrMatrixOut[o]);
            g->addLayout(fm, 2, k);
            g->addWidget(cbtnMatrixOutMute[o], 3, k, Qt::AlignHCenter);
            g->addWidget(cbtnMatrixOutInvert[o], 4, k, Qt::AlignHCenter);
        }
        if (tab == 0 && !PoE) {
            // Kimbrel's limiters sit with the local outputs.
            for (int c = 0; c < 4; ++c) {
                Channel& s = Ch[c];
                buildLimiterKnobs(c);
                auto* lv = new QVBoxLayout;
                lv->addWidget(s.cklLimitThresh);
                lv->addWidget(s.cklLimitAttack);
                lv->addWidget(s.cklLimitRelease);
                lv->addWidget(s.cbtnLimitBypass, 0, Qt::AlignHCenter);
                g->addLayout(lv, 5, c);
            }
        }
        PageControl2->addTab(sheet, tab == 0 ? QStringLiteral("Local") : QStringLiteral("CobraNet"));
    }
    auto* outGroup = new QVBoxLayout;
    outGroup->addWidget(PageControl2);
    h->addWidget(PanelKit::Group(QStringLiteral("Output Level"), outGroup));
    return w;
}

// ---- handlers --------------------------------------------------------------------

int TKimbrelCtlFormBase::GetStereoLinkedInputChannel(int c) const {
    if ((c == 0 || c == 1) && cbInLink[0]->isChecked())
        return 1 - c;
    if ((c == 2 || c == 3) && cbInLink[1]->isChecked())
        return 5 - c;
    return -1;
}

int TKimbrelCtlFormBase::GetStereoLinkedOutputChannel(int c) const {
    if ((c == 0 || c == 1) && cbOutLink[0]->isChecked())
        return 1 - c;
    if ((c == 2 || c == 3) && cbOutLink[1]->isChecked())
        return 5 - c;
    return -1;
}

int32_t TKimbrelCtlFormBase::StereoLinkWord() const {
    return (cbInLink[0]->isChecked() ? 1 : 0) + (cbInLink[1]->isChecked() ? 2 : 0) +
           (cbOutLink[0]->isChecked() ? 4 : 0) + (cbOutLink[1]->isChecked() ? 8 : 0);
}

void TKimbrelCtlFormBase::followPartner(QObject* control, int partner) {
    // The same control of the partner channel: the control array it belongs
    // to is found by the name without its digits.
    QString base = control->objectName();
    int band = -1;
    while (!base.isEmpty() && base.back().isDigit())
        base.chop(1);
    const QString digits = control->objectName().mid(base.size());
    if (digits.size() == 2)
        band = digits.at(1).digitValue();
    const QString name = base + num(partner + 1) + (band > 0 ? num(band) : QString());
    QObject* twin = findChild<QObject*>(name);
    if (auto* k = qobject_cast<TLabeledKnob*>(twin))
        k->SetKnobPosition(qobject_cast<TLabeledKnob*>(control)->GetKnobPosition());
    else if (auto* f = qobject_cast<TFader*>(twin))
        f->SetFaderPosition(qobject_cast<TFader*>(control)->GetFaderPosition());
    else if (auto* b = qobject_cast<TControlButton*>(twin))
        b->SetBtnActive(qobject_cast<TControlButton*>(control)->GetBtnActive());
}

void TKimbrelCtlFormBase::bindHandlers() {
    for (QCheckBox* b : cbInLink)
        connect(b, &QCheckBox::clicked, this, [this, b] { StereoLinkClick(b, false); });
    for (QCheckBox* b : cbOutLink)
        connect(b, &QCheckBox::clicked, this, [this, b] { StereoLinkClick(b, true); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(btnSine, &QPushButton::clicked, this, [this] { btnSineClick(); });
    for (int i = 0; i < kMatrixInputs; ++i) {
        for (int o = 0; o < kMatrixOutputs; ++o) {
            TControlKnob* k = ckMatrix[i][o];
            connect(k, &TControlKnob::OnSelected, this, [this, k] { CrosspointSelected(k); });
            // While dragging the box follows the knob; nothing is sent before the release.
            connect(k, &TControlKnob::OnChange, this, [this, k](TControlKnob*, double v) { CrosspintChange(k, v); });
            connect(k, &TControlKnob::OnUpdate, this, [this, k] { CrosspointUpdate(k); });
        }
        connect(cbtnMatrixInMute[i], &TControlButton::OnClick, this, [this, i] { MatrixInputButtonClick(i, false); });
        connect(cbtnMatrixInInvert[i], &TControlButton::OnClick, this, [this, i] { MatrixInputButtonClick(i, false); });
        connect(cbtnMatrixInSolo[i], &TControlButton::OnClick, this, [this, i] { MatrixInputButtonClick(i, true); });
        connect(fdrMatrixIn[i], &TFader::OnChange, this, [this, i] { MatrixInputFaderChange(i); });
    }
    for (int o = 0; o < kMatrixOutputs; ++o) {
        connect(cbtnMatrixOutMute[o], &TControlButton::OnClick, this, [this, o] { MatrixOutputButtonClick(o); });
        connect(cbtnMatrixOutInvert[o], &TControlButton::OnClick, this, [this, o] { MatrixOutputButtonClick(o); });
        connect(fdrMatrixOut[o], &TFader::OnChange, this, [this, o] { MatrixOutputFaderChange(o); });
    }
    connect(edMixerValue, &QLineEdit::editingFinished, this, [this] { edMixerValueExit(); });
    bindChannels();
    if (PoE)
        bindPoE();
    else
        bindKimbrel();
}

// One channel handler: the channel from the control's Tag, the partner by
// the link boxes, one device operation (nothing in demo mode), its result in
// panel 2, and on success the partner's control follows.
#define KIMBREL_BIND(ARRAY, SIGNAL, TEXT, PAIR, CALL)                                                           \
    for (int c_ = 0; c_ < 4; ++c_) {                                                                            \
        auto* ctl_ = ARRAY;                                                                                     \
        if (!ctl_)                                                                                              \
            continue;                                                                                           \
        const char* text_ = TEXT;                                                                               \
        const Pair pair_ = PAIR;                                                                                \
        connect(ctl_, SIGNAL, this, [=, this] {                                                                 \
            const int c = HandlerIndex(ctl_, 4, text_);                                                         \
            if (c < 0 || Terminated())                                                                          \
                return;                                                                                         \
            const int p = pair_ == Pair::Input ? GetStereoLinkedInputChannel(c)                                 \
                        : pair_ == Pair::Output ? GetStereoLinkedOutputChannel(c) : -1;                         \
            const Channel& s = Ch[c];                                                                           \
            (void)s;                                                                                            \
            const int r = DemoMode ? 0 : (CALL);                                                                \
            SetStatus(r);                                                                                       \
            if (r == 0)                                                                                         \
                ValueSet(ctl_);                                                                                 \
            if (r == 0 && p >= 0)                                                                               \
                followPartner(ctl_, p);                                                                         \
        });                                                                                                     \
    }

void TKimbrelCtlFormBase::bindChannels() {
    const StripModel& m = strips();
    auto pk = &TLabeledKnob::OnChange;
    auto pf = &TFader::OnChange;
    auto pb = &TControlButton::OnClick;
    KIMBREL_BIND(Ch[c_].fdrGain, pf, m.gainChange, Pair::Input, gainWrite(c, false, p))
    KIMBREL_BIND(Ch[c_].cbtnGainMute, pb, m.gainMuteClick, Pair::Input, gainWrite(c, true, p))
    KIMBREL_BIND(Ch[c_].cbtnGainInvert, pb, m.gainInvertClick, Pair::Input, gainWrite(c, true, p))
    KIMBREL_BIND(Ch[c_].cklCompThresh, pk, "Error in CompressorThresholdChange.", Pair::Input,
                 Device->SetCompressorThreshold(c, knobAt(s.cklCompThresh), p))
    KIMBREL_BIND(Ch[c_].cklCompRatio, pk, "Error in CompressorRatioChange.", Pair::Input,
                 Device->SetCompressorRatio(c, knobAt(s.cklCompRatio), p))
    KIMBREL_BIND(Ch[c_].cklCompAttack, pk, "Error in CompressorAttackChange.", Pair::Input,
                 Device->SetCompressorAttack(c, knobAt(s.cklCompAttack), p))
    KIMBREL_BIND(Ch[c_].cklCompRelease, pk, "Error in CompressorReleaseChange.", Pair::Input,
                 Device->SetCompressorRelease(c, knobAt(s.cklCompRelease), p))
    KIMBREL_BIND(Ch[c_].cbtnCompBypass, pb, "Error in CompressorBypassClick.", Pair::Input,
                 Device->SetCompressorBypass(c, isOn(s.cbtnCompBypass), p))
    for (int b = 0; b < m.bands; ++b) {
        KIMBREL_BIND(Ch[c_].cklEQGain[b], pk, m.bandGainChange, m.bandPair, bandWrite(Band::Gain, c, b, p))
        KIMBREL_BIND(Ch[c_].cklEQFreq[b], pk, m.bandFreqChange, m.bandPair, bandWrite(Band::Freq, c, b, p))
        KIMBREL_BIND(Ch[c_].cklEQBw[b], pk, m.bandBwChange, m.bandPair, bandWrite(Band::Bandwidth, c, b, p))
    }
    // Kimbrel's limiters have no partner.
    KIMBREL_BIND(Ch[c_].cklLimitThresh, pk, "Error in LimiterThresholdChange.", m.limiterPair,
                 Device->SetLimiterThreshold(c, knobAt(s.cklLimitThresh), p))
    KIMBREL_BIND(Ch[c_].cklLimitAttack, pk, "Error in LimiterAttackChange.", m.limiterPair,
                 Device->SetLimiterAttack(c, knobAt(s.cklLimitAttack), p))
    KIMBREL_BIND(Ch[c_].cklLimitRelease, pk, "Error in LimiterReleaseChange.", m.limiterPair,
                 Device->SetLimiterRelease(c, knobAt(s.cklLimitRelease), p))
    KIMBREL_BIND(Ch[c_].cbtnLimitBypass, pb, "Error in LimiterBypassClick.", m.limiterPair,
                 Device->SetLimiterBypass(c, isOn(s.cbtnLimitBypass), p))
}

int TKimbrelCtlFormBase::gainWrite(int c, bool muteInvert, int p) {
    const Channel& s = Ch[c];
    const double dB = s.fdrGain->GetFaderPosition();
    const bool mute = isOn(s.cbtnGainMute), invert = isOn(s.cbtnGainInvert);
    if (PoE)
        return muteInvert ? PoEDevice->SetInGainMuteInvert(c, dB, mute, invert, p)
                          : PoEDevice->SetInGain(c, dB, mute, invert, p);
    return muteInvert ? KimDevice->SetInputGainMuteInvert(c, dB, mute, invert, p)
                      : KimDevice->SetInputGain(c, dB, mute, invert, p);
}

int TKimbrelCtlFormBase::bandWrite(Band what, int c, int b, int p) {
    const Channel& s = Ch[c];
    const double gain = knobAt(s.cklEQGain[b]), hz = knobAt(s.cklEQFreq[b]), bw = knobAt(s.cklEQBw[b]);
    switch (what) {
    case Band::Gain:
        return PoE ? PoEDevice->SetOutParametricEQGain(c, b, gain, hz, bw, p)
                   : KimDevice->SetParametricEQGain(c, b, gain, hz, bw, p);
    case Band::Freq:
        return PoE ? PoEDevice->SetOutParametricEQFreq(c, b, gain, hz, bw, p)
                   : KimDevice->SetParametricEQFreq(c, b, gain, hz, bw, p);
    case Band::Bandwidth: break;
    }
    return PoE ? PoEDevice->SetOutParametricEQBandwidth(c, b, gain, hz, bw, p)
               : KimDevice->SetParametricEQBandwidth(c, b, gain, hz, bw, p);
}

void TKimbrelCtlFormBase::bindPoE() {
    auto pk = &TLabeledKnob::OnChange;
    auto pf = &TFader::OnChange;
    auto pb = &TControlButton::OnClick;
    // Inputs.
    KIMBREL_BIND(Ch[c_].cklInHighPassFreq, pk, "Error in InHighPassFreqChange.", Pair::Input,
                 PoEDevice->SetInHighPass(c, knobAt(s.cklInHighPassFreq), isOn(s.cbtnInHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].cbtnInHighPassBypass, pb, "Error in InHighPassBypassClick.", Pair::Input,
                 PoEDevice->SetInHighPass(c, knobAt(s.cklInHighPassFreq), isOn(s.cbtnInHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].cklInLowPassFreq, pk, "Error in InLowPassFreqChange.", Pair::Input,
                 PoEDevice->SetInLowPass(c, knobAt(s.cklInLowPassFreq), isOn(s.cbtnInLowPassBypass), p))
    KIMBREL_BIND(Ch[c_].cbtnInLowPassBypass, pb, "Error in InLowPassBypassClick.", Pair::Input,
                 PoEDevice->SetInLowPass(c, knobAt(s.cklInLowPassFreq), isOn(s.cbtnInLowPassBypass), p))
    KIMBREL_BIND(Ch[c_].cklInEQLowShelfGain, pk, "Error in InLowShelfGainChange.", Pair::Input,
                 PoEDevice->SetInLowShelfGain(c, knobAt(s.cklInEQLowShelfGain), InLowShelfFreq[c], p))
    KIMBREL_BIND(Ch[c_].cklInEQHighShelfGain, pk, "Error in InHighShelfGainChange.", Pair::Input,
                 PoEDevice->SetInHighShelfGain(c, knobAt(s.cklInEQHighShelfGain), InHighShelfFreq[c], p))
    KIMBREL_BIND(Ch[c_].cklInEQMidGain, pk, "Error in InParametricEQGainChange.", Pair::Input,
                 PoEDevice->SetInParametricEQGain(c, knobAt(s.cklInEQMidGain), knobAt(s.cklInEQMidFreq), InMidBandwidth[c], p))
    KIMBREL_BIND(Ch[c_].cklInEQMidFreq, pk, "Error in InParametricEQFreqChange.", Pair::Input,
                 PoEDevice->SetInParametricEQFreq(c, knobAt(s.cklInEQMidGain), knobAt(s.cklInEQMidFreq), InMidBandwidth[c], p))
    // Outputs.
    KIMBREL_BIND(Ch[c_].cklOutHighPassFreq, pk, "Error in OutHighPassFreqChange.", Pair::Output,
                 PoEDevice->SetOutHighPass(c, knobAt(s.cklOutHighPassFreq), isOn(s.cbtnOutHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].cbtnOutHighPassBypass, pb, "Error in OutHighPassBypassClick.", Pair::Output,
                 PoEDevice->SetOutHighPass(c, knobAt(s.cklOutHighPassFreq), isOn(s.cbtnOutHighPassBypass), p))
    KIMBREL_BIND(Ch[c_].fdrOutGain, pf, "Error in OutGainChange.", Pair::Output,
                 PoEDevice->SetOutGain(c, s.fdrOutGain->GetFaderPosition(), isOn(s.cbtnOutGainMute),
                               isOn(s.cbtnOutGainInvert), p))
    KIMBREL_BIND(Ch[c_].cbtnOutGainMute, pb, "Error in OutGainMuteClick.", Pair::Output,
                 PoEDevice->SetOutGainMuteInvert(c, s.fdrOutGain->GetFaderPosition(), isOn(s.cbtnOutGainMute),
                                         isOn(s.cbtnOutGainInvert), p))
    KIMBREL_BIND(Ch[c_].cbtnOutGainInvert, pb, "Error in OutGainInvertClick.", Pair::Output,
                 PoEDevice->SetOutGainMuteInvert(c, s.fdrOutGain->GetFaderPosition(), isOn(s.cbtnOutGainMute),
                                         isOn(s.cbtnOutGainInvert), p))
    // The delay snaps to whole samples: the knob shows what the unit applies.
    for (int c0 = 0; c0 < 4; ++c0) {
        TLabeledKnob* k = Ch[c0].cklOutDelay;
        connect(k, &TLabeledKnob::OnChange, this, [this, k] {
            const int c = HandlerIndex(k, 4, "Error in OutDelayChange.");
            if (c < 0 || Terminated())
                return;
            const int p = GetStereoLinkedOutputChannel(c);
            double ms = k->GetKnobPosition();
            const int r = DemoMode ? 0 : PoEDevice->SetOutDelay(c, ms, p);
            SetStatus(r);
            if (r != 0)
                return;
            k->SetKnobPosition(ms);
            if (p >= 0)
                Ch[p].cklOutDelay->SetKnobPosition(ms);
        });
    }
}

void TKimbrelCtlFormBase::bindKimbrel() {
    auto pk = &TLabeledKnob::OnChange;
    KIMBREL_BIND(Ch[c_].cklLoShelfGain, pk, "Error in LowShelfGainChange.", Pair::Input,
                 KimDevice->SetLowShelfGain(c, knobAt(s.cklLoShelfGain), knobAt(s.cklLoShelfFreq), p))
    KIMBREL_BIND(Ch[c_].cklLoShelfFreq, pk, "Error in LowShelfFreqChange.", Pair::Input,
                 KimDevice->SetLowShelfFreq(c, knobAt(s.cklLoShelfGain), knobAt(s.cklLoShelfFreq), p))
    KIMBREL_BIND(Ch[c_].cklHiShelfGain, pk, "Error in HighShelfGainChange.", Pair::Input,
                 KimDevice->SetHighShelfGain(c, knobAt(s.cklHiShelfGain), knobAt(s.cklHiShelfFreq), p))
    KIMBREL_BIND(Ch[c_].cklHiShelfFreq, pk, "Error in HighShelfFreqChange.", Pair::Input,
                 KimDevice->SetHighShelfFreq(c, knobAt(s.cklHiShelfGain), knobAt(s.cklHiShelfFreq), p))
}

// ---- stereo link ---------------------------------------------------------------

void TKimbrelCtlFormBase::StereoLinkClick(QCheckBox* box, bool output) {
    const int tag = box->property("Tag").toInt();
    if (tag != 1 && tag != 2) {
        WarningMsg(PoE ? (output ? QStringLiteral("Internal Error: OutputStereoLinkClick")
                                 : QStringLiteral("Internal Error: InputStereoLinkClick"))
                       : QStringLiteral("Internal Error: cbLinkClick"));
        return;
    }
    if (Terminated())
        return;
    const int32_t word = StereoLinkWord();
    SetPanel2(QString());
    if (!box->isChecked()) {
        if (!DemoMode && Device->SetStereoLink(word) != 0) {
            tickQuietly(box, true);
            SetPanel2(QStringLiteral("SNMP update failed."));
        }
        return;
    }
    // The first channel of the pair is copied to the second, with the new
    // link word in the same request.
    const int s = 2 * tag - 2, p = s + 1;
    TLocalInputChannelData in;
    TLocalOutputChannelData out;
    TLocalChannelData ch;
    if (PoE && output)
        GetLocalOutputControlData(&out, s);
    else if (PoE)
        GetLocalInputControlData(&in, s);
    else
        GetLocalControlData(&ch, s);
    for (;;) {
        int r = 0;
        if (!DemoMode)
            r = PoE ? (output ? PoEDevice->SetLocalOutputChannelData(out, p, word)
                              : PoEDevice->SetLocalInputChannelData(in, p, word))
                    : KimDevice->SetLocalChannelData(ch, p, false, word);
        if (r == 0)
            break;
        if (Dialogs::Ask(QStringLiteral("SNMP Warning: Unable to enable stereo link.  Retry?"), Dialogs::Kind::Warning,
                         Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes) {
            tickQuietly(box, false);
            SetPanel2(QStringLiteral("SNMP update failed."));
            return;
        }
    }
    if (PoE && output)
        SetLocalOutputControlData(&out, p);
    else if (PoE)
        SetLocalInputControlData(&in, p);
    else
        SetLocalControlData(&ch, p, false);
}

void TKimbrelCtlFormBase::tickLinks(int32_t word) {
    // A set bit ticks its box; a clear bit leaves the box as it is.
    if (word & 1)
        tickQuietly(cbInLink[0], true);
    if (word & 2)
        tickQuietly(cbInLink[1], true);
    if (word & 4)
        tickQuietly(cbOutLink[0], true);
    if (word & 8)
        tickQuietly(cbOutLink[1], true);
}

// ---- records <-> controls ---------------------------------------------------------

namespace {
// The blocks both models' records have, by their fields' names, each field
// with its control: Show puts the field on the control, Take the reverse.
using Channel = TKimbrelCtlFormBase::Channel;
struct Show {
    void operator()(TLabeledKnob* k, double v) const { showKnob(k, v); }
    void operator()(TFader* f, double v) const { showFader(f, v); }
    void operator()(TControlButton* b, bool on) const { showActive(b, on); }
};
struct Take {
    void operator()(const TLabeledKnob* k, double& v) const { v = knobAt(k); }
    void operator()(const TFader* f, double& v) const { v = f->GetFaderPosition(); }
    template <class T>
    void operator()(const TControlButton* b, T& on) const { on = isOn(b); }
};
template <class R, class F>
void compressorFields(const Channel& s, R& d, F f) {
    f(s.cbtnCompBypass, d.CompressorBypass);
    f(s.cklCompThresh, d.CompressorThreshold);
    f(s.cklCompRatio, d.CompressorRatio);
    f(s.cklCompAttack, d.CompressorAttack);
    f(s.cklCompRelease, d.CompressorRelease);
}
template <class R, class F>
void limiterFields(const Channel& s, R& d, F f) {
    f(s.cbtnLimitBypass, d.LimiterBypass);
    f(s.cklLimitThresh, d.LimiterThreshold);
    f(s.cklLimitAttack, d.LimiterAttack);
    f(s.cklLimitRelease, d.LimiterRelease);
}
template <class R, class F>
void gainFields(TFader* fader, TControlButton* mute, TControlButton* invert, R& d, F f) {
    f(fader, d.Gain);
    f(mute, d.GainMute);
    f(invert, d.GainInvert);
}
template <class R, class F>
void bandFields(const Channel& s, R& d, int bands, F f) {
    for (int b = 0; b < bands; ++b) {
        f(s.cklEQGain[b], d.ParametricEQGain[b]);
        f(s.cklEQFreq[b], d.ParametricEQFreq[b]);
        f(s.cklEQBw[b], d.ParametricEQBandwidth[b]);
    }
}
}  // namespace

void TKimbrelCtlFormBase::SetLocalInputControlData(const TLocalInputChannelData* d, int c) {
    Channel& s = Ch[c];
    showActive(s.cbtnInHighPassBypass, d->HighPassBypass);
    showKnob(s.cklInHighPassFreq, d->HighPassFreq);
    if (std::isfinite(d->LowShelfFreq))
        InLowShelfFreq[c] = d->LowShelfFreq;
    showKnob(s.cklInEQLowShelfGain, d->LowShelfGain);
    showKnob(s.cklInEQMidGain, d->ParametricEQGain);
    showKnob(s.cklInEQMidFreq, d->ParametricEQFreq);
    if (std::isfinite(d->ParametricEQBandwidth))
        InMidBandwidth[c] = d->ParametricEQBandwidth;
    if (std::isfinite(d->HighShelfFreq))
        InHighShelfFreq[c] = d->HighShelfFreq;
    showKnob(s.cklInEQHighShelfGain, d->HighShelfGain);
    showActive(s.cbtnInLowPassBypass, d->LowPassBypass);
    showKnob(s.cklInLowPassFreq, d->LowPassFreq);
    compressorFields(s, *d, Show{});
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Show{});
}

void TKimbrelCtlFormBase::GetLocalInputControlData(TLocalInputChannelData* d, int c) const {
    const Channel& s = Ch[c];
    d->HighPassBypass = isOn(s.cbtnInHighPassBypass);
    d->HighPassFreq = knobAt(s.cklInHighPassFreq);
    d->LowShelfFreq = InLowShelfFreq[c];
    d->LowShelfGain = knobAt(s.cklInEQLowShelfGain);
    d->ParametricEQGain = knobAt(s.cklInEQMidGain);
    d->ParametricEQFreq = knobAt(s.cklInEQMidFreq);
    d->ParametricEQBandwidth = InMidBandwidth[c];
    d->HighShelfFreq = InHighShelfFreq[c];
    d->HighShelfGain = knobAt(s.cklInEQHighShelfGain);
    d->LowPassBypass = isOn(s.cbtnInLowPassBypass);
    d->LowPassFreq = knobAt(s.cklInLowPassFreq);
    compressorFields(s, *d, Take{});
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Take{});
}

void TKimbrelCtlFormBase::SetLocalOutputControlData(const TLocalOutputChannelData* d, int c) {
    Channel& s = Ch[c];
    bandFields(s, *d, 5, Show{});
    showActive(s.cbtnOutHighPassBypass, d->HighPassBypass != 0.0);
    showKnob(s.cklOutHighPassFreq, d->HighPassFreq);
    limiterFields(s, *d, Show{});
    gainFields(s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert, *d, Show{});
    showKnob(s.cklOutDelay, d->Delay);
}

void TKimbrelCtlFormBase::GetLocalOutputControlData(TLocalOutputChannelData* d, int c) const {
    const Channel& s = Ch[c];
    bandFields(s, *d, 5, Take{});
    d->HighPassBypass = isOn(s.cbtnOutHighPassBypass) ? 1.0 : 0.0;
    d->HighPassFreq = knobAt(s.cklOutHighPassFreq);
    limiterFields(s, *d, Take{});
    gainFields(s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert, *d, Take{});
    d->Delay = knobAt(s.cklOutDelay);
}

void TKimbrelCtlFormBase::SetLocalControlData(const TLocalChannelData* d, int c, bool withLimiter) {
    Channel& s = Ch[c];
    compressorFields(s, *d, Show{});
    showKnob(s.cklLoShelfGain, d->LowShelfGain);
    showKnob(s.cklLoShelfFreq, d->LowShelfFreq);
    bandFields(s, *d, 8, Show{});
    showKnob(s.cklHiShelfGain, d->HighShelfGain);
    showKnob(s.cklHiShelfFreq, d->HighShelfFreq);
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Show{});
    if (withLimiter)
        limiterFields(s, *d, Show{});
}

void TKimbrelCtlFormBase::GetLocalControlData(TLocalChannelData* d, int c) const {
    const Channel& s = Ch[c];
    compressorFields(s, *d, Take{});
    d->LowShelfGain = knobAt(s.cklLoShelfGain);
    d->LowShelfFreq = knobAt(s.cklLoShelfFreq);
    bandFields(s, *d, 8, Take{});
    d->HighShelfGain = knobAt(s.cklHiShelfGain);
    d->HighShelfFreq = knobAt(s.cklHiShelfFreq);
    gainFields(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, *d, Take{});
    limiterFields(s, *d, Take{});
}

// ---- reading the unit ---------------------------------------------------------------

namespace {
double threshold(int32_t w) { return UNCRUNCH_Compressor(2, w) - 23.0; }

// The unit's words of the blocks both models have, in their read order.
// Bypass, threshold, ratio, attack, release.
void readCompressor(Channel& s, const int32_t* w, bool demo) {
    showActive(s.cbtnCompBypass, demo || w[0] != 0);
    showKnob(s.cklCompThresh, demo ? 0.0 : threshold(w[1]));
    showKnob(s.cklCompRatio, demo ? 1.0 : UNCRUNCH_Compressor(4, w[2]));
    showKnob(s.cklCompAttack, demo ? 0.01 : UNCRUNCH_Compressor(0, w[3]));
    showKnob(s.cklCompRelease, demo ? 0.1 : UNCRUNCH_Compressor(1, w[4]));
}
// Bypass, threshold, attack, release.
void readLimiter(Channel& s, const int32_t* w, bool demo) {
    showActive(s.cbtnLimitBypass, demo || w[0] != 0);
    showKnob(s.cklLimitThresh, demo ? 0.0 : threshold(w[1]));
    showKnob(s.cklLimitAttack, demo ? 0.01 : UNCRUNCH_Compressor(0, w[2]));
    showKnob(s.cklLimitRelease, demo ? 0.1 : UNCRUNCH_Compressor(1, w[3]));
}
// The gain register in dB, then the mute and invert bits.
void readGain(TFader* f, TControlButton* mute, TControlButton* invert, const int32_t* w, bool demo) {
    showFader(f, demo ? 0 : w[0]);
    if (!demo) {
        turnOnIf(mute, w[1] & 1);
        turnOnIf(invert, w[1] & 2);
    }
}
// A band's gain, frequency and bandwidth; a bandwidth of 0 shows the knob's least.
void readBand(Channel& s, int b, const int32_t* w, bool demo) {
    showKnob(s.cklEQGain[b], demo ? 0.0 : UNCRUNCH_ParaEQ(2, w[0], 0.0, 0.0));
    showKnob(s.cklEQFreq[b], demo ? 1000.0 : UNCRUNCH_ParaEQ(3, w[1], 0.0, 0.0));
    const double bw = demo ? 0.1 : UNCRUNCH_ParaEQ(4, w[2], knobAt(s.cklEQFreq[b]), knobAt(s.cklEQGain[b]));
    showKnob(s.cklEQBw[b], bw == 0.0 ? 0.1 : bw);
}
}  // namespace

void TKimbrelCtlFormBase::readPoEInput(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    showActive(s.cbtnInHighPassBypass, demo || w[0] != 0);
    showKnob(s.cklInHighPassFreq, demo ? 20 : w[1]);
    // The shelf corners were made with their gains: read back with them too,
    // or every open-and-change cycle moves a cut shelf's corner.
    showKnob(s.cklInEQLowShelfGain, demo ? 0.0 : UNCRUNCH_LowShelf(0, w[3], 0.0));
    keep(&InLowShelfFreq[c], demo ? 400.0 : UNCRUNCH_LowShelf(1, w[2], knobAt(s.cklInEQLowShelfGain)));
    showKnob(s.cklInEQMidGain, demo ? 0.0 : UNCRUNCH_ParaEQ(2, w[4], 0.0, 0.0));
    showKnob(s.cklInEQMidFreq, demo ? 1000.0 : UNCRUNCH_ParaEQ(3, w[5], 0.0, 0.0));
    double bw = demo ? 0.1 : UNCRUNCH_ParaEQ(4, w[6], knobAt(s.cklInEQMidFreq), knobAt(s.cklInEQMidGain));
    if (bw == 0.0)
        bw = 0.1;
    keep(&InMidBandwidth[c], bw);
    showKnob(s.cklInEQHighShelfGain, demo ? 0.0 : UNCRUNCH_HighShelf(0, w[8], 0.0));
    keep(&InHighShelfFreq[c], demo ? 3000.0 : UNCRUNCH_HighShelf(1, w[7], knobAt(s.cklInEQHighShelfGain)));
    showActive(s.cbtnInLowPassBypass, demo || w[9] != 0);
    showKnob(s.cklInLowPassFreq, demo ? 20000 : w[10]);
    readCompressor(s, w + 11, demo);
    readGain(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, w + 17, demo);
}

void TKimbrelCtlFormBase::readPoEOutput(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    for (int b = 0; b < 5; ++b)
        readBand(s, b, w + 3 * b, demo);
    showActive(s.cbtnOutHighPassBypass, demo || w[15] != 0);
    showKnob(s.cklOutHighPassFreq, demo ? 800 : w[16]);
    readLimiter(s, w + 17, demo);
    readGain(s.fdrOutGain, s.cbtnOutGainMute, s.cbtnOutGainInvert, w + 22, demo);
    showKnob(s.cklOutDelay, demo ? 0.0 : std::round(UNCRUNCH_Delay(1, 0, w[24]) * 10.0) / 10.0);
}

void TKimbrelCtlFormBase::readKimbrel(int c, const int32_t* w, bool demo) {
    Channel& s = Ch[c];
    readCompressor(s, w, demo);
    showKnob(s.cklLoShelfGain, demo ? 0.0 : UNCRUNCH_LowShelf(0, w[5], 0.0));
    showKnob(s.cklLoShelfFreq, demo ? 400.0 : UNCRUNCH_LowShelf(1, w[6], knobAt(s.cklLoShelfGain)));
    for (int b = 0; b < 8; ++b)
        readBand(s, b, w + 7 + 3 * b, demo);
    showKnob(s.cklHiShelfGain, demo ? 0.0 : UNCRUNCH_HighShelf(0, w[31], 0.0));
    showKnob(s.cklHiShelfFreq, demo ? 3000.0 : UNCRUNCH_HighShelf(1, w[32], knobAt(s.cklHiShelfGain)));
    readGain(s.fdrGain, s.cbtnGainMute, s.cbtnGainInvert, w + 33, demo);
    readLimiter(s, w + 35, demo);
}

void TKimbrelCtlFormBase::makeSections() {
    TReadBack& rb = ReadBack();
    // A link box sends the word of all four boxes and copies its pair's
    // first channel to the second.
    sections_.general = rb.Section(QStringLiteral("Links"), {cbInLink[0], cbInLink[1], cbOutLink[0], cbOutLink[1]});
    for (int c = 0; c < 4; ++c) {
        const QString n = QString::number(c + 1);
        sections_.inputs[c] = rb.Section(PoE ? QStringLiteral("Input CH ") + n : QStringLiteral("CH ") + n,
                                         {inStrips_[c], c % 2 == 0 ? cbInLink[c / 2] : nullptr});
        if (PoE)
            sections_.outputs[c] = rb.Section(QStringLiteral("Output CH ") + n,
                                              {outStrips_[c], c % 2 == 0 ? cbOutLink[c / 2] : nullptr});
    }
    // Every word of the matrix is made from its faders, knobs and buttons
    // together: the whole matrix waits for all of its reads.
    std::vector<QWidget*> matrix{edMixerValue};
    for (const auto& row : ckMatrix)
        matrix.insert(matrix.end(), row.begin(), row.end());
    for (const auto* a : {&cbtnMatrixInMute, &cbtnMatrixInSolo, &cbtnMatrixInInvert})
        matrix.insert(matrix.end(), a->begin(), a->end());
    matrix.insert(matrix.end(), fdrMatrixIn.begin(), fdrMatrixIn.end());
    matrix.insert(matrix.end(), fdrMatrixOut.begin(), fdrMatrixOut.end());
    for (const auto* a : {&cbtnMatrixOutMute, &cbtnMatrixOutInvert})
        matrix.insert(matrix.end(), a->begin(), a->end());
    sections_.faders = rb.Section(QStringLiteral("Matrix faders"), matrix);
    for (int g = 0; g < 4; ++g)
        sections_.crosspoints[g] = rb.Section(QStringLiteral("Crosspoint group %1").arg(g + 1), matrix);
    sections_.buttons = rb.Section(QStringLiteral("Matrix buttons"), matrix);
}

void TKimbrelCtlFormBase::GetCurrentSettings() {
    const bool demo = DemoMode != 0;
    TReadBack& rb = ReadBack();
    rb.Begin();
    const QString failed = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
    int32_t general[3] = {15, 0, 0};
    if (!demo && !rb.Go())
        return;
    if (rb.Ok(demo ? 0 : Device->GetGeneralData(general), failed))
        rb.Fill(sections_.general, [&] { tickLinks(general[0]); });
    int32_t w[39] = {};
    for (int c = 0; c < 4 && (demo || rb.Go()); ++c) {
        const int r = demo ? 0 : PoE ? PoEDevice->GetLocalInputChannelData(w, c) : KimDevice->GetLocalChannelData(w, c);
        if (!rb.Ok(r, failed))
            continue;
        rb.Fill(sections_.inputs[c], [&] {
            if (PoE)
                readPoEInput(c, w, demo);
            else
                readKimbrel(c, w, demo);
        });
    }
    if (PoE)
        for (int c = 0; c < 4 && (demo || rb.Go()); ++c)
            if (rb.Ok(demo ? 0 : PoEDevice->GetLocalOutputChannelData(w, c), failed))
                rb.Fill(sections_.outputs[c], [&] { readPoEOutput(c, w, demo); });
}

void TKimbrelCtlFormBase::GetCrosspointSetup() {
    const bool demo = DemoMode != 0;
    TReadBack& rb = ReadBack();
    auto failed = [](const char* what) {
        return QStringLiteral("SNMP status:%1 - ") + QLatin1String(what) + QStringLiteral(" in GetCrosspointSetup");
    };
    if (!demo && !rb.Go())
        return rb.End();
    int32_t f[25] = {};
    if (rb.Ok(demo ? 0 : Device->GetMatrixFaderData(f), failed("FaderData")))
        rb.Fill(sections_.faders, [&] {
            for (int i = 0; i < kMatrixInputs; ++i)
                PanelKit::SetFader(fdrMatrixIn[i], f[i]);
            for (int o = 0; o < kMatrixOutputs; ++o)
                PanelKit::SetFader(fdrMatrixOut[o], f[kMatrixInputs + o]);
        });
    for (int g = 0; g < 4 && (demo || rb.Go()); ++g) {
        int32_t w[39];
        std::fill(std::begin(w), std::end(w), -100);
        if (!rb.Ok(demo ? 0 : Device->GetCrosspointGroup(w, g, false), failed("CrosspointData")))
            continue;
        rb.Fill(sections_.crosspoints[g], [&] {
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < kMatrixInputs; ++i) {
                    TControlKnob* knob = ckMatrix[i][3 * g + k];
                    const double dB = w[k * kMatrixInputs + i];
                    if (PanelKit::PastEnd(dB, -100, 0))
                        TReadBack::AtEnd(knob);
                    knob->SetKnobPosition(std::clamp(dB, -100.0, 0.0));
                }
        });
    }
    int32_t b[25] = {};
    if ((demo || rb.Go()) && rb.Ok(demo ? 0 : Device->GetMatrixButtonData(b), failed("ButtonData")))
        rb.Fill(sections_.buttons, [&] {
            for (int i = 0; i < kMatrixInputs; ++i) {
                cbtnMatrixInMute[i]->SetBtnActive(b[i] & 1);
                cbtnMatrixInSolo[i]->SetBtnActive(b[i] & 2);
                cbtnMatrixInInvert[i]->SetBtnActive(b[i] & 4);
            }
            for (int o = 0; o < kMatrixOutputs; ++o) {
                cbtnMatrixOutMute[o]->SetBtnActive(b[kMatrixInputs + o] & 1);
                cbtnMatrixOutInvert[o]->SetBtnActive(b[kMatrixInputs + o] & 2);
            }
        });
    rb.End();
}

// ---- matrix mixer ------------------------------------------------------------------

double TKimbrelCtlFormBase::CalculateGain(double dB) { return static_cast<double>(std::pow(10.0L, 0.05L * dB)); }

int32_t TKimbrelCtlFormBase::CalculateMatrixValue(int i, int o) const {
    using ld = long double;
    bool anySolo = false;
    for (auto* b : cbtnMatrixInSolo)
        anySolo = anySolo || b->GetBtnActive();
    const ld muteIn = cbtnMatrixInMute[i]->GetBtnActive() ? 0 : 1;
    const ld solo = cbtnMatrixInSolo[i]->GetBtnActive() || !anySolo ? 1 : 0;
    const ld invertIn = cbtnMatrixInInvert[i]->GetBtnActive() ? -1 : 1;
    const ld muteOut = cbtnMatrixOutMute[o]->GetBtnActive() ? 0 : 1;
    const ld invertOut = cbtnMatrixOutInvert[o]->GetBtnActive() ? -1 : 1;
    // Each step in extended precision, kept as a double in between: the unit's
    // words were made this way, so a file or a read-back compares equal.
    double t = static_cast<double>(muteIn * solo * invertIn * CalculateGain(fdrMatrixIn[i]->GetFaderPosition()));
    t = static_cast<double>(ld(CalculateGain(fdrMatrixOut[o]->GetFaderPosition())) * t);
    t = static_cast<double>(muteOut * invertOut * t);
    t = static_cast<double>(ld(CalculateGain(ckMatrix[i][o]->GetKnobPosition())) * t);
    const ld word = std::trunc(536870912.0L * t);
    if (!std::isfinite(static_cast<double>(word)))
        return 0;
    return static_cast<int32_t>(std::clamp<ld>(word, INT32_MIN, INT32_MAX));
}

std::array<int32_t, kMatrixOutputs> TKimbrelCtlFormBase::rowSends(int i) const {
    std::array<int32_t, kMatrixOutputs> sends;
    for (int o = 0; o < kMatrixOutputs; ++o)
        sends[o] = CalculateMatrixValue(i, o);
    return sends;
}

std::array<int32_t, kMatrixInputs> TKimbrelCtlFormBase::columnSends(int o) const {
    std::array<int32_t, kMatrixInputs> sends;
    for (int i = 0; i < kMatrixInputs; ++i)
        sends[i] = CalculateMatrixValue(i, o);
    return sends;
}

int32_t TKimbrelCtlFormBase::inputButtonWord(int i) const {
    return (cbtnMatrixInMute[i]->GetBtnActive() ? 1 : 0) + (cbtnMatrixInSolo[i]->GetBtnActive() ? 2 : 0) +
           (cbtnMatrixInInvert[i]->GetBtnActive() ? 4 : 0);
}

int32_t TKimbrelCtlFormBase::outputButtonWord(int o) const {
    return (cbtnMatrixOutMute[o]->GetBtnActive() ? 1 : 0) + (cbtnMatrixOutInvert[o]->GetBtnActive() ? 2 : 0);
}

namespace {
// The knob behind the value box: the edit's Tag is input * 65536 + output,
// both counted from 1, or 0 while none has been selected.
std::pair<int, int> selectedCrosspoint(const QLineEdit* e) {
    const int tag = e->property("Tag").toInt();
    return {(tag >> 16) - 1, (tag & 255) - 1};
}
QString general(double v) { return QString::number(v, 'g', 15); }
}  // namespace

void TKimbrelCtlFormBase::CrosspointSelected(TControlKnob* k) {
    const int tag = k->GetTag();
    const int i = tag / 65536, o = tag % 65536;
    // The sine's column is headed "Sine", not a ninth CobraNet input.
    const QString in = i < 4 ? QStringLiteral("In %1").arg(i + 1) : i < 12 ? QStringLiteral("CI %1").arg(i - 3)
                                                                         : QStringLiteral("Sine");
    const QString out = o < 4 ? QStringLiteral(" Out %1").arg(o + 1) : QStringLiteral(" CO %1").arg(o - 3);
    gbMixerValue->setTitle(in + out);
    edMixerValue->setProperty("Tag", (i + 1) * 65536 + (o + 1));
    edMixerValue->setText(general(k->GetKnobPosition()));
}

void TKimbrelCtlFormBase::CrosspintChange(TControlKnob* k, double value) {
    CrosspointSelected(k);   // a drag selects the knob as a press does
    edMixerValue->setText(num(static_cast<int>(std::trunc(value))));
}

void TKimbrelCtlFormBase::CrosspointUpdate(TControlKnob* k) {
    const int i = k->GetTag() / 65536, o = k->GetTag() % 65536;
    if (Terminated())
        return;
    const int r = DemoMode ? 0
                           : Device->SetCrosspoint(i, o, static_cast<int32_t>(std::trunc(k->GetKnobPosition())),
                                                   CalculateMatrixValue(i, o));
    SetStatus(r);
    if (r == 0) {
        edMixerValue->setText(general(k->GetKnobPosition()));
        ValueSet(k);
    }
}

void TKimbrelCtlFormBase::edMixerValueExit() {
    const auto [i, o] = selectedCrosspoint(edMixerValue);
    if (i < 0 || i >= kMatrixInputs || o < 0 || o >= kMatrixOutputs) {
        edMixerValue->clear();
        return;
    }
    TControlKnob* k = ckMatrix[i][o];
    bool ok = false;
    int v = edMixerValue->text().trimmed().toInt(&ok);
    if (!ok)
        v = -200;
    if (v < k->GetMin() || v > k->GetMax()) {
        WarningMsg(QStringLiteral("Control value must be an integer between ") + general(k->GetMin()) +
                   QStringLiteral("dB and ") + general(k->GetMax()) + QStringLiteral("dB"));
        edMixerValue->setText(general(k->GetKnobPosition()));
        return;
    }
    if (Terminated())
        return;
    const double old = std::trunc(k->GetKnobPosition());
    k->SetKnobPosition(v);
    const int r = DemoMode ? 0 : Device->SetCrosspoint(i, o, v, CalculateMatrixValue(i, o));
    if (r != 0)
        k->SetKnobPosition(old);   // the unit did not take it
    else
        ValueSet(k);
    SetStatus(r);
    edMixerValue->setText(general(k->GetKnobPosition()));
}

void TKimbrelCtlFormBase::MatrixInputButtonClick(int input, bool solo) {
    if (Terminated())
        return;
    if (DemoMode) {
        SetPanel2(QString());
        return;
    }
    auto sendRow = [this](int i) { return Device->SetMatrixInputButtons(i, inputButtonWord(i), rowSends(i).data()); };
    if (!solo) {
        SetStatus(sendRow(input));
        return;
    }
    // A solo changes every row; one failed row is a failed click.
    int worst = 0;
    for (int i = 0; i < kMatrixInputs; ++i) {
        const int r = sendRow(i);
        if (r != 0 && worst == 0)
            worst = r;
    }
    SetStatus(worst);
}

void TKimbrelCtlFormBase::MatrixInputFaderChange(int i) {
    if (Terminated())
        return;
    const int r = DemoMode ? 0
                           : Device->SetMatrixInputFader(
                                 i, static_cast<int32_t>(std::trunc(fdrMatrixIn[i]->GetFaderPosition())),
                                 rowSends(i).data());
    SetStatus(r);
    if (r == 0)
        ValueSet(fdrMatrixIn[i]);
}

void TKimbrelCtlFormBase::MatrixOutputButtonClick(int o) {
    if (Terminated())
        return;
    SetStatus(DemoMode ? 0 : Device->SetMatrixOutputButtons(o, outputButtonWord(o), columnSends(o).data()));
}

void TKimbrelCtlFormBase::MatrixOutputFaderChange(int o) {
    if (Terminated())
        return;
    const int r = DemoMode ? 0
                           : Device->SetMatrixOutputFader(
                                 o, static_cast<int32_t>(std::trunc(fdrMatrixOut[o]->GetFaderPosition())),
                                 columnSends(o).data());
    SetStatus(r);
    if (r == 0)
        ValueSet(fdrMatrixOut[o]);
}

void TKimbrelCtlFormBase::PageControl1Change() {
    const bool matrix = PageControl1->currentWidget() == MatrixSheet;
    Panel1->setVisible(!matrix);
    if (MeterThread)
        MeterThread->MatrixPage = matrix ? 1 : 0;
}

// ---- meters ------------------------------------------------------------------------

void TKimbrelCtlFormBase::updateMeters(const void* p) {
    const auto& s = *static_cast<const TKimbrelMeterThread::Snapshot*>(p);
    auto setLed = [](TLED* l, uint8_t& state, bool on) {
        // Only a change repaints.
        if (!l || state == on)
            return;
        state = on;
        if (on)
            l->SetRed();
        else
            l->SetOff();
    };
    if (!s.matrix) {
        for (int c = 0; c < 4; ++c) {
            Meter[c]->SetLevel(s.levels[c]);
            outLocal[c]->SetLevel(s.levels[4 + c]);
            if (Ch[c].mtrOutGain)
                Ch[c].mtrOutGain->SetLevel(s.levels[4 + c]);
            Ch[c].mtrGain->SetLevel(s.levels[24 + c]);
            // A bypassed block reduces nothing.
            PanelKit::SetBar(Ch[c].mtrCompReduction, isOn(Ch[c].cbtnCompBypass) ? 0 : s.reductions[c]);
            if (PoE)
                PanelKit::SetBar(Ch[c].mtrLimiterReduction, isOn(Ch[c].cbtnLimitBypass) ? 0 : s.reductions[4 + c]);
        }
        for (int k = 0; k < 8; ++k) {
            cn_inMeter[k]->SetLevel(s.levels[8 + k]);
            cn_outMeter[k]->SetLevel(s.levels[16 + k]);
        }
        const size_t perIn = PoE ? 6 : 11;
        for (int c = 0; c < 4; ++c) {
            for (size_t k = 0; k < perIn; ++k)
                setLed(Ch[c].ledIn[k], ledInState_[c][k], s.clips[c * perIn + k]);
            if (PoE)
                for (size_t k = 0; k < 7; ++k)
                    setLed(Ch[c].ledOut[k], ledOutState_[c][k], s.clips[24 + c * 7 + k]);
        }
    } else {
        for (int c = 0; c < 4; ++c) {
            mtrMatrixIn[c]->SetLevel(s.matrixLevels[c]);
            mtrMatrixOut[c]->SetLevel(s.matrixLevels[4 + c]);
        }
        for (int k = 0; k < 8; ++k) {
            mtrMatrixIn[4 + k]->SetLevel(s.matrixLevels[8 + k]);
            mtrMatrixOut[4 + k]->SetLevel(s.matrixLevels[16 + k]);
        }
        mtrMatrixIn[12]->SetLevel(s.matrixLevels[24]);
        for (int o = 0; o < kMatrixOutputs; ++o)
            setLed(ledMatrixOutClip[o], ledMatrixState_[o], s.matrixClips[o]);
    }
}

// ---- storing in the unit and the tone ----------------------------------------------

void TKimbrelCtlFormBase::btnFreezeSetupClick() {
    if (DemoMode || Terminated())
        return;
    PausedThreads paused = PauseThreads();
    storeInUnit();
}

QString TKimbrelCtlFormBase::StoreProgressText(double percent) {
    return QStringLiteral("Saving DSP Settings...") + general(percent);
}

void TKimbrelCtlFormBase::storeInUnit() {
    const std::string ip = Device->GetIPAddress();
    ProgressBar->setValue(0);
    firmware::Job job;
    const firmware::HRESULT hr = StartStore ? StartStore(ip, &job) : firmware::E_POINTER;
    if (hr != firmware::S_OK) {
        // Without a job there is nothing to follow, whatever the answer.
        discovery::HrCheck(hr, QStringLiteral("Deployer.save_dsp_args"));
        SetPanel2(QStringLiteral("Saved failed..."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    long done = firmware::kRunning;
    // A failed call is put to the user: going on keeps what the job said
    // last, ending stops following it (and ends the program).
    auto askDone = [&] {
        const firmware::HRESULT r = job.get_done(&done);
        return r == firmware::S_OK || discovery::HrCheck(r, QStringLiteral("Job.get_done")) ==
                                          discovery::HrAnswer::Continue;
    };
    const auto deadline = std::chrono::steady_clock::now() + StoreDeadline;
    // Poll every 50 ms, repainting the progress; the form takes no input meanwhile.
    while (askDone() && done == firmware::kRunning && std::chrono::steady_clock::now() < deadline) {
        double percent = 0;
        const firmware::HRESULT r = job.get_percent(&percent);
        if (r == firmware::S_OK && std::isfinite(percent)) {
            SetPanel2(StoreProgressText(percent));
            ProgressBar->setValue(static_cast<int>(std::clamp(percent, 0.0, 100.0)));
        } else if (r != firmware::S_OK &&
                   discovery::HrCheck(r, QStringLiteral("Job.get_percent")) == discovery::HrAnswer::Terminate) {
            break;
        }
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (done == firmware::kRunning)
        job.cancel();   // past its deadline: a failed store
    ProgressBar->setValue(100);
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    SetPanel2(done == firmware::kSucceeded ? QStringLiteral("Settings saved...") : QStringLiteral("Saved failed..."));
    ProgressBar->setValue(0);
}

void TKimbrelCtlFormBase::btnSineClick() {
    if (DemoMode || Terminated())
        return;
    PausedThreads paused = PauseThreads();
    TToneForm::Options o;
    o.caption = QStringLiteral("Test Tone Generator (Sine Wave)");
    o.failureText = QStringLiteral("SNMP update failed.");   // painted red in panel 2
    o.status = [this](const QString& t) { SetPanel2(t); };
    TToneForm tone(this, Device, o);
    tone.exec();
}

// ---- settings files ------------------------------------------------------------------

std::optional<QByteArray> TKimbrelCtlFormBase::SettingsBytes(KimbrelFile::Section* failed) {
    using KimbrelFile::Section;
    TKimbrelSettings s;
    s.general.InLink1 = cbInLink[0]->isChecked();
    s.general.InLink2 = cbInLink[1]->isChecked();
    s.general.OutLink1 = cbOutLink[0]->isChecked();
    s.general.OutLink2 = cbOutLink[1]->isChecked();
    if (!DemoMode) {
        int32_t g[3];
        if (Device->GetGeneralData(g) != 0) {
            *failed = Section::General;
            return std::nullopt;
        }
        s.general.SineFreq = UNCRUNCH_SineWaveGenerator(1, g[1]);
        // As the tone dialog shows it: what Save writes, Load takes.
        s.general.SineGain = SineLevelOfWord(g[2]);
    }
    for (int c = 0; c < 4; ++c) {
        if (PoE) {
            GetLocalInputControlData(&s.inputs[c], c);
            GetLocalOutputControlData(&s.outputs[c], c);
        } else {
            GetLocalControlData(&s.channels[c], c);
        }
    }
    for (int i = 0; i < kMatrixInputs; ++i)
        for (int o = 0; o < kMatrixOutputs; ++o) {
            s.levels[i * kMatrixOutputs + o] = static_cast<int32_t>(std::trunc(ckMatrix[i][o]->GetKnobPosition()));
            if (DemoMode)
                s.sends[o * kMatrixInputs + i] = CalculateMatrixValue(i, o);
        }
    if (!DemoMode)
        for (int g = 0; g < 4; ++g)
            if (Device->GetCrosspointGroup(s.sends + 39 * g, g, true) != 0) {
                *failed = Section::DspValue;
                return std::nullopt;
            }
    for (int i = 0; i < kMatrixInputs; ++i) {
        s.faders[i] = static_cast<int32_t>(std::trunc(fdrMatrixIn[i]->GetFaderPosition()));
        s.buttons[i] = cbtnMatrixInMute[i]->GetBtnActive();
        s.buttons[13 + i] = cbtnMatrixInSolo[i]->GetBtnActive();
        s.buttons[26 + i] = cbtnMatrixInInvert[i]->GetBtnActive();
    }
    for (int o = 0; o < kMatrixOutputs; ++o) {
        s.faders[kMatrixInputs + o] = static_cast<int32_t>(std::trunc(fdrMatrixOut[o]->GetFaderPosition()));
        s.buttons[39 + o] = cbtnMatrixOutMute[o]->GetBtnActive();
        s.buttons[51 + o] = cbtnMatrixOutInvert[o]->GetBtnActive();
    }
    return KimbrelFile::Encode(PoE, s);
}

QString TKimbrelCtlFormBase::ApplySettings(const QByteArray& file) {
    using KimbrelFile::Section;
    KimbrelFile::Decoded d = KimbrelFile::Decode(PoE, file);
    if (!d.headerOk)
        return QStringLiteral("File does not match device");
    // The whole file is checked before anything of it is shown or sent.
    if (d.failed)
        return KimbrelFile::LoadErrorText(d.failedSection);
    TKimbrelSettings& s = d.settings;
    const bool send = !DemoMode && !Terminated();
    auto fail = [](Section sec) { return KimbrelFile::LoadErrorText(sec); };
    for (Section sec : d.sections) {
        switch (sec) {
        case Section::Control:
            break;
        case Section::General:
            tickQuietly(cbInLink[0], s.general.InLink1);
            tickQuietly(cbInLink[1], s.general.InLink2);
            tickQuietly(cbOutLink[0], s.general.OutLink1);
            tickQuietly(cbOutLink[1], s.general.OutLink2);
            if (send && Device->SetGeneralData(s.general) != 0)
                return fail(sec);
            break;
        case Section::LocalInput:
            for (int c = 0; c < 4; ++c) {
                SetLocalInputControlData(&s.inputs[c], c);
                if (send && PoEDevice->SetLocalInputChannelData(s.inputs[c], c) != 0)
                    return fail(sec);
            }
            break;
        case Section::LocalOutput:
            for (int c = 0; c < 4; ++c) {
                SetLocalOutputControlData(&s.outputs[c], c);
                if (send && PoEDevice->SetLocalOutputChannelData(s.outputs[c], c) != 0)
                    return fail(sec);
            }
            break;
        case Section::LocalChannel:
            for (int c = 0; c < 4; ++c) {
                SetLocalControlData(&s.channels[c], c, true);
                if (send && KimDevice->SetLocalChannelData(s.channels[c], c, true, 0) != 0)
                    return fail(sec);
            }
            break;
        case Section::Crosspoint:
            for (int i = 0; i < kMatrixInputs; ++i)
                for (int o = 0; o < kMatrixOutputs; ++o)
                    ckMatrix[i][o]->SetKnobPosition(s.levels[i * kMatrixOutputs + o]);
            for (int g = 0; g < 4; ++g)
                if (send && Device->SetCrosspointGroup(s.levels, g, false) != 0)
                    return fail(sec);
            break;
        case Section::DspValue:
            for (int g = 0; g < 4; ++g)
                if (send && Device->SetCrosspointGroup(s.sends, g, true) != 0)
                    return fail(sec);
            break;
        case Section::Fader:
            for (int i = 0; i < kMatrixInputs; ++i)
                fdrMatrixIn[i]->SetFaderPosition(s.faders[i]);
            for (int o = 0; o < kMatrixOutputs; ++o)
                fdrMatrixOut[o]->SetFaderPosition(s.faders[kMatrixInputs + o]);
            if (send && Device->SetMatrixFaderData(s.faders) != 0)
                return fail(sec);
            break;
        case Section::Button:
            for (int i = 0; i < kMatrixInputs; ++i) {
                cbtnMatrixInMute[i]->SetBtnActive(s.buttons[i]);
                cbtnMatrixInSolo[i]->SetBtnActive(s.buttons[13 + i]);
                cbtnMatrixInInvert[i]->SetBtnActive(s.buttons[26 + i]);
            }
            for (int o = 0; o < kMatrixOutputs; ++o) {
                cbtnMatrixOutMute[o]->SetBtnActive(s.buttons[39 + o]);
                cbtnMatrixOutInvert[o]->SetBtnActive(s.buttons[51 + o]);
            }
            if (send && Device->SetMatrixButtonData(s.buttons) != 0)
                return fail(sec);
            break;
        }
        // What a file set is the user's choice, never a default.
        ReadBack().Loaded(sectionsOf(sec));
    }
    return QString();
}

std::vector<TReadSection*> TKimbrelCtlFormBase::sectionsOf(KimbrelFile::Section sec) const {
    using KimbrelFile::Section;
    switch (sec) {
    case Section::General: return {sections_.general};
    case Section::LocalInput:
    case Section::LocalChannel: return {sections_.inputs.begin(), sections_.inputs.end()};
    case Section::LocalOutput: return {sections_.outputs.begin(), sections_.outputs.end()};
    case Section::Crosspoint: return {sections_.crosspoints.begin(), sections_.crosspoints.end()};
    case Section::Fader: return {sections_.faders};
    case Section::Button: return {sections_.buttons};
    case Section::Control:
    case Section::DspValue: break;   // the DSP values are read when saving
    }
    return {};
}

PanelFiles::Flow TKimbrelCtlFormBase::fileFlow() {
    using KimbrelFile::Section;
    PanelFiles::Flow f;
    f.family = PoE ? QStringLiteral("Kimbrel 4 I/O PoE") : QStringLiteral("Kimbrel 4 I/O");
    f.saveName = PoE ? QStringLiteral("KimbrelPoE4IO") : QStringLiteral("Kimbrel4IO");
    f.size = static_cast<qint64>(KimbrelFile::FileSize(PoE));
    const std::vector<Section> order = KimbrelFile::Sections(PoE);
    for (Section sec : order)
    {
        PanelFiles::Section section{KimbrelFile::SaveErrorText(sec)};
        const std::vector<TReadSection*> read = sectionsOf(sec);
        if (!read.empty())
            section.filled = [read] { return TReadBack::AllRead(read); };
        f.sections.push_back(section);
    }
    auto index = [order](Section sec) {
        return static_cast<int>(std::find(order.begin(), order.end(), sec) - order.begin());
    };
    f.gather = [this, index] {
        Section failed = Section::Control;
        PanelFiles::Gathered g;
        g.bytes = SettingsBytes(&failed);
        g.failed = index(failed);
        return g;
    };
    f.check = [this, index](const QByteArray& bytes) {
        return PanelFiles::Checked([&] {
            const KimbrelFile::Decoded d = KimbrelFile::Decode(PoE, bytes);
            if (!d.headerOk)
                return std::optional<int>(0);
            return d.failed ? std::optional<int>(index(d.failedSection)) : std::nullopt;
        });
    };
    f.loadRefused = [this](const QByteArray& file) {
        const KimbrelFile::Decoded d = KimbrelFile::Decode(PoE, file);
        return d.headerOk ? KimbrelFile::LoadErrorText(d.failedSection) : QStringLiteral("File does not match device");
    };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        const QString error = ApplySettings(file);
        return error.isEmpty() ? std::nullopt : std::optional<QString>(error);
    };
    f.freezeAfterSave = QStringLiteral("Do you wish to freeze this devices setup so it powers up\nwith the same "
                                       "configuration just saved?");
    f.freezeAfterLoad = QStringLiteral("Configuration loaded.\n\nDo you wish to freeze this setup so this device "
                                       "powers up\nwith this new configuration?");
    f.store = [this] { storeInUnit(); };
    return f;
}

void TKimbrelCtlFormBase::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TKimbrelCtlFormBase::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

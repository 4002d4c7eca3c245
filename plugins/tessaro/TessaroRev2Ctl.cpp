#include "TessaroRev2Ctl.h"

#include "PanelMeterThread.h"
#include "StatusThread.h"
#include "Tessarorev2device.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "ToneForm.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

static void initSignalFlowResource() { Q_INIT_RESOURCE(tessarorev2); }

namespace {

const QString kUpdateFailed = QStringLiteral("SNMP update failed.");

// A value read from the unit reaches a control only when it is a number:
// NaN leaves the control as it is, infinities and strays go to the range's end.
bool checked(double v, double lo, double hi, double* out) {
    if (std::isnan(v))
        return false;
    *out = std::clamp(v, lo, hi);
    return true;
}

void setKnob(TLabeledKnob* k, double v) {
    double x;
    if (checked(v, k->GetMin(), k->GetMax(), &x))
        k->SetKnobPosition(x);
}

void setFader(TFader* f, double v) {
    double x;
    if (checked(v, f->GetMin(), f->GetMax(), &x))
        f->SetFaderPosition(x);
}

QLabel* small(const QString& text, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(9);
    l->setFont(f);
    return l;
}

TLabeledKnob* knob(const QString& name, int tag, double min, double max, double initial, const QString& units,
                   VclColor colour, bool log = false, bool scaleUnits = false) {
    auto* k = new TLabeledKnob;
    k->setObjectName(name);
    k->SetTag(tag);
    k->SetMax(max);
    k->SetMin(min);
    k->SetLogScale(log);
    k->SetUnits(units);
    k->SetScaleUnits(scaleUnits);
    k->SetKnobColor(colour);
    k->SetKnobPosition(initial);
    return k;
}

QWidget* captioned(QWidget* w, const QString& caption) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(w, 0, Qt::AlignHCenter);
    v->addWidget(small(caption));
    return box;
}

QGroupBox* group(const QString& title, QLayout* layout) {
    auto* g = new QGroupBox(title);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    g->setLayout(layout);
    return g;
}

TLevelMeter* levelMeter(const QString& name, int height) {
    auto* m = new TLevelMeter;
    m->setObjectName(name);
    m->setFixedSize(12, height);
    m->SetColourGradient(true);
    m->SetBackground(VclColor(0x003000));
    m->SetYellow(75);
    m->SetRed(97);
    m->SetBarHeight(3);
    m->SetBarGap(1);
    m->SetLevel(0);
    return m;
}

TFader* fader(const QString& name, int tag, int height) {
    auto* f = new TFader;
    f->setObjectName(name);
    f->SetTag(tag);
    f->setFixedWidth(31);
    f->setFixedHeight(height);
    f->SetMin(-100);
    f->SetMax(12);
    f->SetDivisions(10);
    f->SetUnits(QStringLiteral("dB"));
    f->SetFaderPosition(0);
    return f;
}

QWidget* meterWithScale(TLevelMeter* m) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    h->addWidget(m);
    auto* scale = new QVBoxLayout;
    scale->setSpacing(0);
    const char* marks[] = {"-0dB", "-10dB", "-20dB", "-40dB", "-60dB"};
    for (int i = 0; i < 5; ++i) {
        auto* l = new QLabel(QString::fromLatin1(marks[i]));
        QFont f = l->font();
        f.setPixelSize(9);
        l->setFont(f);
        scale->addWidget(l);
        if (i < 4)
            scale->addStretch(1);
    }
    h->addLayout(scale);
    return w;
}

const QStringList kDuckerSources = {QStringLiteral("None"),           QStringLiteral("Analog Input 1"),
                                    QStringLiteral("Analog Input 2"), QStringLiteral("Analog Input 3"),
                                    QStringLiteral("Analog Input 4"), QStringLiteral("CobraNet Input 1"),
                                    QStringLiteral("CobraNet Input 2"), QStringLiteral("CobraNet Input 3"),
                                    QStringLiteral("CobraNet Input 4")};
const QStringList kOutputSources = {
    QStringLiteral("None"),          QStringLiteral("Zone 1 Out"),    QStringLiteral("Zone 2 Out"),
    QStringLiteral("Zone 3 Out"),    QStringLiteral("Zone 4 Out"),    QStringLiteral("Local In 1"),
    QStringLiteral("Local In 2"),    QStringLiteral("Local In 3"),    QStringLiteral("Local In 4"),
    QStringLiteral("CobraNet In 1"), QStringLiteral("CobraNet In 2"), QStringLiteral("CobraNet In 3"),
    QStringLiteral("CobraNet In 4")};

QComboBox* combo(const QString& name, int tag, const QStringList& items) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->setProperty("Tag", tag);
    c->addItems(items);
    c->setCurrentIndex(0);
    return c;
}

}  // namespace

QStringList Tfrm_TessaroRev2Ctl::LogicInputFunctions() {
    return {QStringLiteral("None"),
            QStringLiteral("Mute (Input 1)"),
            QStringLiteral("Mute (Input 2)"),
            QStringLiteral("Mute (Input 3)"),
            QStringLiteral("Mute (Input 4)"),
            QStringLiteral("Mute (Zone 1)"),
            QStringLiteral("Mute (Zone 2)"),
            QStringLiteral("Mute (Zone 3)"),
            QStringLiteral("Mute (Zone 4)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 1)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 1)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 2)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 2)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 3)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 3)"),
            QStringLiteral("Pre-Ducker Volume Up (Zone 4)"),
            QStringLiteral("Pre-Ducker Volume Down (Zone 4)"),
            QStringLiteral("Output Volume Up (Zone 1)"),
            QStringLiteral("Ouptut Volume Down (Zone 1)"),
            QStringLiteral("Output Volume Up (Zone 2)"),
            QStringLiteral("Output Volume Down (Zone 2)"),
            QStringLiteral("Output Volume Up (Zone  3)"),
            QStringLiteral("Output Volume Down (Zone  3)"),
            QStringLiteral("Output Volume Up (Zone  4)"),
            QStringLiteral("Output Volume Down (Zone 4)"),
            QStringLiteral("Source Select (Zone 1)"),
            QStringLiteral("Source Select (Zone  2)"),
            QStringLiteral("Source Select (Zone  3)"),
            QStringLiteral("Source Select (Zone  4)")};
}

int32_t Tfrm_TessaroRev2Ctl::CrosspointWord(double dB) {
    if (dB == -100.0 || std::isnan(dB))
        return 0;
    return static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, std::clamp(dB, -100.0, 0.0) * 0.05)));
}

double Tfrm_TessaroRev2Ctl::CrosspointDb(int32_t word) {
    if (word <= 0)
        return -100.0;   // 0 is off; a negative word is no gain at all
    return 20.0 * std::log10(word / 536870912.0);
}

// ---- construction ------------------------------------------------------------

Tfrm_TessaroRev2Ctl::Tfrm_TessaroRev2Ctl(const PluginEntry::PanelArgs& args, Options options)
    : QDialog(args.owner), IPAddress(args.ipAddress), DemoMode(args.demo ? 1 : 0), options_(std::move(options)),
      setup_(args.setup) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(QStringLiteral("frm_TessaroRev2Ctl"));
    setWindowTitle(QStringLiteral("Tessaro Controls") + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    buildUi();
    FormCreate();
}

Tfrm_TessaroRev2Ctl::~Tfrm_TessaroRev2Ctl() { FormDestroy(); }

void Tfrm_TessaroRev2Ctl::FormCreate() {
    try {
        const std::string ip = IPAddress.toStdString();
        TPanelMeterThread::Panel mp;
        QPointer<Tfrm_TessaroRev2Ctl> self(this);
        mp.updateMeters = [self](const TPanelMeterThread::Positions& p) {
            if (!self)
                return;
            for (int i = 0; i < 8; ++i)
                self->mtr_InGain[i]->SetLevel(p.levels[i]);
            for (int i = 0; i < 4; ++i)
                self->mtr_OutGain[i]->SetLevel(p.levels[8 + i]);
            for (int i = 0; i < 8; ++i) {
                self->mtr_InReduction[i]->SetLevel(p.reductions[i]);
                self->lbl_InReduction[i]->setText(QString::number(TPanelMeterThread::AutomixerLabel(p.reductions[i])));
            }
            for (int i = 0; i < 4; ++i)
                self->mtr_OutReduction[i]->SetLevel(p.reductions[8 + i]);
        };
        mp.showUpdateFailed = [self](const QString& t) {
            if (self)
                self->setPanel2(t);
        };
        MeterThread = new TPanelMeterThread(TMeterModel::TessaroRev2(), ip, options_.folder, mp);
        MeterThread->SetOnFatal(this, [this](const QString& t) { TerminateApp(t); });
        if (!DemoMode) {
            TTessaroRev2StatusThread::Panel sp;
            sp.updateStatus = [self](const TTessaroRev2StatusThread::Status& s) {
                if (!self)
                    return;
                for (int b = 0; b < 8; ++b) {
                    TLED* led = self->led_LogicInputStatus[b];
                    if (s.inputStatus & (1u << b))
                        led->SetOff();
                    else if (b == 7)
                        led->SetRed();
                    else
                        led->SetGreen();
                }
                for (int n = 0; n < 4; ++n) {
                    if (s.rawMute[n] == 1)
                        self->led_InMute[n]->SetRed();
                    else
                        self->led_InMute[n]->SetOff();
                    if (s.rawOutVol[n] == 1) {
                        self->led_OutMute[n]->SetRed();
                        self->lbl_OutVol[n]->setText(QStringLiteral("-100 dB"));
                    } else {
                        self->led_OutMute[n]->SetOff();
                        self->lbl_OutVol[n]->setText(s.outVolText[n]);
                    }
                    self->lbl_OutPreDuckerVol[n]->setText(s.preDuckerText[n]);
                }
            };
            sp.showUpdateFailed = mp.showUpdateFailed;
            StatusThread = new TTessaroRev2StatusThread(ip, options_.folder, sp);
            StatusThread->SetOnFatal(this, [this](const QString& t) { TerminateApp(t); });
        }
        TTessaroRev2Device::Settings ds;
        ds.demo = DemoMode != 0;
        ds.folder = options_.folder;
        ds.fatal = [this](const QString& t) { TerminateApp(t); };
        Device = new TTessaroRev2Device(DemoMode ? std::string("0.0.0.0") : ip, false, ds);
        PageControl1->setCurrentWidget(TabSheet1);
        AssignControlArrays();
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        WarningMsg(QStringLiteral("Tessaro: Unable to initialise"));
        terminated_ = true;
        if (setup_)
            setup_->ReportFatal(QStringLiteral("Tessaro: Unable to initialise"));
    }
}

void Tfrm_TessaroRev2Ctl::FormDestroy() {
    // Termination first: a thread that never ran then never starts.
    for (TThread* t : {static_cast<TThread*>(MeterThread), static_cast<TThread*>(StatusThread)}) {
        if (!t)
            continue;
        t->Terminate();
        t->Resume();
        t->WaitFor();
    }
    delete MeterThread;
    MeterThread = nullptr;
    delete StatusThread;
    StatusThread = nullptr;
    delete Device;
    Device = nullptr;
}

void Tfrm_TessaroRev2Ctl::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void Tfrm_TessaroRev2Ctl::closeEvent(QCloseEvent* e) { QDialog::closeEvent(e); }

void Tfrm_TessaroRev2Ctl::FormShow() {
    ResetMeters(1);
    ResetMeters(0);
    setPanel2(QString());
    if (DemoMode) {
        StatusPanel0->setText(QStringLiteral("Demo mode"));
        cb_MetersEnabled->setChecked(false);
        cb_MetersEnabledClick();   // a check box set from code runs its handler
        cb_MetersEnabled->setEnabled(false);
    } else {
        StatusPanel0->setText(QString());
        cb_MetersEnabled->setChecked(true);
        if (!terminated_) {
            MeterThread->Resume();
            if (StatusThread)
                StatusThread->Resume();
        }
    }
    GetCurrentSettings();
    GetCrosspointSetup();
    filled_ = true;
    setProperty("halvaneFilled", true);
}

void Tfrm_TessaroRev2Ctl::TerminateApp(const QString& text) {
    // Every failure is shown; the panel closes once and sends nothing more.
    Dialogs::ShowError(text, this);
    const bool first = !terminated_;
    terminated_ = true;
    if (setup_ && !shown_)
        setup_->ReportFatal(text);
    if (first && shown_)
        QMetaObject::invokeMethod(this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
}

void Tfrm_TessaroRev2Ctl::WarningMsg(const QString& text) { Dialogs::ShowWarning(text, this); }

QString Tfrm_TessaroRev2Ctl::GetDeviceIP() const {
    return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
}

void Tfrm_TessaroRev2Ctl::ResetMeters(int level) {
    for (TLevelMeter* m : mtr_InGain)
        m->Draw(level);
    for (TLevelMeter* m : mtr_OutGain)
        m->Draw(level);
}

void Tfrm_TessaroRev2Ctl::AssignControlArrays() {
    // The arrays are filled while the controls are built; the tags tell each
    // control its index.
    for (int i = 0; i < 8; ++i)
        if (MeterThread)
            MeterThread->SetAutoMixerSelector(i, rg_AutoMixerMode[i]->ItemIndex());
}

// ---- layout ------------------------------------------------------------------

void Tfrm_TessaroRev2Ctl::buildUi() {
    initSignalFlowResource();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1, 1);

    auto* corner = new QWidget;
    auto* ch = new QHBoxLayout(corner);
    ch->setContentsMargins(0, 0, 4, 0);
    btn_SaveFile = new QPushButton(QStringLiteral("Save"));
    btn_SaveFile->setObjectName(QStringLiteral("btn_SaveFile"));
    btn_SaveFile->setToolTip(QStringLiteral("Save current settings to a file"));
    btn_LoadFile = new QPushButton(QStringLiteral("Load"));
    btn_LoadFile->setObjectName(QStringLiteral("btn_LoadFile"));
    btn_LoadFile->setToolTip(QStringLiteral("Load settings from a file"));
    // Settings files come with their own dialog; until then the buttons rest.
    btn_SaveFile->setEnabled(false);
    btn_LoadFile->setEnabled(false);
    cb_MetersEnabled = new QCheckBox(QStringLiteral("Meters Enabled"));
    cb_MetersEnabled->setObjectName(QStringLiteral("cb_MetersEnabled"));
    cb_MetersEnabled->setToolTip(QStringLiteral("Enable/Disable Meter Display"));
    cb_MetersEnabled->setChecked(true);
    connect(cb_MetersEnabled, &QCheckBox::clicked, this, &Tfrm_TessaroRev2Ctl::cb_MetersEnabledClick);
    ch->addWidget(btn_SaveFile);
    ch->addWidget(btn_LoadFile);
    ch->addWidget(cb_MetersEnabled);
    PageControl1->setCornerWidget(corner, Qt::TopRightCorner);

    auto page = [this](QWidget*& sheet, const char* name, const QString& caption) {
        sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(sheet, caption);
        return sheet;
    };
    // Analog and CobraNet inputs.
    for (int p = 0; p < 2; ++p) {
        QWidget* sheet = page(p == 0 ? TabSheet1 : TabSheet2, p == 0 ? "TabSheet1" : "TabSheet2",
                              p == 0 ? QStringLiteral("Analog Inputs") : QStringLiteral("CobraNet Inputs"));
        auto* h = new QHBoxLayout(sheet);
        h->setContentsMargins(4, 4, 4, 4);
        h->setSpacing(4);
        for (int n = 0; n < 4; ++n)
            h->addWidget(buildInputStrip(p * 4 + n));
    }
    page(TabSheet4, "TabSheet4", QStringLiteral("Mixer"));
    (new QVBoxLayout(TabSheet4))->addWidget(buildMixerPage());
    TabSheet4->layout()->setContentsMargins(4, 4, 4, 4);
    for (int p = 0; p < 2; ++p) {
        QWidget* sheet = page(p == 0 ? TabSheet7 : TabSheet3, p == 0 ? "TabSheet7" : "TabSheet3",
                              p == 0 ? QStringLiteral("Output Zone 1+2") : QStringLiteral("Ouput Zone 3+4"));
        auto* h = new QHBoxLayout(sheet);
        h->setContentsMargins(4, 4, 4, 4);
        h->addWidget(buildZone(p * 2));
        h->addWidget(buildZone(p * 2 + 1));
    }
    page(TabSheet6, "TabSheet6", QStringLiteral("Logic Inputs"));
    (new QVBoxLayout(TabSheet6))->addWidget(buildLogicPage());

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("Demo Mode"));
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel0->setFixedWidth(75);
    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedWidth(200);
    ProgressBar->setTextVisible(false);
    StatusPanel2 = new TStatusPanel;
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(ProgressBar);
    StatusBar->addWidget(StatusPanel2, 1);   // the last panel takes the rest of the bar
    v->addWidget(StatusBar);
    setFixedSize(727, 625);
}

QWidget* Tfrm_TessaroRev2Ctl::buildInputStrip(int c) {
    const bool analog = c < 4;
    const QString n = QString::number(c + 1);
    auto* box = new QGroupBox(QStringLiteral("Input ") + QString::number(c % 4 + 1));
    box->setObjectName(analog ? QStringLiteral("gb_In") + n : QStringLiteral("gb_CNin") + QString::number(c - 3));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(3, 2, 3, 2);
    v->setSpacing(2);
    if (analog) {
        auto* mic = new TRadioGroup(QStringLiteral("Mic Input Gain"),
                                    {QStringLiteral("+40dB"), QStringLiteral("+25dB"), QStringLiteral("0dB")}, 2);
        mic->setObjectName(QStringLiteral("rg_MicGain") + n);
        mic->SetTag(c);
        mic->SetItemIndex(2);
        auto* pwr = new TRadioGroup(QStringLiteral("Phantom Power"), {QStringLiteral("On"), QStringLiteral("Off")}, 2);
        pwr->setObjectName(QStringLiteral("rg_Pwr") + n);
        pwr->SetTag(c);
        pwr->SetItemIndex(1);
        connect(mic, &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::InputControlClick);
        connect(pwr, &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::InputControlClick);
        rg_MicGain[c] = mic;
        rg_Pwr[c] = pwr;
        v->addWidget(mic);
        v->addWidget(pwr);
    }
    // Gain: meter with its scale, fader.
    mtr_InGain[c] = levelMeter(QStringLiteral("mtr_InGain") + n, analog ? 160 : 240);
    fdr_InGain[c] = fader(QStringLiteral("fdr_InGain") + n, c, analog ? 185 : 265);
    connect(fdr_InGain[c], &TFader::OnChange, this, &Tfrm_TessaroRev2Ctl::InputGainChange);
    auto* gl = new QHBoxLayout;
    gl->addWidget(meterWithScale(mtr_InGain[c]), 0, Qt::AlignTop);
    gl->addWidget(fdr_InGain[c]);
    auto* gain = group(QStringLiteral("Gain"), gl);

    clk_InHighPassFreq[c] = knob(QStringLiteral("clk_InHighPassFreq") + n, c, 20, 300, 20, QStringLiteral("Hz"),
                                 clBlue, false, true);
    connect(clk_InHighPassFreq[c], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::InHighPassFreqChange);
    cbtn_InHighPassBypass[c] = new TControlButton;
    cbtn_InHighPassBypass[c]->setObjectName(QStringLiteral("cbtn_InHighPassBypass") + n);
    cbtn_InHighPassBypass[c]->SetTag(c);
    cbtn_InHighPassBypass[c]->SetCaption(QStringLiteral("B"));
    cbtn_InHighPassBypass[c]->SetColor(clRed);
    connect(cbtn_InHighPassBypass[c], &TControlButton::OnClick, this, &Tfrm_TessaroRev2Ctl::InHighPassBypassClick);
    auto* hpl = new QHBoxLayout;
    hpl->addWidget(clk_InHighPassFreq[c]);
    auto* byp = new QVBoxLayout;
    byp->addWidget(cbtn_InHighPassBypass[c], 0, Qt::AlignHCenter);
    byp->addWidget(small(QStringLiteral("Bypass")));
    hpl->addLayout(byp);
    auto* hp = group(QStringLiteral("High Pass"), hpl);

    clk_InLowShelf[c] = knob(QStringLiteral("clk_InLowShelf") + n, c, -12, 12, 0, QStringLiteral("dB"), clRed);
    clk_InHighShelf[c] = knob(QStringLiteral("clk_InHighShelf") + n, c, -12, 12, 0, QStringLiteral("dB"), clAqua);
    connect(clk_InLowShelf[c], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::InputLowShelfChange);
    connect(clk_InHighShelf[c], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::InputHighShelfChange);
    auto* eql = new QHBoxLayout;
    eql->addWidget(captioned(clk_InLowShelf[c], QStringLiteral("Lo")));
    eql->addWidget(captioned(clk_InHighShelf[c], QStringLiteral("Hi")));
    auto* eq = group(QStringLiteral("Equalization"), eql);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(hp);
    right->addWidget(eq);
    right->addStretch(1);
    auto* mid = new QHBoxLayout;
    mid->setSpacing(2);
    mid->addWidget(gain);
    mid->addLayout(right);
    v->addLayout(mid);

    mtr_InReduction[c] = new TLevelMeter;
    mtr_InReduction[c]->setObjectName(QStringLiteral("mtr_InReduction") + n);
    mtr_InReduction[c]->setFixedSize(10, 52);
    mtr_InReduction[c]->SetBarColour(clLime);
    mtr_InReduction[c]->SetColourGradient(false);
    mtr_InReduction[c]->SetYellow(50);
    mtr_InReduction[c]->SetRed(75);
    mtr_InReduction[c]->SetLevel(0);
    lbl_InReduction[c] = new QLabel(QStringLiteral("0"));
    lbl_InReduction[c]->setObjectName(QStringLiteral("lbl_InReduction") + n);
    lbl_InReduction[c]->setVisible(false);
    rg_NOMSend[c] = new TRadioGroup(QStringLiteral("NOM Send"), {QStringLiteral("Off"), QStringLiteral("On")}, 2);
    rg_NOMSend[c]->setObjectName(QStringLiteral("rg_NOMSend") + n);
    rg_NOMSend[c]->SetTag(c);
    rg_NOMSend[c]->SetItemIndex(1);
    connect(rg_NOMSend[c], &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::InputNOMSendClick);
    rg_AutoMixerMode[c] = new TRadioGroup(QStringLiteral("Mode"), {QStringLiteral("Auto"), QStringLiteral("Dir")}, 2);
    rg_AutoMixerMode[c]->setObjectName(QStringLiteral("rg_AutoMixerMode") + n);
    rg_AutoMixerMode[c]->SetTag(c);
    rg_AutoMixerMode[c]->SetItemIndex(0);
    connect(rg_AutoMixerMode[c], &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::InputAutoMixerModeClick);
    auto* am = new QGridLayout;
    auto* att = new QVBoxLayout;
    att->addWidget(mtr_InReduction[c], 0, Qt::AlignHCenter);
    att->addWidget(lbl_InReduction[c]);
    att->addWidget(small(QStringLiteral("Attenuation")));
    am->addLayout(att, 0, 0, 2, 1);
    am->addWidget(rg_NOMSend[c], 0, 1);
    am->addWidget(rg_AutoMixerMode[c], 1, 1);
    v->addWidget(group(QStringLiteral("Auto Mixer"), am));

    if (analog) {
        led_InMute[c] = new TLED;
        led_InMute[c]->setObjectName(QStringLiteral("led_InMute") + n);
        auto* ml = new QHBoxLayout;
        ml->addWidget(led_InMute[c], 0, Qt::AlignCenter);
        v->addWidget(group(QStringLiteral("Mute"), ml));
    }
    v->addStretch(1);
    return box;
}

QWidget* Tfrm_TessaroRev2Ctl::buildZone(int z) {
    const QString n = QString::number(z + 1);
    auto* box = new QGroupBox(QStringLiteral("Zone ") + n);
    box->setObjectName(QStringLiteral("gb_Out") + n);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(3, 2, 3, 2);
    grid->setSpacing(2);

    // Parametric: rows gain, Q, frequency; a column per band.
    auto* pl = new QGridLayout;
    const char* rowNames[] = {"Gain", "Q", "Freq"};
    for (int r = 0; r < 3; ++r)
        pl->addWidget(small(QString::fromLatin1(rowNames[r])), r, 0);
    for (int b = 0; b < 2; ++b) {
        const QString zb = n + QString::number(b + 1);
        clk_OutParaGain[z][b] = knob(QStringLiteral("clk_OutParaGain") + zb, z, -12, 12, 0, QStringLiteral("dB"), clRed);
        clk_OutParaQ[z][b] = knob(QStringLiteral("clk_OutParaQ") + zb, z, 0.1, 3, 0.1, QString(), clYellow);
        clk_OutParaFreq[z][b] = knob(QStringLiteral("clk_OutParaFreq") + zb, z, 20, 20000, 20, QStringLiteral("Hz"),
                                     clGreen, true, true);
        connect(clk_OutParaGain[z][b], &TLabeledKnob::OnChange, this,
                &Tfrm_TessaroRev2Ctl::OutputParametricEQGainChange);
        connect(clk_OutParaQ[z][b], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputParametricEQQChange);
        connect(clk_OutParaFreq[z][b], &TLabeledKnob::OnChange, this,
                &Tfrm_TessaroRev2Ctl::OutputParametricEQFreqChange);
        pl->addWidget(clk_OutParaGain[z][b], 0, b + 1);
        pl->addWidget(clk_OutParaQ[z][b], 1, b + 1);
        pl->addWidget(clk_OutParaFreq[z][b], 2, b + 1);
    }
    grid->addWidget(group(QStringLiteral("Parametric"), pl), 0, 0);

    clk_OutLimitThresh[z] = knob(QStringLiteral("clk_OutLimitThresh") + n, z, -100, 0, 0, QStringLiteral("dB"), clBlue);
    clk_OutLimitAttack[z] = knob(QStringLiteral("clk_OutLimitAttack") + n, z, 0.001, 1, 0.001, QStringLiteral("s"),
                                 clAqua, true, true);
    clk_OutLimitRelease[z] = knob(QStringLiteral("clk_OutLimitRelease") + n, z, 0.01, 30, 0.01, QStringLiteral("s"),
                                  clBlack, true, true);
    connect(clk_OutLimitThresh[z], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputLimiterThresholdChange);
    connect(clk_OutLimitAttack[z], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputLimiterAttackChange);
    connect(clk_OutLimitRelease[z], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputLimiterReleaseChange);
    mtr_OutReduction[z] = new TLevelMeter;
    mtr_OutReduction[z]->setObjectName(QStringLiteral("mtr_OutReduction") + n);
    mtr_OutReduction[z]->setFixedSize(10, 60);
    mtr_OutReduction[z]->SetBarColour(clRed);
    mtr_OutReduction[z]->SetBackground(clMaroon);
    mtr_OutReduction[z]->SetBarHeight(2);
    mtr_OutReduction[z]->SetLevel(0);
    cbtn_OutLimitBypass[z] = new TControlButton;
    cbtn_OutLimitBypass[z]->setObjectName(QStringLiteral("cbtn_OutLimitBypass") + n);
    cbtn_OutLimitBypass[z]->SetTag(z);
    cbtn_OutLimitBypass[z]->SetCaption(QStringLiteral("B"));
    connect(cbtn_OutLimitBypass[z], &TControlButton::OnClick, this, &Tfrm_TessaroRev2Ctl::OutputLimiterBypassClick);
    auto* ll = new QGridLayout;
    ll->addWidget(captioned(clk_OutLimitThresh[z], QStringLiteral("Threshold")), 0, 0);
    ll->addWidget(captioned(clk_OutLimitAttack[z], QStringLiteral("Attack")), 1, 0);
    ll->addWidget(captioned(clk_OutLimitRelease[z], QStringLiteral("Release")), 2, 0);
    auto* lr = new QVBoxLayout;
    lr->addWidget(mtr_OutReduction[z], 0, Qt::AlignHCenter);
    lr->addWidget(small(QStringLiteral("Attenuation")));
    lr->addWidget(cbtn_OutLimitBypass[z], 0, Qt::AlignHCenter);
    lr->addWidget(small(QStringLiteral("Bypass")));
    lr->addStretch(1);
    ll->addLayout(lr, 0, 1, 3, 1);
    grid->addWidget(group(QStringLiteral("Limiter"), ll), 0, 1);

    fdr_OutGain[z] = fader(QStringLiteral("fdr_OutGain") + n, z, 200);
    connect(fdr_OutGain[z], &TFader::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputGainChange);
    mtr_OutGain[z] = levelMeter(QStringLiteral("mtr_OutGain") + n, 180);
    auto* gl = new QHBoxLayout;
    gl->addWidget(fdr_OutGain[z]);
    gl->addWidget(meterWithScale(mtr_OutGain[z]), 0, Qt::AlignTop);
    grid->addWidget(group(QStringLiteral("Gain / Meter"), gl), 0, 2);

    // Ducker.
    cmb_OutDuckerPrimary[z] = combo(QStringLiteral("cmb_OutDuckerPrimary") + n, z, kDuckerSources);
    cmb_OutDuckerSecondary[z] = combo(QStringLiteral("cmb_OutDuckerSecondary") + n, z, kDuckerSources);
    cmb_OutDuckerSecondary[z]->setEnabled(false);
    connect(cmb_OutDuckerPrimary[z], &QComboBox::activated, this, &Tfrm_TessaroRev2Ctl::OutputDuckerPrimaryChange);
    connect(cmb_OutDuckerSecondary[z], &QComboBox::activated, this,
            &Tfrm_TessaroRev2Ctl::OutputDuckerSecondaryChange);
    clk_OutDuckerThresh[z] = knob(QStringLiteral("clk_OutDuckerThresh") + n, z, -60, 0, 0, QStringLiteral("dB"), clBlue);
    clk_OutDuckerDepth[z] = knob(QStringLiteral("clk_OutDuckerDepth") + n, z, -100, -10, -10, QStringLiteral("dB"), clAqua);
    clk_OutDuckerHoldTime[z] = knob(QStringLiteral("clk_OutDuckerHoldTime") + n, z, 0.1, 10, 0.1, QStringLiteral("s"),
                                    clBlack, true, true);
    connect(clk_OutDuckerThresh[z], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputDuckerThresholdChange);
    connect(clk_OutDuckerDepth[z], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputDuckerDepthChange);
    connect(clk_OutDuckerHoldTime[z], &TLabeledKnob::OnChange, this, &Tfrm_TessaroRev2Ctl::OutputDuckerHoldTimeChange);
    auto* dl = new QGridLayout;
    dl->addWidget(new QLabel(QStringLiteral("Primary")), 0, 0);
    dl->addWidget(cmb_OutDuckerPrimary[z], 0, 1, 1, 2);
    dl->addWidget(new QLabel(QStringLiteral("Secondary")), 1, 0);
    dl->addWidget(cmb_OutDuckerSecondary[z], 1, 1, 1, 2);
    dl->addWidget(captioned(clk_OutDuckerThresh[z], QStringLiteral("Threshold")), 2, 0);
    dl->addWidget(captioned(clk_OutDuckerDepth[z], QStringLiteral("Depth")), 2, 1);
    dl->addWidget(captioned(clk_OutDuckerHoldTime[z], QStringLiteral("Hold Time")), 2, 2);
    grid->addWidget(group(QStringLiteral("Ducker"), dl), 1, 0, 1, 2);

    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    if (z < 2) {
        rg_OutBoost[z] = new TRadioGroup(QStringLiteral("H/W Boost"), {QStringLiteral("0 dB"), QStringLiteral("+10dB")}, 1);
        rg_OutBoost[z]->setObjectName(QStringLiteral("rg_OutBoost") + n);
        rg_OutBoost[z]->SetTag(z);
        rg_OutBoost[z]->SetItemIndex(0);
        connect(rg_OutBoost[z], &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::OutputBoostClick);
        side->addWidget(rg_OutBoost[z]);
    }
    led_OutMute[z] = new TLED;
    led_OutMute[z]->setObjectName(QStringLiteral("led_OutMute") + n);
    auto* ml = new QHBoxLayout;
    ml->addWidget(led_OutMute[z], 0, Qt::AlignCenter);
    side->addWidget(group(QStringLiteral("Mute"), ml));
    lbl_OutPreDuckerVol[z] = new QLabel(QStringLiteral("0.0 dB"));
    lbl_OutPreDuckerVol[z]->setObjectName(QStringLiteral("lbl_OutPreDuckerVol") + n);
    lbl_OutVol[z] = new QLabel(QStringLiteral("0.0 dB"));
    lbl_OutVol[z]->setObjectName(QStringLiteral("lbl_OutVol") + n);
    for (QLabel* l : {lbl_OutPreDuckerVol[z], lbl_OutVol[z]})
        l->setTextFormat(Qt::PlainText);
    auto* pv = new QVBoxLayout;
    pv->addWidget(small(QStringLiteral("Volume")));
    pv->addWidget(lbl_OutPreDuckerVol[z], 0, Qt::AlignHCenter);
    side->addWidget(group(QStringLiteral("Pre-Ducker"), pv));
    auto* ov = new QVBoxLayout;
    ov->addWidget(small(QStringLiteral("Volume")));
    ov->addWidget(lbl_OutVol[z], 0, Qt::AlignHCenter);
    side->addWidget(group(QStringLiteral("Output"), ov));
    side->addStretch(1);
    grid->addLayout(side, 1, 2);

    cb_OutSrcSel[z] = combo(QStringLiteral("cb_OutSrcSel") + n, z, kOutputSources);
    connect(cb_OutSrcSel[z], &QComboBox::activated, this, &Tfrm_TessaroRev2Ctl::OutSrcSelChange);
    auto* sl = new QHBoxLayout;
    sl->addWidget(cb_OutSrcSel[z]);
    grid->addWidget(group(QStringLiteral("Source Select - Secondary Audio"), sl), 2, 0, 1, 3);
    grid->setRowStretch(3, 1);
    return box;
}

QWidget* Tfrm_TessaroRev2Ctl::buildMixerPage() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    auto* mixer = new QWidget;
    mixer->setObjectName(QStringLiteral("gp_Mixer"));
    auto* g = new QGridLayout(mixer);
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    const char* heads[] = {"In 1", "In 2", "In 3", "In 4", "CI 1", "CI 2", "CI 3", "CI 4"};
    for (int i = 0; i < 8; ++i)
        g->addWidget(small(QString::fromLatin1(heads[i])), 0, i + 1);
    btnSine = new QPushButton(QStringLiteral("Sine"));
    btnSine->setObjectName(QStringLiteral("btnSine"));
    btnSine->setToolTip(QStringLiteral("Sine Wave Test Tone parameter setup"));
    btnSine->setFixedWidth(46);
    connect(btnSine, &QPushButton::clicked, this, &Tfrm_TessaroRev2Ctl::btnSineClick);
    g->addWidget(btnSine, 0, 9, Qt::AlignHCenter);
    const VclColor colours[4] = {clRed, clGreen, clYellow, clAqua};
    const char* outs[4] = {"CobraNet Out 1\nLocal Out 1", "CobraNet Out 2\nLocal Out 2", "CobraNet Out 3",
                           "CobraNet Out 4"};
    for (int z = 0; z < 4; ++z) {
        g->addWidget(new QLabel(QStringLiteral("Zone ") + QString::number(z + 1)), z + 1, 0);
        for (int i = 0; i < 9; ++i) {
            auto* k = new TControlKnob;
            k->setObjectName(QStringLiteral("ck%1%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(z + 1, 2, 10, QLatin1Char('0')));
            k->SetMax(0);
            k->SetMin(-100);
            k->SetKnobPosition(0);
            k->SetKnobColor(colours[z]);
            k->setToolTip(QStringLiteral("Crosspoint value from -100dB to 0dB"));
            auto* cell = new QWidget;
            cell->setFixedSize(50, 55);
            auto* cl = new QVBoxLayout(cell);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->addWidget(k, 0, Qt::AlignCenter);
            g->addWidget(cell, z + 1, i + 1);
            connect(k, &TControlKnob::OnUpdate, this, &Tfrm_TessaroRev2Ctl::CrosspointUpdate);
            ck_Crosspoint[i][z] = k;
        }
        g->addWidget(new QLabel(QString::fromLatin1(outs[z])), z + 1, 10);
    }
    v->addWidget(mixer, 0, Qt::AlignHCenter);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("img_SignalFlow"));
    picture->setAutoFillBackground(true);
    QPalette pal = picture->palette();
    pal.setColor(QPalette::Window, Qt::white);
    picture->setPalette(pal);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QPixmap(QStringLiteral(":/tessarorev2/SignalFlow.jpg")));
    img_SignalFlow = picture;
    v->addWidget(picture, 1);
    return w;
}

QWidget* Tfrm_TessaroRev2Ctl::buildLogicPage() {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    lbl_ProcessorVer = new QLabel(QStringLiteral("Vx.x"));
    lbl_ProcessorVer->setObjectName(QStringLiteral("lbl_ProcessorVer"));
    lbl_CobraNetVer = new QLabel(QStringLiteral("Vx.x"));
    lbl_CobraNetVer->setObjectName(QStringLiteral("lbl_CobraNetVer"));
    for (QLabel* l : {lbl_ProcessorVer, lbl_CobraNetVer})
        l->setTextFormat(Qt::PlainText);   // the numbers come from the unit
    auto* vl = new QGridLayout;
    vl->addWidget(new QLabel(QStringLiteral("Processor")), 0, 0);
    vl->addWidget(lbl_ProcessorVer, 0, 1);
    vl->addWidget(new QLabel(QStringLiteral("CobraNet")), 1, 0);
    vl->addWidget(lbl_CobraNetVer, 1, 1);
    auto* versions = group(QStringLiteral("Versions"), vl);
    rg_OperationMode = new TRadioGroup(QStringLiteral("Operation Mode"),
                                       {QStringLiteral("Networked"), QStringLiteral("Standalone")}, 1);
    rg_OperationMode->setObjectName(QStringLiteral("rg_OperationMode"));
    rg_OperationMode->SetItemIndex(-1);
    connect(rg_OperationMode, &TRadioGroup::Click, this, &Tfrm_TessaroRev2Ctl::rg_OperationModeClick);
    auto* left = new QVBoxLayout;
    left->addWidget(versions);
    left->addWidget(rg_OperationMode);
    left->addStretch(1);
    g->addLayout(left, 0, 0);

    auto* ll = new QGridLayout;
    ll->addWidget(small(QStringLiteral("State")), 0, 2);
    const QStringList functions = LogicInputFunctions();
    for (int i = 0; i < 8; ++i) {
        ll->addWidget(new QLabel(QStringLiteral("Input ") + QString::number(i + 1)), i + 1, 0);
        cb_Input[i] = combo(QStringLiteral("cb_Input") + QString::number(i + 1), i, functions);
        cb_Input[i]->setMinimumWidth(230);
        connect(cb_Input[i], &QComboBox::activated, this, &Tfrm_TessaroRev2Ctl::LogicInputChange);
        ll->addWidget(cb_Input[i], i + 1, 1);
        led_LogicInputStatus[i] = new TLED;
        led_LogicInputStatus[i]->setObjectName(QStringLiteral("led_LogicInput%1Status").arg(i + 1));
        ll->addWidget(led_LogicInputStatus[i], i + 1, 2, Qt::AlignCenter);
    }
    auto* logic = group(QStringLiteral("Logic Input Configuration"), ll);
    g->addWidget(logic, 0, 1, Qt::AlignTop);
    g->setColumnStretch(1, 1);
    g->setRowStretch(1, 1);
    return w;
}

// ---- reading the unit --------------------------------------------------------

void Tfrm_TessaroRev2Ctl::comboSetCode(QComboBox* box, int32_t code) {
    // An unknown code shows no item, and is kept to be sent back unchanged.
    box->setProperty("code", code);
    box->setCurrentIndex(code >= 0 && code < box->count() ? code : -1);
}

int Tfrm_TessaroRev2Ctl::comboCode(const QComboBox* box) const {
    if (box->currentIndex() >= 0)
        return box->currentIndex();
    const QVariant c = box->property("code");
    return c.isValid() ? c.toInt() : 0;
}

void Tfrm_TessaroRev2Ctl::applyDemoValues() {
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int i = 0; i < 4; ++i) {
        rg_MicGain[i]->SetItemIndex(2);
        rg_Pwr[i]->SetItemIndex(1);
    }
    for (QComboBox* c : cb_Input)
        comboSetCode(c, 0);
    for (TRadioGroup* r : rg_OutBoost)
        r->SetItemIndex(0);
    for (int c = 0; c < 8; ++c) {
        fdr_InGain[c]->SetFaderPosition(0);
        cbtn_InHighPassBypass[c]->SetBtnActive(true);
        rg_AutoMixerMode[c]->SetItemIndex(1);
        if (MeterThread)
            MeterThread->SetAutoMixerSelector(c, 1);
        rg_NOMSend[c]->SetItemIndex(1);
        clk_InLowShelf[c]->SetKnobPosition(0);
        clk_InHighShelf[c]->SetKnobPosition(0);
    }
    for (int z = 0; z < 4; ++z) {
        for (int b = 0; b < 2; ++b) {
            clk_OutParaGain[z][b]->SetKnobPosition(0);
            clk_OutParaFreq[z][b]->SetKnobPosition(1000);
            clk_OutParaQ[z][b]->SetKnobPosition(0.1);
        }
        cbtn_OutLimitBypass[z]->SetBtnActive(true);
        clk_OutLimitThresh[z]->SetKnobPosition(0);
        clk_OutLimitAttack[z]->SetKnobPosition(0.01);
        clk_OutLimitRelease[z]->SetKnobPosition(0.1);
        fdr_OutGain[z]->SetFaderPosition(0);
        clk_OutDuckerThresh[z]->SetKnobPosition(-20);
        clk_OutDuckerDepth[z]->SetKnobPosition(-40);
        clk_OutDuckerHoldTime[z]->SetKnobPosition(0.1);
        comboSetCode(cmb_OutDuckerPrimary[z], 0);
        comboSetCode(cmb_OutDuckerSecondary[z], 0);
        cmb_OutDuckerSecondary[z]->setEnabled(false);
        comboSetCode(cb_OutSrcSel[z], 0);
    }
}

void Tfrm_TessaroRev2Ctl::GetCurrentSettings() {
    if (DemoMode) {
        applyDemoValues();
        return;
    }
    if (terminated_ || !Device)
        return;
    // 1. Versions.
    int32_t v[4] = {0, 0, 0, 0};
    int r = Device->GetVersionData(v);
    if (r != 0) {
        WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings\nVersion Data").arg(r));
        lbl_ProcessorVer->setText(QStringLiteral("Vx.x"));
        lbl_CobraNetVer->setText(QStringLiteral("Vx.x"));
    } else {
        lbl_ProcessorVer->setText(QStringLiteral("V%1.%2").arg(v[0]).arg(v[1]));
        lbl_CobraNetVer->setText(QStringLiteral("V%1.%2").arg(v[2]).arg(v[3]));
    }
    // 2. Analog configuration.
    int32_t w[17] = {};
    if (terminated_)
        return;
    r = Device->GetInputControlData(w);
    if (r != 0) {
        WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings\nAnalog Config Data").arg(r));
    } else {
        for (int i = 0; i < 4; ++i) {
            const int mic = w[i] & 6;
            rg_MicGain[i]->SetItemIndex(mic == 4 ? 0 : mic == 2 ? 1 : 2);
            rg_Pwr[i]->SetItemIndex(w[i] & 1);
            comboSetCode(cb_Input[2 * i], (w[i] >> 16) & 63);
            comboSetCode(cb_Input[2 * i + 1], (w[i] >> 24) & 63);
        }
        for (int k = 0; k < 2; ++k)
            rg_OutBoost[k]->SetItemIndex((w[4 + k] & 256) ? 0 : 1);
    }
    // 3. Input channels.
    for (int c = 0; c < 8 && !terminated_; ++c) {
        r = Device->GetInputChannelData(w, c);
        if (r != 0) {
            WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nInput Channel Data").arg(r));
            continue;
        }
        setFader(fdr_InGain[c], UNCRUNCH_Gain(w[0]));
        cbtn_InHighPassBypass[c]->SetBtnActive(w[1] != 0);
        setKnob(clk_InHighPassFreq[c], w[2]);
        rg_AutoMixerMode[c]->SetItemIndex(w[3] == 0 || w[3] == 1 ? w[3] : -1);
        if (MeterThread)
            MeterThread->SetAutoMixerSelector(c, rg_AutoMixerMode[c]->ItemIndex());
        rg_NOMSend[c]->SetItemIndex(w[4] == 536870912 ? 1 : 0);
        setKnob(clk_InLowShelf[c], UNCRUNCH_LowShelf(0, w[6], 0.0));
        setKnob(clk_InHighShelf[c], UNCRUNCH_HighShelf(0, w[8], 0.0));
    }
    // 4. Zones.
    for (int z = 0; z < 4 && !terminated_; ++z) {
        r = Device->GetOutputChannelData(w, z);
        if (r != 0) {
            WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nOutput Channel Data").arg(r));
            continue;
        }
        for (int b = 0; b < 2; ++b) {
            setKnob(clk_OutParaGain[z][b], UNCRUNCH_ParaEQ(2, w[3 * b], 0.0, 0.0));
            setKnob(clk_OutParaFreq[z][b], UNCRUNCH_ParaEQ(3, w[3 * b + 1], 0.0, 0.0));
            double q = UNCRUNCH_ParaEQ(4, w[3 * b + 2], clk_OutParaFreq[z][b]->GetKnobPosition(),
                                       clk_OutParaGain[z][b]->GetKnobPosition());
            if (q == 0.0)
                q = 0.1;
            setKnob(clk_OutParaQ[z][b], q);
        }
        cbtn_OutLimitBypass[z]->SetBtnActive(w[6] != 0);
        setKnob(clk_OutLimitThresh[z], UNCRUNCH_Compressor(2, w[7]) - 23.0);
        setKnob(clk_OutLimitAttack[z], UNCRUNCH_Compressor(0, w[8]));
        setKnob(clk_OutLimitRelease[z], UNCRUNCH_Compressor(1, w[9]));
        setFader(fdr_OutGain[z], UNCRUNCH_Gain(w[10]));
        setKnob(clk_OutDuckerThresh[z], UNCRUNCH_Ducker(0, w[11]));
        setKnob(clk_OutDuckerDepth[z], UNCRUNCH_Ducker(1, w[12]));
        setKnob(clk_OutDuckerHoldTime[z], UNCRUNCH_Ducker(4, w[13]));
        comboSetCode(cmb_OutDuckerPrimary[z], w[14]);
        comboSetCode(cmb_OutDuckerSecondary[z], w[15]);
        cmb_OutDuckerSecondary[z]->setEnabled(cmb_OutDuckerPrimary[z]->currentIndex() != 0);
        comboSetCode(cb_OutSrcSel[z], w[16]);
    }
    // 5. Operation mode.
    if (terminated_)
        return;
    const int mode = Device->GetOperationMode();
    OperationMode = static_cast<uint8_t>(mode);
    rg_OperationMode->SetItemIndex(mode == 0 || mode == 1 ? mode : -1);
}

void Tfrm_TessaroRev2Ctl::GetCrosspointSetup() {
    if (DemoMode) {
        for (auto& row : ck_Crosspoint)
            for (TControlKnob* k : row)
                k->SetKnobPosition(-100);
        return;
    }
    if (terminated_ || !Device)
        return;
    int32_t w[36];
    const int r = Device->GetCrosspointData(w);
    if (r != 0) {
        WarningMsg(QStringLiteral("SNMP status:%1 - CrosspointData in GetCrosspointSetup").arg(r));
        return;
    }
    for (int z = 0; z < 4; ++z)
        for (int m = 0; m < 9; ++m)
            ck_Crosspoint[m][z]->SetKnobPosition(CrosspointDb(w[z * 9 + m]));
}

// ---- words the form composes -------------------------------------------------

int Tfrm_TessaroRev2Ctl::CalculateInputControlValue(int input) const {
    if (input < 0 || input > 3)
        return 0;
    static const int micCodes[3] = {4, 2, 0};
    const int mic = rg_MicGain[input]->ItemIndex();
    int w = mic >= 0 && mic < 3 ? micCodes[mic] : 0;   // no choice: the lowest gain
    if (rg_Pwr[input]->ItemIndex() != 0)
        w |= 1;
    w |= (comboCode(cb_Input[2 * input]) & 63) << 16;
    w |= (comboCode(cb_Input[2 * input + 1]) & 63) << 24;
    return w;
}

int Tfrm_TessaroRev2Ctl::CalculateOutputControlValue(int output) const {
    if (output < 0 || output > 1)
        return 0;
    return rg_OutBoost[output]->ItemIndex() == 0 ? 256 : 0;
}

void Tfrm_TessaroRev2Ctl::ValidateLogicInput(int k) {
    if (k < 0 || k > 7)
        return;
    const int f = cb_Input[k]->currentIndex();
    if (f <= 0)
        return;
    for (int i = 0; i < 8; ++i)
        if (i != k && comboCode(cb_Input[i]) == f)
            comboSetCode(cb_Input[i], 0);
}

// ---- handlers ----------------------------------------------------------------

void Tfrm_TessaroRev2Ctl::setPanel2(const QString& text) { StatusPanel2->SetText(text); }

void Tfrm_TessaroRev2Ctl::setStatus(int result) { setPanel2(result != 0 ? kUpdateFailed : QString()); }

template <class T>
int Tfrm_TessaroRev2Ctl::senderIndex(const char* typeText, int limit, const char* rangeText, T** control) {
    T* c = qobject_cast<T*>(sender());
    if (!c) {
        if (typeText)
            WarningMsg(QString::fromLatin1(typeText));
        return -1;
    }
    *control = c;
    const int tag = c->property("Tag").toInt();
    if (tag < 0 || tag >= limit) {
        TerminateApp(QString::fromLatin1(rangeText));
        return -1;
    }
    if (terminated_)
        return -1;
    return tag;
}

void Tfrm_TessaroRev2Ctl::InputControlClick() {
    TRadioGroup* g = nullptr;
    const int i = senderIndex(("Internal Error: InputControlClick"), 4, "Error in InputControlClick.", &g);
    if (i < 0 || DemoMode)
        return;
    setStatus(Device->SetInputControl(i, CalculateInputControlValue(i)));
}

void Tfrm_TessaroRev2Ctl::InputGainChange() {
    TFader* f = nullptr;
    const int c = senderIndex("Internal Error: InGainChange", 8, "Error in InputGainChange.", &f);
    if (c < 0 || DemoMode)
        return;
    setStatus(Device->SetInputGain(c, f->GetFaderPosition()));
}

void Tfrm_TessaroRev2Ctl::InHighPassBypassClick() {
    TControlButton* b = nullptr;
    const int c = senderIndex("Internal Error: InHighPassBypassClick", 8, "Error in InHighPassBypassClick.", &b);
    if (c < 0 || DemoMode)
        return;
    setStatus(Device->SetInHighPass(c, clk_InHighPassFreq[c]->GetKnobPosition(), b->GetBtnActive() ? 1 : 0));
}

void Tfrm_TessaroRev2Ctl::InHighPassFreqChange() {
    TLabeledKnob* k = nullptr;
    const int c = senderIndex("Internal error: InHighPassFreqChange", 8, "Error in InHighPassFreqChange.", &k);
    if (c < 0 || DemoMode)
        return;
    setStatus(Device->SetInHighPass(c, k->GetKnobPosition(), cbtn_InHighPassBypass[c]->GetBtnActive() ? 1 : 0));
}

void Tfrm_TessaroRev2Ctl::InputAutoMixerModeClick() {
    TRadioGroup* g = nullptr;
    const int c = senderIndex("Internal Error: InputAutoMixerModeClick", 8, "Error in InputAutoMixerModeClick.", &g);
    if (c < 0)
        return;
    if (MeterThread)
        MeterThread->SetAutoMixerSelector(c, g->ItemIndex());
    if (DemoMode)
        return;
    setStatus(Device->SetAutoMixerMode(c, g->ItemIndex() == 1 ? 1 : 0));
}

void Tfrm_TessaroRev2Ctl::InputNOMSendClick() {
    TRadioGroup* g = nullptr;
    const int c = senderIndex("Internal Error: InputNOMSendClick", 8, "Error in InputNOMSendClick.", &g);
    if (c < 0 || DemoMode)
        return;
    setStatus(Device->SetNOMSend(c, g->ItemIndex() == 1 ? 1 : 0));
}

void Tfrm_TessaroRev2Ctl::InputLowShelfChange() {
    TLabeledKnob* k = nullptr;
    const int c = senderIndex("Internal Error: InLowShelfGainChange", 8, "Error in InLowShelfGainChange.", &k);
    if (c < 0 || DemoMode)
        return;
    setStatus(Device->SetInLowShelf(c, k->GetKnobPosition(), 100.0));
}

void Tfrm_TessaroRev2Ctl::InputHighShelfChange() {
    TLabeledKnob* k = nullptr;
    const int c = senderIndex("Internal Error: InHighShelfGainChange", 8, "Error in InputHighShelfGainChange", &k);
    if (c < 0 || DemoMode)
        return;
    setStatus(Device->SetInHighShelf(c, k->GetKnobPosition(), 1000.0));
}

void Tfrm_TessaroRev2Ctl::CrosspointUpdate() {
    auto* k = qobject_cast<TControlKnob*>(sender());
    if (!k) {
        WarningMsg(QStringLiteral("Internal Error: CrosspointUpdate"));
        return;
    }
    // "ckIIZZ": mixer input and zone from the name.
    const QString name = k->objectName();
    bool ok1 = false, ok2 = false;
    const int ii = name.mid(2, 2).toInt(&ok1);
    const int zz = name.mid(4, 2).toInt(&ok2);
    if (!ok1 || !ok2 || ii < 1 || ii > 9 || zz < 1 || zz > 4 || name.size() != 6) {
        TerminateApp(QStringLiteral("Error in CrosspointUpdate."));
        return;
    }
    if (terminated_ || DemoMode)
        return;
    setStatus(Device->SetCrosspoint(ii - 1, zz - 1, CrosspointWord(k->GetKnobPosition())));
}

namespace {
// The band digit of a parametric knob's name, 0 or 1; -1 when it is not one.
int bandOf(const QString& name, int position) {
    if (name.size() != position + 1)
        return -1;
    const int b = name.at(position).digitValue() - 1;
    return b == 0 || b == 1 ? b : -1;
}
}  // namespace

void Tfrm_TessaroRev2Ctl::OutputParametricEQGainChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: OutParametricEQGainChange", 4, "Error in OutParametricEQGainChange.", &k);
    if (z < 0)
        return;
    const int b = bandOf(k->objectName(), 16);   // "clk_OutParaGainZB"
    if (b < 0)
        return TerminateApp(QStringLiteral("Error in OutParametricEQGainChange."));
    if (DemoMode)
        return;
    setStatus(Device->SetParametricEQGain(z, b, k->GetKnobPosition(), clk_OutParaFreq[z][b]->GetKnobPosition(),
                                          clk_OutParaQ[z][b]->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputParametricEQQChange() {
    TLabeledKnob* k = nullptr;
    const int z =
        senderIndex("Internal Error: OutParametricEQBandwidthChange", 4, "Error in OutParametricEQBandwidthChange.", &k);
    if (z < 0)
        return;
    const int b = bandOf(k->objectName(), 13);   // "clk_OutParaQZB"
    if (b < 0)
        return TerminateApp(QStringLiteral("Error in OutParametricEQBandwidthChange."));
    if (DemoMode)
        return;
    setStatus(Device->SetParametricEQQ(z, b, clk_OutParaGain[z][b]->GetKnobPosition(),
                                       clk_OutParaFreq[z][b]->GetKnobPosition(), k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputParametricEQFreqChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: OutParametricEQFreqChange", 4, "Error in OutParametricEQFreqChange.", &k);
    if (z < 0)
        return;
    const int b = bandOf(k->objectName(), 16);   // "clk_OutParaFreqZB"
    if (b < 0)
        return TerminateApp(QStringLiteral("Error in OutParametricEQFreqChange."));
    if (DemoMode)
        return;
    setStatus(Device->SetParametricEQFreq(z, b, clk_OutParaGain[z][b]->GetKnobPosition(), k->GetKnobPosition(),
                                          clk_OutParaQ[z][b]->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputGainChange() {
    TFader* f = nullptr;
    const int z = senderIndex("Internal Error: OutGainChange", 4, "Error in OutGainChange.", &f);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetOutputGain(z, f->GetFaderPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputLimiterBypassClick() {
    TControlButton* b = nullptr;
    const int z = senderIndex("Internal Error: LimiterBypassClick", 4, "Error in LimiterBypassClick.", &b);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetLimiterBypass(z, b->GetBtnActive() ? 1 : 0));
}

void Tfrm_TessaroRev2Ctl::OutputLimiterThresholdChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: LimiterThresholdChange", 4, "Error in LimiterThresholdChange.", &k);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetLimiterThreshold(z, k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputLimiterAttackChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: LimiterAttackChange", 4, "Error in LimiterAttackChange.", &k);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetLimiterAttack(z, k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputLimiterReleaseChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: LimiterReleaseChange", 4, "Error in LimiterReleaseChange.", &k);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetLimiterRelease(z, k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputDuckerThresholdChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: DuckerThresholdChange", 4, "Error in DuckerThresholdChange.", &k);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetDuckerThreshold(z, k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputDuckerDepthChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: DuckerDepthChange", 4, "Error in DuckerDepthChange.", &k);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetDuckerDepth(z, k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputDuckerHoldTimeChange() {
    TLabeledKnob* k = nullptr;
    const int z = senderIndex("Internal Error: DuckerHoldTimeChange", 4, "Error in DuckerHoldTimeChange.", &k);
    if (z < 0 || DemoMode)
        return;
    setStatus(Device->SetDuckerHoldTime(z, k->GetKnobPosition()));
}

void Tfrm_TessaroRev2Ctl::OutputDuckerPrimaryChange() {
    QComboBox* c = nullptr;
    const int z = senderIndex("Internal Error: DuckerPrimaryChange", 4, "Error in DuckerPrimaryChange.", &c);
    if (z < 0)
        return;
    c->setProperty("code", QVariant());
    if (c->currentIndex() != 0) {
        cmb_OutDuckerSecondary[z]->setEnabled(true);
    } else {
        // No primary, no secondary: the secondary goes first.
        cmb_OutDuckerSecondary[z]->setEnabled(false);
        comboSetCode(cmb_OutDuckerSecondary[z], 0);
        setDuckerSecondary(z, false);
    }
    if (DemoMode || terminated_)
        return;
    setStatus(Device->SetDuckerPrimary(z, comboCode(c)));
}

void Tfrm_TessaroRev2Ctl::setDuckerSecondary(int z, bool) {
    if (DemoMode || terminated_)
        return;
    setStatus(Device->SetDuckerSecondary(z, comboCode(cmb_OutDuckerSecondary[z])));
}

void Tfrm_TessaroRev2Ctl::OutputDuckerSecondaryChange() {
    QComboBox* c = nullptr;
    const int z = senderIndex("Internal Error: DuckerSecondaryChange", 4, "Error in DuckerSecondaryChange.", &c);
    if (z < 0)
        return;
    c->setProperty("code", QVariant());
    setDuckerSecondary(z, true);
}

void Tfrm_TessaroRev2Ctl::OutSrcSelChange() {
    QComboBox* c = nullptr;
    const int z = senderIndex<QComboBox>(nullptr, 4, "Error in OutSrcSelChange.", &c);
    if (z < 0)
        return;
    c->setProperty("code", QVariant());
    if (DemoMode)
        return;
    setStatus(Device->SetOutputSource(z, comboCode(c)));
}

void Tfrm_TessaroRev2Ctl::OutputBoostClick() {
    TRadioGroup* g = nullptr;
    const int k = senderIndex("Internal Error: OutputBoostClick", 2, "Error in OutputBoostClick.", &g);
    if (k < 0 || DemoMode)
        return;
    setStatus(Device->SetOutputControl(k, CalculateOutputControlValue(k)));
}

void Tfrm_TessaroRev2Ctl::LogicInputChange() {
    QComboBox* c = nullptr;
    const int k = senderIndex("Internal Error: LogicInputClick", 8, "Error in LogicInputChange.", &c);
    if (k < 0)
        return;
    c->setProperty("code", QVariant());
    ValidateLogicInput(k);
    if (DemoMode)
        return;
    // The input cleared may travel in another word: all four go.
    for (int i = 0; i < 4 && !terminated_; ++i)
        setStatus(Device->SetInputControl(i, CalculateInputControlValue(i)));
}

void Tfrm_TessaroRev2Ctl::rg_OperationModeClick() {
    auto* g = qobject_cast<TRadioGroup*>(sender());
    if (!g) {
        WarningMsg(QStringLiteral("Internal Error: rg_OperationModeClick"));
        return;
    }
    OperationMode = g->ItemIndex() == 1 ? 1 : 0;
    if (DemoMode || terminated_)
        return;
    setStatus(Device->SetOperationMode(OperationMode));
}

void Tfrm_TessaroRev2Ctl::cb_MetersEnabledClick() {
    if (MeterThread)
        MeterThread->MetersEnabled = cb_MetersEnabled->isChecked() ? 1 : 0;
}

void Tfrm_TessaroRev2Ctl::btnSineClick() {
    // Paused between two cycles, so no poll runs while the dialog talks to the unit.
    std::vector<TThread*> paused;
    for (TThread* t : {static_cast<TThread*>(MeterThread), static_cast<TThread*>(StatusThread)})
        if (t && t->Started() && !t->Finished() && !t->Parked()) {
            t->Pause();
            paused.push_back(t);
        }
    {
        TToneForm::Options o;
        o.demo = DemoMode != 0 || terminated_;
        QPointer<Tfrm_TessaroRev2Ctl> self(this);
        o.status = [self](const QString& t) {
            if (self)
                self->setPanel2(t);
        };
        TToneForm tone(this, Device, o);
        tone.exec();
    }
    for (TThread* t : paused)
        t->Resume();
}

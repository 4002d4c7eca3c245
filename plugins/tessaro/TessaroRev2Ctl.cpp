#include "TessaroRev2Ctl.h"

#include "LoadSaveSel.h"
#include "PanelMeterThread.h"
#include "SettingsFile.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "TessaroRev2StatusThread.h"
#include "Tessarorev2device.h"
#include "ToneForm.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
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

TLabeledKnob* knob(const QString& name, int tag, double min, double max, double initial, const QString& units,
                   VclColor colour, bool log = false, bool scaleUnits = false) {
    return PanelKit::Knob(name, tag, {min, max, initial, units, colour, log, scaleUnits});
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

// The band digit of a parametric knob's name, 0 or 1; -1 when it is not one.
int bandOf(const QString& name, int position) {
    if (name.size() != position + 1)
        return -1;
    const int b = name.at(position).digitValue() - 1;
    return b == 0 || b == 1 ? b : -1;
}

TPanelBase::Style panelStyle() {
    TPanelBase::Style s;
    s.demoText = QStringLiteral("Demo Mode");   // replaced by "Demo mode" when shown
    return s;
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
    : TPanelBase(args, panelStyle()), options_(std::move(options)) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(QStringLiteral("frm_TessaroRev2Ctl"));
    setWindowTitle(QStringLiteral("Tessaro Controls") + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    bindHandlers();
    FormCreate();
}

Tfrm_TessaroRev2Ctl::~Tfrm_TessaroRev2Ctl() { FormDestroy(); }

void Tfrm_TessaroRev2Ctl::FormCreate() {
    try {
        const std::string ip = IPAddress.toStdString();
        QPointer<Tfrm_TessaroRev2Ctl> self(this);
        auto showFailed = [self](const QString& t) {
            if (self)
                self->SetPanel2(t);
        };
        TPanelMeterThread::Panel mp;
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
        mp.showUpdateFailed = showFailed;
        MeterThread = new TPanelMeterThread(TMeterModel::TessaroRev2(), ip, options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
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
            sp.showUpdateFailed = showFailed;
            StatusThread = new TTessaroRev2StatusThread(ip, options_.folder, sp);
            AddThread(StatusThread, ThreadRole::Other);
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
        TerminateApp(QStringLiteral("Tessaro: Unable to initialise"));
    }
}

void Tfrm_TessaroRev2Ctl::FormDestroy() {
    // The threads end before the device object goes.
    StopThreads();
    MeterThread = nullptr;
    StatusThread = nullptr;
    delete Device;
    Device = nullptr;
}

void Tfrm_TessaroRev2Ctl::FormShow() {
    ResetMeters(1);
    ResetMeters(0);
    SetPanel2(QString());
    if (DemoMode) {
        StatusPanel0->setText(QStringLiteral("Demo mode"));
        cb_MetersEnabled->setChecked(false);
        cb_MetersEnabledClick();   // a check box set from code runs its handler
        cb_MetersEnabled->setEnabled(false);
    } else {
        StatusPanel0->setText(QString());
        cb_MetersEnabled->setChecked(true);
        StartThreads();
    }
    GetCurrentSettings();
    GetCrosspointSetup();
    MarkFilled();
}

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
    PageControl1->setCornerWidget(BuildCorner(), Qt::TopRightCorner);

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
    v->addWidget(BuildStatusBar());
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
        rg_MicGain[c] = mic;
        rg_Pwr[c] = pwr;
        v->addWidget(mic);
        v->addWidget(pwr);
    }
    // Gain: meter with its scale, fader.
    mtr_InGain[c] = PanelKit::LevelMeter(QStringLiteral("mtr_InGain") + n, analog ? 160 : 240);
    fdr_InGain[c] = PanelKit::Fader(QStringLiteral("fdr_InGain") + n, c, analog ? 185 : 265);
    auto* gl = new QHBoxLayout;
    gl->addWidget(PanelKit::MeterWithScale(mtr_InGain[c]), 0, Qt::AlignTop);
    gl->addWidget(fdr_InGain[c]);
    auto* gain = PanelKit::Group(QStringLiteral("Gain"), gl);

    clk_InHighPassFreq[c] = knob(QStringLiteral("clk_InHighPassFreq") + n, c, 20, 300, 20, QStringLiteral("Hz"),
                                 clBlue, false, true);
    cbtn_InHighPassBypass[c] = new TControlButton;
    cbtn_InHighPassBypass[c]->setObjectName(QStringLiteral("cbtn_InHighPassBypass") + n);
    cbtn_InHighPassBypass[c]->SetTag(c);
    cbtn_InHighPassBypass[c]->SetCaption(QStringLiteral("B"));
    cbtn_InHighPassBypass[c]->SetColor(clRed);
    auto* hpl = new QHBoxLayout;
    hpl->addWidget(clk_InHighPassFreq[c]);
    auto* byp = new QVBoxLayout;
    byp->addWidget(cbtn_InHighPassBypass[c], 0, Qt::AlignHCenter);
    byp->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    hpl->addLayout(byp);
    auto* hp = PanelKit::Group(QStringLiteral("High Pass"), hpl);

    clk_InLowShelf[c] = knob(QStringLiteral("clk_InLowShelf") + n, c, -12, 12, 0, QStringLiteral("dB"), clRed);
    clk_InHighShelf[c] = knob(QStringLiteral("clk_InHighShelf") + n, c, -12, 12, 0, QStringLiteral("dB"), clAqua);
    auto* eql = new QHBoxLayout;
    eql->addWidget(PanelKit::Captioned(clk_InLowShelf[c], QStringLiteral("Lo")));
    eql->addWidget(PanelKit::Captioned(clk_InHighShelf[c], QStringLiteral("Hi")));
    auto* eq = PanelKit::Group(QStringLiteral("Equalization"), eql);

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
    rg_AutoMixerMode[c] = new TRadioGroup(QStringLiteral("Mode"), {QStringLiteral("Auto"), QStringLiteral("Dir")}, 2);
    rg_AutoMixerMode[c]->setObjectName(QStringLiteral("rg_AutoMixerMode") + n);
    rg_AutoMixerMode[c]->SetTag(c);
    rg_AutoMixerMode[c]->SetItemIndex(0);
    auto* am = new QGridLayout;
    auto* att = new QVBoxLayout;
    att->addWidget(mtr_InReduction[c], 0, Qt::AlignHCenter);
    att->addWidget(lbl_InReduction[c]);
    att->addWidget(PanelKit::SmallLabel(QStringLiteral("Attenuation")));
    am->addLayout(att, 0, 0, 2, 1);
    am->addWidget(rg_NOMSend[c], 0, 1);
    am->addWidget(rg_AutoMixerMode[c], 1, 1);
    v->addWidget(PanelKit::Group(QStringLiteral("Auto Mixer"), am));

    if (analog) {
        led_InMute[c] = new TLED;
        led_InMute[c]->setObjectName(QStringLiteral("led_InMute") + n);
        auto* ml = new QHBoxLayout;
        ml->addWidget(led_InMute[c], 0, Qt::AlignCenter);
        v->addWidget(PanelKit::Group(QStringLiteral("Mute"), ml));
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
        pl->addWidget(PanelKit::SmallLabel(QString::fromLatin1(rowNames[r])), r, 0);
    for (int b = 0; b < 2; ++b) {
        const QString zb = n + QString::number(b + 1);
        clk_OutParaGain[z][b] = knob(QStringLiteral("clk_OutParaGain") + zb, z, -12, 12, 0, QStringLiteral("dB"), clRed);
        clk_OutParaQ[z][b] = knob(QStringLiteral("clk_OutParaQ") + zb, z, 0.1, 3, 0.1, QString(), clYellow);
        clk_OutParaFreq[z][b] = knob(QStringLiteral("clk_OutParaFreq") + zb, z, 20, 20000, 20, QStringLiteral("Hz"),
                                     clGreen, true, true);
        pl->addWidget(clk_OutParaGain[z][b], 0, b + 1);
        pl->addWidget(clk_OutParaQ[z][b], 1, b + 1);
        pl->addWidget(clk_OutParaFreq[z][b], 2, b + 1);
    }
    grid->addWidget(PanelKit::Group(QStringLiteral("Parametric"), pl), 0, 0);

    clk_OutLimitThresh[z] = knob(QStringLiteral("clk_OutLimitThresh") + n, z, -100, 0, 0, QStringLiteral("dB"), clBlue);
    clk_OutLimitAttack[z] = knob(QStringLiteral("clk_OutLimitAttack") + n, z, 0.001, 1, 0.001, QStringLiteral("s"),
                                 clAqua, true, true);
    clk_OutLimitRelease[z] = knob(QStringLiteral("clk_OutLimitRelease") + n, z, 0.01, 30, 0.01, QStringLiteral("s"),
                                  clBlack, true, true);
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
    auto* ll = new QGridLayout;
    ll->addWidget(PanelKit::Captioned(clk_OutLimitThresh[z], QStringLiteral("Threshold")), 0, 0);
    ll->addWidget(PanelKit::Captioned(clk_OutLimitAttack[z], QStringLiteral("Attack")), 1, 0);
    ll->addWidget(PanelKit::Captioned(clk_OutLimitRelease[z], QStringLiteral("Release")), 2, 0);
    auto* lr = new QVBoxLayout;
    lr->addWidget(mtr_OutReduction[z], 0, Qt::AlignHCenter);
    lr->addWidget(PanelKit::SmallLabel(QStringLiteral("Attenuation")));
    lr->addWidget(cbtn_OutLimitBypass[z], 0, Qt::AlignHCenter);
    lr->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    lr->addStretch(1);
    ll->addLayout(lr, 0, 1, 3, 1);
    grid->addWidget(PanelKit::Group(QStringLiteral("Limiter"), ll), 0, 1);

    fdr_OutGain[z] = PanelKit::Fader(QStringLiteral("fdr_OutGain") + n, z, 200);
    mtr_OutGain[z] = PanelKit::LevelMeter(QStringLiteral("mtr_OutGain") + n, 180);
    auto* gl = new QHBoxLayout;
    gl->addWidget(fdr_OutGain[z]);
    gl->addWidget(PanelKit::MeterWithScale(mtr_OutGain[z]), 0, Qt::AlignTop);
    grid->addWidget(PanelKit::Group(QStringLiteral("Gain / Meter"), gl), 0, 2);

    // Ducker.
    cmb_OutDuckerPrimary[z] = PanelKit::Combo(QStringLiteral("cmb_OutDuckerPrimary") + n, z, kDuckerSources);
    cmb_OutDuckerSecondary[z] = PanelKit::Combo(QStringLiteral("cmb_OutDuckerSecondary") + n, z, kDuckerSources);
    cmb_OutDuckerSecondary[z]->setEnabled(false);
    clk_OutDuckerThresh[z] = knob(QStringLiteral("clk_OutDuckerThresh") + n, z, -60, 0, 0, QStringLiteral("dB"), clBlue);
    clk_OutDuckerDepth[z] = knob(QStringLiteral("clk_OutDuckerDepth") + n, z, -100, -10, -10, QStringLiteral("dB"), clAqua);
    clk_OutDuckerHoldTime[z] = knob(QStringLiteral("clk_OutDuckerHoldTime") + n, z, 0.1, 10, 0.1, QStringLiteral("s"),
                                    clBlack, true, true);
    auto* dl = new QGridLayout;
    dl->addWidget(new QLabel(QStringLiteral("Primary")), 0, 0);
    dl->addWidget(cmb_OutDuckerPrimary[z], 0, 1, 1, 2);
    dl->addWidget(new QLabel(QStringLiteral("Secondary")), 1, 0);
    dl->addWidget(cmb_OutDuckerSecondary[z], 1, 1, 1, 2);
    dl->addWidget(PanelKit::Captioned(clk_OutDuckerThresh[z], QStringLiteral("Threshold")), 2, 0);
    dl->addWidget(PanelKit::Captioned(clk_OutDuckerDepth[z], QStringLiteral("Depth")), 2, 1);
    dl->addWidget(PanelKit::Captioned(clk_OutDuckerHoldTime[z], QStringLiteral("Hold Time")), 2, 2);
    grid->addWidget(PanelKit::Group(QStringLiteral("Ducker"), dl), 1, 0, 1, 2);

    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    if (z < 2) {
        rg_OutBoost[z] = new TRadioGroup(QStringLiteral("H/W Boost"), {QStringLiteral("0 dB"), QStringLiteral("+10dB")}, 1);
        rg_OutBoost[z]->setObjectName(QStringLiteral("rg_OutBoost") + n);
        rg_OutBoost[z]->SetTag(z);
        rg_OutBoost[z]->SetItemIndex(0);
        side->addWidget(rg_OutBoost[z]);
    }
    led_OutMute[z] = new TLED;
    led_OutMute[z]->setObjectName(QStringLiteral("led_OutMute") + n);
    auto* ml = new QHBoxLayout;
    ml->addWidget(led_OutMute[z], 0, Qt::AlignCenter);
    side->addWidget(PanelKit::Group(QStringLiteral("Mute"), ml));
    lbl_OutPreDuckerVol[z] = new QLabel(QStringLiteral("0.0 dB"));
    lbl_OutPreDuckerVol[z]->setObjectName(QStringLiteral("lbl_OutPreDuckerVol") + n);
    lbl_OutVol[z] = new QLabel(QStringLiteral("0.0 dB"));
    lbl_OutVol[z]->setObjectName(QStringLiteral("lbl_OutVol") + n);
    for (QLabel* l : {lbl_OutPreDuckerVol[z], lbl_OutVol[z]}) {
        l->setTextFormat(Qt::PlainText);
        // Room for the longest text the unit can give ("-174.6 dB").
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("-174.6 dB")) + 4);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* pv = new QVBoxLayout;
    pv->addWidget(PanelKit::SmallLabel(QStringLiteral("Volume")));
    pv->addWidget(lbl_OutPreDuckerVol[z], 0, Qt::AlignHCenter);
    side->addWidget(PanelKit::Group(QStringLiteral("Pre-Ducker"), pv));
    auto* ov = new QVBoxLayout;
    ov->addWidget(PanelKit::SmallLabel(QStringLiteral("Volume")));
    ov->addWidget(lbl_OutVol[z], 0, Qt::AlignHCenter);
    side->addWidget(PanelKit::Group(QStringLiteral("Output"), ov));
    side->addStretch(1);
    grid->addLayout(side, 1, 2);

    cb_OutSrcSel[z] = PanelKit::Combo(QStringLiteral("cb_OutSrcSel") + n, z, kOutputSources);
    auto* sl = new QHBoxLayout;
    sl->addWidget(cb_OutSrcSel[z]);
    grid->addWidget(PanelKit::Group(QStringLiteral("Source Select - Secondary Audio"), sl), 2, 0, 1, 3);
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
        g->addWidget(PanelKit::SmallLabel(QString::fromLatin1(heads[i])), 0, i + 1);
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
    auto* versions = PanelKit::Group(QStringLiteral("Versions"), vl);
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
    ll->addWidget(PanelKit::SmallLabel(QStringLiteral("State")), 0, 2);
    const QStringList functions = LogicInputFunctions();
    for (int i = 0; i < 8; ++i) {
        ll->addWidget(new QLabel(QStringLiteral("Input ") + QString::number(i + 1)), i + 1, 0);
        cb_Input[i] = PanelKit::Combo(QStringLiteral("cb_Input") + QString::number(i + 1), i, functions);
        cb_Input[i]->setMinimumWidth(230);
        ll->addWidget(cb_Input[i], i + 1, 1);
        led_LogicInputStatus[i] = new TLED;
        led_LogicInputStatus[i]->setObjectName(QStringLiteral("led_LogicInput%1Status").arg(i + 1));
        ll->addWidget(led_LogicInputStatus[i], i + 1, 2, Qt::AlignCenter);
    }
    auto* logic = PanelKit::Group(QStringLiteral("Logic Input Configuration"), ll);
    g->addWidget(logic, 0, 1, Qt::AlignTop);
    g->setColumnStretch(1, 1);
    g->setRowStretch(1, 1);
    return w;
}


// ---- reading the unit --------------------------------------------------------

void Tfrm_TessaroRev2Ctl::applyDemoValues() {
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int i = 0; i < 4; ++i) {
        rg_MicGain[i]->SetItemIndex(2);
        rg_Pwr[i]->SetItemIndex(1);
    }
    for (QComboBox* c : cb_Input)
        PanelKit::ComboSetCode(c, 0);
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
        PanelKit::ComboSetCode(cmb_OutDuckerPrimary[z], 0);
        PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], 0);
        cmb_OutDuckerSecondary[z]->setEnabled(false);
        PanelKit::ComboSetCode(cb_OutSrcSel[z], 0);
    }
}

void Tfrm_TessaroRev2Ctl::GetCurrentSettings() {
    if (DemoMode) {
        applyDemoValues();
        return;
    }
    if (Terminated() || !Device)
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
    if (Terminated())
        return;
    r = Device->GetInputControlData(w);
    if (r != 0) {
        WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings\nAnalog Config Data").arg(r));
    } else {
        for (int i = 0; i < 4; ++i) {
            const int mic = w[i] & 6;
            rg_MicGain[i]->SetItemIndex(mic == 4 ? 0 : mic == 2 ? 1 : 2);
            rg_Pwr[i]->SetItemIndex(w[i] & 1);
            PanelKit::ComboSetCode(cb_Input[2 * i], (w[i] >> 16) & 63);
            PanelKit::ComboSetCode(cb_Input[2 * i + 1], (w[i] >> 24) & 63);
        }
        for (int k = 0; k < 2; ++k)
            rg_OutBoost[k]->SetItemIndex((w[4 + k] & 256) ? 0 : 1);
    }
    // 3. Input channels.
    for (int c = 0; c < 8 && !Terminated(); ++c) {
        r = Device->GetInputChannelData(w, c);
        if (r != 0) {
            WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nInput Channel Data").arg(r));
            continue;
        }
        PanelKit::SetFader(fdr_InGain[c], UNCRUNCH_Gain(w[0]));
        cbtn_InHighPassBypass[c]->SetBtnActive(w[1] != 0);
        PanelKit::SetKnob(clk_InHighPassFreq[c], w[2]);
        rg_AutoMixerMode[c]->SetItemIndex(w[3] == 0 || w[3] == 1 ? w[3] : -1);
        if (MeterThread)
            MeterThread->SetAutoMixerSelector(c, rg_AutoMixerMode[c]->ItemIndex());
        rg_NOMSend[c]->SetItemIndex(w[4] == 536870912 ? 1 : 0);
        PanelKit::SetKnob(clk_InLowShelf[c], UNCRUNCH_LowShelf(0, w[6], 0.0));
        PanelKit::SetKnob(clk_InHighShelf[c], UNCRUNCH_HighShelf(0, w[8], 0.0));
    }
    // 4. Zones.
    for (int z = 0; z < 4 && !Terminated(); ++z) {
        r = Device->GetOutputChannelData(w, z);
        if (r != 0) {
            WarningMsg(QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nOutput Channel Data").arg(r));
            continue;
        }
        for (int b = 0; b < 2; ++b) {
            PanelKit::SetKnob(clk_OutParaGain[z][b], UNCRUNCH_ParaEQ(2, w[3 * b], 0.0, 0.0));
            PanelKit::SetKnob(clk_OutParaFreq[z][b], UNCRUNCH_ParaEQ(3, w[3 * b + 1], 0.0, 0.0));
            double q = UNCRUNCH_ParaEQ(4, w[3 * b + 2], clk_OutParaFreq[z][b]->GetKnobPosition(),
                                       clk_OutParaGain[z][b]->GetKnobPosition());
            if (q == 0.0)
                q = 0.1;
            PanelKit::SetKnob(clk_OutParaQ[z][b], q);
        }
        cbtn_OutLimitBypass[z]->SetBtnActive(w[6] != 0);
        PanelKit::SetKnob(clk_OutLimitThresh[z], UNCRUNCH_Compressor(2, w[7]) - 23.0);
        PanelKit::SetKnob(clk_OutLimitAttack[z], UNCRUNCH_Compressor(0, w[8]));
        PanelKit::SetKnob(clk_OutLimitRelease[z], UNCRUNCH_Compressor(1, w[9]));
        PanelKit::SetFader(fdr_OutGain[z], UNCRUNCH_Gain(w[10]));
        PanelKit::SetKnob(clk_OutDuckerThresh[z], UNCRUNCH_Ducker(0, w[11]));
        PanelKit::SetKnob(clk_OutDuckerDepth[z], UNCRUNCH_Ducker(1, w[12]));
        PanelKit::SetKnob(clk_OutDuckerHoldTime[z], UNCRUNCH_Ducker(4, w[13]));
        PanelKit::ComboSetCode(cmb_OutDuckerPrimary[z], w[14]);
        PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], w[15]);
        cmb_OutDuckerSecondary[z]->setEnabled(cmb_OutDuckerPrimary[z]->currentIndex() != 0);
        PanelKit::ComboSetCode(cb_OutSrcSel[z], w[16]);
    }
    // 5. Operation mode.
    if (Terminated())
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
    if (Terminated() || !Device)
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
    w |= (PanelKit::ComboCode(cb_Input[2 * input]) & 63) << 16;
    w |= (PanelKit::ComboCode(cb_Input[2 * input + 1]) & 63) << 24;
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
        if (i != k && PanelKit::ComboCode(cb_Input[i]) == f)
            PanelKit::ComboSetCode(cb_Input[i], 0);
}


// ---- handlers ----------------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void Tfrm_TessaroRev2Ctl::bindHandlers() {
    using K = TLabeledKnob;
    auto knobValue = [](K* k) { return k->GetKnobPosition(); };
    auto active = [](TControlButton* b) { return b->GetBtnActive() ? 1 : 0; };

    // Inputs.
    BindAll<TRadioGroup>(rg_MicGain, &TRadioGroup::Click,
                         {4, "Error in InputControlClick.", {},
                          [this](int i, TRadioGroup*) { return Device->SetInputControl(i, CalculateInputControlValue(i)); }});
    BindAll<TRadioGroup>(rg_Pwr, &TRadioGroup::Click,
                         {4, "Error in InputControlClick.", {},
                          [this](int i, TRadioGroup*) { return Device->SetInputControl(i, CalculateInputControlValue(i)); }});
    BindAll<TFader>(fdr_InGain, &TFader::OnChange,
                    {8, "Error in InputGainChange.", {},
                     [this](int c, TFader* f) { return Device->SetInputGain(c, f->GetFaderPosition()); }});
    BindAll<TControlButton>(cbtn_InHighPassBypass, &TControlButton::OnClick,
                            {8, "Error in InHighPassBypassClick.", {}, [this, active](int c, TControlButton* b) {
                                 return Device->SetInHighPass(c, clk_InHighPassFreq[c]->GetKnobPosition(), active(b));
                             }});
    BindAll<K>(clk_InHighPassFreq, &K::OnChange,
               {8, "Error in InHighPassFreqChange.", {}, [this, active, knobValue](int c, K* k) {
                    return Device->SetInHighPass(c, knobValue(k), active(cbtn_InHighPassBypass[c]));
                }});
    BindAll<TRadioGroup>(rg_AutoMixerMode, &TRadioGroup::Click,
                         {8, "Error in InputAutoMixerModeClick.",
                          [this](int c, TRadioGroup* g) {
                              if (MeterThread)
                                  MeterThread->SetAutoMixerSelector(c, g->ItemIndex());
                          },
                          [this](int c, TRadioGroup* g) { return Device->SetAutoMixerMode(c, g->ItemIndex() == 1 ? 1 : 0); }});
    BindAll<TRadioGroup>(rg_NOMSend, &TRadioGroup::Click,
                         {8, "Error in InputNOMSendClick.", {},
                          [this](int c, TRadioGroup* g) { return Device->SetNOMSend(c, g->ItemIndex() == 1 ? 1 : 0); }});
    BindAll<K>(clk_InLowShelf, &K::OnChange,
               {8, "Error in InLowShelfGainChange.", {},
                [this, knobValue](int c, K* k) { return Device->SetInLowShelf(c, knobValue(k), 100.0); }});
    BindAll<K>(clk_InHighShelf, &K::OnChange,
               {8, "Error in InputHighShelfGainChange", {},
                [this, knobValue](int c, K* k) { return Device->SetInHighShelf(c, knobValue(k), 1000.0); }});

    // Crosspoints: "ckIIZZ", mixer input and zone from the name.
    for (auto& row : ck_Crosspoint)
        for (TControlKnob* k : row)
            connect(k, &TControlKnob::OnUpdate, this, [this, k] {
                const QString name = k->objectName();
                bool ok1 = false, ok2 = false;
                const int ii = name.mid(2, 2).toInt(&ok1);
                const int zz = name.mid(4, 2).toInt(&ok2);
                if (!ok1 || !ok2 || ii < 1 || ii > 9 || zz < 1 || zz > 4 || name.size() != 6)
                    return TerminateApp(QStringLiteral("Error in CrosspointUpdate."));
                if (Terminated() || DemoMode)
                    return;
                SetStatus(Device->SetCrosspoint(ii - 1, zz - 1, CrosspointWord(k->GetKnobPosition())));
            });

    // Zones: the parametric band is the last digit of the knob's name.
    auto para = [this](int position, const char* rangeText, auto op) {
        return Handler<K>{4, rangeText, {}, [this, position, rangeText, op](int z, K* k) {
                              const int b = bandOf(k->objectName(), position);
                              if (b < 0) {
                                  TerminateApp(QString::fromLatin1(rangeText));
                                  return 0;
                              }
                              return op(z, b);
                          }};
    };
    for (int z = 0; z < 4; ++z)
        for (int b = 0; b < 2; ++b) {
            Bind<K>(clk_OutParaGain[z][b], &K::OnChange,
                    para(16, "Error in OutParametricEQGainChange.", [this](int zz, int bb) {
                        return Device->SetParametricEQGain(zz, bb, clk_OutParaGain[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaFreq[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaQ[zz][bb]->GetKnobPosition());
                    }));
            Bind<K>(clk_OutParaQ[z][b], &K::OnChange,
                    para(13, "Error in OutParametricEQBandwidthChange.", [this](int zz, int bb) {
                        return Device->SetParametricEQQ(zz, bb, clk_OutParaGain[zz][bb]->GetKnobPosition(),
                                                        clk_OutParaFreq[zz][bb]->GetKnobPosition(),
                                                        clk_OutParaQ[zz][bb]->GetKnobPosition());
                    }));
            Bind<K>(clk_OutParaFreq[z][b], &K::OnChange,
                    para(16, "Error in OutParametricEQFreqChange.", [this](int zz, int bb) {
                        return Device->SetParametricEQFreq(zz, bb, clk_OutParaGain[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaFreq[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaQ[zz][bb]->GetKnobPosition());
                    }));
        }
    BindAll<TFader>(fdr_OutGain, &TFader::OnChange,
                    {4, "Error in OutGainChange.", {},
                     [this](int z, TFader* f) { return Device->SetOutputGain(z, f->GetFaderPosition()); }});
    BindAll<TControlButton>(cbtn_OutLimitBypass, &TControlButton::OnClick,
                            {4, "Error in LimiterBypassClick.", {},
                             [this, active](int z, TControlButton* b) { return Device->SetLimiterBypass(z, active(b)); }});
    struct KnobFamily {
        std::array<K*, 4>* knobs;
        const char* rangeText;
        int (TTessaroRev2Device::*op)(int, double);
    };
    const KnobFamily knobFamilies[] = {
        {&clk_OutLimitThresh, "Error in LimiterThresholdChange.", &TTessaroRev2Device::SetLimiterThreshold},
        {&clk_OutLimitAttack, "Error in LimiterAttackChange.", &TTessaroRev2Device::SetLimiterAttack},
        {&clk_OutLimitRelease, "Error in LimiterReleaseChange.", &TTessaroRev2Device::SetLimiterRelease},
        {&clk_OutDuckerThresh, "Error in DuckerThresholdChange.", &TTessaroRev2Device::SetDuckerThreshold},
        {&clk_OutDuckerDepth, "Error in DuckerDepthChange.", &TTessaroRev2Device::SetDuckerDepth},
        {&clk_OutDuckerHoldTime, "Error in DuckerHoldTimeChange.", &TTessaroRev2Device::SetDuckerHoldTime},
    };
    for (const KnobFamily& f : knobFamilies)
        BindAll<K>(*f.knobs, &K::OnChange,
                   {4, f.rangeText, {}, [this, op = f.op](int z, K* k) { return (Device->*op)(z, k->GetKnobPosition()); }});

    BindAll<QComboBox>(cmb_OutDuckerPrimary, &QComboBox::activated,
                       {4, "Error in DuckerPrimaryChange.", [this](int z, QComboBox* c) { OutputDuckerPrimaryChange(c, z); }});
    BindAll<QComboBox>(cmb_OutDuckerSecondary, &QComboBox::activated,
                       {4, "Error in DuckerSecondaryChange.", [](int, QComboBox* c) { PanelKit::ComboChosen(c); },
                        [](int, QComboBox*) { return 0; }});
    for (int z = 0; z < 4; ++z)
        connect(cmb_OutDuckerSecondary[z], &QComboBox::activated, this, [this, z] { setDuckerSecondary(z); });
    BindAll<QComboBox>(cb_OutSrcSel, &QComboBox::activated,
                       {4, "Error in OutSrcSelChange.", [](int, QComboBox* c) { PanelKit::ComboChosen(c); },
                        [this](int z, QComboBox* c) { return Device->SetOutputSource(z, PanelKit::ComboCode(c)); }});
    BindAll<TRadioGroup>(rg_OutBoost, &TRadioGroup::Click,
                         {2, "Error in OutputBoostClick.", {}, [this](int k, TRadioGroup*) {
                              return Device->SetOutputControl(k, CalculateOutputControlValue(k));
                          }});
    BindAll<QComboBox>(cb_Input, &QComboBox::activated,
                       {8, "Error in LogicInputChange.",
                        [this](int k, QComboBox* c) {
                            PanelKit::ComboChosen(c);
                            ValidateLogicInput(k);
                        },
                        [this](int, QComboBox*) {
                            // The input cleared may travel in another word: all four go.
                            int r = 0;
                            for (int i = 0; i < 4 && !Terminated(); ++i)
                                r = Device->SetInputControl(i, CalculateInputControlValue(i));
                            return r;
                        }});
}

void Tfrm_TessaroRev2Ctl::OutputDuckerPrimaryChange(QComboBox* c, int z) {
    PanelKit::ComboChosen(c);
    if (c->currentIndex() != 0) {
        cmb_OutDuckerSecondary[z]->setEnabled(true);
    } else {
        // No primary, no secondary: the secondary goes first.
        cmb_OutDuckerSecondary[z]->setEnabled(false);
        PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], 0);
        setDuckerSecondary(z);
    }
    if (DemoMode || Terminated())
        return;
    SetStatus(Device->SetDuckerPrimary(z, PanelKit::ComboCode(c)));
}

void Tfrm_TessaroRev2Ctl::setDuckerSecondary(int z) {
    if (DemoMode || Terminated())
        return;
    SetStatus(Device->SetDuckerSecondary(z, PanelKit::ComboCode(cmb_OutDuckerSecondary[z])));
}

void Tfrm_TessaroRev2Ctl::rg_OperationModeClick() {
    auto* g = qobject_cast<TRadioGroup*>(sender());
    if (!g) {
        WarningMsg(QStringLiteral("Internal Error: rg_OperationModeClick"));
        return;
    }
    OperationMode = g->ItemIndex() == 1 ? 1 : 0;
    if (DemoMode || Terminated())
        return;
    SetStatus(Device->SetOperationMode(OperationMode));
}

void Tfrm_TessaroRev2Ctl::btnSineClick() {
    // Paused between two cycles, so no poll runs while the dialog talks to the unit.
    PausedThreads paused = PauseThreads();
    TToneForm::Options o;
    // A demo panel's dialog sends nothing (0.0.0.0 is the local host here)
    // and opens at its design values, as after a failed read.
    o.demo = DemoMode != 0 || Terminated();
    QPointer<Tfrm_TessaroRev2Ctl> self(this);
    o.status = [self](const QString& t) {
        if (self)
            self->SetPanel2(t);
    };
    TToneForm tone(this, Device, o);
    tone.exec();
}

// ---- settings records --------------------------------------------------------

void Tfrm_TessaroRev2Ctl::SetInputControlData(TInputChannelData* rec, int c) {
    if (c < 0 || c > 7)
        return;
    PanelKit::SetFader(fdr_InGain[c], rec->Gain);
    cbtn_InHighPassBypass[c]->SetBtnActive(rec->HighPassBypass != 0);
    PanelKit::SetKnob(clk_InHighPassFreq[c], rec->HighPassFreq);
    rg_AutoMixerMode[c]->SetItemIndex(rec->AutoMixerMode);
    if (MeterThread)
        MeterThread->SetAutoMixerSelector(c, rg_AutoMixerMode[c]->ItemIndex());
    rg_NOMSend[c]->SetItemIndex(rec->NOMSend);
    PanelKit::SetKnob(clk_InLowShelf[c], rec->LowShelfGain);
    PanelKit::SetKnob(clk_InHighShelf[c], rec->HighShelfGain);
}

void Tfrm_TessaroRev2Ctl::SetOutputControlData(TOutputChannelData* rec, int z) {
    if (z < 0 || z > 3)
        return;
    for (int b = 0; b < 2; ++b) {
        PanelKit::SetKnob(clk_OutParaGain[z][b], rec->ParaGain[b]);
        PanelKit::SetKnob(clk_OutParaQ[z][b], rec->ParaQ[b]);
        PanelKit::SetKnob(clk_OutParaFreq[z][b], rec->ParaFreq[b]);
    }
    cbtn_OutLimitBypass[z]->SetBtnActive(rec->LimiterBypass != 0);
    PanelKit::SetKnob(clk_OutLimitThresh[z], rec->LimiterThreshold);
    PanelKit::SetKnob(clk_OutLimitAttack[z], rec->LimiterAttack);
    PanelKit::SetKnob(clk_OutLimitRelease[z], rec->LimiterRelease);
    PanelKit::SetFader(fdr_OutGain[z], rec->OutputGain);
    PanelKit::SetKnob(clk_OutDuckerThresh[z], rec->DuckerThreshold);
    PanelKit::SetKnob(clk_OutDuckerDepth[z], rec->DuckerDepth);
    PanelKit::SetKnob(clk_OutDuckerHoldTime[z], rec->DuckerHoldTime);
    PanelKit::ComboSetCode(cmb_OutDuckerPrimary[z], rec->DuckerPrimary);
    if (rec->DuckerPrimary == 0) {
        rec->DuckerSecondary = 0;   // the unit receives the record as shown
        cmb_OutDuckerSecondary[z]->setEnabled(false);
    } else {
        cmb_OutDuckerSecondary[z]->setEnabled(true);
    }
    PanelKit::ComboSetCode(cmb_OutDuckerSecondary[z], rec->DuckerSecondary);
    // The secondary-audio source travels in the record: panel and unit agree.
    PanelKit::ComboSetCode(cb_OutSrcSel[z], rec->OutputSource);
}

void Tfrm_TessaroRev2Ctl::SetNonDSPControlData(const TNonDSPIOData* rec) {
    for (int i = 0; i < 4; ++i) {
        rg_MicGain[i]->SetItemIndex(static_cast<int>(std::trunc(rec->MicGain[i])));
        rg_Pwr[i]->SetItemIndex(rec->PhantomPower[i]);
    }
    for (int k = 0; k < 2; ++k)
        rg_OutBoost[k]->SetItemIndex(rec->OutputBoost[k]);
    for (int k = 0; k < 8; ++k)
        PanelKit::ComboSetCode(cb_Input[k], rec->LogicInput[k]);
}

void Tfrm_TessaroRev2Ctl::SetMixerControlData(const int32_t* w) {
    for (int z = 0; z < 4; ++z)
        for (int i = 0; i < 9; ++i)
            ck_Crosspoint[i][z]->SetKnobPosition(CrosspointDb(w[z * 9 + i]));
}

void Tfrm_TessaroRev2Ctl::GetInputControlData(TInputChannelData* rec, int c) const {
    rec->Gain = fdr_InGain[c]->GetFaderPosition();
    rec->HighPassBypass = cbtn_InHighPassBypass[c]->GetBtnActive() ? 1 : 0;
    rec->HighPassFreq = clk_InHighPassFreq[c]->GetKnobPosition();
    rec->AutoMixerMode = rg_AutoMixerMode[c]->ItemIndex();
    rec->NOMSend = rg_NOMSend[c]->ItemIndex();
    rec->LowShelfGain = clk_InLowShelf[c]->GetKnobPosition();
    rec->LowShelfFreq = 100.0;
    rec->HighShelfGain = clk_InHighShelf[c]->GetKnobPosition();
    rec->HighShelfFreq = 1000.0;
}

void Tfrm_TessaroRev2Ctl::GetOutputControlData(TOutputChannelData* rec, int z) {
    for (int b = 0; b < 2; ++b) {
        rec->ParaGain[b] = clk_OutParaGain[z][b]->GetKnobPosition();
        rec->ParaQ[b] = clk_OutParaQ[z][b]->GetKnobPosition();
        rec->ParaFreq[b] = clk_OutParaFreq[z][b]->GetKnobPosition();
    }
    rec->LimiterBypass = cbtn_OutLimitBypass[z]->GetBtnActive() ? 1 : 0;
    rec->LimiterThreshold = clk_OutLimitThresh[z]->GetKnobPosition();
    rec->LimiterAttack = clk_OutLimitAttack[z]->GetKnobPosition();
    rec->LimiterRelease = clk_OutLimitRelease[z]->GetKnobPosition();
    rec->OutputGain = fdr_OutGain[z]->GetFaderPosition();
    rec->DuckerThreshold = clk_OutDuckerThresh[z]->GetKnobPosition();
    rec->DuckerDepth = clk_OutDuckerDepth[z]->GetKnobPosition();
    rec->DuckerHoldTime = clk_OutDuckerHoldTime[z]->GetKnobPosition();
    rec->DuckerPrimary = PanelKit::ComboCode(cmb_OutDuckerPrimary[z]);
    if (rec->DuckerPrimary != 0) {
        rec->DuckerSecondary = PanelKit::ComboCode(cmb_OutDuckerSecondary[z]);
        cmb_OutDuckerSecondary[z]->setEnabled(true);
    } else {
        rec->DuckerSecondary = 0;
        cmb_OutDuckerSecondary[z]->setEnabled(false);
    }
    rec->OutputSource = PanelKit::ComboCode(cb_OutSrcSel[z]);
}

void Tfrm_TessaroRev2Ctl::GetNonDSPControlData(TNonDSPIOData* rec) const {
    for (int i = 0; i < 4; ++i) {
        rec->MicGain[i] = rg_MicGain[i]->ItemIndex();
        rec->PhantomPower[i] = rg_Pwr[i]->ItemIndex();
    }
    for (int k = 0; k < 2; ++k)
        rec->OutputBoost[k] = rg_OutBoost[k]->ItemIndex();
    for (int k = 0; k < 8; ++k)
        rec->LogicInput[k] = PanelKit::ComboCode(cb_Input[k]);
}

// ---- settings files ----------------------------------------------------------

namespace {
Dialogs::FileDialogOptions saveDialog() {
    return {QStringLiteral("Tessaro Configuration Save"), QString(), QStringLiteral("Tessaro"),
            QStringLiteral("Device Control File (*.DCF)|*.dcf"), QStringLiteral("DCF")};
}
Dialogs::FileDialogOptions openDialog() {
    return {QStringLiteral("Tessaro Configuration Load"), QString(), QString(),
            QStringLiteral("Device Control File (*.dcf)|*.dcf|All files (*.*)|*.*"), QStringLiteral("DCF")};
}
}  // namespace

std::optional<QByteArray> Tfrm_TessaroRev2Ctl::settingsFile(QString* error) {
    using TessaroFile::Section;
    const TTessaroFileModel& m = TTessaroFileModel::TessaroRev2();
    std::string version = "2.3";
    if (!DemoMode) {
        int32_t v[4] = {};
        if (!Device || Device->GetVersionData(v) != 0) {
            *error = TessaroFile::SaveErrorText(Section::Header);
            return std::nullopt;
        }
        version = std::to_string(v[2]) + "." + std::to_string(v[3]);
    }
    TTessaroSettings s;
    for (int c = 0; c < 8; ++c)
        GetInputControlData(&s.inputs[c], c);
    s.outputs.resize(m.zones);
    for (int z = 0; z < m.zones; ++z)
        GetOutputControlData(&s.outputs[z], z);
    GetNonDSPControlData(&s.nonDsp);
    s.crosspoints.assign(m.Crosspoints(), 0);
    if (DemoMode) {
        for (int z = 0; z < 4; ++z)
            for (int i = 0; i < 9; ++i) {
                const double p = ck_Crosspoint[i][z]->GetKnobPosition();
                s.crosspoints[z * 9 + i] = p < -99.9 ? 0 : static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, p * 0.05)));
            }
    } else if (Device->GetCrosspointData(s.crosspoints.data()) != 0) {
        *error = TessaroFile::SaveErrorText(Section::Crosspoints);
        return std::nullopt;
    }
    return TessaroFile::Encode(m, version, s);
}

void Tfrm_TessaroRev2Ctl::btn_SaveFileClick() {
    PausedThreads paused = PauseThreads();
    int choice = 0;
    {
        TLoadSaveSel sel(this, DemoMode != 0, QStringLiteral("TTessaroRev2LoadSaveSel"));
        choice = sel.exec();
    }
    if (choice == TLoadSaveSel::kDefault) {
        if (Device->SavePreset() != 0)
            WarningMsg(QStringLiteral("Unable to save Preset"));
        else
            SetPanel2(QString());
        return;
    }
    if (choice != TLoadSaveSel::kFile)
        return;
    SetPanel2(QString());
    const QString name = Dialogs::GetSaveFileName(saveDialog(), this).trimmed();
    if (name.isEmpty())
        return;
    if (QFileInfo::exists(name) &&
        Dialogs::Ask(QStringLiteral("This file already exists\n\nOverwrite?"), Dialogs::Kind::Warning,
                     Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes)
        return;
    QString error;
    const std::optional<QByteArray> bytes = settingsFile(&error);
    if (!bytes) {
        // Nothing was written: the old file stays as it was.
        WarningMsg(error);
        return;
    }
    const SettingsFile::SaveResult r = SettingsFile::SaveAtomically(name, *bytes);
    if (!r.Ok()) {
        WarningMsg(QStringLiteral("Unable to open the file") + QStringLiteral("\n\n") + r.error);
        return;
    }
    Dialogs::ShowInformation(QStringLiteral("Configuration Saved"), this);
}

void Tfrm_TessaroRev2Ctl::applySettings(TTessaroSettings& s) {
    using TessaroFile::Section;
    auto failed = [this](Section sec) { WarningMsg(TessaroFile::LoadErrorText(sec)); };
    const bool send = !DemoMode && !Terminated();
    for (int c = 0; c < 8; ++c) {
        SetInputControlData(&s.inputs[c], c);
        if (send && Device->SetInputChannelData(s.inputs[c], c) != 0)
            return failed(Section::Inputs);
    }
    for (int z = 0; z < 4; ++z) {
        SetOutputControlData(&s.outputs[z], z);
        if (send && Device->SetOutputChannelData(s.outputs[z], z) != 0)
            return failed(Section::Outputs);
    }
    SetNonDSPControlData(&s.nonDsp);
    if (send) {
        for (int i = 0; i < 4; ++i)
            if (Device->SetInputControl(i, CalculateInputControlValue(i)) != 0)
                return failed(Section::NonDsp);
        for (int k = 0; k < 2; ++k)
            if (Device->SetOutputControl(k, CalculateOutputControlValue(k)) != 0)
                return failed(Section::NonDsp);
    }
    SetMixerControlData(s.crosspoints.data());
    if (send && Device->SetCrosspointData(s.crosspoints.data()) != 0)
        return failed(Section::Crosspoints);
}

void Tfrm_TessaroRev2Ctl::btn_LoadFileClick() {
    PausedThreads paused = PauseThreads();
    SetPanel2(QString());
    const QString name = Dialogs::GetOpenFileName(openDialog(), this);
    if (name.isEmpty())
        return;
    if (Dialogs::Ask(QStringLiteral("Loading a configuration will overwrite the current settings.\n\n Are you sure you wish to continue?"),
                     Dialogs::Kind::Information, Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes)
        return;
    const TTessaroFileModel& m = TTessaroFileModel::TessaroRev2();
    const std::optional<QByteArray> file = SettingsFile::LoadWhole(name, m.Size());
    if (!file) {
        WarningMsg(QStringLiteral("Unable to open the file"));
        return;
    }
    // Everything is checked before anything is shown or sent.
    TessaroFile::Decoded d = TessaroFile::Decode(m, *file);
    if (!d.settings) {
        WarningMsg(TessaroFile::LoadErrorText(d.failed));
        return;
    }
    applySettings(*d.settings);
}

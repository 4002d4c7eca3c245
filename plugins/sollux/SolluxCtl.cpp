#include "SolluxCtl.h"

#include "PanelMeterThread.h"
#include "SettingsFile.h"
#include "Solluxdevice.h"
#include "Solluxloadsave.h"
#include "Solluxremotethread.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

using namespace sollux;

namespace {

using PanelKit::Knob;

const int kMicCodes[6] = {0x00, 0x10, 0x20, 0x05, 0x15, 0x35};
const int kLineCodes[3] = {0x0F, 0x1F, 0x3F};

// Room buttons: bit of the combination word per [room][group - 1].
const int32_t kRoomBits[4][4] = {{0x800, 0, 0, 0}, {0x400, 0x4000, 0, 0}, {0x200, 0x2000, 0x2, 0}, {0x100, 0x1000, 0x1, 0x10}};

const QString kWT1Item = QStringLiteral("WT-1      QuenlorNet Address ");
const QString kWP4Item = QStringLiteral("WP-4      QuenlorNet Address ");

TPanelBase::Style panelStyle() {
    TPanelBase::Style s;
    s.demoText = QStringLiteral("Demo Mode");
    s.fatalEndsApplication = true;
    s.panel2Width = 50;
    return s;
}

QString targetName(int tag) {
    if (tag <= 2)
        return QStringLiteral("rb_InLocal%1").arg(tag);
    if (tag <= 18)
        return QStringLiteral("rb_InCN%1").arg(tag - 2);
    if (tag <= 20)
        return QStringLiteral("rb_OutLocal%1").arg(tag - 18);
    return QStringLiteral("rb_OutCN%1").arg(tag - 20);
}

}  // namespace

TSolluxCtlForm::GainItem TSolluxCtlForm::DecodeGainCode(int code) {
    for (int k = 0; k < 6; ++k)
        if (kMicCodes[k] == code)
            return {false, k};
    for (int k = 0; k < 3; ++k)
        if (kLineCodes[k] == code)
            return {true, k};
    return {true, 0};
}

int TSolluxCtlForm::ItemAddress(const QString& item) {
    bool ok = false;
    const int a = item.right(2).trimmed().toInt(&ok);
    return ok ? a : -1;
}

// ---- construction ------------------------------------------------------------

TSolluxCtlForm::TSolluxCtlForm(const PluginEntry::PanelArgs& args, Options options)
    : TPanelBase(args, panelStyle()),
      options_(std::move(options)),
      strips_(*this,
              {fdrInGain, cbtn_InHighPassBypass, clk_InHighPassFreq, clkInLowShelf, clkInHighShelf, rgNOMSend,
               rgAutoMixerMode, cklOutParaGain, cklOutParaFreq, cklOutParaQ, cbtnOutLimiterBypass, cklOutLimitThresh,
               cklOutLimitAttack, cklOutLimitRelease, fdrOutGain, mtrInGain, mtrInReduction, lbl_InReduction, mtrOutGain,
               mtrOutReduction},
              [this]() -> TStripUnit* { return Device; }, &MeterThread,
              // Only the high pass clears panel 2 in demo mode; a loaded
              // automixer or NOM item is clicked.
              {-1, -1, true, true, 0, 0.001}) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(QStringLiteral("SolluxCtlForm"));
    setWindowTitle(QStringLiteral("Sollux Controls") + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    bindHandlers();
    makeSections();
    FormCreate();
}

void TSolluxCtlForm::makeSections() {
    TReadBack& rb = ReadBack();
    std::vector<QWidget*> arm;
    for (const auto* groups : {&rgMicGain, &rgLineGain, &rgPwr, &rgOutBoost})
        arm.insert(arm.end(), groups->begin(), groups->end());
    sections_.arm = rb.Section(QStringLiteral("Analog I/O"), arm);
    // Named as the pages label them: strips 1 and 2 analog, then CobraNet.
    for (int s = 0; s < 18; ++s)
        sections_.inputs[s] = rb.Section(s < 2 ? QStringLiteral("Analog input %1").arg(s + 1)
                                               : QStringLiteral("CobraNet input %1").arg(s - 1),
                                         strips_.InputControls(s));
    for (int o = 0; o < 6; ++o)
        sections_.outputs[o] = rb.Section(o < 2 ? QStringLiteral("Analog output %1").arg(o + 1)
                                                : QStringLiteral("CobraNet output %1").arg(o - 1),
                                          strips_.OutputControls(o));
    // Crosspoint group G holds the mixer rows of outputs 2G and 2G + 1.
    const QString rows[3] = {QStringLiteral("Mixer Out1+Out2"), QStringLiteral("Mixer CO 1+2"),
                             QStringLiteral("Mixer CO 3+4")};
    for (int g = 0; g < 3; ++g) {
        std::vector<QWidget*> knobs;
        for (const auto& row : ck_Crosspoint)
            knobs.insert(knobs.end(), {row[2 * g], row[2 * g + 1]});
        sections_.mixer[g] = rb.Section(rows[g], knobs);
    }
}

TSolluxCtlForm::~TSolluxCtlForm() {
    // An identify still running ends with the panel.
    IdentifyExit();
    FormDestroy();
}

void TSolluxCtlForm::FormCreate() {
    try {
        const std::string ip = IPAddress.toStdString();
        QPointer<TSolluxCtlForm> self(this);
        TPanelMeterThread::Panel mp;
        mp.updateMeters = [self](const TPanelMeterThread::Positions& p) {
            if (self)
                self->strips_.ShowMeters(p);
        };
        mp.showUpdateFailed = [self](const QString& t) {
            if (self)
                self->SetPanel2(t);
        };
        MeterThread = new TPanelMeterThread(TMeterModel::Sollux(), ip, options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);

        TSolluxDevice::Settings ds;
        ds.demo = DemoMode != 0;
        ds.folder = options_.folder;
        ds.fatal = [this](const QString& t) { TerminateApp(t); };
        Device = new TSolluxDevice(DemoMode ? std::string("0.0.0.0") : ip, false, ds);
        PageControl1->setCurrentWidget(TabSheet1);
        AssignControlArrays();
        ProgressBar->setValue(0);
        // The wall-control thread polls the host processor only at an
        // address the device object accepted.
        if (!DemoMode) {
            ArmIPAddress = QString::fromStdString(Device->GetArmIPAddress());
            if (Device->HasHostSession()) {
                TSolluxRemoteThread::Panel rp;
                rp.showVolume = [self] {
                    if (self)
                        self->ShowVolume();
                };
                rp.showRemoteError = [self](const QString& t) {
                    if (self)
                        self->SetPanel2(t);
                };
                RemoteThread = new TSolluxRemoteThread(Device->GetArmIPAddress(), rp);
                AddThread(RemoteThread, ThreadRole::Other);
            }
        }
    } catch (const std::exception&) {
        InitialiseFailed(QStringLiteral("Sollux: Unable to initialise"));
    }
}

void TSolluxCtlForm::FormDestroy() {
    // Every thread ends by the kit's protocol (terminate, release any pause,
    // wait, free) before the device object goes.
    StopThreads();
    MeterThread = nullptr;
    RemoteThread = nullptr;
    delete Device;
    Device = nullptr;
}

void TSolluxCtlForm::done(int r) {
    IdentifyExit();
    TPanelBase::done(r);
}

void TSolluxCtlForm::FormShow() {
    ResetMeters(1);
    ResetMeters(0);
    SetPanel2(QString());
    // No wall control is known before the first poll: nothing to choose yet.
    cb_WT1Selection->clear();
    cb_WP4Selection->clear();
    if (DemoMode) {
        StatusPanel0->setText(QStringLiteral("Demo Mode"));
        for (QWidget* w : std::initializer_list<QWidget*>{cb_MetersEnabled, gb_WT1Config, gb_WP4Config, cb_WT1Selection,
                                                          btn_WT1Identify, cb_WP4Selection, btn_WP4Identify,
                                                          edit_Name[0], edit_Name[1], edit_Name[2], edit_Name[3],
                                                          cb_Room[3], btn_WP4Refresh, btn_WP4Set})
            w->setEnabled(false);
    } else {
        strips_.StartLive();
    }
    if (hostRefused())
        disableHostControls();
    GetCurrentSettings();
    GetCrosspointSetup();
    if (hostRefused())
        WarningMsg(Device->HostRefusal());
    MarkFilled();
}

bool TSolluxCtlForm::hostRefused() const { return !DemoMode && Device && !Device->HostRefusal().isEmpty(); }

void TSolluxCtlForm::disableHostControls() {
    // Nothing here can reach the unit without its host processor; the
    // analog I/O groups are never read, so they send nothing either.
    for (QWidget* w : std::initializer_list<QWidget*>{gb_WT1Config, gb_WP4Config})
        w->setEnabled(false);
    for (int k = 0; k < 2; ++k)
        for (QWidget* w : std::initializer_list<QWidget*>{rgMicGain[k], rgLineGain[k], rgPwr[k], rgOutBoost[k]})
            w->setEnabled(false);
}

QString TSolluxCtlForm::GetDeviceIP() const {
    return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
}

void TSolluxCtlForm::ResetMeters(int level) { strips_.ResetMeters(level); }

void TSolluxCtlForm::AssignControlArrays() {
    // The arrays are filled while the controls are built; the meter thread
    // learns the automixer selectors.
    for (int i = 0; i < 18; ++i)
        strips_.FollowAutoMixer(i);
}

// ---- layout ------------------------------------------------------------------

void TSolluxCtlForm::buildUi() {
    QVBoxLayout* v = nullptr;
    PageControl1 = TStripPanel::PageControl(this, &v);
    QWidget* corner = BuildCorner();
    btn_SaveFile->setObjectName(QStringLiteral("btnSaveFile"));
    btn_LoadFile->setObjectName(QStringLiteral("btnLoadFile"));
    cb_MetersEnabled->setObjectName(QStringLiteral("cbMetersEnabled"));

    auto page = [this](QWidget*& sheet, const char* name, const QString& caption) {
        sheet = new QWidget;
        sheet->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(sheet, caption);
        auto* h = new QHBoxLayout(sheet);
        h->setContentsMargins(2, 4, 2, 4);
        h->setSpacing(1);
        return h;
    };
    QHBoxLayout* h = page(TabSheet1, "TabSheet1", QStringLiteral("Analog Inputs"));
    h->addWidget(buildInputStrip(0));
    h->addWidget(buildInputStrip(1));
    h->addStretch(1);
    h = page(TabSheet2, "TabSheet2", QStringLiteral("CobraNet Inputs 1-8"));
    for (int s = 2; s < 10; ++s)
        h->addWidget(buildInputStrip(s));
    h = page(TabSheet3, "TabSheet3", QStringLiteral("CobraNet Inputs 9-16"));
    for (int s = 10; s < 18; ++s)
        h->addWidget(buildInputStrip(s));
    h = page(TabSheet4, "TabSheet4", QStringLiteral("Mixer"));
    h->addWidget(buildMixerPage());
    h = page(TabSheet7, "TabSheet7", QStringLiteral("Analog Outputs"));
    h->addWidget(buildOutputStrip(0));
    h->addWidget(buildOutputStrip(1));
    h->addStretch(1);
    h = page(TabSheet5, "TabSheet5", QStringLiteral("CobraNet Outputs"));
    for (int o = 2; o < 6; ++o)
        h->addWidget(buildOutputStrip(o));
    h = page(TabSheet6, "TabSheet6", QStringLiteral("Remote Setup"));
    h->addWidget(buildRemotePage());
    // Meters Enabled, Save and Load sit at the bottom, above the status bar.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addStretch(1);
    bottom->addWidget(corner);
    v->addLayout(bottom);
    v->addWidget(BuildStatusBar());
    StatusPanel0->setText(QStringLiteral("Demo Mode"));
    setFixedSize(1002, 662);
}

QWidget* TSolluxCtlForm::buildInputStrip(int s) {
    const bool analog = s < 2;
    const QString n = QString::number(s + 1);
    auto* box = new QGroupBox(QStringLiteral("Input ") + QString::number(analog ? s + 1 : s - 1));
    box->setObjectName(analog ? QStringLiteral("gbIn") + n : QStringLiteral("gbCNIn") + QString::number(s - 1));
    auto* outer = new QHBoxLayout(box);
    outer->setContentsMargins(1, 2, 1, 2);
    outer->setSpacing(4);
    if (analog) {
        auto* col = new QVBoxLayout;
        rgMicGain[s] = PanelKit::Radio(QStringLiteral("rgMicGain") + n, s, QStringLiteral("Mic Input Gain"),
                                       {QStringLiteral("+40dB"), QStringLiteral("+35dB"), QStringLiteral("+30dB"),
                                        QStringLiteral("+25dB"), QStringLiteral("+20dB"), QStringLiteral("+12dB")},
                                       2, -1);
        rgLineGain[s] = PanelKit::Radio(QStringLiteral("rgLineGain") + n, s, QStringLiteral("Line Input Gain"),
                                        {QStringLiteral("0dB"), QStringLiteral("-6dB"), QStringLiteral("-12dB")}, 1, -1);
        rgPwr[s] = PanelKit::Radio(QStringLiteral("rgPwr") + n, s, QStringLiteral("Phantom Power"),
                                   {QStringLiteral("On"), QStringLiteral("Off")}, 1, -1);
        col->addWidget(rgMicGain[s]);
        col->addWidget(rgLineGain[s]);
        col->addWidget(rgPwr[s]);
        col->addStretch(1);
        outer->addLayout(col);
    }
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    outer->addLayout(v);
    // Short enough that the fader's value box shows under it on a full strip.
    mtrInGain[s] = PanelKit::LevelMeter(QStringLiteral("mtrInGain") + n, 205, 1);
    fdrInGain[s] = PanelKit::Fader(QStringLiteral("fdrInGain") + n, s, 230);
    fdrInGain[s]->SetFaderPosition(-1);
    v->addWidget(PanelKit::FaderWithMeter(QStringLiteral("Gain"), fdrInGain[s], mtrInGain[s], true));

    clk_InHighPassFreq[s] = TStripPanel::HighPassKnob(QStringLiteral("clk_InHighPassFreq") + n, s);
    cbtn_InHighPassBypass[s] = TStripPanel::BypassButton(QStringLiteral("cbtn_InHighPassBypass") + n, s);
    cbtn_InHighPassBypass[s]->setToolTip(QStringLiteral("High Cut Bypass for channel 1"));
    auto* hpl = new QHBoxLayout;
    hpl->addWidget(clk_InHighPassFreq[s]);
    auto* byp = new QVBoxLayout;
    byp->addWidget(cbtn_InHighPassBypass[s], 0, Qt::AlignHCenter);
    byp->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    hpl->addLayout(byp);
    v->addWidget(PanelKit::Group(QStringLiteral("High Pass"), hpl));

    auto* eql = TStripPanel::Shelves(clkInLowShelf[s], clkInHighShelf[s], QStringLiteral("clkInLowShelf") + n,
                                     QStringLiteral("clkInHighShelf") + n, s);
    v->addWidget(PanelKit::Group(QStringLiteral("Equalization"), eql));

    mtrInReduction[s] = PanelKit::ReductionMeter(QStringLiteral("mtrInReduction") + n, 10, 60, clLime, 50, 75);
    lbl_InReduction[s] = new QLabel(QStringLiteral("0"));
    lbl_InReduction[s]->setObjectName(QStringLiteral("lbl_InReduction") + n);
    lbl_InReduction[s]->setVisible(false);
    rgNOMSend[s] = PanelKit::Radio(QStringLiteral("rgNOMSend") + n, s, QStringLiteral("NOM Send"),
                                   {QStringLiteral("Off"), QStringLiteral("On")}, 2, 1);
    rgAutoMixerMode[s] = PanelKit::Radio(QStringLiteral("rgAutoMixerMode") + n, s, QStringLiteral("Mode"),
                                         {QStringLiteral("Auto"), QStringLiteral("Dir")}, 2, 0);
    QGridLayout* am = strips_.AutoMixer(s);
    v->addWidget(PanelKit::Group(QStringLiteral("Auto Mixer"), am));
    // Eight strips share a page: thin margins leave "Auto" whole.
    am->setContentsMargins(1, 2, 1, 2);
    am->setHorizontalSpacing(1);
    v->addStretch(1);
    return box;
}

QWidget* TSolluxCtlForm::buildOutputStrip(int o) {
    const bool analog = o < 2;
    const QString n = QString::number(o + 1);
    auto* box = new QGroupBox(QStringLiteral("Output ") + QString::number(analog ? o + 1 : o - 1));
    box->setObjectName(analog ? QStringLiteral("gbOut") + n : QStringLiteral("gbCNOut") + QString::number(o - 1));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(3, 2, 3, 2);
    v->setSpacing(2);

    // Band 1 of the CobraNet outputs shows plain numbers.
    QGridLayout* pl = strips_.Parametric(o, QStringLiteral("cklOut"), n, {analog, true});
    auto* top = new QHBoxLayout;
    top->addWidget(PanelKit::Group(QStringLiteral("Parametric"), pl));

    QGridLayout* ll = strips_.LimiterKnobs(o, QStringLiteral("cklOut"), n);
    mtrOutReduction[o] = PanelKit::ReductionMeter(QStringLiteral("mtrOutReduction") + n, 10, 90, clRed, 50, 75);
    mtrOutReduction[o]->SetBarHeight(2);
    cbtnOutLimiterBypass[o] = TStripPanel::BypassButton(QStringLiteral("cbtnOutLimiterBypass") + n, o);
    auto* lr = new QVBoxLayout;
    lr->addWidget(mtrOutReduction[o], 0, Qt::AlignHCenter);
    lr->addWidget(cbtnOutLimiterBypass[o], 0, Qt::AlignHCenter);
    lr->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    lr->addStretch(1);
    ll->addLayout(lr, 0, 1, 3, 1);
    top->addWidget(PanelKit::Group(QStringLiteral("Limiter"), ll));
    v->addLayout(top);

    mtrOutGain[o] = PanelKit::LevelMeter(QStringLiteral("mtrOutGain") + n, 200, 1);
    fdrOutGain[o] = PanelKit::Fader(QStringLiteral("fdrOutGain") + n, o, 225);
    fdrOutGain[o]->SetFaderPosition(-1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(PanelKit::FaderWithMeter(QStringLiteral("Gain"), fdrOutGain[o], mtrOutGain[o], true));
    if (analog) {
        rgOutBoost[o] = PanelKit::Radio(QStringLiteral("rgOutBoost") + n, o, QStringLiteral("Boost"),
                                        {QStringLiteral("0 dB"), QStringLiteral("+10dB")}, 1, -1);
        bottom->addWidget(rgOutBoost[o], 0, Qt::AlignTop);
    }
    bottom->addStretch(1);
    v->addLayout(bottom);
    v->addStretch(1);
    return box;
}

QWidget* TSolluxCtlForm::buildMixerPage() {
    auto* w = new QWidget;
    auto* outer = new QVBoxLayout(w);
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("GridPanel1"));
    auto* g = new QGridLayout(grid);
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    for (int i = 0; i < 18; ++i) {
        const QString head = i < 2 ? QStringLiteral("In %1").arg(i + 1) : QStringLiteral("CI %1").arg(i - 1);
        g->addWidget(PanelKit::SmallLabel(head), 0, i + 1, Qt::AlignHCenter);
    }
    const VclColor colours[6] = {clRed, clGreen, clYellow, clAqua, clBlack, clPurple};
    for (int o = 0; o < 6; ++o) {
        const QString head = o < 2 ? QStringLiteral("Out%1").arg(o + 1) : QStringLiteral("CO %1").arg(o - 1);
        g->addWidget(new QLabel(head), o + 1, 0);
        for (int i = 0; i < 18; ++i) {
            const QString name =
                QStringLiteral("ck%1%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(o + 1, 2, 10, QLatin1Char('0'));
            TLabeledKnob* k = Knob(name, 0, -100, 0, -100, QStringLiteral("dB"), colours[o]);
            g->addWidget(TStripPanel::CrosspointCell(k), o + 1, i + 1);
            ck_Crosspoint[i][o] = k;
        }
    }
    outer->addWidget(grid, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    return w;
}

QWidget* TSolluxCtlForm::buildRemotePage() {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);

    // WT-1 volume controls.
    gb_WT1Config = new QGroupBox(QStringLiteral("WT-1 Configuration"));
    gb_WT1Config->setObjectName(QStringLiteral("gb_WT1Config"));
    auto* wt = new QGridLayout(gb_WT1Config);
    cb_WT1Selection = new TDropDownBox;
    cb_WT1Selection->setObjectName(QStringLiteral("cb_WT1Selection"));
    cb_WT1Selection->setProperty("Tag", 0);
    for (int a : {1, 5, 9, 13})
        cb_WT1Selection->addItem(kWT1Item + QString::number(a));
    cb_WT1Selection->setMinimumWidth(230);
    wt->addWidget(cb_WT1Selection, 0, 0, 1, 3);
    rb_Targets = new QButtonGroup(this);
    auto targetGroup = [this](const QString& title, int first, int last, int columns) {
        auto* g = new QGridLayout;
        for (int t = first; t <= last; ++t) {
            const QString caption = t >= 21 ? QString(QChar('A' + t - 21))
                                    : t <= 2 ? QString::number(t)
                                    : t <= 18 ? QString::number(t - 2)
                                              : QString::number(t - 18);
            auto* rb = new QRadioButton(caption);
            rb->setObjectName(targetName(t));
            rb->setProperty("Tag", t);
            rb->setEnabled(false);
            rb_Targets->addButton(rb, t);
            rb_VolSelect[t - 1] = rb;
            g->addWidget(rb, (t - first) / columns, (t - first) % columns);
        }
        return PanelKit::Group(title, g);
    };
    wt->addWidget(targetGroup(QStringLiteral("Analog Inputs"), 1, 2, 2), 1, 0);
    wt->addWidget(targetGroup(QStringLiteral("CobraNet Inputs"), 3, 18, 4), 2, 0, 1, 2);
    wt->addWidget(targetGroup(QStringLiteral("Analog Outputs"), 19, 20, 2), 1, 1);
    wt->addWidget(targetGroup(QStringLiteral("CobraNet Outputs"), 21, 24, 4), 3, 0, 1, 2);
    btn_WT1Identify = new QPushButton(QStringLiteral("Identify"));
    btn_WT1Identify->setObjectName(QStringLiteral("btn_WT1Identify"));
    btn_WT1Identify->setProperty("Tag", 0);
    cbtn_WT1Identify = new TControlButton;
    cbtn_WT1Identify->setObjectName(QStringLiteral("cbtn_WT1Identify"));
    cbtn_WT1Identify->SetInput(false);
    cbtn_WT1Identify->SetFlashing(true);
    auto* idl = new QHBoxLayout;
    idl->addWidget(btn_WT1Identify);
    idl->addWidget(cbtn_WT1Identify);
    wt->addLayout(idl, 4, 0);
    edit_WTVolume = new QLineEdit(QStringLiteral("0"));
    edit_WTVolume->setObjectName(QStringLiteral("edit_WTVolume"));
    edit_WTVolume->setToolTip(QStringLiteral("Set the volume for this control"));
    edit_WTVolume->setReadOnly(true);
    edit_WTVolume->setEnabled(false);
    edit_WTVolume->setFixedWidth(40);
    ud_WTVolume = new TSingleStepSpinBox;
    ud_WTVolume->setObjectName(QStringLiteral("ud_WTVolume"));
    ud_WTVolume->setRange(-100, 0);
    ud_WTVolume->setValue(0);
    ud_WTVolume->setEnabled(false);
    ud_WTVolume->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Steps only: a typed number would be sent as it forms ("-30" as -3,
    // then -100, muting the target); the number shows in edit_WTVolume.
    ud_WTVolume->setKeyboardTracking(false);
    if (auto* typed = ud_WTVolume->findChild<QLineEdit*>())
        typed->setReadOnly(true);
    ud_WTVolume->setFixedWidth(50);
    auto* vl = new QHBoxLayout;
    vl->addWidget(edit_WTVolume);
    vl->addWidget(ud_WTVolume);
    for (int k = 0; k < 10; ++k) {
        led_Volume[k] = PanelKit::Led(QStringLiteral("led_Volume%1").arg(k + 1));
        vl->addWidget(led_Volume[k]);
    }
    vl->addStretch(1);
    auto* vg = new QGroupBox(QStringLiteral("Volume"));
    vg->setLayout(vl);
    wt->addWidget(vg, 5, 0, 1, 3);
    wt->setRowStretch(6, 1);
    h->addWidget(gb_WT1Config, 3);

    // WP-4 room panels and rooms.
    auto* right = new QVBoxLayout;
    gb_WP4Config = new QGroupBox(QStringLiteral("WP-4 Configuration"));
    gb_WP4Config->setObjectName(QStringLiteral("gb_WP4Config"));
    auto* wp = new QGridLayout(gb_WP4Config);
    cb_WP4Selection = new TDropDownBox;
    cb_WP4Selection->setObjectName(QStringLiteral("cb_WP4Selection"));
    for (int a : {2, 6})
        cb_WP4Selection->addItem(kWP4Item + QString::number(a));
    cb_WP4Selection->setMinimumWidth(230);
    wp->addWidget(cb_WP4Selection, 0, 0, 1, 6);
    wp->addWidget(PanelKit::SmallLabel(QStringLiteral("Room Name")), 1, 1);
    for (int g = 0; g < 4; ++g)
        wp->addWidget(PanelKit::SmallLabel(QString::number(g + 1)), 1, 2 + g, Qt::AlignHCenter);
    for (int r = 0; r < 4; ++r) {
        const QChar letter('A' + r);
        cb_Room[r] = new QCheckBox(QStringLiteral("Room ") + letter);
        cb_Room[r]->setObjectName(QStringLiteral("cb_Room") + letter);
        edit_Name[r] = new QLineEdit;
        edit_Name[r]->setObjectName(QStringLiteral("edit_Name") + letter);
        edit_Name[r]->setMaxLength(TSolluxDevice::kRoomNameLength);
        wp->addWidget(cb_Room[r], 2 + r, 0);
        wp->addWidget(edit_Name[r], 2 + r, 1);
        for (int g = 0; g <= r; ++g) {
            auto* b = new TControlButton;
            b->setObjectName(QStringLiteral("cbtn_") + letter + QString::number(g + 1));
            b->SetTag(g);
            b->SetColor(clLime);
            cbtn_Room[r][g] = b;
            wp->addWidget(b, 2 + r, 2 + g, Qt::AlignHCenter);
        }
    }
    cb_Room[0]->setChecked(true);
    cb_Room[0]->setEnabled(false);
    cbtn_Room[0][0]->SetInput(false);
    btn_WP4Set = new QPushButton(QStringLiteral("Set"));
    btn_WP4Set->setObjectName(QStringLiteral("btn_WP4Set"));
    btn_WP4Refresh = new QPushButton(QStringLiteral("Refresh"));
    btn_WP4Refresh->setObjectName(QStringLiteral("btn_WP4Refresh"));
    btn_WP4Identify = new QPushButton(QStringLiteral("Identify"));
    btn_WP4Identify->setObjectName(QStringLiteral("btn_WP4Identify"));
    btn_WP4Identify->setProperty("Tag", 0);
    cbtn_WP4Identify = new TControlButton;
    cbtn_WP4Identify->setObjectName(QStringLiteral("cbtn_WP4Identify"));
    cbtn_WP4Identify->SetInput(false);
    cbtn_WP4Identify->SetFlashing(true);
    auto* bl = new QHBoxLayout;
    bl->addWidget(btn_WP4Set);
    bl->addWidget(btn_WP4Refresh);
    bl->addWidget(btn_WP4Identify);
    bl->addWidget(cbtn_WP4Identify);
    wp->addLayout(bl, 6, 0, 1, 6);
    right->addWidget(gb_WP4Config);

    right->addWidget(TStripPanel::Versions(lbl_ProcessorVer, lbl_CobraNetVer, QStringLiteral("V x.x")));
    right->addStretch(1);
    h->addLayout(right, 2);
    return w;
}

// ---- reading the unit --------------------------------------------------------

void TSolluxCtlForm::applyDemoValues() {
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int k = 0; k < 2; ++k) {
        rgMicGain[k]->SetItemIndex(-1);
        rgLineGain[k]->SetItemIndex(0);
        rgPwr[k]->SetItemIndex(0);
        rgOutBoost[k]->SetItemIndex(0);
    }
    strips_.ShowDemoValues();
}

void TSolluxCtlForm::GetCurrentSettings() {
    // Every read-back starts from nothing read: after a preset recall what a
    // read does not fill again is no longer what the unit holds.
    TReadBack& rb = ReadBack();
    rb.Begin();
    if (DemoMode) {
        applyDemoValues();
        btn_WP4RefreshClick();
        return;
    }
    // Once the panel is ending, nothing more is read.
    if (Terminated() || !Device)
        return;
    const QString failed = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
    // 1. Versions.
    int32_t v[4] = {0, 0, 0, 0};
    const QString versionFailed = QStringLiteral("errorStatus:%1 in GetCurrentSettings");
    const bool host = !hostRefused();
    const bool versions =
        rb.Ok(host ? Device->GetVersionData(v) : Device->GetCobraNetVersion(v + 2), versionFailed);
    TStripPanel::ShowVersions(lbl_ProcessorVer, lbl_CobraNetVer, versions ? v : nullptr, QStringLiteral("V "));
    if (!host)
        lbl_ProcessorVer->setText(QStringLiteral("V x.x"));
    // 2. Analog I/O word (the groups raise no event when set from here).
    int32_t word = 0;
    if (host && rb.Go() && rb.Ok(Device->GetAudioGain(&word), failed))
        rb.Fill(sections_.arm, [&] {
            for (int k = 0; k < 2; ++k) {
                const GainItem g = DecodeGainCode((word >> (8 * k)) & 0x3F);
                rgMicGain[k]->SetItemIndex(g.line ? -1 : g.item);
                rgLineGain[k]->SetItemIndex(g.line ? g.item : -1);
                rgPwr[k]->SetItemIndex((word & (0x10000 << k)) ? 0 : 1);
                rgOutBoost[k]->SetItemIndex((word & (k == 0 ? 0x40 : 0x4000)) ? 0 : 1);
            }
        });
    // 3. Input strips.
    int32_t w[11] = {};
    for (int s = 0; s < 18 && rb.Go(); ++s)
        if (rb.Ok(Device->GetLocalInputChannelData(s, w), failed))
            rb.Fill(sections_.inputs[s], [&] { strips_.ShowInputWords(s, w); });
    // 4. Output strips.
    for (int o = 0; o < 6 && rb.Go(); ++o)
        if (rb.Ok(Device->GetLocalOutputChannelData(o, w), failed))
            rb.Fill(sections_.outputs[o], [&] { strips_.ShowOutputWords(o, w); });
    // 5. Rooms.
    if (host && rb.Go())
        btn_WP4RefreshClick();
}

void TSolluxCtlForm::GetCrosspointSetup() {
    if (DemoMode)
        return TStripPanel::ShowCrosspointsOff(ck_Crosspoint);
    TReadBack& rb = ReadBack();
    int32_t w[36];
    for (int g = 0; g < 3 && rb.Go() && Device; ++g)
        if (rb.Ok(Device->GetCrosspointData(g, w), QStringLiteral("SNMP status:%1 - CrosspointData in GetCrosspointSetup")))
            rb.Fill(sections_.mixer[g], [&] {
                for (int k = 0; k < 2; ++k)
                    for (int s = 0; s < 18; ++s)
                        ck_Crosspoint[s][2 * g + k]->SetKnobPosition(StripRecords::CrosspointDb(w[18 * k + s]));
            });
    rb.End();
}

// ---- words the form composes -------------------------------------------------

int32_t TSolluxCtlForm::BuildAudioGainValue() const {
    int32_t word = 0;
    for (int k = 0; k < 2; ++k) {
        // One rule for both inputs: the line selection wins, else the mic
        // selection, else 0 (OR-ing both would name another item).
        const int line = rgLineGain[k]->ItemIndex();
        const int mic = rgMicGain[k]->ItemIndex();
        int code = 0;
        if (line >= 0 && line < 3)
            code = kLineCodes[line];
        else if (mic >= 0 && mic < 6)
            code = kMicCodes[mic];
        word |= code << (8 * k);
        if (rgPwr[k]->ItemIndex() == 0)
            word |= 0x10000 << k;
        if (rgOutBoost[k]->ItemIndex() == 0)
            word |= k == 0 ? 0x40 : 0x4000;
    }
    return word;
}

// ---- handlers ----------------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void TSolluxCtlForm::bindHandlers() {
    strips_.BindHandlers();
    // Crosspoints: "ckIIOO", input and output strip from the name.
    for (auto& row : ck_Crosspoint)
        for (TLabeledKnob* k : row)
            strips_.BindCrosspoint(k, &TLabeledKnob::OnChange, 18, 6);

    // Analog I/O: one word on the host processor.
    for (int k = 0; k < 2; ++k) {
        connect(rgMicGain[k], &TRadioGroup::Click, this, [this, k] {
            rgLineGain[k]->SetItemIndex(-1);
            ArmIOControlClick();
        });
        connect(rgLineGain[k], &TRadioGroup::Click, this, [this, k] {
            rgMicGain[k]->SetItemIndex(-1);
            ArmIOControlClick();
        });
        connect(rgPwr[k], &TRadioGroup::Click, this, &TSolluxCtlForm::ArmIOControlClick);
        connect(rgOutBoost[k], &TRadioGroup::Click, this, &TSolluxCtlForm::ArmIOControlClick);
    }

    // Remote Setup.
    cb_WT1Selection->OnDropDown = [this] { cb_WT1SelectionDropDown(); };
    cb_WP4Selection->OnDropDown = [this] { cb_WP4SelectionDropDown(); };
    connect(cb_WT1Selection, &QComboBox::activated, this, &TSolluxCtlForm::cb_WT1SelectionClick);
    for (QRadioButton* rb : rb_VolSelect)
        connect(rb, &QRadioButton::clicked, this, [this, rb] { rb_VolSelectClick(rb); });
    connect(btn_WT1Identify, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WT1IdentifyClick);
    connect(btn_WP4Identify, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WP4IdentifyClick);
    btn_WT1Identify->installEventFilter(this);
    btn_WP4Identify->installEventFilter(this);
    for (int r = 1; r < 4; ++r)
        for (TControlButton* b : cbtn_Room[r])
            if (b)
                connect(b, &TControlButton::OnClick, this, &TSolluxCtlForm::cbWP4ConfigClick);
    connect(cb_Room[1], &QCheckBox::clicked, this, &TSolluxCtlForm::cb_RoomBClick);
    connect(cb_Room[2], &QCheckBox::clicked, this, &TSolluxCtlForm::cb_RoomCClick);
    connect(cb_Room[3], &QCheckBox::clicked, this, &TSolluxCtlForm::cb_RoomDClick);
    connect(btn_WP4Refresh, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WP4RefreshClick);
    connect(btn_WP4Set, &QPushButton::clicked, this, &TSolluxCtlForm::btn_WP4SetClick);
    udPrevious_ = ud_WTVolume->value();
    connect(ud_WTVolume, &QSpinBox::valueChanged, this, [this](int v) {
        const bool up = v > udPrevious_;
        udPrevious_ = v;
        ud_WTVolumeClick(up);
    });
}

void TSolluxCtlForm::ArmIOControlClick() {
    if (DemoMode || Terminated() || !Device || hostRefused())
        return;
    SetStatus(Device->SetAudioGain(BuildAudioGainValue()));
}

bool TSolluxCtlForm::eventFilter(QObject* o, QEvent* e) {
    // An identify ends when its button loses the focus to another control;
    // another window or a box coming up leaves it running.
    if (e->type() == QEvent::FocusOut && (o == btn_WT1Identify || o == btn_WP4Identify)) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason && why != Qt::MenuBarFocusReason)
            IdentifyExit();
    }
    return TPanelBase::eventFilter(o, e);
}

// ---- Remote Setup --------------------------------------------------------------

int TSolluxCtlForm::selectedAddress(const QComboBox* box) const {
    if (box->currentIndex() < 0)
        return -1;
    return ItemAddress(box->currentText());
}

void TSolluxCtlForm::cb_WT1SelectionDropDown() {
    cb_WT1Selection->clear();
    if (!RemoteThread)
        return;
    for (int a = 0; a < TSolluxRemoteThread::kAddresses; ++a)
        if (RemoteThread->State(a) == 2 && RemoteThread->Type(a) == 2)
            cb_WT1Selection->addItem(kWT1Item + QString::number(a));
    cb_WT1Selection->setCurrentIndex(-1);
}

void TSolluxCtlForm::cb_WP4SelectionDropDown() {
    cb_WP4Selection->clear();
    if (!RemoteThread)
        return;
    for (int a = 0; a < TSolluxRemoteThread::kAddresses; ++a)
        if (RemoteThread->State(a) == 2 && RemoteThread->Type(a) == 1)
            cb_WP4Selection->addItem(kWP4Item + QString::number(a));
    cb_WP4Selection->setCurrentIndex(-1);
}

void TSolluxCtlForm::SetVolSelectEnable(bool enable) {
    ud_WTVolume->setEnabled(enable);
    for (QRadioButton* rb : rb_VolSelect)
        rb->setEnabled(enable);
}

void TSolluxCtlForm::uncheckTargets() {
    rb_Targets->setExclusive(false);
    for (QRadioButton* rb : rb_VolSelect)
        rb->setChecked(false);
    rb_Targets->setExclusive(true);
}

void TSolluxCtlForm::checkTarget(int tag) {
    QRadioButton* rb = rb_VolSelect[tag - 1];
    // Checked from here it runs its handler as a click does.
    if (!rb->isChecked()) {
        rb->setChecked(true);
        rb_VolSelectClick(rb);
    } else {
        cb_WT1Selection->setProperty("Tag", tag);
    }
}

void TSolluxCtlForm::cb_WT1SelectionClick() {
    const int address = selectedAddress(cb_WT1Selection);
    if (address < 0) {
        cb_WT1Selection->setProperty("Tag", 0);
        SetVolSelectEnable(false);
        return;
    }
    if (DemoMode || Terminated() || !Device)
        return;
    int32_t word = 0;
    const int r = Device->GetRemoteAssignment(address, &word);
    if (r != 0) {
        SetStatus(r);
    } else {
        SetPanel2(QString());
        int target = 0;
        for (int t = 1; t <= 24 && !target; ++t) {
            const int32_t bit = t <= 2 ? (1 << (t - 1)) : t <= 18 ? (256 << (t - 3)) : t <= 20 ? (16 << (t - 19))
                                                                                      : (16777216 << (t - 21));
            if (word == bit)
                target = t;
        }
        if (target) {
            checkTarget(target);
        } else {
            uncheckTargets();
            cb_WT1Selection->setProperty("Tag", 0);
            SetVolSelectEnable(true);
        }
    }
    if (cb_WT1Selection->property("Tag").toInt() != 0) {
        SetVolSelectEnable(true);
        ShowVolume();
    }
}

void TSolluxCtlForm::rb_VolSelectClick(QRadioButton* rb) {
    if (!rb) {
        WarningMsg(QStringLiteral("Internal Error: rb_VolSelectClick"));
        return;
    }
    // Without a chosen WT-1 there is nobody to assign.
    const int address = selectedAddress(cb_WT1Selection);
    if (address < 0)
        return;
    const int tag = rb->property("Tag").toInt();
    if (tag < 1 || tag > 24)
        return TerminateApp(QStringLiteral("Error in rb_VolSelectClick"));
    cb_WT1Selection->setProperty("Tag", tag);
    if (DemoMode || Terminated() || !Device)
        return;
    const int32_t bit = tag <= 2 ? (1 << (tag - 1)) : tag <= 18 ? (256 << (tag - 3)) : tag <= 20 ? (16 << (tag - 19))
                                                                                      : (16777216 << (tag - 21));
    const int r = Device->SetRemoteAssignment(address, bit);
    SetStatus(r);
    if (r == 0) {
        ud_WTVolume->setEnabled(true);
        ShowVolume();
    }
}

void TSolluxCtlForm::ShowVolume() {
    const int s = cb_WT1Selection->property("Tag").toInt();
    if (s < 1 || s > 24 || !RemoteThread)
        return;
    const int v = RemoteThread->Volume(s - 1);
    {
        const QSignalBlocker block(ud_WTVolume);
        ud_WTVolume->setValue(v);
        udPrevious_ = ud_WTVolume->value();
    }
    edit_WTVolume->setText(QString::number(v));
    static const int thresholds[9] = {-26, -23, -20, -17, -14, -11, -8, -5, -2};
    for (int k = 0; k < 9; ++k)
        if (thresholds[k] > v)
            led_Volume[k + 1]->SetOff();
    if (v >= -26 && v <= 0) {
        for (int k = 0; k < 9; ++k)
            if (thresholds[k] <= v)
                led_Volume[k + 1]->SetGreen();
        led_Volume[0]->SetOff();
    } else if (v == -100) {
        led_Volume[0]->SetRed();
        for (int k = 0; k < 9; ++k)
            led_Volume[k + 1]->SetOff();
    }
}

void TSolluxCtlForm::ud_WTVolumeClick(bool up) {
    const int s = cb_WT1Selection->property("Tag").toInt();
    if (s < 1 || s > 24)
        return;
    int pos = ud_WTVolume->value();
    if (pos < -26)
        pos = up ? -26 : -100;
    {
        const QSignalBlocker block(ud_WTVolume);
        ud_WTVolume->setValue(pos);
        udPrevious_ = pos;
    }
    if (DemoMode || Terminated() || !Device)
        return;
    const int r = Device->SetRemoteVolume(s - 1, pos);
    SetStatus(r);
    if (r == 0) {
        edit_WTVolume->setText(QString::number(pos));
        if (RemoteThread)
            RemoteThread->SetVolume(s - 1, pos);
        ShowVolume();
    }
}

void TSolluxCtlForm::identifyClick(QComboBox* box, QPushButton* button, TControlButton* indicator) {
    const int address = selectedAddress(box);
    if (address < 0)
        return;
    // Flag and indicator change whatever the unit says.
    int r = 0;
    if (button->property("Tag").toInt() != 0) {
        if (!DemoMode && !Terminated() && Device)
            r = Device->ClearIdentify();
        button->setProperty("Tag", 0);
        indicator->TurnOff();
    } else {
        if (!DemoMode && !Terminated() && Device)
            r = Device->SetIdentify(address);
        button->setProperty("Tag", 1);
        indicator->TurnOn();
    }
    if (!DemoMode)
        SetStatus(r);
}

void TSolluxCtlForm::btn_WT1IdentifyClick() { identifyClick(cb_WT1Selection, btn_WT1Identify, cbtn_WT1Identify); }
void TSolluxCtlForm::btn_WP4IdentifyClick() { identifyClick(cb_WP4Selection, btn_WP4Identify, cbtn_WP4Identify); }

void TSolluxCtlForm::IdentifyExit() {
    if (!btn_WT1Identify || !btn_WP4Identify)
        return;
    if (btn_WT1Identify->property("Tag").toInt() == 0 && btn_WP4Identify->property("Tag").toInt() == 0)
        return;
    if (!DemoMode && !Terminated() && Device)
        SetStatus(Device->ClearIdentify());
    cbtn_WT1Identify->TurnOff();
    cbtn_WP4Identify->TurnOff();
    btn_WT1Identify->setProperty("Tag", 0);
    btn_WP4Identify->setProperty("Tag", 0);
}

void TSolluxCtlForm::cbWP4ConfigClick(TControlButton* b) {
    if (!b)
        return;
    for (int r = 1; r < 4; ++r)
        for (TControlButton* other : cbtn_Room[r])
            if (other == b) {
                // Each row keeps exactly one active button.
                if (b->GetBtnActive()) {
                    for (TControlButton* o : cbtn_Room[r])
                        if (o && o != b)
                            o->SetBtnActive(false);
                } else {
                    b->SetBtnActive(true);
                }
                return;
            }
}

void TSolluxCtlForm::setRoomChecked(int room, bool on) {
    // Set from here a check box runs its handler as a click does.
    if (cb_Room[room]->isChecked() == on)
        return;
    cb_Room[room]->setChecked(on);
    if (room == 1)
        cb_RoomBClick();
    else if (room == 2)
        cb_RoomCClick();
    else if (room == 3)
        cb_RoomDClick();
}

namespace {
void enableRow(const std::array<TControlButton*, 4>& row, bool on) {
    for (TControlButton* b : row)
        if (b)
            b->setEnabled(on);
}
bool anyActive(const std::array<TControlButton*, 4>& row) {
    for (TControlButton* b : row)
        if (b && b->GetBtnActive())
            return true;
    return false;
}
}  // namespace

// Rooms B-D: the rooms present are A up to the last checked one; only the
// highest present room's box and the one above it can change.
void TSolluxCtlForm::roomClick(int r) {
    const bool on = cb_Room[r]->isChecked();
    if (r >= 2)
        cb_Room[r - 1]->setEnabled(!on && !DemoMode);
    if (r <= 2)
        cb_Room[r + 1]->setEnabled(on && !DemoMode);
    enableRow(cbtn_Room[r], on);
    if (on) {
        edit_Name[r]->setText(RoomNames[r]);
        edit_Name[r]->setEnabled(!DemoMode);
        if (!anyActive(cbtn_Room[r]))
            cbtn_Room[r][r]->SetBtnActive(true);
    } else {
        edit_Name[r]->clear();
        edit_Name[r]->setEnabled(false);
    }
}

void TSolluxCtlForm::cb_RoomBClick() { roomClick(1); }
void TSolluxCtlForm::cb_RoomCClick() { roomClick(2); }
void TSolluxCtlForm::cb_RoomDClick() { roomClick(3); }

void TSolluxCtlForm::btn_WP4RefreshClick() {
    TRoomSetup rs;
    if (DemoMode) {
        rs.combination = 0x4012;
        rs.count = 4;
        for (int r = 0; r < 4; ++r)
            rs.names[r] = QStringLiteral("Room ") + QChar('A' + r);
    } else {
        if (Terminated() || !Device)
            return;
        const int r = Device->GetRemoteRoomSetup(rs);
        if (r != 0)
            return SetStatus(r);
    }
    SetPanel2(QString());
    cbtn_Room[0][0]->SetBtnActive(true);
    for (int r = 1; r < 4; ++r)
        for (int g = 0; g <= r; ++g)
            cbtn_Room[r][g]->SetBtnActive((rs.combination & kRoomBits[r][g]) != 0);
    for (int r = 0; r < 4; ++r) {
        RoomNames[r] = rs.names[r];
        edit_Name[r]->setText(rs.names[r]);
    }
    if (rs.count == 4) {
        setRoomChecked(0, true);
        setRoomChecked(1, true);
        setRoomChecked(2, true);
        setRoomChecked(3, true);
    } else if (rs.count == 3) {
        setRoomChecked(3, false);
        setRoomChecked(1, true);
        setRoomChecked(2, true);
    } else if (rs.count == 2) {
        setRoomChecked(3, false);
        setRoomChecked(2, false);
        setRoomChecked(1, true);
    } else {
        setRoomChecked(3, false);
        setRoomChecked(2, false);
        setRoomChecked(1, false);
    }
}

void TSolluxCtlForm::btn_WP4SetClick() {
    TRoomSetup rs;
    rs.combination = cbtn_Room[0][0]->GetBtnActive() ? 0x800 : 0;
    for (int r = 1; r < 4; ++r)
        for (int g = 0; g <= r; ++g)
            if (cbtn_Room[r][g]->GetBtnActive() && cbtn_Room[r][g]->isEnabled())
                rs.combination |= kRoomBits[r][g];
    rs.count = cb_Room[3]->isChecked() ? 4 : cb_Room[2]->isChecked() ? 3 : cb_Room[1]->isChecked() ? 2 : 1;
    for (int r = 0; r < 4; ++r)
        rs.names[r] = edit_Name[r]->text();
    if (DemoMode || Terminated() || !Device)
        return;
    SetStatus(Device->SetRemoteRoomSetup(rs));
}

// ---- settings records --------------------------------------------------------

void TSolluxCtlForm::SetInputControlData(const TInputChannelData* rec, int s) { strips_.SetInput(s, *rec); }
void TSolluxCtlForm::GetInputControlData(TInputChannelData* rec, int s) const { strips_.GetInput(s, rec); }
void TSolluxCtlForm::SetOutputControlData(const TOutputChannelData* rec, int o) { strips_.SetOutput(o, *rec); }
void TSolluxCtlForm::GetOutputControlData(TOutputChannelData* rec, int o) const { strips_.GetOutput(o, rec); }

void TSolluxCtlForm::SetArmControlData(const TArmIOData* rec) {
    // Set from here the groups raise no event: nothing is sent per group.
    for (int k = 0; k < 2; ++k) {
        rgMicGain[k]->SetItemIndex(static_cast<int>(std::trunc(rec->MicGain[k])));
        rgLineGain[k]->SetItemIndex(static_cast<int>(std::trunc(rec->LineGain[k])));
        rgPwr[k]->SetItemIndex(rec->PhantomPower[k]);
        rgOutBoost[k]->SetItemIndex(rec->OutputBoost[k]);
    }
}

void TSolluxCtlForm::GetArmControlData(TArmIOData* rec) const {
    for (int k = 0; k < 2; ++k) {
        rec->MicGain[k] = rgMicGain[k]->ItemIndex();
        rec->LineGain[k] = rgLineGain[k]->ItemIndex();
        rec->PhantomPower[k] = rgPwr[k]->ItemIndex();
        rec->OutputBoost[k] = rgOutBoost[k]->ItemIndex();
    }
}

void TSolluxCtlForm::SetMixerControlData(const int32_t* w) {
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 18; ++i)
            ck_Crosspoint[i][o]->SetKnobPosition(StripRecords::CrosspointDb(w[o * 18 + i]));
}

// ---- settings files and presets ----------------------------------------------

std::optional<QByteArray> TSolluxCtlForm::settingsFile() {
    TSolluxSettings s;
    for (int c = 0; c < 18; ++c)
        GetInputControlData(&s.inputs[c], c);
    for (int o = 0; o < 6; ++o)
        GetOutputControlData(&s.outputs[o], o);
    GetArmControlData(&s.arm);
    if (DemoMode) {
        for (int o = 0; o < 6; ++o)
            for (int i = 0; i < 18; ++i) {
                s.crosspoints[o * 18 + i] = StripRecords::DemoCrosspointWord(ck_Crosspoint[i][o]->GetKnobPosition());
            }
    } else {
        for (int g = 0; g < 3; ++g)
            if (Terminated() || !Device || Device->GetCrosspointData(g, s.crosspoints.data() + 36 * g) != 0)
                return std::nullopt;   // the crosspoint section
    }
    return SolluxFile::Encode(s);
}

bool TSolluxCtlForm::presetCommand(int preset, int command) {
    const bool load = command == 1;
    int32_t status = 0;
    if (Device->GetPresetStatus(&status) != 0) {
        WarningMsg(load ? QStringLiteral("Unable to retrieve Preset status")
                        : QStringLiteral("Uanble to retrieve Preset status"));
        return false;
    }
    if (status != 0) {
        WarningMsg(QStringLiteral("Previous load/save not yet complete"));
        return false;
    }
    if (Device->SetPreset(preset, command) != 0) {
        WarningMsg(load ? QStringLiteral("Unable to Load Preset") : QStringLiteral("Unable to save Preset"));
        return false;
    }
    SetPanel2(QString());
    TSolluxLoadSaveSel wait(this, DemoMode != 0, [this](int32_t* st) { return Device->GetPresetStatus(st); });
    if (ConfigurePresetWait)
        ConfigurePresetWait(wait);
    if (load)
        wait.MakeLoadingWait();
    else
        wait.MakeSavingWait();
    const int r = wait.exec();
    if (r == TSolluxLoadSaveSel::kGaveUp) {
        WarningMsg(QStringLiteral("Unable to retrieve Preset status"));
        // A recall whose end was never seen may have changed anything.
        if (load) {
            ReadBack().Begin();
            ReadBack().End();
        }
        return false;
    }
    return r == TSolluxLoadSaveSel::kFile;
}

PanelFiles::Flow TSolluxCtlForm::fileFlow() {
    using SolluxFile::Section;
    PanelFiles::Flow f;
    f.family = f.saveName = QStringLiteral("Sollux");
    f.size = SolluxFile::kSize;
    f.sections = TStripPanel::FileSections(
        [this] { return TReadBack::AllRead({sections_.inputs.begin(), sections_.inputs.end()}); },
        [this] { return TReadBack::AllRead({sections_.outputs.begin(), sections_.outputs.end()}); },
        [this] { return sections_.arm->Read(); });
    f.gather = [this] { return PanelFiles::Gathered{settingsFile(), static_cast<int>(Section::Crosspoints)}; };
    f.check = [](const QByteArray& bytes) {
        return PanelFiles::Checked([&] {
            const SolluxFile::Decoded d = SolluxFile::Decode(bytes);
            return d.settings ? std::nullopt : std::optional<int>(static_cast<int>(d.failed));
        });
    };
    f.fieldName = [](std::size_t off) { return ChannelRecords::InputFieldAt(off, 45, 18, 2); };
    f.loadRefused = [](const QByteArray& file) { return SolluxFile::LoadErrorText(SolluxFile::Decode(file).failed); };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        // Everything is checked before anything is shown or sent.
        const SolluxFile::Decoded d = SolluxFile::Decode(file);
        if (!d.settings)
            return SolluxFile::LoadErrorText(d.failed);
        applySettings(*d.settings);
        return std::nullopt;
    };
    // The selection window first; a preset goes to or comes from the unit.
    auto select = [this](bool load) {
        int choice = 0, preset = -1;
        {
            // Presets live in the host processor.
            TSolluxLoadSaveSel sel(this, DemoMode != 0 || hostRefused());
            choice = sel.exec();
            preset = sel.SelectedPreset;
        }
        if (choice == TSolluxLoadSaveSel::kPreset && !DemoMode && !Terminated() && Device) {
            if (presetCommand(preset, load ? 1 : 2) && load) {
                GetCurrentSettings();
                GetCrosspointSetup();
            }
        }
        return choice == TSolluxLoadSaveSel::kFile;
    };
    f.beforeSave = [select] { return select(false); };
    f.beforeLoad = [select] { return select(true); };
    // Only the meters rest while a file loads: the wall-control display keeps running.
    f.loadPausesMetersOnly = true;
    return f;
}

// Meters and wall controls rest while the settings are read.
void TSolluxCtlForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TSolluxCtlForm::applySettings(const TSolluxSettings& s) {
    using SolluxFile::Section;
    auto failed = [this](Section sec) { WarningMsg(SolluxFile::LoadErrorText(sec)); };
    auto send = [this] { return !DemoMode && !Terminated() && Device; };
    for (int c = 0; c < 18; ++c) {
        SetInputControlData(&s.inputs[c], c);
        if (send() && Device->SetInputChannelData(s.inputs[c], c) != 0)
            return failed(Section::Inputs);
    }
    ReadBack().Loaded({sections_.inputs.begin(), sections_.inputs.end()});
    for (int o = 0; o < 6; ++o) {
        SetOutputControlData(&s.outputs[o], o);
        if (send() && Device->SetOutputChannelData(s.outputs[o], o) != 0)
            return failed(Section::Outputs);
    }
    ReadBack().Loaded({sections_.outputs.begin(), sections_.outputs.end()});
    // Without the host processor the analog I/O record cannot reach the
    // unit: its controls stay as they are, the crosspoints still go, and the
    // record's failure is told last.
    const bool arm = !hostRefused();
    if (arm) {
        SetArmControlData(&s.arm);
        ReadBack().Loaded({sections_.arm});
        if (send() && Device->SetAudioGain(BuildAudioGainValue()) != 0)
            return failed(Section::Arm);
    }
    SetMixerControlData(s.crosspoints.data());
    ReadBack().Loaded({sections_.mixer.begin(), sections_.mixer.end()});
    for (int g = 0; g < 3; ++g)
        if (send() && Device->SetCrosspointData(s.crosspoints.data(), g) != 0)
            return failed(Section::Crosspoints);
    if (!arm)
        failed(Section::Arm);
}

void TSolluxCtlForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

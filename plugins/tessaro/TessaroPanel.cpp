#include "TessaroPanel.h"

#include "LoadSaveSel.h"
#include "PanelMeterThread.h"
#include "ReadBack.h"
#include "SettingsFile.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "TessaroDeviceBase.h"
#include "ToneForm.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

using PanelKit::Knob;

// The band digit of a parametric knob's name, 0 or 1; -1 when it is not one.
int bandOf(const QString& name, int position) {
    if (name.size() != position + 1)
        return -1;
    const int b = name.at(position).digitValue() - 1;
    return b == 0 || b == 1 ? b : -1;
}

}  // namespace

int32_t TTessaroPanel::CrosspointWord(double dB) {
    if (dB == -100.0 || std::isnan(dB))
        return 0;
    return static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, std::clamp(dB, -100.0, 0.0) * 0.05)));
}

double TTessaroPanel::CrosspointDb(int32_t word) {
    if (word <= 0)
        return -100.0;   // 0 is off; a negative word is no gain at all
    return 20.0 * std::log10(word / 536870912.0);
}

TTessaroPanel::TTessaroPanel(const PluginEntry::PanelArgs& args, const TTessaroPanelModel& model, Options options)
    : TPanelBase(args,
                 [] {
                     TPanelBase::Style s;
                     s.demoText = QStringLiteral("Demo Mode");   // replaced by "Demo mode" when shown
                     s.panel2Width = 50;
                     return s;
                 }()),
      model_(model),
      options_(std::move(options)) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setWindowTitle(QStringLiteral("Tessaro Controls") + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
}

void TTessaroPanel::createPanel(const std::function<void(const std::string& ip)>& make) {
    try {
        QPointer<TTessaroPanel> self(this);
        TPanelMeterThread::Panel mp;
        const int zones = model_.zones;
        mp.updateMeters = [self, zones](const TPanelMeterThread::Positions& p) {
            if (!self)
                return;
            for (int i = 0; i < 8; ++i)
                self->mtr_InGain[i]->SetLevel(p.levels[i]);
            for (int i = 0; i < zones; ++i)
                self->mtr_OutGain[i]->SetLevel(p.levels[8 + i]);
            for (int i = 0; i < 8; ++i) {
                self->mtr_InReduction[i]->SetLevel(p.reductions[i]);
                self->lbl_InReduction[i]->setText(QString::number(TPanelMeterThread::AutomixerLabel(p.reductions[i])));
            }
            for (int i = 0; i < zones; ++i)
                self->mtr_OutReduction[i]->SetLevel(p.reductions[8 + i]);
        };
        mp.showUpdateFailed = panel2Reporter();
        MeterThread = new TPanelMeterThread(model_.meters, IPAddress.toStdString(), options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
        make(IPAddress.toStdString());
        PageControl1->setCurrentWidget(TabSheet1);
        AssignControlArrays();
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        InitialiseFailed(QStringLiteral("Tessaro: Unable to initialise"));
    }
}

TTessaroDeviceBase::Settings TTessaroPanel::deviceSettings() {
    TTessaroDeviceBase::Settings ds;
    ds.demo = DemoMode != 0;
    ds.folder = options_.folder;
    ds.fatal = [this](const QString& t) { TerminateApp(t); };
    return ds;
}

std::string TTessaroPanel::deviceAddress() const { return DemoMode ? std::string("0.0.0.0") : IPAddress.toStdString(); }

std::function<void(const QString&)> TTessaroPanel::panel2Reporter() {
    return [self = QPointer<TTessaroPanel>(this)](const QString& t) {
        if (self)
            self->SetPanel2(t);
    };
}

void TTessaroPanel::FormShow() {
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

QString TTessaroPanel::GetDeviceIP() const {
    return unit() ? QString::fromStdString(unit()->GetIPAddress()) : QString();
}

void TTessaroPanel::ResetMeters(int level) {
    for (TLevelMeter* m : mtr_InGain)
        m->Draw(level);
    for (int z = 0; z < model_.zones; ++z)
        mtr_OutGain[z]->Draw(level);
}

void TTessaroPanel::AssignControlArrays() {
    // The arrays are filled while the controls are built; the tags tell each
    // control its index.
    for (int i = 0; i < 8; ++i)
        if (MeterThread)
            MeterThread->SetAutoMixerSelector(i, rg_AutoMixerMode[i]->ItemIndex());
}

// ---- layout ------------------------------------------------------------------

QWidget* TTessaroPanel::page(QWidget*& sheet, const char* name, const QString& caption) {
    sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(name));
    PageControl1->addTab(sheet, caption);
    return sheet;
}

void TTessaroPanel::buildPages() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1, 1);
    // Every tab caption shows beside the corner: its buttons take the width
    // of their text.
    QWidget* corner = BuildCorner();
    corner->layout()->setSpacing(2);
    for (QPushButton* b : {btn_SaveFile, btn_LoadFile})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 14);
    PageControl1->setCornerWidget(corner, Qt::TopRightCorner);
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    // Analog and CobraNet inputs.
    for (int p = 0; p < 2; ++p) {
        QWidget* sheet = page(p == 0 ? TabSheet1 : TabSheet2, p == 0 ? "TabSheet1" : "TabSheet2",
                              p == 0 ? QStringLiteral("Analog Inputs") : QString::fromLatin1(model_.cnInputsCaption));
        auto* h = new QHBoxLayout(sheet);
        h->setContentsMargins(2, 2, 2, 2);
        h->setSpacing(2);
        for (int n = 0; n < 4; ++n)
            h->addWidget(buildInputStrip(p * 4 + n));
    }
    page(TabSheet4, "TabSheet4", QStringLiteral("Mixer"));
}

QWidget* TTessaroPanel::buildInputStrip(int c) {
    const bool analog = c < 4;
    const QString n = QString::number(c + 1);
    auto* box = new QGroupBox(QStringLiteral("Input ") + QString::number(c % 4 + 1));
    box->setObjectName(analog ? QStringLiteral("gb_In") + n
                              : QString::fromLatin1(model_.cnStripName) + QString::number(c - 3));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(1, 2, 1, 2);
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

    clk_InHighPassFreq[c] = Knob(QStringLiteral("clk_InHighPassFreq") + n, c, 20, 300, 20, QStringLiteral("Hz"),
                                 clBlue, false, true);
    cbtn_InHighPassBypass[c] = new TControlButton;
    cbtn_InHighPassBypass[c]->setObjectName(QStringLiteral("cbtn_InHighPassBypass") + n);
    cbtn_InHighPassBypass[c]->SetTag(c);
    cbtn_InHighPassBypass[c]->SetCaption(QStringLiteral("B"));
    cbtn_InHighPassBypass[c]->SetColor(clRed);
    // The bypass stands under its knob; on narrow strips the shelves get a
    // row of their own, so that no text is cut.
    auto* hpl = new QVBoxLayout;
    hpl->addWidget(clk_InHighPassFreq[c], 0, Qt::AlignHCenter);
    hpl->addWidget(cbtn_InHighPassBypass[c], 0, Qt::AlignHCenter);
    hpl->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    auto* hp = PanelKit::Group(QStringLiteral("High Pass"), hpl);

    clk_InLowShelf[c] = Knob(QStringLiteral("clk_InLowShelf") + n, c, -12, 12, 0, QStringLiteral("dB"), clRed);
    clk_InHighShelf[c] = Knob(QStringLiteral("clk_InHighShelf") + n, c, -12, 12, 0, QStringLiteral("dB"), clAqua);
    auto* eql = new QHBoxLayout;
    eql->addWidget(PanelKit::Captioned(clk_InLowShelf[c], QStringLiteral("Lo")));
    eql->addWidget(PanelKit::Captioned(clk_InHighShelf[c], QStringLiteral("Hi")));
    auto* eq = PanelKit::Group(QStringLiteral("Equalization"), eql);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(hp);
    if (model_.wideStrips)
        right->addWidget(eq);
    right->addStretch(1);
    auto* mid = new QHBoxLayout;
    mid->setSpacing(2);
    // The gain scale keeps its full width; the high pass takes what is left.
    hp->setMaximumWidth(model_.wideStrips ? 80 : 58);
    eq->setMaximumWidth(model_.wideStrips ? 80 : QWIDGETSIZE_MAX);
    eql->setSpacing(0);
    eql->setContentsMargins(0, 2, 0, 2);
    mid->addWidget(gain, 1);
    mid->addLayout(right);
    v->addLayout(mid);
    if (!model_.wideStrips)
        v->addWidget(eq);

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
    // The meter's caption runs under both columns, leaving the radio groups
    // the width of their items.
    auto* am = new QGridLayout;
    auto* att = new QVBoxLayout;
    att->addWidget(mtr_InReduction[c], 0, Qt::AlignHCenter);
    att->addWidget(lbl_InReduction[c]);
    am->addLayout(att, 0, 0, 2, 1);
    am->addWidget(rg_NOMSend[c], 0, 1);
    am->addWidget(rg_AutoMixerMode[c], 1, 1);
    auto* attCaption = PanelKit::SmallLabel(QStringLiteral("Attenuation"));
    attCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    am->addWidget(attCaption, 2, 0, 1, 2);
    am->setColumnStretch(1, 1);
    v->addWidget(PanelKit::Group(QStringLiteral("Auto Mixer"), am));

    if (analog && model_.inputMuteLeds) {
        led_InMute[c] = new TLED;
        led_InMute[c]->setObjectName(QStringLiteral("led_InMute") + n);
        auto* ml = new QHBoxLayout;
        ml->addWidget(led_InMute[c], 0, Qt::AlignCenter);
        v->addWidget(PanelKit::Group(QStringLiteral("Mute"), ml));
    }
    v->addStretch(1);
    return box;
}

QGridLayout* TTessaroPanel::buildMixerGrid(const QStringList& rows, const QStringList& rightLabels) {
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    const char* heads[] = {"In 1", "In 2", "In 3", "In 4", "CI 1", "CI 2", "CI 3", "CI 4"};
    for (int i = 0; i < 8; ++i)
        g->addWidget(PanelKit::SmallLabel(QString::fromLatin1(heads[i])), 0, i + 1);
    btnSine = new QPushButton(QStringLiteral("Sine"));
    btnSine->setObjectName(QStringLiteral("btnSine"));
    btnSine->setToolTip(QStringLiteral("Sine Wave Test Tone parameter setup"));
    btnSine->setFixedWidth(46);
    connect(btnSine, &QPushButton::clicked, this, &TTessaroPanel::btnSineClick);
    g->addWidget(btnSine, 0, 9, Qt::AlignHCenter);
    const VclColor colours[4] = {clRed, clGreen, clYellow, clAqua};
    for (int z = 0; z < model_.zones; ++z) {
        g->addWidget(new QLabel(rows.value(z)), z + 1, 0);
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
        if (z < rightLabels.size())
            g->addWidget(new QLabel(rightLabels[z]), z + 1, 10);
    }
    return g;
}

QGroupBox* TTessaroPanel::buildParametric(int z) {
    const QString n = QString::number(z + 1);
    const QString p = QString::fromLatin1(model_.outKnobPrefix);
    // Rows gain, Q, frequency; a column per band.
    auto* pl = new QGridLayout;
    const char* rowNames[] = {"Gain", "Q", "Freq"};
    for (int r = 0; r < 3; ++r)
        pl->addWidget(PanelKit::SmallLabel(QString::fromLatin1(rowNames[r])), r, 0);
    for (int b = 0; b < 2; ++b) {
        const QString zb = n + QString::number(b + 1);
        clk_OutParaGain[z][b] = Knob(p + QStringLiteral("ParaGain") + zb, z, -12, 12, 0, QStringLiteral("dB"), clRed);
        clk_OutParaQ[z][b] = Knob(p + QStringLiteral("ParaQ") + zb, z, 0.1, 3, 0.1, QString(), clYellow);
        clk_OutParaFreq[z][b] =
            Knob(p + QStringLiteral("ParaFreq") + zb, z, 20, 20000, 20, QStringLiteral("Hz"), clGreen, false, true);
        pl->addWidget(clk_OutParaGain[z][b], 0, b + 1);
        pl->addWidget(clk_OutParaQ[z][b], 1, b + 1);
        pl->addWidget(clk_OutParaFreq[z][b], 2, b + 1);
    }
    auto* g = PanelKit::Group(QStringLiteral("Parametric"), pl);
    g->setObjectName(QStringLiteral("gb_Parametric") + n);
    return g;
}

QGroupBox* TTessaroPanel::buildLimiter(int z) {
    const QString n = QString::number(z + 1);
    const QString p = QString::fromLatin1(model_.outKnobPrefix);
    clk_OutLimitThresh[z] = Knob(p + QStringLiteral("LimitThresh") + n, z, -100, 0, 0, QStringLiteral("dB"), clBlue);
    clk_OutLimitAttack[z] =
        Knob(p + QStringLiteral("LimitAttack") + n, z, 0.001, 1, 0.001, QStringLiteral("s"), clAqua, true, true);
    clk_OutLimitRelease[z] =
        Knob(p + QStringLiteral("LimitRelease") + n, z, 0.01, 30, 0.01, QStringLiteral("s"), clBlack, true, true);
    mtr_OutReduction[z] = new TLevelMeter;
    mtr_OutReduction[z]->setObjectName(QStringLiteral("mtr_OutReduction") + n);
    mtr_OutReduction[z]->setFixedSize(10, 60);
    mtr_OutReduction[z]->SetBarColour(clRed);
    mtr_OutReduction[z]->SetBackground(clMaroon);
    mtr_OutReduction[z]->SetBarHeight(2);
    mtr_OutReduction[z]->SetLevel(0);
    cbtn_OutLimitBypass[z] = new TControlButton;
    cbtn_OutLimitBypass[z]->setObjectName(QString::fromLatin1(model_.limiterBypass) + n);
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
    auto* g = PanelKit::Group(QStringLiteral("Limiter"), ll);
    g->setObjectName(QStringLiteral("gb_Limiter") + n);
    return g;
}

void TTessaroPanel::buildBoost(int k, const QString& caption, int columns) {
    rg_OutBoost[k] = new TRadioGroup(caption, {QStringLiteral("0 dB"), QStringLiteral("+10dB")}, columns);
    rg_OutBoost[k]->setObjectName(QStringLiteral("rg_OutBoost") + QString::number(k + 1));
    rg_OutBoost[k]->SetTag(k);
    rg_OutBoost[k]->SetItemIndex(0);
}

// ---- reading the unit --------------------------------------------------------

void TTessaroPanel::applyDemoValues() {
    lbl_ProcessorVer->setText(QStringLiteral("V--.--"));
    lbl_CobraNetVer->setText(QStringLiteral("V--.--"));
    for (int i = 0; i < 4; ++i) {
        rg_MicGain[i]->SetItemIndex(2);
        rg_Pwr[i]->SetItemIndex(1);
    }
    for (TRadioGroup* r : rg_OutBoost)
        r->SetItemIndex(0);
    for (int c = 0; c < 8; ++c) {
        fdr_InGain[c]->SetFaderPosition(0);
        cbtn_InHighPassBypass[c]->SetBtnActive(true);
        rg_AutoMixerMode[c]->SetItemIndex(model_.demoAutoMixer);
        if (MeterThread)
            MeterThread->SetAutoMixerSelector(c, model_.demoAutoMixer);
        rg_NOMSend[c]->SetItemIndex(1);
        clk_InLowShelf[c]->SetKnobPosition(0);
        clk_InHighShelf[c]->SetKnobPosition(0);
    }
    for (int z = 0; z < model_.zones; ++z) {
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
    }
}

void TTessaroPanel::GetCurrentSettings() {
    if (DemoMode) {
        applyDemoValues();
        return;
    }
    TTessaroDeviceBase* dev = unit();
    if (Terminated() || !dev)
        return;
    TReadBack& rb = readBack_;
    rb.Reset();
    // 1. Versions.
    int32_t v[4] = {0, 0, 0, 0};
    if (!rb.Ok(dev->GetVersionData(v), QStringLiteral("errorStatus:%1 in GetCurrentSettings\nVersion Data"))) {
        lbl_ProcessorVer->setText(QStringLiteral("Vx.x"));
        lbl_CobraNetVer->setText(QStringLiteral("Vx.x"));
    } else {
        lbl_ProcessorVer->setText(QStringLiteral("V%1.%2").arg(v[0]).arg(v[1]));
        lbl_CobraNetVer->setText(QStringLiteral("V%1.%2").arg(v[2]).arg(v[3]));
    }
    // 2. Analog configuration.
    int32_t w[17] = {};
    if (!rb.Go())
        return;
    if (rb.Ok(dev->GetInputControlData(w), QStringLiteral("errorStatus:%1 in GetCurrentSettings\nAnalog Config Data"))) {
        for (int i = 0; i < 4; ++i) {
            const int mic = w[i] & 6;
            rg_MicGain[i]->SetItemIndex(mic == 4 ? 0 : mic == 2 ? 1 : 2);
            rg_Pwr[i]->SetItemIndex(w[i] & 1);
        }
        for (int k = 0; k < 2; ++k)
            rg_OutBoost[k]->SetItemIndex((w[4 + k] & 256) ? 0 : 1);
        applyControlWords(w);
        read_.nonDsp = true;
    }
    // 3. Input channels.
    int inputs = 0;
    for (int c = 0; c < 8 && rb.Go(); ++c) {
        if (!rb.Ok(dev->GetInputChannelData(w, c), QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nInput Channel Data")))
            continue;
        ++inputs;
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
    read_.inputs = read_.inputs || inputs == 8;
    // 4. Outputs.
    int outputs = 0;
    for (int z = 0; z < model_.zones && rb.Go(); ++z) {
        if (!rb.Ok(readOutputWords(w, z), QStringLiteral("errorStatus:%1 in GetCurrentSettings.\nOutput Channel Data")))
            continue;
        ++outputs;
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
        applyOutputWords(w, z);
    }
    read_.outputs = read_.outputs || outputs == model_.zones;
    if (rb.Go())
        readMore();
}

void TTessaroPanel::GetCrosspointSetup() {
    if (DemoMode) {
        for (auto& row : ck_Crosspoint)
            for (TControlKnob* k : row)
                if (k)
                    k->SetKnobPosition(-100);
        return;
    }
    if (!readBack_.Go() || !unit())
        return;
    int32_t w[36];
    if (readBack_.Ok(unit()->GetCrosspointData(w), QStringLiteral("SNMP status:%1 - CrosspointData in GetCrosspointSetup")))
        SetMixerControlData(w);
}

int TTessaroPanel::CalculateInputControlValue(int input) const {
    if (input < 0 || input > 3)
        return 0;
    static const int micCodes[3] = {4, 2, 0};
    const int mic = rg_MicGain[input]->ItemIndex();
    int w = mic >= 0 && mic < 3 ? micCodes[mic] : 0;   // no choice: the lowest gain
    if (rg_Pwr[input]->ItemIndex() != 0)
        w |= 1;
    return w;
}

// ---- handlers ----------------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void TTessaroPanel::bindSharedHandlers() {
    using K = TLabeledKnob;
    using D = TTessaroDeviceBase;
    auto knobValue = [](K* k) { return k->GetKnobPosition(); };
    auto active = [](TControlButton* b) { return b->GetBtnActive() ? 1 : 0; };

    // Inputs.
    BindAll<TRadioGroup>(rg_MicGain, &TRadioGroup::Click,
                         {4, "Error in InputControlClick.", {},
                          [this](int i, TRadioGroup*) { return unit()->SetInputControl(i, CalculateInputControlValue(i)); }});
    BindAll<TRadioGroup>(rg_Pwr, &TRadioGroup::Click,
                         {4, "Error in InputControlClick.", {},
                          [this](int i, TRadioGroup*) { return unit()->SetInputControl(i, CalculateInputControlValue(i)); }});
    BindAll<TFader>(fdr_InGain, &TFader::OnChange,
                    {8, "Error in InputGainChange.", {},
                     [this](int c, TFader* f) { return unit()->SetInputGain(c, f->GetFaderPosition()); }});
    BindAll<TControlButton>(cbtn_InHighPassBypass, &TControlButton::OnClick,
                            {8, "Error in InHighPassBypassClick.", {}, [this, active](int c, TControlButton* b) {
                                 return unit()->SetInHighPass(c, clk_InHighPassFreq[c]->GetKnobPosition(), active(b));
                             }});
    BindAll<K>(clk_InHighPassFreq, &K::OnChange,
               {8, "Error in InHighPassFreqChange.", {}, [this, active, knobValue](int c, K* k) {
                    return unit()->SetInHighPass(c, knobValue(k), active(cbtn_InHighPassBypass[c]));
                }});
    BindAll<TRadioGroup>(rg_AutoMixerMode, &TRadioGroup::Click,
                         {8, "Error in InputAutoMixerModeClick.",
                          [this](int c, TRadioGroup* g) {
                              if (MeterThread)
                                  MeterThread->SetAutoMixerSelector(c, g->ItemIndex());
                          },
                          [this](int c, TRadioGroup* g) { return unit()->SetAutoMixerMode(c, g->ItemIndex() == 1 ? 1 : 0); }});
    BindAll<TRadioGroup>(rg_NOMSend, &TRadioGroup::Click,
                         {8, "Error in InputNOMSendClick.", {},
                          [this](int c, TRadioGroup* g) { return unit()->SetNOMSend(c, g->ItemIndex() == 1 ? 1 : 0); }});
    BindAll<K>(clk_InLowShelf, &K::OnChange,
               {8, "Error in InLowShelfGainChange.", {},
                [this, knobValue](int c, K* k) { return unit()->SetInLowShelf(c, knobValue(k), 100.0); }});
    BindAll<K>(clk_InHighShelf, &K::OnChange,
               {8, "Error in InputHighShelfGainChange", {},
                [this, knobValue](int c, K* k) { return unit()->SetInHighShelf(c, knobValue(k), 1000.0); }});

    // Crosspoints: "ckIIZZ", mixer input and output from the name.
    const int zones = model_.zones;
    for (auto& row : ck_Crosspoint)
        for (TControlKnob* k : row)
            if (k)
                connect(k, &TControlKnob::OnUpdate, this, [this, k, zones] {
                    const QString name = k->objectName();
                    bool ok1 = false, ok2 = false;
                    const int ii = name.mid(2, 2).toInt(&ok1);
                    const int zz = name.mid(4, 2).toInt(&ok2);
                    if (!ok1 || !ok2 || ii < 1 || ii > 9 || zz < 1 || zz > zones || name.size() != 6)
                        return TerminateApp(QStringLiteral("Error in CrosspointUpdate."));
                    if (Terminated() || DemoMode)
                        return;
                    SetStatus(unit()->SetCrosspoint(ii - 1, zz - 1, CrosspointWord(k->GetKnobPosition())));
                });

    // Outputs: the parametric band is the last digit of the knob's name
    // (character 16 of the gain and frequency knobs, 13 of the Q knobs).
    auto para = [this, zones](int position, const char* rangeText, auto op) {
        return Handler<K>{zones, rangeText, {}, [this, position, rangeText, op](int z, K* k) {
                              const int b = bandOf(k->objectName(), position);
                              if (b < 0) {
                                  TerminateApp(QString::fromLatin1(rangeText));
                                  return 0;
                              }
                              return op(z, b);
                          }};
    };
    for (int z = 0; z < zones; ++z)
        for (int b = 0; b < 2; ++b) {
            Bind<K>(clk_OutParaGain[z][b], &K::OnChange,
                    para(16, "Error in OutParametricEQGainChange.", [this](int zz, int bb) {
                        return unit()->SetParametricEQGain(zz, bb, clk_OutParaGain[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaFreq[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaQ[zz][bb]->GetKnobPosition());
                    }));
            Bind<K>(clk_OutParaQ[z][b], &K::OnChange,
                    para(13, "Error in OutParametricEQBandwidthChange.", [this](int zz, int bb) {
                        return unit()->SetParametricEQQ(zz, bb, clk_OutParaGain[zz][bb]->GetKnobPosition(),
                                                        clk_OutParaFreq[zz][bb]->GetKnobPosition(),
                                                        clk_OutParaQ[zz][bb]->GetKnobPosition());
                    }));
            Bind<K>(clk_OutParaFreq[z][b], &K::OnChange,
                    para(16, "Error in OutParametricEQFreqChange.", [this](int zz, int bb) {
                        return unit()->SetParametricEQFreq(zz, bb, clk_OutParaGain[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaFreq[zz][bb]->GetKnobPosition(),
                                                           clk_OutParaQ[zz][bb]->GetKnobPosition());
                    }));
        }
    BindAll<TFader>(fdr_OutGain, &TFader::OnChange,
                    {zones, "Error in OutGainChange.", {},
                     [this](int z, TFader* f) { return unit()->SetOutputGain(z, f->GetFaderPosition()); }});
    BindAll<TControlButton>(cbtn_OutLimitBypass, &TControlButton::OnClick,
                            {zones, "Error in LimiterBypassClick.", {},
                             [this, active](int z, TControlButton* b) { return unit()->SetLimiterBypass(z, active(b)); }});
    struct KnobFamily {
        std::array<K*, 4>* knobs;
        const char* rangeText;
        int (D::*op)(int, double);
    };
    const KnobFamily knobFamilies[] = {
        {&clk_OutLimitThresh, "Error in LimiterThresholdChange.", &D::SetLimiterThreshold},
        {&clk_OutLimitAttack, "Error in LimiterAttackChange.", &D::SetLimiterAttack},
        {&clk_OutLimitRelease, "Error in LimiterReleaseChange.", &D::SetLimiterRelease},
    };
    for (const KnobFamily& f : knobFamilies)
        BindAll<K>(*f.knobs, &K::OnChange,
                   {zones, f.rangeText, {}, [this, op = f.op](int z, K* k) { return (unit()->*op)(z, k->GetKnobPosition()); }});
    BindAll<TRadioGroup>(rg_OutBoost, &TRadioGroup::Click,
                         {2, "Error in OutputBoostClick.", {}, [this](int k, TRadioGroup*) {
                              return unit()->SetOutputControl(k, CalculateOutputControlValue(k));
                          }});
}

void TTessaroPanel::btnSineClick() {
    // Paused between two cycles, so no poll runs while the dialog talks to the unit.
    PausedThreads paused = PauseThreads();
    TToneForm::Options o;
    o.caption = QStringLiteral("Sine Wave Generator");
    o.failureText = QStringLiteral("SNMP update failed");
    // A demo panel's dialog sends nothing (0.0.0.0 is the local host here)
    // and opens at its design values, as after a failed read.
    o.demo = DemoMode != 0 || Terminated();
    QPointer<TTessaroPanel> self(this);
    o.status = [self](const QString& t) {
        if (self)
            self->SetPanel2(t);
    };
    TToneForm tone(this, unit(), o);
    tone.exec();
}

// ---- settings records --------------------------------------------------------

void TTessaroPanel::SetInputControlData(TInputChannelData* rec, int c) {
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

void TTessaroPanel::SetOutputControlData(TOutputChannelData* rec, int z) {
    if (z < 0 || z >= model_.zones)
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
}

void TTessaroPanel::SetNonDSPControlData(const TNonDSPIOData* rec) {
    for (int i = 0; i < 4; ++i) {
        rg_MicGain[i]->SetItemIndex(static_cast<int>(std::trunc(rec->MicGain[i])));
        rg_Pwr[i]->SetItemIndex(rec->PhantomPower[i]);
    }
    for (int k = 0; k < 2; ++k)
        rg_OutBoost[k]->SetItemIndex(rec->OutputBoost[k]);
}

void TTessaroPanel::SetMixerControlData(const int32_t* w) {
    for (int z = 0; z < model_.zones; ++z)
        for (int i = 0; i < 9; ++i)
            ck_Crosspoint[i][z]->SetKnobPosition(CrosspointDb(w[z * 9 + i]));
}

void TTessaroPanel::GetInputControlData(TInputChannelData* rec, int c) const {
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

void TTessaroPanel::GetOutputControlData(TOutputChannelData* rec, int z) {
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
}

void TTessaroPanel::GetNonDSPControlData(TNonDSPIOData* rec) const {
    for (int i = 0; i < 4; ++i) {
        rec->MicGain[i] = rg_MicGain[i]->ItemIndex();
        rec->PhantomPower[i] = rg_Pwr[i]->ItemIndex();
    }
    for (int k = 0; k < 2; ++k)
        rec->OutputBoost[k] = rg_OutBoost[k]->ItemIndex();
}

// ---- settings files ----------------------------------------------------------

std::optional<QByteArray> TTessaroPanel::settingsFile(TessaroFile::Section* failed) {
    using TessaroFile::Section;
    const TTessaroFileModel& m = model_.file;
    std::string version;
    if (!fileVersion(&version)) {
        *failed = Section::Header;
        return std::nullopt;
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
        for (int z = 0; z < m.zones; ++z)
            for (int i = 0; i < 9; ++i) {
                const double p = ck_Crosspoint[i][z]->GetKnobPosition();
                s.crosspoints[z * 9 + i] = p < -99.9 ? 0 : static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, p * 0.05)));
            }
    } else if (!unit() || unit()->GetCrosspointData(s.crosspoints.data()) != 0) {
        *failed = Section::Crosspoints;
        return std::nullopt;
    }
    return TessaroFile::Encode(m, version, s);
}

PanelFiles::Flow TTessaroPanel::fileFlow() {
    using TessaroFile::Section;
    const TTessaroFileModel& m = model_.file;
    PanelFiles::Flow f;
    f.family = f.saveName = QStringLiteral("Tessaro");
    f.size = m.Size();
    auto section = [](Section s, const bool* filled = nullptr) {
        return PanelFiles::FilledWhen(TessaroFile::SaveErrorText(s), filled);
    };
    f.sections = {section(Section::Header), section(Section::Inputs, &read_.inputs),
                  section(Section::Outputs, &read_.outputs), section(Section::NonDsp, &read_.nonDsp),
                  section(Section::Crosspoints)};
    f.gather = [this] {
        Section failed = Section::Header;
        PanelFiles::Gathered g;
        g.bytes = settingsFile(&failed);
        g.failed = static_cast<int>(failed);
        return g;
    };
    f.check = [&m](const QByteArray& bytes) {
        return PanelFiles::Checked([&] {
            const TessaroFile::Decoded d = TessaroFile::Decode(m, bytes);
            return d.settings ? std::nullopt : std::optional<int>(static_cast<int>(d.failed));
        });
    };
    f.fieldName = [&m](std::size_t off) { return TessaroFile::FieldAt(m, off); };
    f.apply = [this, &m](const QByteArray& file) -> std::optional<QString> {
        // Everything is checked before anything is shown or sent.
        TessaroFile::Decoded d = TessaroFile::Decode(m, file);
        if (!d.settings)
            return TessaroFile::LoadErrorText(d.failed);
        applySettings(*d.settings);
        return std::nullopt;
    };
    f.beforeSave = [this] {
        int choice = 0;
        {
            TLoadSaveSel sel(this, DemoMode != 0, QString::fromLatin1(model_.loadSaveSel));
            choice = sel.exec();
        }
        if (choice == TLoadSaveSel::kDefault) {
            if (!unit() || unit()->SavePreset() != 0)
                WarningMsg(QStringLiteral("Unable to save Preset"));
            else
                SetPanel2(QString());
        }
        return choice == TLoadSaveSel::kFile;
    };
    return f;
}

void TTessaroPanel::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TTessaroPanel::applySettings(TTessaroSettings& s) {
    using TessaroFile::Section;
    auto failed = [this](Section sec) { WarningMsg(TessaroFile::LoadErrorText(sec)); };
    const bool send = !DemoMode && !Terminated() && unit();
    for (int c = 0; c < 8; ++c) {
        SetInputControlData(&s.inputs[c], c);
        if (send && unit()->SetInputChannelData(s.inputs[c], c) != 0)
            return failed(Section::Inputs);
    }
    read_.inputs = true;
    for (int z = 0; z < model_.zones; ++z) {
        SetOutputControlData(&s.outputs[z], z);
        if (send && sendOutput(s.outputs[z], z) != 0)
            return failed(Section::Outputs);
    }
    read_.outputs = true;
    SetNonDSPControlData(&s.nonDsp);
    read_.nonDsp = true;
    if (send) {
        for (int i = 0; i < 4; ++i)
            if (unit()->SetInputControl(i, CalculateInputControlValue(i)) != 0)
                return failed(Section::NonDsp);
        for (int k = 0; k < 2; ++k)
            if (unit()->SetOutputControl(k, CalculateOutputControlValue(k)) != 0)
                return failed(Section::NonDsp);
    }
    SetMixerControlData(s.crosspoints.data());
    if (send && unit()->SetCrosspointData(s.crosspoints.data()) != 0)
        return failed(Section::Crosspoints);
}

void TTessaroPanel::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

#include "PravikCtl.h"

#include "ReadBack.h"

#include "IoPanelFlows.h"

#include "SettingsFile.h"
#include "StoreAsDefault.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "cruncher/cruncher.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <stdexcept>

// ---- the models -----------------------------------------------------------------

const TPravikFormModel& TPravikFormModel::K8() {
    static const TPravikFormModel m{
        TPravikDeviceModel::K8(), TIoMeterModel::PravikK8(), {"Quenlor Vida PravikK8", 8, 8, false, 10},
        "PravikK8CtlForm", "Pravik K8 Controls", "PravikK8", "Pravik K8: Unable to initialise", "Demo mode", true,
        {"CH 1+2 Input", "CH 3+4 Input", "CH 5+6 Input", "CH 7+8 Input"}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, 830, 485,
        10, {35, 35, 35, 35, 35, 35, 35, 35}, false, false,
        {{"cbInLink12", "Link Input CH1-CH2", 1, 0}, {"cbInLink34", "Link Input CH3-CH4", 2, 1},
         {"cbInLink56", "Link Input CH5-CH6", 3, 2}, {"cbInLink78", "Link Input CH7-CH8", 4, 3}},
        {{"cbMonoMix12", "Mono Mix CH1-CH2", 1, 0}, {"cbMonoMix34", "Mono Mix CH3-CH4", 2, 1},
         {"cbMonoMix56", "Mono Mix CH5-CH6", 3, 2}, {"cbMonoMix78", "Mono Mix CH7-CH8", 4, 3}},
        false, false};
    return m;
}

const TPravikFormModel& TPravikFormModel::V2() {
    static const TPravikFormModel m{
        TPravikDeviceModel::V2(), TIoMeterModel::PravikV2(), {"Quenlor Vida PravikV2", 0, 2, true, 50},
        "PravikV2CtlForm", "Pravik V2 Controls", "PravikV2", "Pravik V2: Unable to initialise", "Demo mode", false,
        {}, {{0, 1}}, 830, 460, 50, {35, 30, 0, 0, 0, 0, 0, 0}, false, false, {}, {}, false, true, false};
    return m;
}

const TPravikFormModel& TPravikFormModel::J3() {
    static const TPravikFormModel m{
        TPravikDeviceModel::J3(), TIoMeterModel::PravikJ3(), {"Quenlor Vida PravikJ3", 4, 5, true, 10},
        "PravikJ3CtlForm", "Pravik J3 Controls", "PravikJ3", "Pravik J3: Unable to initialise", "Demo Mode", true,
        {"CH 1 Input", "CH 2+3 Input", "CH 4+5 Input"}, {{0}, {1, 2}, {3, 4}}, 830, 485, 10,
        {35, 35, 35, 35, 35, 0, 0, 0}, true, true,
        {{"cbInLink23", "Link Input CH2-CH3", 1, 1}, {"cbInLink45", "Link Input CH4-CH5", 2, 2}},
        {{"cbMonoMix23", "Mono Mix CH2-CH3", 1, 1}, {"cbMonoMix45", "Mono Mix CH4-CH5", 2, 2}}, true, false};
    return m;
}

namespace {

using PanelKit::Knob;

bool lit(const TControlButton* b) { return b->GetBtnActive(); }

// A finite value within [lo, hi]; FALLBACK for anything else.
double inRange(double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

TIoFormFrame TPravikFormModel::Frame() const {
    // K8 pairs (0,1) .. (6,7); J3 pairs (1,2), (3,4).
    return {meters,      formName,      caption,           shortName,
            initFailText, demoText,     "SNMP update failed.", device.channels,
            file.Size(), file.generalBytes > 0, device.channels == 8 ? 0 : 1, redPanel2,
            delayBackOnSender, zeroesMeters, initFailureClosesPanel, true};
}

// ---- construction ----------------------------------------------------------------

TPravikCtlForm::TPravikCtlForm(const TPravikFormModel& model, const PluginEntry::PanelArgs& args, Options options)
    : TIoPanelFormOf(args, model.Frame(), model.device, model.file,
                     {&TPravikDevice::SetInputGain, &TPravikDevice::SetInputGainMuteInvert, &TPravikDevice::SetInputDelay},
                     std::move(options)),
      model_(model) {
    LowShelfFreq.fill(1.0);
    EQBandwidth.fill(1.0);
    HighShelfFreq.fill(1.0);
    Create();
}

void TPravikCtlForm::afterCreate() {
    if (!model_.readsFirmware || Terminated())
        return;
    if (DemoMode) {
        FirmwareVersion = {2, 0};
        return;
    }
    int32_t v[2] = {0, 0};
    if (Device->ReadFirmwareVersion(v) != 0)
        throw std::runtime_error("firmware");   // K8 and J3: the panel is not shown, the application goes on
    FirmwareVersion = {v[0], v[1]};
}

// ---- layout -------------------------------------------------------------------------

void TPravikCtlForm::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QWidget* corner = buildCorner();

    auto boxesOf = [this](int page) {
        auto* h = new QHBoxLayout;
        auto make = [&](const TPravikFormModel::Box& b, std::vector<QCheckBox*>& into, bool link) {
            auto* cb = new QCheckBox(QString::fromLatin1(b.text));
            cb->setObjectName(QString::fromLatin1(b.name));
            cb->setProperty("Tag", b.tag);
            into.push_back(cb);
            if (b.page == page)
                h->addWidget(cb);
            connect(cb, &QCheckBox::clicked, this, [this, cb, link] { link ? cbLinkClick(cb) : cbMonoMixClick(cb); });
        };
        for (const auto& b : model_.links)
            if (b.page == page)
                make(b, LinkBoxes, true);
        for (const auto& b : model_.monos)
            if (b.page == page)
                make(b, MonoMixBoxes, false);
        if (model_.singleChannelBox && page == 0) {
            cbSingleChMode = new QCheckBox(QStringLiteral("Single Channel Mode"));
            cbSingleChMode->setObjectName(QStringLiteral("cbSingleChMode"));
            connect(cbSingleChMode, &QCheckBox::clicked, this, [this] { cbMonoMixClick(cbSingleChMode); });
            h->addWidget(cbSingleChMode);
        }
        h->addStretch(1);
        return h;
    };

    auto pageOf = [this, &boxesOf](int p) {
        auto* w = new QWidget;
        auto* pv = new QVBoxLayout(w);
        pv->setContentsMargins(4, 4, 4, 2);
        pv->setSpacing(2);
        auto* strips = new QHBoxLayout;
        for (int c : model_.pageChannels[p])
            strips->addWidget(buildStrip(c));
        if (model_.pageChannels[p].size() == 1)
            strips->addStretch(1);
        pv->addLayout(strips, 1);
        pv->addLayout(boxesOf(p));
        return w;
    };
    if (model_.pages.empty()) {
        QWidget* w = pageOf(0);
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        top->addWidget(corner);
        v->addLayout(top);
        v->addWidget(w, 1);
    } else {
        PageControl1 = new QTabWidget(this);
        PageControl1->setObjectName(QStringLiteral("PageControl1"));
        PageControl1->setCornerWidget(corner, Qt::TopRightCorner);
        for (size_t p = 0; p < model_.pages.size(); ++p) {
            QWidget* w = pageOf(static_cast<int>(p));
            w->setObjectName(QStringLiteral("TabSheet%1").arg(p + 1));
            PageControl1->addTab(w, QString::fromLatin1(model_.pages[p]));
        }
        v->addWidget(PageControl1, 1);
    }
    finishLayout(v, model_.width, model_.height);
}

QWidget* TPravikCtlForm::buildStrip(int c) {
    const QString n = QString::number(c + 1);
    auto* grid = new QGridLayout;
    QGroupBox* box = StripBox(c, QStringLiteral("Input"), grid, 2);
    buildGainAndDelay(c, model_.delayMax, 250, 200);

    // Compressor.
    BuildDynamics(c, {"cbtnCompBypass", "cklCompThresh", "cklCompAttack", "cklCompRelease", true},
                  CompBypassButtons[c], CompThresholdKnobs[c], CompAttackKnobs[c], CompReleaseKnobs[c]);
    CompRatioKnobs[c] = Knob(QStringLiteral("cklCompRatio") + n, c, 1, 100, 1, QString(), clYellow);
    ReductionBars[c] = new QProgressBar;
    ReductionBars[c]->setObjectName(QStringLiteral("mtr_Reduction") + n);
    ReductionBars[c]->setOrientation(Qt::Vertical);
    ReductionBars[c]->setRange(0, model_.reductionMax[c]);
    ReductionBars[c]->setValue(0);
    ReductionBars[c]->setTextVisible(false);
    ReductionBars[c]->setFixedSize(12, 110);
    auto* cl = new QGridLayout;
    cl->addWidget(PanelKit::Captioned(CompThresholdKnobs[c], QStringLiteral("Threshold")), 0, 0);
    cl->addWidget(PanelKit::Captioned(CompRatioKnobs[c], QStringLiteral("Ratio")), 0, 1);
    cl->addWidget(PanelKit::Captioned(CompAttackKnobs[c], QStringLiteral("Attack")), 1, 0);
    cl->addWidget(PanelKit::Captioned(CompReleaseKnobs[c], QStringLiteral("Release")), 1, 1);
    auto* red = new QVBoxLayout;
    red->addWidget(ReductionBars[c], 0, Qt::AlignHCenter);
    red->addWidget(PanelKit::SmallLabel(QStringLiteral("GR")));
    red->addWidget(CompBypassButtons[c], 0, Qt::AlignHCenter);
    red->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    red->addStretch(1);
    cl->addLayout(red, 0, 2, 2, 1);
    grid->addWidget(PanelKit::Group(QStringLiteral("Compressor"), cl), 0, 0);

    // Filters and equaliser.
    HighPassFreqKnobs[c] = Knob(QStringLiteral("cklHighPassFreq") + n, c, 20, 300, 20, QStringLiteral("Hz"), clBlue,
                                false, true);
    HighPassFreqKnobs[c]->SetAllowDecimals(false);
    HighPassBypassButtons[c] = IoPanel::Button(QStringLiteral("cbtnHpBypass") + n, c, QStringLiteral("B"), clRed);
    HighPassBypassButtons[c]->setVisible(false);
    LowShelfGainKnobs[c] = Knob(QStringLiteral("cklEQLowShelfGain") + n, c, -12, 12, 0, QStringLiteral("dB"), clRed);
    EQGainKnobs[c] = Knob(QStringLiteral("cklEQMidGain") + n, c, -12, 12, 0, QStringLiteral("dB"), clGreen);
    EQFreqKnobs[c] = Knob(QStringLiteral("cklEQMidFreq") + n, c, 300, 3000, 1000, QStringLiteral("Hz"), clGreen,
                          false, true);
    // Whole hertz, but the V2's first channel has always taken decimals.
    EQFreqKnobs[c]->SetAllowDecimals(model_.delayBackOnSender && c == 0);
    HighShelfGainKnobs[c] = Knob(QStringLiteral("cklEQHighShelfGain") + n, c, -12, 12, 0, QStringLiteral("dB"), clAqua);
    LowPassFreqKnobs[c] = Knob(QStringLiteral("cklLowPassFreq") + n, c, 2000, 20000, 20000, QStringLiteral("Hz"),
                               clBlue, false, true);
    LowPassFreqKnobs[c]->SetAllowDecimals(false);
    LowPassBypassButtons[c] = IoPanel::Button(QStringLiteral("cbtnLpBypass") + n, c, QStringLiteral("B"), clRed);
    LowPassBypassButtons[c]->setVisible(false);
    auto* el = new QGridLayout;
    el->addWidget(PanelKit::Captioned(HighPassFreqKnobs[c], QStringLiteral("Low Cut")), 0, 0);
    el->addWidget(PanelKit::Captioned(LowShelfGainKnobs[c], QStringLiteral("Low EQ")), 0, 1);
    el->addWidget(PanelKit::Captioned(EQGainKnobs[c], QStringLiteral("Mid Sweep")), 1, 0);
    el->addWidget(PanelKit::Captioned(EQFreqKnobs[c], QStringLiteral("Mid Freq")), 1, 1);
    el->addWidget(PanelKit::Captioned(HighShelfGainKnobs[c], QStringLiteral("High EQ")), 2, 1);
    el->addWidget(PanelKit::Captioned(LowPassFreqKnobs[c], QStringLiteral("High Cut")), 2, 0);
    el->addWidget(HighPassBypassButtons[c], 3, 0);
    el->addWidget(LowPassBypassButtons[c], 3, 1);
    grid->addWidget(PanelKit::Group(QStringLiteral("Equalization"), el), 0, 1, 2, 1);

    // Delay.
    auto* dl = new QHBoxLayout;
    dl->addWidget(DelayKnobs[c], 0, Qt::AlignHCenter);
    grid->addWidget(PanelKit::Group(QStringLiteral("Delay"), dl), 1, 0);

    // Gain with its meter, clip lamp, mute and invert.
    auto* gl = new QGridLayout;
    gl->addWidget(ClipLEDs[c], 0, 1, Qt::AlignHCenter);
    gl->addWidget(GainFaders[c], 1, 0);
    gl->addWidget(PanelKit::MeterWithScale(GainMeters[c]), 1, 1, Qt::AlignTop);
    auto* mi = new QHBoxLayout;
    mi->addWidget(MuteButtons[c]);
    mi->addWidget(InvertButtons[c]);
    gl->addLayout(mi, 2, 0, 1, 2);
    grid->addWidget(PanelKit::Group(QStringLiteral("Gain"), gl), 0, 2, 2, 1);
    return box;
}

// ---- reading the unit ---------------------------------------------------------------

void TPravikCtlForm::applyDemoValues() {
    for (QCheckBox* b : LinkBoxes)
        IoPanel::SetBox(b, true);
    for (int c = 0; c < model_.device.channels; ++c) {
        CompBypassButtons[c]->SetBtnActive(true);
        HighPassBypassButtons[c]->SetBtnActive(true);
        LowPassBypassButtons[c]->SetBtnActive(true);
        CompThresholdKnobs[c]->SetKnobPosition(0);
        CompRatioKnobs[c]->SetKnobPosition(2);
        CompAttackKnobs[c]->SetKnobPosition(0.01);
        CompReleaseKnobs[c]->SetKnobPosition(0.1);
        HighPassFreqKnobs[c]->SetKnobPosition(20);
        LowShelfFreq[c] = 400;
        LowShelfGainKnobs[c]->SetKnobPosition(0);
        EQGainKnobs[c]->SetKnobPosition(0);
        EQFreqKnobs[c]->SetKnobPosition(1000);
        EQBandwidth[c] = 1.0;
        HighShelfFreq[c] = 3000;
        HighShelfGainKnobs[c]->SetKnobPosition(0);
        LowPassFreqKnobs[c]->SetKnobPosition(20000);
        GainFaders[c]->SetFaderPosition(0);
        DelayKnobs[c]->SetKnobPosition(0);
    }
}

void TPravikCtlForm::GetCurrentSettings() {
    TReadBack& rb = ReadBack();
    rb.Begin();
    if (DemoMode) {
        applyDemoValues();
        return;
    }
    if (Terminated() || !Device)
        return;
    if (model_.device.mixerInputs > 0) {
        int32_t word = 0;
        const int r = Device->GetGeneralData(&word);
        if (r != 0)
            return TerminateApp(QStringLiteral("errorStatus:%1 in GetCurrentSettings-GetGeneralData.").arg(r));
        for (size_t k = 0; k < LinkBoxes.size(); ++k)
            IoPanel::SetBox(LinkBoxes[k], word & (1 << k));
        for (size_t k = 0; k < MonoMixBoxes.size(); ++k)
            IoPanel::SetBox(MonoMixBoxes[k], word & (1 << (LinkBoxes.size() + k)));
        if (cbSingleChMode) {
            const bool single = word & (1 << 4);
            IoPanel::SetBox(cbSingleChMode, single);
            for (QCheckBox* b : MonoMixBoxes)
                b->setEnabled(!single);
        }
    }
    generalRead_ = true;   // read, or a model without the word
    for (int c = 0; c < model_.device.channels; ++c) {
        int32_t w[20];
        const int r = Device->GetLocalChannelData(w, c);
        if (r != 0)
            return TerminateApp(QStringLiteral("errorStatus:%1 in GetCurrentSettings-GetLocalChannelData.").arg(r));
        rb.Fill(ChannelSection(c), [&] { showChannelWords(c, w); });
    }
    rb.End();
}

void TPravikCtlForm::showChannelWords(int c, const int32_t* w) {
    CompBypassButtons[c]->SetBtnActive(w[0] != 0);
    PanelKit::SetKnob(CompThresholdKnobs[c], UNCRUNCH_Compressor(2, w[1]) - 23.0);
    PanelKit::SetKnob(CompRatioKnobs[c], UNCRUNCH_Compressor(4, w[2]));
    PanelKit::SetKnob(CompAttackKnobs[c], UNCRUNCH_Compressor(0, w[3]));
    PanelKit::SetKnob(CompReleaseKnobs[c], UNCRUNCH_Compressor(1, w[4]));
    HighPassBypassButtons[c]->SetBtnActive(w[5] != 0);
    PanelKit::SetKnob(HighPassFreqKnobs[c], w[6]);
    // The shelf corner is read back with the gain its word was made with:
    // with 0 dB a cut shelf's corner would move on every open. The corners
    // and the bandwidth have no control; the EQ handlers send them again, so
    // they are kept as the unit has them, never clamped (what has no number,
    // or lies outside what a file holds, leaves the channel unread).
    const double lsGain = UNCRUNCH_LowShelf(0, w[8], 0.0);
    PanelKit::SetKnob(LowShelfGainKnobs[c], lsGain);
    PanelKit::Keep(&LowShelfFreq[c], UNCRUNCH_LowShelf(1, w[7], LowShelfGainKnobs[c]->GetKnobPosition()), 0,
         PravikFile::kShelfCornerMax);
    PanelKit::SetKnob(EQGainKnobs[c], UNCRUNCH_ParaEQ(2, w[9], 0, 0));
    PanelKit::SetKnob(EQFreqKnobs[c], UNCRUNCH_ParaEQ(3, w[10], 0, 0));
    double bw = UNCRUNCH_ParaEQ(4, w[11], EQFreqKnobs[c]->GetKnobPosition(), EQGainKnobs[c]->GetKnobPosition());
    if (bw == 0.0)
        bw = 0.1;
    PanelKit::Keep(&EQBandwidth[c], bw, 0.1, 3);
    const double hsGain = UNCRUNCH_HighShelf(0, w[13], 0.0);
    PanelKit::SetKnob(HighShelfGainKnobs[c], hsGain);
    PanelKit::Keep(&HighShelfFreq[c], UNCRUNCH_HighShelf(1, w[12], HighShelfGainKnobs[c]->GetKnobPosition()), 0,
         PravikFile::kShelfCornerMax);
    LowPassBypassButtons[c]->SetBtnActive(w[14] != 0);
    PanelKit::SetKnob(LowPassFreqKnobs[c], w[15]);
    PanelKit::SetFader(GainFaders[c], w[17]);
    MuteButtons[c]->SetBtnActive(w[18] & 1);
    InvertButtons[c]->SetBtnActive(w[18] & 2);
    PanelKit::SetKnob(DelayKnobs[c], UNCRUNCH_Delay(1, 0, w[19]));
}

void TPravikCtlForm::showMeters(const TIoMeterThread::Values& v) {
    for (int c = 0; c < model_.device.channels; ++c) {
        // A bypassed compressor reduces nothing; the bar holds its range.
        PanelKit::SetBar(ReductionBars[c], lit(CompBypassButtons[c]) ? 0 : v.reductions[c]);
    }
    TIoPanelForm::showMeters(v);
}

// ---- records <-> controls -----------------------------------------------------------

void TPravikCtlForm::GetControlData(TPravikCtrlData* r, int c) const {
    r->CompBypass = lit(CompBypassButtons[c]);
    r->CompThreshold = CompThresholdKnobs[c]->GetKnobPosition();
    r->CompRatio = CompRatioKnobs[c]->GetKnobPosition();
    r->CompAttack = CompAttackKnobs[c]->GetKnobPosition();
    r->CompRelease = CompReleaseKnobs[c]->GetKnobPosition();
    r->HighPassBypass = lit(HighPassBypassButtons[c]);
    r->HighPassFreq = HighPassFreqKnobs[c]->GetKnobPosition();
    r->LowShelfFreq = LowShelfFreq[c];
    r->LowShelfGain = LowShelfGainKnobs[c]->GetKnobPosition();
    r->EQGain = EQGainKnobs[c]->GetKnobPosition();
    r->EQBandwidth = EQBandwidth[c];
    r->EQFreq = EQFreqKnobs[c]->GetKnobPosition();
    r->HighShelfFreq = HighShelfFreq[c];
    r->HighShelfGain = HighShelfGainKnobs[c]->GetKnobPosition();
    r->LowPassBypass = lit(LowPassBypassButtons[c]);
    r->LowPassFreq = LowPassFreqKnobs[c]->GetKnobPosition();
    getStrip(r, c);
}

void TPravikCtlForm::SetControlData(const TPravikCtrlData* r, int c) {
    CompBypassButtons[c]->SetBtnActive(r->CompBypass != 0);
    PanelKit::SetKnob(CompThresholdKnobs[c], r->CompThreshold);
    PanelKit::SetKnob(CompRatioKnobs[c], r->CompRatio);
    PanelKit::SetKnob(CompAttackKnobs[c], r->CompAttack);
    PanelKit::SetKnob(CompReleaseKnobs[c], r->CompRelease);
    HighPassBypassButtons[c]->SetBtnActive(r->HighPassBypass != 0);
    PanelKit::SetKnob(HighPassFreqKnobs[c], r->HighPassFreq);
    LowShelfFreq[c] = inRange(r->LowShelfFreq, 0, PravikFile::kShelfCornerMax, LowShelfFreq[c]);
    PanelKit::SetKnob(LowShelfGainKnobs[c], r->LowShelfGain);
    PanelKit::SetKnob(EQGainKnobs[c], r->EQGain);
    EQBandwidth[c] = inRange(r->EQBandwidth, 0.1, 3, EQBandwidth[c]);
    PanelKit::SetKnob(EQFreqKnobs[c], r->EQFreq);
    HighShelfFreq[c] = inRange(r->HighShelfFreq, 0, PravikFile::kShelfCornerMax, HighShelfFreq[c]);
    PanelKit::SetKnob(HighShelfGainKnobs[c], r->HighShelfGain);
    LowPassBypassButtons[c]->SetBtnActive(r->LowPassBypass != 0);
    PanelKit::SetKnob(LowPassFreqKnobs[c], r->LowPassFreq);
    setStrip(r, c);
}

// ---- handlers ------------------------------------------------------------------------

void TPravikCtlForm::bindHandlers() {
    using K = TLabeledKnob;
    using B = TControlButton;
    using D = TPravikDevice;
    bindBypass(CompBypassButtons, "Error in CompressorBypassClick.", &D::SetCompressorBypass);
    bindKnobs(CompThresholdKnobs, "Error in CompressorThresholdChange.", &D::SetCompressorThreshold);
    bindKnobs(CompRatioKnobs, "Error in CompressorRatioChange.", &D::SetCompressorRatio);
    bindKnobs(CompAttackKnobs, "Error in CompressorAttackChange.", &D::SetCompressorAttack);
    bindKnobs(CompReleaseKnobs, "Error in CompressorReleaseChange.", &D::SetCompressorRelease);
    family(LowShelfGainKnobs, &K::OnChange, "Error in LowShelfGainChange.",
           [this](int c, int p, K* k) { return Device->SetLowShelfGain(c, k->GetKnobPosition(), LowShelfFreq[c], p); },
           IoPanel::FollowKnob(LowShelfGainKnobs));
    family(EQGainKnobs, &K::OnChange, "Error in ParametricEQGainChange.",
           [this](int c, int p, K* k) {
               return Device->SetParametricEQGain(c, k->GetKnobPosition(), EQFreqKnobs[c]->GetKnobPosition(),
                                                  EQBandwidth[c], p);
           },
           IoPanel::FollowKnob(EQGainKnobs));
    family(EQFreqKnobs, &K::OnChange, "Error in ParametricEQFreqChange.",
           [this](int c, int p, K* k) {
               return Device->SetParametricEQFreq(c, EQGainKnobs[c]->GetKnobPosition(), k->GetKnobPosition(),
                                                  EQBandwidth[c], p);
           },
           IoPanel::FollowKnob(EQFreqKnobs));
    family(HighShelfGainKnobs, &K::OnChange, "Error in HighShelfGainChange.",
           [this](int c, int p, K* k) {
               return Device->SetHighShelfGain(c, k->GetKnobPosition(), HighShelfFreq[c], p);
           },
           IoPanel::FollowKnob(HighShelfGainKnobs));
    family(HighPassFreqKnobs, &K::OnChange, "Error in HighPassFreqChange.",
           [this](int c, int p, K* k) {
               return Device->SetHighPass(c, k->GetKnobPosition(), lit(HighPassBypassButtons[c]), p);
           },
           IoPanel::FollowKnob(HighPassFreqKnobs));
    family(HighPassBypassButtons, &B::OnClick, "Error in HighPassBypassClick.",
           [this](int c, int p, B* b) { return Device->SetHighPass(c, HighPassFreqKnobs[c]->GetKnobPosition(), lit(b), p); },
           IoPanel::FollowButton(HighPassBypassButtons));
    // Both filter-frequency handlers have always reported the high pass's name.
    family(LowPassFreqKnobs, &K::OnChange, "Error in HighPassFreqChange.",
           [this](int c, int p, K* k) {
               return Device->SetLowPass(c, k->GetKnobPosition(), lit(LowPassBypassButtons[c]), p);
           },
           IoPanel::FollowKnob(LowPassFreqKnobs));
    family(LowPassBypassButtons, &B::OnClick, "Error in LowPassBypassClick.",
           [this](int c, int p, B* b) { return Device->SetLowPass(c, LowPassFreqKnobs[c]->GetKnobPosition(), lit(b), p); },
           IoPanel::FollowButton(LowPassBypassButtons));
    bindGainAndDelay();
}

// ---- stereo link, mono mix and crosspoints ----------------------------------------------

int32_t TPravikCtlForm::CalculateGain(double dB) {
    return static_cast<int32_t>(std::trunc(std::pow(10.0, dB * 0.05) * 536870912.0));
}

int32_t TPravikCtlForm::LinkWord() const {
    int32_t w = TIoPanelForm::LinkWord();
    if (cbSingleChMode && cbSingleChMode->isChecked())
        w |= 1 << 4;
    return w;
}

TCrosspointData TPravikCtlForm::GenerateCrosspointValues(const TPravikDeviceModel& model,
                                                          const std::vector<bool>& mono, bool single, int major) {
    TCrosspointData m(static_cast<size_t>(model.mixerInputs), std::array<int32_t, 8>{});
    const bool j3 = model.channels == 5;
    auto held = [&](int j) {
        if (j3) {
            if (single)
                return j <= 3;
            return (j == 1 && mono.size() > 0 && mono[0]) || (j == 3 && mono.size() > 1 && mono[1]);
        }
        return j % 2 == 0 && j <= 6 && static_cast<size_t>(j / 2) < mono.size() && mono[j / 2];
    };
    int i = 0;
    for (int j = 0; i < 8 && j < model.mixerInputs; ++j) {
        int row = j;
        if (j3 && major < 2 && (j == 3 || j == 4))
            row = j == 3 ? 4 : 3;
        m[row][i] = CalculateGain(0.0);
        if (!held(j))
            ++i;
    }
    return m;
}

TCrosspointData TPravikCtlForm::GenerateCrosspointValues() const {
    std::vector<bool> mono;
    for (QCheckBox* b : MonoMixBoxes)
        mono.push_back(b->isChecked());
    return GenerateCrosspointValues(model_.device, mono, cbSingleChMode && cbSingleChMode->isChecked(),
                                    FirmwareVersion[0]);
}

bool TPravikCtlForm::ReadCrosspointData() {
    if (DemoMode)
        return true;
    const TCrosspointData m = GenerateCrosspointValues();
    for (int k = 0; k < model_.device.Chunks(); ++k)
        if (Device->SetCrosspoints(m, k) != 0)
            return false;
    return true;
}

void TPravikCtlForm::cbMonoMixClick(QCheckBox* sender) {
    if (!sender || Terminated())
        return;
    const bool checked = sender->isChecked();
    if (sender == cbSingleChMode)
        for (QCheckBox* b : MonoMixBoxes)
            b->setEnabled(!checked);
    if (DemoMode)
        return;
    const TCrosspointData m = GenerateCrosspointValues();
    int r = Device->SetStereoLink(LinkWord());
    // Chunks 0-2: the rows the generated matrix can use.
    for (int k = 0; r == 0 && k < 3 && k < model_.device.Chunks(); ++k)
        r = Device->SetCrosspoints(m, k);
    if (r != 0) {
        IoPanel::SetBox(sender, !checked);
        // The mono-mix boxes follow the box as it is now, not the click.
        if (sender == cbSingleChMode)
            for (QCheckBox* b : MonoMixBoxes)
                b->setEnabled(checked);
        SetPanel2(QStringLiteral("SNMP update failed."));
        // The word follows the boxes again (best effort).
        Device->SetStereoLink(LinkWord());
    }
}

// ---- settings files -----------------------------------------------------------------

int TPravikCtlForm::sendGeneral(const std::vector<uint8_t>& flags) {
    // Single Channel Mode is no part of the file: the word keeps its bit.
    const int32_t single = cbSingleChMode && cbSingleChMode->isChecked() ? 1 << 4 : 0;
    return Device->SetGeneralData(flags, single);
}

std::optional<QString> TPravikCtlForm::afterLoad() {
    if (model_.device.mixerInputs > 0 && !ReadCrosspointData())
        return QStringLiteral("Load Error: Cannot load Mono Mix data");
    return std::nullopt;
}

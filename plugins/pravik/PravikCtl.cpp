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
        .device = TPravikDeviceModel::K8(),
        .meters = TIoMeterModel::PravikK8(),
        .file = {"Quenlor Vida PravikK8", 8, 8, false, 10},
        .formName = "PravikK8CtlForm",
        .caption = "Pravik K8 Controls",
        .shortName = "PravikK8",
        .initFailText = "Pravik K8: Unable to initialise",
        .demoText = "Demo mode",
        .redPanel2 = true,
        .pages = {"CH 1+2 Input", "CH 3+4 Input", "CH 5+6 Input", "CH 7+8 Input"},
        .pageChannels = {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
        .width = 830,
        .height = 485,
        .delayMax = 10,
        .reductionMax = {35, 35, 35, 35, 35, 35, 35, 35},
        .readsFirmware = false,
        .initFailureClosesPanel = false,
        .links = {{"cbInLink12", "Link Input CH1-CH2", 1, 0}, {"cbInLink34", "Link Input CH3-CH4", 2, 1},
                  {"cbInLink56", "Link Input CH5-CH6", 3, 2}, {"cbInLink78", "Link Input CH7-CH8", 4, 3}},
        .monos = {{"cbMonoMix12", "Mono Mix CH1-CH2", 1, 0}, {"cbMonoMix34", "Mono Mix CH3-CH4", 2, 1},
                  {"cbMonoMix56", "Mono Mix CH5-CH6", 3, 2}, {"cbMonoMix78", "Mono Mix CH7-CH8", 4, 3}},
        .singleChannelBox = false,
        .delayBackOnSender = false,
        .midFreqDecimalsOnFirst = false,
        .zeroesMeters = true};
    return m;
}

const TPravikFormModel& TPravikFormModel::V2() {
    static const TPravikFormModel m{
        .device = TPravikDeviceModel::V2(),
        .meters = TIoMeterModel::PravikV2(),
        .file = {"Quenlor Vida PravikV2", 0, 2, true, 50},
        .formName = "PravikV2CtlForm",
        .caption = "Pravik V2 Controls",
        .shortName = "PravikV2",
        .initFailText = "Pravik V2: Unable to initialise",
        .demoText = "Demo mode",
        .redPanel2 = false,
        .pages = {},
        .pageChannels = {{0, 1}},
        .width = 830,
        .height = 460,
        .delayMax = 50,
        .reductionMax = {35, 30, 0, 0, 0, 0, 0, 0},
        .readsFirmware = false,
        .initFailureClosesPanel = false,
        .links = {},
        .monos = {},
        .singleChannelBox = false,
        .delayBackOnSender = true,
        .midFreqDecimalsOnFirst = true,
        .zeroesMeters = false};
    return m;
}

const TPravikFormModel& TPravikFormModel::J3() {
    static const TPravikFormModel m{
        .device = TPravikDeviceModel::J3(),
        .meters = TIoMeterModel::PravikJ3(),
        .file = {"Quenlor Vida PravikJ3", 4, 5, true, 10},
        .formName = "PravikJ3CtlForm",
        .caption = "Pravik J3 Controls",
        .shortName = "PravikJ3",
        .initFailText = "Pravik J3: Unable to initialise",
        .demoText = "Demo Mode",
        .redPanel2 = true,
        .pages = {"CH 1 Input", "CH 2+3 Input", "CH 4+5 Input"},
        .pageChannels = {{0}, {1, 2}, {3, 4}},
        .width = 830,
        .height = 485,
        .delayMax = 10,
        .reductionMax = {35, 35, 35, 35, 35, 0, 0, 0},
        .readsFirmware = true,
        .initFailureClosesPanel = true,
        .links = {{"cbInLink23", "Link Input CH2-CH3", 1, 1}, {"cbInLink45", "Link Input CH4-CH5", 2, 2}},
        .monos = {{"cbMonoMix23", "Mono Mix CH2-CH3", 1, 1}, {"cbMonoMix45", "Mono Mix CH4-CH5", 2, 2}},
        .singleChannelBox = true,
        .delayBackOnSender = false,
        .midFreqDecimalsOnFirst = false,
        .zeroesMeters = true};
    return m;
}

namespace {

using PanelKit::Knob;

bool lit(const TControlButton* b) { return b->GetBtnActive(); }

// A finite value within [lo, hi]; FALLBACK for anything else.
double inRange(double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// A gain as the unit's word gives it, when that is a number a corner or a
// bandwidth can be worked out with; otherwise what its knob shows.
double gainFor(double word, const TLabeledKnob* knob) { return std::isfinite(word) ? word : knob->GetKnobPosition(); }

}  // namespace

TIoFormFrame TPravikFormModel::Frame() const {
    return {.meters = meters,
            .formName = formName,
            .caption = caption,
            .shortName = shortName,
            .initFailText = initFailText,
            .demoText = demoText,
            .linkDeclinedText = "SNMP update failed.",
            .channels = device.channels,
            .fileSize = file.Size(),
            .generalSection = file.generalBytes > 0,
            .generalName = "Links and mono mixes",
            .linkOffset = device.firstPairChannel,   // K8 pairs (0,1) .. (6,7); J3 pairs (1,2), (3,4)
            .redPanel2 = redPanel2,
            .delayBackOnSender = delayBackOnSender,
            .zeroesMeters = zeroesMeters,
            .initFailureClosesPanel = initFailureClosesPanel};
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
    // Under Single Channel Mode the mono-mix boxes stay disabled, whatever
    // the read-back enables.
    ReadBack().SetEnableRules([this] {
        if (cbSingleChMode && cbSingleChMode->isChecked())
            for (QCheckBox* b : MonoMixBoxes)
                b->setEnabled(false);
    });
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
        throw std::runtime_error("firmware");   // the J3: the panel is not shown, the application goes on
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
    EQFreqKnobs[c]->SetAllowDecimals(model_.midFreqDecimalsOnFirst && c == 0);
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
    // A read that fails shows its box and leaves its section unread; a
    // time-out ends the read-back, the sections after it unread too.
    readGeneralWord([this](int32_t word) {
        for (size_t k = 0; k < LinkBoxes.size(); ++k)
            PanelKit::SetCheck(LinkBoxes[k], word & (1 << k));
        for (size_t k = 0; k < MonoMixBoxes.size(); ++k)
            PanelKit::SetCheck(MonoMixBoxes[k], word & (1 << (LinkBoxes.size() + k)));
        if (cbSingleChMode) {
            const bool single = word & (1 << 4);
            PanelKit::SetCheck(cbSingleChMode, single);
            for (QCheckBox* b : MonoMixBoxes)
                b->setEnabled(!single);
        }
    });
    for (int c = 0; c < model_.device.channels && rb.Go(); ++c) {
        int32_t w[20];
        if (rb.Ok(Device->GetLocalChannelData(w, c),
                  QStringLiteral("errorStatus:%1 in GetCurrentSettings-GetLocalChannelData.")))
            rb.Fill(ChannelSection(c), [&] { showChannelWords(c, w); });
    }
    rb.End();
}

void TPravikCtlForm::showChannelWords(int c, const int32_t* w) {
    PanelKit::SetButton(CompBypassButtons[c], w[0] != 0);
    PanelKit::SetKnob(CompThresholdKnobs[c], UNCRUNCH_Compressor(2, w[1]) - 23.0);
    PanelKit::SetKnob(CompRatioKnobs[c], UNCRUNCH_Compressor(4, w[2]));
    PanelKit::SetKnob(CompAttackKnobs[c], UNCRUNCH_Compressor(0, w[3]));
    PanelKit::SetKnob(CompReleaseKnobs[c], UNCRUNCH_Compressor(1, w[4]));
    PanelKit::SetButton(HighPassBypassButtons[c], w[5] != 0);
    PanelKit::SetKnob(HighPassFreqKnobs[c], w[6]);
    // The corners and the bandwidth have no control; the EQ handlers send
    // them again, so they are kept as the unit has them, never clamped (what
    // has no number, or lies outside what a file holds, leaves the channel
    // unread). Each is worked out with the gain and frequency the unit's own
    // words give, not with the knobs, which show a cut deeper than theirs at
    // their end: a shelf's corner moves with its cut.
    const double lsGain = UNCRUNCH_LowShelf(0, w[8], 0.0);
    PanelKit::SetKnob(LowShelfGainKnobs[c], lsGain);
    PanelKit::Keep(&LowShelfFreq[c], UNCRUNCH_LowShelf(1, w[7], gainFor(lsGain, LowShelfGainKnobs[c])), 0,
                   PravikFile::kShelfCornerMax);
    const double eqGain = UNCRUNCH_ParaEQ(2, w[9], 0, 0);
    const double eqFreq = UNCRUNCH_ParaEQ(3, w[10], 0, 0);
    PanelKit::SetKnob(EQGainKnobs[c], eqGain);
    PanelKit::SetKnob(EQFreqKnobs[c], eqFreq);
    const double hz = std::isfinite(eqFreq) ? eqFreq : EQFreqKnobs[c]->GetKnobPosition();
    const double dB = gainFor(eqGain, EQGainKnobs[c]);
    double bw = UNCRUNCH_ParaEQ(4, w[11], hz, dB);
    if (bw == 0.0)
        bw = 0.1;
    // The search keeps to 0.1 .. 3 octaves (the word falls as the bandwidth
    // grows): a word beyond either end is shown there, and named.
    using PravikFile::kBandwidthMax;
    using PravikFile::kBandwidthMin;
    if (w[11] > std::trunc(CRUNCHER_ParaEQ(0, hz, dB, kBandwidthMin)) ||
        w[11] < std::trunc(CRUNCHER_ParaEQ(0, hz, dB, kBandwidthMax)))
        TReadBack::AtEnd(EQGainKnobs[c]);
    PanelKit::Keep(&EQBandwidth[c], bw, kBandwidthMin, kBandwidthMax);
    const double hsGain = UNCRUNCH_HighShelf(0, w[13], 0.0);
    PanelKit::SetKnob(HighShelfGainKnobs[c], hsGain);
    PanelKit::Keep(&HighShelfFreq[c], UNCRUNCH_HighShelf(1, w[12], gainFor(hsGain, HighShelfGainKnobs[c])), 0,
                   PravikFile::kShelfCornerMax);
    PanelKit::SetButton(LowPassBypassButtons[c], w[14] != 0);
    PanelKit::SetKnob(LowPassFreqKnobs[c], w[15]);
    PanelKit::SetFader(GainFaders[c], w[17]);
    PanelKit::SetButton(MuteButtons[c], w[18] & 1);
    PanelKit::SetButton(InvertButtons[c], w[18] & 2);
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
    using PanelKit::Value;
    r->CompBypass = Value(CompBypassButtons[c]);
    r->CompThreshold = Value(CompThresholdKnobs[c]);
    r->CompRatio = Value(CompRatioKnobs[c]);
    r->CompAttack = Value(CompAttackKnobs[c]);
    r->CompRelease = Value(CompReleaseKnobs[c]);
    r->HighPassBypass = Value(HighPassBypassButtons[c]);
    r->HighPassFreq = Value(HighPassFreqKnobs[c]);
    r->LowShelfFreq = LowShelfFreq[c];
    r->LowShelfGain = Value(LowShelfGainKnobs[c]);
    r->EQGain = Value(EQGainKnobs[c]);
    r->EQBandwidth = EQBandwidth[c];
    r->EQFreq = Value(EQFreqKnobs[c]);
    r->HighShelfFreq = HighShelfFreq[c];
    r->HighShelfGain = Value(HighShelfGainKnobs[c]);
    r->LowPassBypass = Value(LowPassBypassButtons[c]);
    r->LowPassFreq = Value(LowPassFreqKnobs[c]);
    getStrip(r, c);
}

void TPravikCtlForm::SetControlData(const TPravikCtrlData* r, int c) {
    PanelKit::SetButton(CompBypassButtons[c], r->CompBypass != 0);
    PanelKit::SetKnob(CompThresholdKnobs[c], r->CompThreshold);
    PanelKit::SetKnob(CompRatioKnobs[c], r->CompRatio);
    PanelKit::SetKnob(CompAttackKnobs[c], r->CompAttack);
    PanelKit::SetKnob(CompReleaseKnobs[c], r->CompRelease);
    PanelKit::SetButton(HighPassBypassButtons[c], r->HighPassBypass != 0);
    PanelKit::SetKnob(HighPassFreqKnobs[c], r->HighPassFreq);
    LowShelfFreq[c] = inRange(r->LowShelfFreq, 0, PravikFile::kShelfCornerMax, LowShelfFreq[c]);
    PanelKit::SetKnob(LowShelfGainKnobs[c], r->LowShelfGain);
    PanelKit::SetKnob(EQGainKnobs[c], r->EQGain);
    EQBandwidth[c] = inRange(r->EQBandwidth, PravikFile::kBandwidthMin, PravikFile::kBandwidthMax, EQBandwidth[c]);
    PanelKit::SetKnob(EQFreqKnobs[c], r->EQFreq);
    HighShelfFreq[c] = inRange(r->HighShelfFreq, 0, PravikFile::kShelfCornerMax, HighShelfFreq[c]);
    PanelKit::SetKnob(HighShelfGainKnobs[c], r->HighShelfGain);
    PanelKit::SetButton(LowPassBypassButtons[c], r->LowPassBypass != 0);
    PanelKit::SetKnob(LowPassFreqKnobs[c], r->LowPassFreq);
    setStrip(r, c);
}

// ---- handlers ------------------------------------------------------------------------

void TPravikCtlForm::bindHandlers() {
    using K = TLabeledKnob;
    using B = TControlButton;
    using D = TPravikDevice;
    using PanelKit::Value;
    bindBypass(CompBypassButtons, "Error in CompressorBypassClick.", &D::SetCompressorBypass);
    bindKnobs(CompThresholdKnobs, "Error in CompressorThresholdChange.", &D::SetCompressorThreshold);
    bindKnobs(CompRatioKnobs, "Error in CompressorRatioChange.", &D::SetCompressorRatio);
    bindKnobs(CompAttackKnobs, "Error in CompressorAttackChange.", &D::SetCompressorAttack);
    bindKnobs(CompReleaseKnobs, "Error in CompressorReleaseChange.", &D::SetCompressorRelease);
    // Each write carries the other parts of its block as the unit has them;
    // a linked partner receives the same words, so it holds them too.
    family(LowShelfGainKnobs, &K::OnChange, "Error in LowShelfGainChange.",
           [this](int c, int p, K* k) { return Device->SetLowShelfGain(c, k->GetKnobPosition(), LowShelfFreq[c], p); },
           [this](int c, int p, K* k) {
               if (p < 0)
                   return;
               LowShelfGainKnobs[p]->SetKnobPosition(k->GetKnobPosition());
               LowShelfFreq[p] = LowShelfFreq[c];
           });
    family(EQGainKnobs, &K::OnChange, "Error in ParametricEQGainChange.",
           [this](int c, int p, K* k) {
               return Device->SetParametricEQGain(c, k->GetKnobPosition(), Value(EQFreqKnobs[c]), EQBandwidth[c], p);
           },
           [this](int c, int p, K* k) {
               if (p < 0)
                   return;
               EQGainKnobs[p]->SetKnobPosition(k->GetKnobPosition());
               EQBandwidth[p] = EQBandwidth[c];
           });
    family(EQFreqKnobs, &K::OnChange, "Error in ParametricEQFreqChange.",
           [this](int c, int p, K* k) {
               return Device->SetParametricEQFreq(c, Value(EQGainKnobs[c]), k->GetKnobPosition(), EQBandwidth[c], p);
           },
           [this](int c, int p, K* k) {
               if (p < 0)
                   return;
               EQFreqKnobs[p]->SetKnobPosition(k->GetKnobPosition());
               EQBandwidth[p] = EQBandwidth[c];
           });
    family(HighShelfGainKnobs, &K::OnChange, "Error in HighShelfGainChange.",
           [this](int c, int p, K* k) {
               return Device->SetHighShelfGain(c, k->GetKnobPosition(), HighShelfFreq[c], p);
           },
           [this](int c, int p, K* k) {
               if (p < 0)
                   return;
               HighShelfGainKnobs[p]->SetKnobPosition(k->GetKnobPosition());
               HighShelfFreq[p] = HighShelfFreq[c];
           });
    // The filters: frequency and bypass go together, to the partner too.
    auto filter = [this](std::array<K*, 8>& freq, std::array<B*, 8>& bypass, bool high, const char* freqText,
                         const char* bypassText) {
        auto send = [this, high](int c, double hz, bool by, int p) {
            return high ? Device->SetHighPass(c, hz, by, p) : Device->SetLowPass(c, hz, by, p);
        };
        family(freq, &K::OnChange, freqText,
               [send, &bypass](int c, int p, K* k) { return send(c, k->GetKnobPosition(), Value(bypass[c]), p); },
               [&freq, &bypass](int c, int p, K* k) {
                   if (p < 0)
                       return;
                   freq[p]->SetKnobPosition(k->GetKnobPosition());
                   IoPanel::Carried(bypass[c], bypass[p]);
               });
        family(bypass, &B::OnClick, bypassText,
               [send, &freq](int c, int p, B* b) { return send(c, Value(freq[c]), lit(b), p); },
               [&freq, &bypass](int c, int p, B* b) {
                   if (p < 0)
                       return;
                   bypass[p]->SetBtnActive(lit(b));
                   IoPanel::Carried(freq[c], freq[p]);
               });
    };
    filter(HighPassFreqKnobs, HighPassBypassButtons, true, "Error in HighPassFreqChange.",
           "Error in HighPassBypassClick.");
    // Both filter-frequency handlers have always reported the high pass's name.
    filter(LowPassFreqKnobs, LowPassBypassButtons, false, "Error in HighPassFreqChange.",
           "Error in LowPassBypassClick.");
    bindGainAndDelay();
}

// ---- stereo link, mono mix and crosspoints ----------------------------------------------

int32_t TPravikCtlForm::CalculateGain(double dB) {
    return static_cast<int32_t>(std::trunc(std::pow(10.0, dB * 0.05) * 536870912.0));
}

int32_t TPravikCtlForm::LinkWord() const {
    int32_t w = TIoPanelForm::LinkWord();
    if (cbSingleChMode && PanelKit::Value(cbSingleChMode))
        w |= 1 << 4;
    return w;
}

std::vector<QWidget*> TPravikCtlForm::moreGeneralControls() const {
    if (cbSingleChMode)
        return {cbSingleChMode};
    return {};
}

TCrosspointData TPravikCtlForm::GenerateCrosspointValues(const TPravikDeviceModel& model,
                                                          const std::vector<bool>& mono, bool single, int major) {
    TCrosspointData m(static_cast<size_t>(model.mixerInputs), std::array<int32_t, 8>{});
    // A row is held on its output when it is the first of a mono-mixed pair;
    // Single Channel Mode holds the rows up to the J3's last channel's pair.
    const int first = model.firstPairChannel;
    auto held = [&](int j) {
        if (single)
            return j <= first + 2;
        const int pair = (j - first) / 2;
        return j >= first && (j - first) % 2 == 0 && static_cast<size_t>(pair) < mono.size() && mono[pair];
    };
    const bool swapped = model.rowsSwappedOnOldFirmware && major < 2;
    int i = 0;
    for (int j = 0; i < 8 && j < model.mixerInputs; ++j) {
        int row = j;
        if (swapped && (j == 3 || j == 4))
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
        mono.push_back(PanelKit::Value(b));
    return GenerateCrosspointValues(model_.device, mono, cbSingleChMode && PanelKit::Value(cbSingleChMode),
                                    FirmwareVersion[0]);
}

int TPravikCtlForm::sendCrosspoints(int chunks) {
    if (DemoMode)
        return 0;
    const TCrosspointData m = GenerateCrosspointValues();
    int r = 0;
    for (int k = 0; r == 0 && k < chunks && k < model_.device.Chunks(); ++k)
        r = Device->SetCrosspoints(m, k);
    return r;
}

bool TPravikCtlForm::ReadCrosspointData() { return sendCrosspoints(model_.device.Chunks()) == 0; }

void TPravikCtlForm::cbMonoMixClick(QCheckBox* sender) {
    if (!sender || Terminated())
        return;
    const bool checked = sender->isChecked();
    if (sender == cbSingleChMode)
        for (QCheckBox* b : MonoMixBoxes)
            b->setEnabled(!checked);
    // The word and the matrix carry this box as clicked, the others as the
    // unit has them.
    PanelKit::Moved(sender);
    if (DemoMode)
        return;
    int r = Device->SetStereoLink(LinkWord());
    const bool wordTaken = r == 0;
    // Chunks 0-2: the rows the generated matrix can use.
    if (r == 0)
        r = sendCrosspoints(3);
    if (r == 0) {
        ValueSet(sender);
        return;
    }
    IoPanel::SetBox(sender, !checked);
    ReadBack().Refused(sender);
    // The mono-mix boxes follow the box as it is now, not the click.
    if (sender == cbSingleChMode)
        for (QCheckBox* b : MonoMixBoxes)
            b->setEnabled(checked);
    SetPanel2(QStringLiteral("SNMP update failed."));
    // The word follows the boxes again (best effort).
    if (wordTaken || Unanswered(r)) {
        // The unit's word or mixer may now hold neither the old nor the new
        // boxes: read them again before anything is built from them.
        Device->SetStereoLink(LinkWord());
        ReadBack().Unread({GeneralSection()});
    }
}

// ---- settings files -----------------------------------------------------------------

int TPravikCtlForm::sendGeneral(const std::vector<uint8_t>& flags, QString& failText) {
    // Single Channel Mode is no part of the file: the word keeps its bit.
    const int32_t single = cbSingleChMode && PanelKit::Value(cbSingleChMode) ? 1 << 4 : 0;
    if (const int r = Device->SetGeneralData(flags, single))
        return r;
    // The mixer the mono-mix boxes stand for goes with them, so that a load
    // the unit stops at a channel leaves the two agreeing.
    const int r = sendCrosspoints(model_.device.Chunks());
    if (r != 0)
        failText = QStringLiteral("Load Error: Cannot load Mono Mix data");
    return r;
}

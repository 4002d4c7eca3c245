#include "PravikCtl.h"

#include "ReadBack.h"

#include "IoPanelFlows.h"
#include "IoWords.h"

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

#include <algorithm>
#include <cmath>
#include <limits>
#include <exception>
#include <stdexcept>

// ---- the models -----------------------------------------------------------------

namespace {

// What every Pravik model's frame has alike.
const TIoFamilyFrame kInputs{.linkDeclinedText = "SNMP update failed.",
                             .channelReadText = "errorStatus:%1 in GetCurrentSettings-GetLocalChannelData.",
                             .generalName = "Links and mono mixes",
                             .strip = {.kind = "Input",
                                       .margin = 2,
                                       .faderHeight = 250,
                                       .meterHeight = 200,
                                       .bypass = "cbtnCompBypass",
                                       .threshold = "cklCompThresh",
                                       .attack = "cklCompAttack",
                                       .release = "cklCompRelease",
                                       .logTimes = true,
                                       .stage = "compressor",
                                       .bypassText = "Error in CompressorBypassClick.",
                                       .thresholdText = "Error in CompressorThresholdChange.",
                                       .attackText = "Error in CompressorAttackChange.",
                                       .releaseText = "Error in CompressorReleaseChange."}};

}  // namespace

const TPravikFormModel& TPravikFormModel::K8() {
    static const TPravikFormModel m{
        .device = TPravikDeviceModel::K8(),
        .file = {.product = "Quenlor Vida PravikK8", .generalBytes = 8, .channels = 8, .reserved = false, .maxDelay = 10},
        .frame = kInputs.Frame(TIoMeterModel::PravikK8(), {.formName = "PravikK8CtlForm",
                                                           .caption = "Pravik K8 Controls",
                                                           .shortName = "PravikK8",
                                                           .initFailText = "Pravik K8: Unable to initialise",
                                                           .delayBackOnSender = false,
                                                           .demoText = "Demo mode",
                                                           .linkOffset = 0,   // pairs (0,1) .. (6,7)
                                                           .redPanel2 = true,
                                                           .zeroesMeters = true,
                                                           .initFailureClosesPanel = false}),
        .pages = {"CH 1+2 Input", "CH 3+4 Input", "CH 5+6 Input", "CH 7+8 Input"},
        .pageChannels = {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
        .width = 830,
        .height = 485,
        .reductionMax = {35, 35, 35, 35, 35, 35, 35, 35},
        .readsFirmware = false,
        .links = {{"cbInLink12", "Link Input CH1-CH2", 1, 0}, {"cbInLink34", "Link Input CH3-CH4", 2, 1},
                  {"cbInLink56", "Link Input CH5-CH6", 3, 2}, {"cbInLink78", "Link Input CH7-CH8", 4, 3}},
        .monos = {{"cbMonoMix12", "Mono Mix CH1-CH2", 1, 0}, {"cbMonoMix34", "Mono Mix CH3-CH4", 2, 1},
                  {"cbMonoMix56", "Mono Mix CH5-CH6", 3, 2}, {"cbMonoMix78", "Mono Mix CH7-CH8", 4, 3}},
        .singleChannelBox = false,
        .midFreqDecimalsOnFirst = false};
    return m;
}

const TPravikFormModel& TPravikFormModel::V2() {
    static const TPravikFormModel m{
        .device = TPravikDeviceModel::V2(),
        .file = {.product = "Quenlor Vida PravikV2", .generalBytes = 0, .channels = 2, .reserved = true, .maxDelay = 50},
        .frame = kInputs.Frame(TIoMeterModel::PravikV2(), {.formName = "PravikV2CtlForm",
                                                           .caption = "Pravik V2 Controls",
                                                           .shortName = "PravikV2",
                                                           .initFailText = "Pravik V2: Unable to initialise",
                                                           .delayBackOnSender = true,
                                                           .demoText = "Demo mode",
                                                           .linkOffset = 0,
                                                           .redPanel2 = false,
                                                           .zeroesMeters = false,   // the V2 has no ZeroMeters
                                                           .initFailureClosesPanel = false}),
        .pages = {},
        .pageChannels = {{0, 1}},
        .width = 830,
        .height = 460,
        .reductionMax = {35, 30, 0, 0, 0, 0, 0, 0},
        .readsFirmware = false,
        .links = {},
        .monos = {},
        .singleChannelBox = false,
        .midFreqDecimalsOnFirst = true};
    return m;
}

const TPravikFormModel& TPravikFormModel::J3() {
    static const TPravikFormModel m{
        .device = TPravikDeviceModel::J3(),
        .file = {.product = "Quenlor Vida PravikJ3", .generalBytes = 4, .channels = 5, .reserved = true, .maxDelay = 10},
        .frame = kInputs.Frame(TIoMeterModel::PravikJ3(), {.formName = "PravikJ3CtlForm",
                                                           .caption = "Pravik J3 Controls",
                                                           .shortName = "PravikJ3",
                                                           .initFailText = "Pravik J3: Unable to initialise",
                                                           .delayBackOnSender = false,
                                                           .demoText = "Demo Mode",
                                                           .linkOffset = 1,   // pairs (1,2), (3,4)
                                                           .redPanel2 = true,
                                                           .zeroesMeters = true,
                                                           .initFailureClosesPanel = true}),   // the application goes on
        .pages = {"CH 1 Input", "CH 2+3 Input", "CH 4+5 Input"},
        .pageChannels = {{0}, {1, 2}, {3, 4}},
        .width = 830,
        .height = 485,
        .reductionMax = {35, 35, 35, 35, 35, 0, 0, 0},
        .readsFirmware = true,
        .links = {{"cbInLink23", "Link Input CH2-CH3", 1, 1}, {"cbInLink45", "Link Input CH4-CH5", 2, 2}},
        .monos = {{"cbMonoMix23", "Mono Mix CH2-CH3", 1, 1}, {"cbMonoMix45", "Mono Mix CH4-CH5", 2, 2}},
        .singleChannelBox = true,
        .midFreqDecimalsOnFirst = false};
    return m;
}

namespace {

using PanelKit::Knob;
using IoWords::Exact;

bool lit(const TControlButton* b) { return b->GetBtnActive(); }

// A finite value within [lo, hi]; FALLBACK for anything else.
double inRange(double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// What KNOB keeps as the unit's value after a read (the end for a value
// within a word's rounding of it), or V when it keeps none: a corner or a
// bandwidth is worked out with what a write will carry.
double kept(const TLabeledKnob* knob, double v) { return PanelKit::UnitValue(knob).value_or(v); }

// A gain word on KNOB: its value, the knob's end where the end makes it.
double level(const TLabeledKnob* knob, int32_t w) {
    return IoWords::Level().Value(w, knob->GetMin(), knob->GetMax());
}

}  // namespace

// ---- construction ----------------------------------------------------------------

TPravikCtlForm::TPravikCtlForm(const TPravikFormModel& model, const PluginEntry::PanelArgs& args, Options options)
    : TIoPanelFormOf(args, model.frame, model.device, model.file,
                     {&TPravikDevice::SetInputGain, &TPravikDevice::SetInputGainMuteInvert, &TPravikDevice::SetInputDelay,
                      &TPravikDevice::SetCompressorBypass, &TPravikDevice::SetCompressorThreshold,
                      &TPravikDevice::SetCompressorAttack, &TPravikDevice::SetCompressorRelease},
                     std::move(options)),
      model_(model) {
    LowShelfFreq.fill(1.0);
    EQBandwidth.fill(1.0);
    HighShelfFreq.fill(1.0);
    for (size_t c = 0; c < bandMarks_.size(); ++c) {
        bandMarks_[c] = new QObject(this);
        bandMarks_[c]->setObjectName(QStringLiteral("EQBandwidth%1").arg(c + 1));
        PanelKit::SetName(bandMarks_[c], QStringLiteral("mid bandwidth"));
    }
    Create();
    // Whatever the read-back enables, the mono-mix boxes follow Single
    // Channel Mode.
    if (cbSingleChMode)
        ReadBack().SetEnableRules([this] { monoBoxesFollowSingle(); });
}

void TPravikCtlForm::monoBoxesFollowSingle() {
    // Usable once the link word holds values the unit gave (a rewrite of the
    // mixer that waits does not hold them: a click sends a new matrix).
    const TReadSection* general = GeneralSection();
    const bool usable = !cbSingleChMode->isChecked() && general->Filled() && general->Lost().empty();
    for (QCheckBox* b : MonoMixBoxes)
        b->setEnabled(usable);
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
    QGroupBox* box =
        beginStrip(c, grid, CompBypassButtons[c], CompThresholdKnobs[c], CompAttackKnobs[c], CompReleaseKnobs[c]);

    // Compressor.
    CompRatioKnobs[c] = Knob(QStringLiteral("cklCompRatio") + n, c, 1, 100, 1, QString(), clYellow);
    ReductionBars[c] = new QProgressBar;
    ReductionBars[c]->setObjectName(QStringLiteral("mtr_Reduction") + n);
    ReductionBars[c]->setOrientation(Qt::Vertical);
    ReductionBars[c]->setRange(0, model_.reductionMax[c]);
    ReductionBars[c]->setValue(0);
    ReductionBars[c]->setTextVisible(false);
    ReductionBars[c]->setFixedSize(12, 110);
    QGridLayout* cl = dynamicsGrid(c);
    cl->addWidget(PanelKit::Captioned(CompRatioKnobs[c], QStringLiteral("Ratio")), 0, 1);
    QVBoxLayout* red = Labelled(ReductionBars[c], QStringLiteral("GR"));
    red->addLayout(Labelled(CompBypassButtons[c], QStringLiteral("Bypass")));
    red->addStretch(1);
    cl->addLayout(red, 0, 2, 2, 1);
    grid->addWidget(PanelKit::Group(QStringLiteral("Compressor"), cl), 0, 0);

    // Filters and equaliser.
    HighPassFreqKnobs[c] = Knob(QStringLiteral("cklHighPassFreq") + n, c, 20, 300, 20, QStringLiteral("Hz"), clBlue,
                                false, true);
    HighPassFreqKnobs[c]->SetAllowDecimals(false);
    HighPassBypassButtons[c] = IoPanel::Button(QStringLiteral("cbtnHpBypass") + n, c, QStringLiteral("B"), clRed);
    HighPassBypassButtons[c]->setVisible(false);
    PanelKit::SetName(HighPassBypassButtons[c], QStringLiteral("low cut bypass"));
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
    PanelKit::SetName(LowPassBypassButtons[c], QStringLiteral("high cut bypass"));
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

void TPravikCtlForm::showDemoChannel(int c) {
    HighPassBypassButtons[c]->SetBtnActive(true);
    LowPassBypassButtons[c]->SetBtnActive(true);
    CompRatioKnobs[c]->SetKnobPosition(2);
    HighPassFreqKnobs[c]->SetKnobPosition(20);
    LowShelfFreq[c] = 400;
    LowShelfGainKnobs[c]->SetKnobPosition(0);
    EQGainKnobs[c]->SetKnobPosition(0);
    EQFreqKnobs[c]->SetKnobPosition(1000);
    EQBandwidth[c] = 1.0;
    HighShelfFreq[c] = 3000;
    HighShelfGainKnobs[c]->SetKnobPosition(0);
    LowPassFreqKnobs[c]->SetKnobPosition(20000);
}

void TPravikCtlForm::showLinkWord(int32_t word) {
    TIoPanelForm::showLinkWord(word);
    if (cbSingleChMode) {
        const bool single = word & (1 << 4);
        PanelKit::SetCheck(cbSingleChMode, single);
        for (QCheckBox* b : MonoMixBoxes)
            b->setEnabled(!single);
    }
}

void TPravikCtlForm::showChannelWords(int c, const int32_t* w) {
    showDynamicsWords(c, w[0], w[1], w[3], w[4]);
    TLabeledKnob* ratio = CompRatioKnobs[c];
    PanelKit::SetKnob(ratio, IoWords::Ratio().Value(w[2], ratio->GetMin(), ratio->GetMax()));
    PanelKit::SetButton(HighPassBypassButtons[c], w[5] != 0);
    PanelKit::SetKnob(HighPassFreqKnobs[c], w[6]);
    // The corners and the bandwidth have no control; the EQ handlers send
    // them again, so they are kept as the unit has them, never clamped (what
    // has no number, or lies outside what a file holds, leaves the channel
    // unread). Each is worked out with the gain and frequency its write will
    // carry, which the unit's own words give, not with the knobs, which show
    // a cut deeper than theirs at their end: a shelf's corner moves with its
    // cut.
    using Coefficient = double (*)(int32_t, double, double);
    const auto shelf = [](TLabeledKnob* knob, int32_t gainWord, double* corner, int32_t cornerWord,
                          Coefficient decode, Coefficient encode) {
        const double shown = level(knob, gainWord);
        PanelKit::SetKnob(knob, shown);
        const double gain = kept(knob, shown);
        PanelKit::Keep(corner,
                       Exact(cornerWord, [&](double x) { return decode(1, x, gain); },
                             [&](double hz) { return encode(1, hz, gain); }),
                       0, PravikFile::kShelfCornerMax);
    };
    shelf(LowShelfGainKnobs[c], w[8], &LowShelfFreq[c], w[7], UNCRUNCH_LowShelf, CRUNCHER_LowShelf);
    PanelKit::SetKnob(EQGainKnobs[c], level(EQGainKnobs[c], w[9]));
    TLabeledKnob* mid = EQFreqKnobs[c];
    PanelKit::SetKnob(mid, IoWords::MidFreq().Value(w[10], mid->GetMin(), mid->GetMax()));
    if (keepBand(c, w[11]))
        TReadBack::AtEnd(bandMarks_[c]);
    shelf(HighShelfGainKnobs[c], w[13], &HighShelfFreq[c], w[12], UNCRUNCH_HighShelf, CRUNCHER_HighShelf);
    PanelKit::SetButton(LowPassBypassButtons[c], w[14] != 0);
    PanelKit::SetKnob(LowPassFreqKnobs[c], w[15]);
    showStripWords(c, w[16], w[17], w[18], w[19]);
}

bool TPravikCtlForm::keepBand(int c, std::optional<int32_t> word) {
    const double hz = kept(EQFreqKnobs[c], EQFreqKnobs[c]->GetKnobPosition());
    const double dB = kept(EQGainKnobs[c], EQGainKnobs[c]->GetKnobPosition());
    const std::optional<double> octaves = word ? IoWords::Bandwidth(*word, hz, dB) : std::nullopt;
    // A word no band gives leaves no bandwidth at all: the band's writes are
    // then refused (they would rewrite it), and Save names it.
    if (!octaves) {
        EQBandwidth[c] = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Kept as the unit has it, however wide or narrow (it has no control);
    // the decoder's own ends only where they make the unit's word with the
    // frequency and gain kept, or a Save and Load would move the band.
    EQBandwidth[c] = *octaves;
    for (double end : {PravikFile::kBandEndNarrow, PravikFile::kBandEndWide})
        if (IoWords::BandWord(hz, dB, end) == word)
            EQBandwidth[c] = end;
    return false;
}

void TPravikCtlForm::partnerBand(int c, int p) {
    if (p < 0)
        return;
    using PanelKit::Value;
    // The same frequency and gain: the same band.
    if (Value(EQFreqKnobs[p]) == Value(EQFreqKnobs[c]) && Value(EQGainKnobs[p]) == Value(EQGainKnobs[c])) {
        EQBandwidth[p] = EQBandwidth[c];
        return;
    }
    keepBand(p, IoWords::BandWord(Value(EQFreqKnobs[c]), Value(EQGainKnobs[c]), EQBandwidth[c]));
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
    // A copy carries the band as the unit has it; a file's was checked.
    EQBandwidth[c] = inRange(r->EQBandwidth, PravikFile::kBandwidthMin, PravikFile::kBandwidthMax, EQBandwidth[c]);
    PanelKit::SetKnob(EQFreqKnobs[c], r->EQFreq);
    HighShelfFreq[c] = inRange(r->HighShelfFreq, 0, PravikFile::kShelfCornerMax, HighShelfFreq[c]);
    PanelKit::SetKnob(HighShelfGainKnobs[c], r->HighShelfGain);
    PanelKit::SetButton(LowPassBypassButtons[c], r->LowPassBypass != 0);
    PanelKit::SetKnob(LowPassFreqKnobs[c], r->LowPassFreq);
    setStrip(r, c);
}

std::function<void()> TPravikCtlForm::keepUncontrolled(int c) {
    return [this, c, ls = LowShelfFreq[c], bw = EQBandwidth[c], hs = HighShelfFreq[c]] {
        LowShelfFreq[c] = ls;
        EQBandwidth[c] = bw;
        HighShelfFreq[c] = hs;
    };
}

// ---- handlers ------------------------------------------------------------------------

void TPravikCtlForm::bindHandlers() {
    using K = TLabeledKnob;
    using B = TControlButton;
    using PanelKit::Value;
    bindStrip();
    bindKnobs(CompRatioKnobs, "Error in CompressorRatioChange.", &TPravikDevice::SetCompressorRatio);
    // Each write carries the other parts of its block as the unit has them;
    // a linked partner receives the same words, so it holds them too.
    auto shelf = [this](std::array<K*, 8>& gains, std::array<double, 8>& corners, const char* text,
                        int (TPravikDevice::*set)(int, double, double, int)) {
        family(gains, &K::OnChange, text,
               [this, set, &corners](int c, int p, K* k) {
                   return (Device->*set)(c, k->GetKnobPosition(), corners[c], p);
               },
               IoPanel::Same(gains), [&corners](int c, int p) {
                   if (p >= 0)
                       corners[p] = corners[c];
               });
    };
    shelf(LowShelfGainKnobs, LowShelfFreq, "Error in LowShelfGainChange.", &TPravikDevice::SetLowShelfGain);
    shelf(HighShelfGainKnobs, HighShelfFreq, "Error in HighShelfGainChange.", &TPravikDevice::SetHighShelfGain);
    family(EQGainKnobs, &K::OnChange, "Error in ParametricEQGainChange.",
           [this](int c, int p, K* k) {
               return Device->SetParametricEQGain(c, k->GetKnobPosition(), Value(EQFreqKnobs[c]), EQBandwidth[c], p);
           },
           IoPanel::Same(EQGainKnobs), [this](int c, int p) { partnerBand(c, p); });
    family(EQFreqKnobs, &K::OnChange, "Error in ParametricEQFreqChange.",
           [this](int c, int p, K* k) {
               return Device->SetParametricEQFreq(c, Value(EQGainKnobs[c]), k->GetKnobPosition(), EQBandwidth[c], p);
           },
           IoPanel::Same(EQFreqKnobs), [this](int c, int p) { partnerBand(c, p); });
    // The filters: frequency and bypass go together, to the partner too.
    auto filter = [this](std::array<K*, 8>& freq, std::array<B*, 8>& bypass, bool high, const char* freqText,
                         const char* bypassText) {
        auto send = [this, high](int c, double hz, bool by, int p) {
            return high ? Device->SetHighPass(c, hz, by, p) : Device->SetLowPass(c, hz, by, p);
        };
        family(freq, &K::OnChange, freqText,
               [send, &bypass](int c, int p, K* k) { return send(c, k->GetKnobPosition(), Value(bypass[c]), p); },
               IoPanel::Both(freq, bypass));
        family(bypass, &B::OnClick, bypassText,
               [send, &freq](int c, int p, B* b) { return send(c, Value(freq[c]), lit(b), p); },
               IoPanel::Both(bypass, freq));
    };
    filter(HighPassFreqKnobs, HighPassBypassButtons, true, "Error in HighPassFreqChange.",
           "Error in HighPassBypassClick.");
    // Both filter-frequency handlers have always reported the high pass's name.
    filter(LowPassFreqKnobs, LowPassBypassButtons, false, "Error in HighPassFreqChange.",
           "Error in LowPassBypassClick.");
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

int TPravikCtlForm::sendCrosspoints(int chunks, int* taken) {
    std::vector<int> all;
    for (int k = 0; k < chunks && k < model_.device.Chunks(); ++k)
        all.push_back(k);
    return sendChunks(all, taken);
}

int TPravikCtlForm::sendChunks(const std::vector<int>& chunks, int* taken) {
    if (taken)
        *taken = 0;
    if (DemoMode)
        return 0;
    const TCrosspointData m = GenerateCrosspointValues();
    for (int k : chunks) {
        if (const int r = Device->SetCrosspoints(m, k))
            return r;
        if (taken)
            ++*taken;
    }
    return 0;
}

std::vector<int> TPravikCtlForm::writableChunks(int chunks, bool writable) const {
    std::vector<int> out;
    for (int k = 0; k < chunks && k < model_.device.Chunks(); ++k) {
        // A demo panel sends nothing: no chunk is refused there.
        const bool can = DemoMode || (Device && Device->ChunkWritable(k));
        if (can == writable)
            out.push_back(k);
    }
    return out;
}

bool TPravikCtlForm::ReadCrosspointData() { return sendCrosspoints(model_.device.Chunks()) == 0; }

void TPravikCtlForm::cbMonoMixClick(QCheckBox* sender) {
    if (!sender || Terminated())
        return;
    const bool checked = sender->isChecked();
    if (sender == cbSingleChMode)
        for (QCheckBox* b : MonoMixBoxes)
            b->setEnabled(!checked);
    if (DemoMode) {
        PanelKit::Moved(sender);
        return;
    }
    // The word and the matrix carry this box as clicked, the others as the
    // unit has them. Chunks 0-2: the rows the generated matrix can use; the
    // first request the unit does not take ends them.
    bool unknownMatrix = false;
    const std::optional<int> r = Write(sender, [&] {
        // A matrix the device cannot write whole (a crosspoint missing from
        // its description) is refused before the word goes out: the unit
        // keeps a word and a mixer that agree.
        if (!writableChunks(3, false).empty())
            return kNoIdentifier;
        const int word = Device->SetStereoLink(LinkWord());
        int taken = 0;
        const int m = word == 0 ? sendCrosspoints(3, &taken) : word;
        if (m == 0 || (word != 0 && !Unanswered(word)))
            return m;
        if (Unanswered(m)) {
            unknownMatrix = true;
            return m;
        }
        // The unit took the word and the chunks before the one it refused
        // (a SET is all or nothing): those go back to the boxes as they
        // were, or the boxes are read again.
        IoPanel::SetBox(sender, !checked);
        if (Device->SetStereoLink(LinkWord()) != 0 || sendCrosspoints(taken) != 0) {
            ReadBack().Unread({GeneralSection()}, true);
            unknownMatrix = true;
        }
        return m;
    });
    if (!r) {
        if (sender == cbSingleChMode)
            monoBoxesFollowSingle();
        return;
    }
    // What the unit holds of the mixer cannot be read back: once the boxes
    // are read again, the matrix their word stands for is written again.
    if (unknownMatrix)
        rewriteCrosspoints(3);
    if (sender == cbSingleChMode && *r != 0)
        monoBoxesFollowSingle();
}

void TPravikCtlForm::rewriteCrosspoints(int chunks) {
    // A chunk the device cannot write is never written again: it would only
    // be refused again.
    ReadBack().Rewrite({GeneralSection()}, QStringLiteral("Mono mix crosspoints"),
                       [this, chunks] { return sendChunks(writableChunks(chunks, true)); });
}

// ---- settings files -----------------------------------------------------------------

int TPravikCtlForm::sendGeneral(const std::vector<uint8_t>& flags) {
    // Single Channel Mode is no part of the file: the word keeps its bit.
    const int32_t single = cbSingleChMode && PanelKit::Value(cbSingleChMode) ? 1 << 4 : 0;
    return Device->SetGeneralData(flags, single);
}

namespace {

// The mixer inputs of CHUNKS as the load box names them: "Mixer inputs 6-10",
// runs of chunks joined ("Mixer inputs 1-5, 11-17").
QString mixerInputs(const std::vector<int>& chunks, int inputs) {
    QStringList runs;
    for (size_t i = 0; i < chunks.size();) {
        size_t j = i;
        while (j + 1 < chunks.size() && chunks[j + 1] == chunks[j] + 1)
            ++j;
        runs << QStringLiteral("%1-%2").arg(5 * chunks[i] + 1).arg(std::min(5 * chunks[j] + 5, inputs));
        i = j + 1;
    }
    return QStringLiteral("Mixer inputs ") + runs.join(QStringLiteral(", "));
}

}  // namespace

QStringList TPravikCtlForm::laterParts() const {
    if (model_.device.Chunks() == 0)
        return {};
    return {QStringLiteral("Mono mix crosspoints")};
}

void TPravikCtlForm::loadLater(PanelFiles::LoadSteps& steps, QString& failText) {
    const int chunks = model_.device.Chunks();
    if (chunks == 0)
        return;
    failText = QStringLiteral("Load Error: Cannot load Mono Mix data");
    // The crosspoints of the boxes as loaded, every chunk the device can
    // write; one it cannot (a crosspoint missing from the description) is
    // named as not loaded, and the others are loaded all the same.
    const std::vector<int> writable = writableChunks(chunks, true), missing = writableChunks(chunks, false);
    const QString name = missing.empty() ? laterParts().front() : mixerInputs(writable, model_.device.mixerInputs);
    if (!writable.empty() &&
        !steps.Step(name, {GeneralSection()}, [] {}, [&] {
            std::vector<std::function<int()>> requests;
            for (int k : writable)
                requests.push_back([this, k] { return sendChunks({k}); });
            return PanelFiles::InTurn(requests);
        })) {
        // The word went before: the mixer it stands for is written again
        // once the unit answers.
        rewriteCrosspoints(chunks);
    }
    if (!missing.empty())
        steps.Skip(mixerInputs(missing, model_.device.mixerInputs));
}

void TPravikCtlForm::wordLeftUnfinished() { rewriteCrosspoints(model_.device.Chunks()); }

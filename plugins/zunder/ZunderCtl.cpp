/*
 * Builds the Zunder K8 and V2 control forms from one model each. The K8 shows eight channels on
 * four tabs of two, each tab with a link box, and the V2 shows two channels on one page.
 * TIoPanelFormOf gets the frame, device and file models and the table of device setters. buildUi
 * lays out the pages, and buildStrip adds each channel's limiter, delay and gain groups. Channel
 * reads go through showChannelWords and channelRead. GetControlData and SetControlData move the
 * limiter values between the controls and a record, and getStrip and setStrip handle the rest.
 */
#include "ZunderCtl.h"
#include "ReadBack.h"

#include "IoPanelFlows.h"
#include "StoreAsDefault.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "UnitValues.h"
#include "cruncher/cruncher.h"

#include <QCheckBox>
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

namespace {

// What every Zunder model's frame has alike. The models take the plain
// panel 2 and no ZeroMeters.
const TIoFamilyFrame kOutputs{.linkDeclinedText = "SNMP update failed",
                              .channelReadText = "errorStatus:%1 in GetCurrentSettings.",
                              .generalName = "Links",
                              .strip = {.kind = "Output",
                                        .margin = 0,
                                        .faderHeight = 150,
                                        .meterHeight = 120,
                                        .bypass = "btnLimitBypass",
                                        .threshold = "cklLimiterThreshold",
                                        .attack = "cklLimiterAttack",
                                        .release = "cklLimiterRelease",
                                        .logTimes = false,
                                        .stage = "limiter",
                                        .bypassText = "Error in LimiterBypassClick.",
                                        .thresholdText = "Error in LimiterThresholdChange.",
                                        .attackText = "Error in LimiterAttackChange.",
                                        .releaseText = "Error in LimiterReleaseChange."}};

}  // namespace

// Built once, on the first call: eight channels, four general bytes, a maximum delay of 10 and
// four tab names.
const TZunderFormModel& TZunderFormModel::K8() {
    static const TZunderFormModel m{
        .device = TZunderDeviceModel::K8(),
        .file = {.product = "Quenlor Vida ZunderK8", .generalBytes = 4, .channels = 8, .maxDelay = 10},
        .frame = kOutputs.Frame(TIoMeterModel::ZunderK8(), {.formName = "ZunderK8CtlForm",
                                                            .caption = "Zunder K8 Controls",
                                                            .shortName = "ZunderK8",
                                                            .initFailText = "Zunder K8: Unable to initialise",
                                                            .delayBackOnSender = false}),
        .pages = {"CH 1+2 Output", "CH 3+4 Output", "CH 5+6 Output", "CH 7+8 Output"},
        .width = 689,
        .height = 255};
    return m;
}

// The empty pages list is what selects the single-page layout in buildUi and buildStrip.
const TZunderFormModel& TZunderFormModel::V2() {
    static const TZunderFormModel m{
        .device = TZunderDeviceModel::V2(),
        .file = {.product = "Quenlor Vida ZunderV2", .generalBytes = 0, .channels = 2, .maxDelay = 50},
        .frame = kOutputs.Frame(TIoMeterModel::ZunderV2(), {.formName = "ZunderV2CtlForm",
                                                            .caption = "Zunder V2 Controls",
                                                            .shortName = "ZunderV2",
                                                            .initFailText = "Zunder V2: Unable to initialise",
                                                            .delayBackOnSender = true}),
        .pages = {},
        .width = 686,
        .height = 258};
    return m;
}

TZunderCtlForm::TZunderCtlForm(const TZunderFormModel& model, const PluginEntry::PanelArgs& args, Options options)
    : TIoPanelFormOf(args, model.frame, model.device, model.file,
                     {&TZunderDevice::SetOutputGain, &TZunderDevice::SetOutputGainMuteInvert,
                      &TZunderDevice::SetOutputDelay, &TZunderDevice::SetLimiterBypass,
                      &TZunderDevice::SetLimiterThreshold, &TZunderDevice::SetLimiterAttack,
                      &TZunderDevice::SetLimiterRelease},
                     std::move(options)),
      model_(model) {
    // Create runs after model_ is set, so whatever it calls can read the model.
    Create();
}

// ---- layout -------------------------------------------------------------------------

void TZunderCtlForm::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The corner is built once and placed in whichever row the layout below chooses.
    QWidget* corner = buildCorner();
    // Builds one row of strips for channels FIRST to FIRST + COUNT - 1.
    auto pageOf = [this](int first, int count) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(4, 2, 4, 2);
        h->setSpacing(4);
        for (int c = first; c < first + count; ++c)
            h->addWidget(buildStrip(c));
        return w;
    };
    if (model_.pages.empty()) {
        auto* top = new QHBoxLayout;
        top->addStretch(1);
        top->addWidget(corner);
        v->addLayout(top);
        // Stretch 1 lets the strips take all the height left under the corner row.
        v->addWidget(pageOf(0, model_.device.channels), 1);
    } else {
        PageControl1 = new QTabWidget(this);
        PageControl1->setObjectName(QStringLiteral("PageControl1"));
        for (size_t p = 0; p < model_.pages.size(); ++p) {
            QWidget* w = new QWidget;
            auto* pv = new QVBoxLayout(w);
            pv->setContentsMargins(0, 0, 0, 0);
            pv->setSpacing(0);
            // Tab P holds channels 2P and 2P + 1. For example, P = 1 holds channels 2 and 3, and n
            // = 3 labels the box "Link CH3-CH4".
            pv->addWidget(pageOf(2 * static_cast<int>(p), 2), 1);
            const int n = 2 * static_cast<int>(p) + 1;
            auto* cb = new QCheckBox(QStringLiteral("Link CH%1-CH%2").arg(n).arg(n + 1));
            cb->setObjectName(QStringLiteral("cbLink%1%2").arg(n).arg(n + 1));
            // The tag is the one-based tab number, 1 to 4.
            cb->setProperty("Tag", static_cast<int>(p) + 1);
            // The box is captured so the handler knows which pair was clicked.
            connect(cb, &QCheckBox::clicked, this, [this, cb] { cbLinkClick(cb); });
            LinkBoxes.push_back(cb);
            pv->addWidget(cb);
            w->setObjectName(QStringLiteral("TabSheet%1").arg(p + 1));
            PageControl1->addTab(w, QString::fromLatin1(model_.pages[p]));
        }
        v->addWidget(PageControl1, 1);
        // The form is narrow: the buttons get a row of their own, so that
        // every page's tab stays readable.
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(corner);
        v->addLayout(row);
    }
    finishLayout(v, model_.width, model_.height);
}

QWidget* TZunderCtlForm::buildStrip(int c) {
    auto* h = new QHBoxLayout;
    // beginStrip receives channel C's own limiter controls, and buildStrip returns the group box
    // it yields.
    QGroupBox* box = beginStrip(c, h, LimiterBypassButtons[c], LimiterThresholdKnobs[c], LimiterAttackKnobs[c],
                                LimiterReleaseKnobs[c]);
    QGridLayout* ll = dynamicsGrid(c);
    // The bypass button goes at row 0, column 1 of the dynamics grid.
    ll->addLayout(Labelled(LimiterBypassButtons[c], QStringLiteral("Bypass")), 0, 1);
    h->addWidget(PanelKit::Group(QStringLiteral("Limiter"), ll));

    auto* dl = new QVBoxLayout;
    dl->addWidget(DelayKnobs[c], 0, Qt::AlignHCenter);
    dl->addStretch(1);
    h->addWidget(PanelKit::Group(QStringLiteral("Delay"), dl));

    if (!model_.pages.empty()) {
        // The paged form keeps its size with the link box and the button row
        // under the strips: the fader takes the height left, value box and all,
        // never less than its own floor.
        GainFaders[c]->setMinimumHeight(TFader::kMinHeight);
        // The cap of 150 equals the frame's faderHeight.
        GainFaders[c]->setMaximumHeight(150);
        GainFaders[c]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    auto* gl = new QGridLayout;
    // The fader spans all three rows of column 0, and column 1 holds the clip LED, the meter and
    // the mute and invert row.
    gl->addWidget(GainFaders[c], 0, 0, 3, 1);
    gl->addWidget(ClipLEDs[c], 0, 1, Qt::AlignHCenter);
    gl->addWidget(PanelKit::MeterWithScale(GainMeters[c], {"-0dB", "-20dB", "-60dB"}), 1, 1, Qt::AlignTop);
    auto* mi = new QHBoxLayout;
    mi->addWidget(MuteButtons[c]);
    mi->addWidget(InvertButtons[c]);
    gl->addLayout(mi, 2, 1);
    h->addWidget(PanelKit::Group(QStringLiteral("Gain"), gl));
    return box;
}

// ---- reading the unit ------------------------------------------------------------------

void TZunderCtlForm::showChannelWords(int c, const int32_t* w) {
    // w[2] is not shown here: it is the ratio word that channelRead checks.
    showDynamicsWords(c, w[0], w[1], w[3], w[4]);
    showStripWords(c, w[5], w[6], w[7], w[8]);
}

void TZunderCtlForm::channelRead(int c, const int32_t* w) {
    // The ratio has no control and is always 100: anything else, a word
    // with no ratio at all included, is put back to 100. Its result is not
    // looked at: the next read of the channel finds out again. Read again,
    // the write goes out with the kit's reads, off the window's thread.
    const double ratio = UNCRUNCH_Compressor(4, w[2]);
    // Adding 0.5 before trunc rounds positive ratios to the nearest whole number. So 99.6 counts
    // as 100 and is kept, while 99.4 becomes 99 and is rewritten. NaN and infinity are rewritten
    // too.
    if (!std::isfinite(ratio) || std::trunc(ratio + 0.5) != 100.0)
        Device->SetLimiterRatio(c, 100.0);
}

void TZunderCtlForm::GetControlData(TZunderK8CtrlData* r, int c) const {
    r->LimiterBypass = PanelKit::Value(LimiterBypassButtons[c]);
    r->LimiterThreshold = PanelKit::Value(LimiterThresholdKnobs[c]);
    // The record always carries a ratio of 100, the same value channelRead enforces on the unit.
    r->LimiterRatio = 100.0;
    r->LimiterAttack = PanelKit::Value(LimiterAttackKnobs[c]);
    r->LimiterRelease = PanelKit::Value(LimiterReleaseKnobs[c]);
    getStrip(r, c);
}

void TZunderCtlForm::SetControlData(const TZunderK8CtrlData* r, int c) {
    // Any non-zero bypass value shows the button as pressed.
    PanelKit::SetButton(LimiterBypassButtons[c], r->LimiterBypass != 0);
    PanelKit::SetKnob(LimiterThresholdKnobs[c], r->LimiterThreshold);
    PanelKit::SetKnob(LimiterAttackKnobs[c], r->LimiterAttack);
    PanelKit::SetKnob(LimiterReleaseKnobs[c], r->LimiterRelease);
    setStrip(r, c);
}

// ---- handlers ---------------------------------------------------------------------------

void TZunderCtlForm::bindHandlers() { bindStrip(); }

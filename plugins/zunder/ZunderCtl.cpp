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

const TZunderFormModel& TZunderFormModel::K8() {
    static const TZunderFormModel m{.device = TZunderDeviceModel::K8(),
                                    .meters = TIoMeterModel::ZunderK8(),
                                    .file = {"Quenlor Vida ZunderK8", 4, 8, 10},
                                    .formName = "ZunderK8CtlForm",
                                    .caption = "Zunder K8 Controls",
                                    .shortName = "ZunderK8",
                                    .initFailText = "Zunder K8: Unable to initialise",
                                    .pages = {"CH 1+2 Output", "CH 3+4 Output", "CH 5+6 Output", "CH 7+8 Output"},
                                    .width = 689,
                                    .height = 255,
                                    .delayMax = 10,
                                    .delayBackOnSender = false};
    return m;
}

const TZunderFormModel& TZunderFormModel::V2() {
    static const TZunderFormModel m{.device = TZunderDeviceModel::V2(),
                                    .meters = TIoMeterModel::ZunderV2(),
                                    .file = {"Quenlor Vida ZunderV2", 0, 2, 50},
                                    .formName = "ZunderV2CtlForm",
                                    .caption = "Zunder V2 Controls",
                                    .shortName = "ZunderV2",
                                    .initFailText = "Zunder V2: Unable to initialise",
                                    .pages = {},
                                    .width = 686,
                                    .height = 258,
                                    .delayMax = 50,
                                    .delayBackOnSender = true};
    return m;
}

namespace {

using PanelKit::Knob;

}  // namespace

TIoFormFrame TZunderFormModel::Frame() const {
    // A plain panel 2; no ZeroMeters; a file's record goes out as read, so
    // that its ratio reaches the unit.
    return {.meters = meters,
            .formName = formName,
            .caption = caption,
            .shortName = shortName,
            .initFailText = initFailText,
            .demoText = "Demo mode",
            .linkDeclinedText = "SNMP update failed",
            .channels = device.channels,
            .fileSize = file.Size(),
            .generalSection = file.generalBytes > 0,
            .generalName = "Links",
            .linkOffset = 0,
            .redPanel2 = false,
            .delayBackOnSender = delayBackOnSender,
            .zeroesMeters = false,
            .initFailureClosesPanel = false};
}

TZunderCtlForm::TZunderCtlForm(const TZunderFormModel& model, const PluginEntry::PanelArgs& args, Options options)
    : TIoPanelFormOf(args, model.Frame(), model.device, model.file,
                     {&TZunderDevice::SetOutputGain, &TZunderDevice::SetOutputGainMuteInvert,
                      &TZunderDevice::SetOutputDelay},
                     std::move(options)),
      model_(model) {
    Create();
}

// ---- layout -------------------------------------------------------------------------

void TZunderCtlForm::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QWidget* corner = buildCorner();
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
        v->addWidget(pageOf(0, model_.device.channels), 1);
    } else {
        PageControl1 = new QTabWidget(this);
        PageControl1->setObjectName(QStringLiteral("PageControl1"));
        for (size_t p = 0; p < model_.pages.size(); ++p) {
            QWidget* w = new QWidget;
            auto* pv = new QVBoxLayout(w);
            pv->setContentsMargins(0, 0, 0, 0);
            pv->setSpacing(0);
            pv->addWidget(pageOf(2 * static_cast<int>(p), 2), 1);
            const int n = 2 * static_cast<int>(p) + 1;
            auto* cb = new QCheckBox(QStringLiteral("Link CH%1-CH%2").arg(n).arg(n + 1));
            cb->setObjectName(QStringLiteral("cbLink%1%2").arg(n).arg(n + 1));
            cb->setProperty("Tag", static_cast<int>(p) + 1);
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
    const QString n = QString::number(c + 1);
    auto* h = new QHBoxLayout;
    QGroupBox* box = StripBox(c, QStringLiteral("Output"), h, 0);
    buildGainAndDelay(c, model_.delayMax, 150, 120);
    BuildDynamics(c, {"btnLimitBypass", "cklLimiterThreshold", "cklLimiterAttack", "cklLimiterRelease", false},
                  LimiterBypassButtons[c], LimiterThresholdKnobs[c], LimiterAttackKnobs[c], LimiterReleaseKnobs[c]);
    auto* ll = new QGridLayout;
    ll->addWidget(PanelKit::Captioned(LimiterThresholdKnobs[c], QStringLiteral("Threshold")), 0, 0);
    ll->addWidget(PanelKit::Captioned(LimiterAttackKnobs[c], QStringLiteral("Attack")), 1, 0);
    ll->addWidget(PanelKit::Captioned(LimiterReleaseKnobs[c], QStringLiteral("Release")), 1, 1);
    auto* by = new QVBoxLayout;
    by->addWidget(LimiterBypassButtons[c], 0, Qt::AlignHCenter);
    by->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    ll->addLayout(by, 0, 1);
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
        GainFaders[c]->setMaximumHeight(150);
        GainFaders[c]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    auto* gl = new QGridLayout;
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

void TZunderCtlForm::GetCurrentSettings() {
    const int n = model_.device.channels;
    TReadBack& rb = ReadBack();
    rb.Begin();
    if (DemoMode) {
        for (QCheckBox* b : LinkBoxes)
            IoPanel::SetBox(b, true);
        for (int c = 0; c < n; ++c) {
            LimiterBypassButtons[c]->SetBtnActive(true);
            LimiterThresholdKnobs[c]->SetKnobPosition(0);
            LimiterAttackKnobs[c]->SetKnobPosition(0.01);
            LimiterReleaseKnobs[c]->SetKnobPosition(0.1);
            GainFaders[c]->SetFaderPosition(0);
            DelayKnobs[c]->SetKnobPosition(0);
        }
        return;
    }
    if (Terminated() || !Device)
        return;
    // A clear bit leaves its box as it is: unchecked, as built.
    readGeneralWord([this](int32_t word) {
        for (size_t k = 0; k < LinkBoxes.size(); ++k)
            PanelKit::SetCheck(LinkBoxes[k], word & (1 << k));
    });
    // A read that fails shows its box and leaves its channel unread; a
    // time-out ends the read-back, the channels after it unread too.
    for (int c = 0; c < n && rb.Go(); ++c) {
        int32_t w[9];
        if (!rb.Ok(Device->GetLocalChannelData(w, c), QStringLiteral("errorStatus:%1 in GetCurrentSettings.")))
            continue;
        rb.Fill(ChannelSection(c), [&] {
            PanelKit::SetButton(LimiterBypassButtons[c], w[0] != 0);
            PanelKit::SetKnob(LimiterThresholdKnobs[c], UNCRUNCH_Compressor(2, w[1]) - 23.0);
            PanelKit::SetKnob(LimiterAttackKnobs[c], UNCRUNCH_Compressor(0, w[3]));
            PanelKit::SetKnob(LimiterReleaseKnobs[c], UNCRUNCH_Compressor(1, w[4]));
            PanelKit::SetFader(GainFaders[c], w[6]);
            PanelKit::SetButton(MuteButtons[c], w[7] & 1);
            PanelKit::SetButton(InvertButtons[c], w[7] & 2);
            PanelKit::SetKnob(DelayKnobs[c], UNCRUNCH_Delay(1, 0, w[8]));
        });
        // The ratio has no control and is always 100: anything else, a word
        // with no ratio at all included, is put back to 100.
        const double ratio = UNCRUNCH_Compressor(4, w[2]);
        if (!std::isfinite(ratio) || std::trunc(ratio + 0.5) != 100.0)
            Device->SetLimiterRatio(c, 100.0);
    }
    rb.End();
}

void TZunderCtlForm::GetControlData(TZunderK8CtrlData* r, int c) const {
    r->LimiterBypass = PanelKit::Value(LimiterBypassButtons[c]);
    r->LimiterThreshold = PanelKit::Value(LimiterThresholdKnobs[c]);
    r->LimiterRatio = 100.0;
    r->LimiterAttack = PanelKit::Value(LimiterAttackKnobs[c]);
    r->LimiterRelease = PanelKit::Value(LimiterReleaseKnobs[c]);
    getStrip(r, c);
}

void TZunderCtlForm::SetControlData(const TZunderK8CtrlData* r, int c) {
    PanelKit::SetButton(LimiterBypassButtons[c], r->LimiterBypass != 0);
    PanelKit::SetKnob(LimiterThresholdKnobs[c], r->LimiterThreshold);
    PanelKit::SetKnob(LimiterAttackKnobs[c], r->LimiterAttack);
    PanelKit::SetKnob(LimiterReleaseKnobs[c], r->LimiterRelease);
    setStrip(r, c);
}

// ---- handlers ---------------------------------------------------------------------------

void TZunderCtlForm::bindHandlers() {
    using D = TZunderDevice;
    bindBypass(LimiterBypassButtons, "Error in LimiterBypassClick.", &D::SetLimiterBypass);
    bindKnobs(LimiterThresholdKnobs, "Error in LimiterThresholdChange.", &D::SetLimiterThreshold);
    bindKnobs(LimiterAttackKnobs, "Error in LimiterAttackChange.", &D::SetLimiterAttack);
    bindKnobs(LimiterReleaseKnobs, "Error in LimiterReleaseChange.", &D::SetLimiterRelease);
    bindGainAndDelay();
}

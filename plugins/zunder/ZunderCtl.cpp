#include "ZunderCtl.h"
#include "ReadBack.h"

#include "IoPanelFlows.h"
#include "StoreAsDefault.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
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
    static const TZunderFormModel m{TZunderDeviceModel::K8(), TIoMeterModel::ZunderK8(),
                                    {"Quenlor Vida ZunderK8", 4, 8, 10}, "ZunderK8CtlForm", "Zunder K8 Controls",
                                    "ZunderK8", "Zunder K8: Unable to initialise",
                                    {"CH 1+2 Output", "CH 3+4 Output", "CH 5+6 Output", "CH 7+8 Output"},
                                    689, 255, 10, false};
    return m;
}

const TZunderFormModel& TZunderFormModel::V2() {
    static const TZunderFormModel m{TZunderDeviceModel::V2(), TIoMeterModel::ZunderV2(),
                                    {"Quenlor Vida ZunderV2", 0, 2, 50}, "ZunderV2CtlForm", "Zunder V2 Controls",
                                    "ZunderV2", "Zunder V2: Unable to initialise", {}, 686, 258, 50, true};
    return m;
}

namespace {

TPanelBase::Style styleOf() {
    TPanelBase::Style s;
    s.demoText = QStringLiteral("Demo mode");
    s.redFailure = false;   // a plain text panel
    s.fatalEndsApplication = true;
    return s;
}

using PanelKit::Knob;

TControlButton* button(const QString& name, int tag, const QString& caption, VclColor colour) {
    auto* b = new TControlButton;
    b->setObjectName(name);
    b->SetTag(tag);
    b->SetCaption(caption);
    b->SetColor(colour);
    return b;
}

bool lit(const TControlButton* b) { return b->GetBtnActive(); }

}  // namespace

TZunderCtlForm::TZunderCtlForm(const TZunderFormModel& model, const PluginEntry::PanelArgs& args, Options options)
    : TPanelBase(args, styleOf()), DeviceIP(args.ipAddress), model_(model), options_(std::move(options)) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(QString::fromLatin1(model_.formName));
    setWindowTitle(QString::fromLatin1(model_.caption) + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    buildUi();
    bindHandlers();
    FormCreate();
}

TZunderCtlForm::~TZunderCtlForm() {
    StopThreads();
    MeterThread = nullptr;
    delete Device;
    Device = nullptr;
}

void TZunderCtlForm::FormCreate() {
    try {
        QPointer<TZunderCtlForm> self(this);
        TIoMeterThread::Panel mp;
        mp.update = [self](const TIoMeterThread::Values& v) {
            if (self)
                self->showMeters(v);
        };
        mp.showUpdateFailed = [self](const QString& t) {
            if (self)
                self->SetPanel2(t);
        };
        MeterThread = new TIoMeterThread(model_.meters, IPAddress.toStdString(), options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
        TZunderDevice::Settings ds;
        ds.demo = DemoMode != 0;
        ds.folder = options_.folder;
        ds.fatal = FatalReporter();
        Device = new TZunderDevice(model_.device, DemoMode ? std::string("0.0.0.0") : IPAddress.toStdString(), false, ds);
        if (!DemoMode)
            store_ = std::make_unique<TStoreAsDefault>();
        if (PageControl1)
            PageControl1->setCurrentIndex(0);
        ProgressBar->setValue(0);
    } catch (const std::exception&) {
        InitialiseFailed(QString::fromLatin1(model_.initFailText));
    }
}

void TZunderCtlForm::FormShow() {
    IoPanel::ShowStart(this, btnFreezeSetup, QStringLiteral("Demo mode"));
    GetCurrentSettings();
    MarkFilled();
}

QString TZunderCtlForm::GetDeviceIP() const {
    return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
}

int TZunderCtlForm::GetStereoLinkedInputChannel(int c) const {
    for (size_t k = 0; k < LinkBoxes.size(); ++k)
        if (LinkBoxes[k]->isChecked() && (c == 2 * static_cast<int>(k) || c == 2 * static_cast<int>(k) + 1))
            return c ^ 1;
    return -1;
}

int32_t TZunderCtlForm::LinkWord() const {
    int32_t w = 0;
    for (size_t k = 0; k < LinkBoxes.size(); ++k)
        if (LinkBoxes[k]->isChecked())
            w |= 1 << k;
    return w;
}

// ---- layout -------------------------------------------------------------------------

void TZunderCtlForm::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QWidget* corner = IoPanel::BuildCorner(this, btnFreezeSetup, [this] { btnFreezeSetupClick(); });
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
    v->addWidget(BuildStatusBar());
    setFixedSize(model_.width, model_.height);
}

QWidget* TZunderCtlForm::buildStrip(int c) {
    const QString n = QString::number(c + 1);
    auto* box = new QGroupBox(QStringLiteral("CH ") + n + QStringLiteral(" Output"));
    box->setObjectName(QStringLiteral("gbOutput") + n);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(3, 0, 3, 0);
    h->setSpacing(2);
    LimiterBypassButtons[c] = button(QStringLiteral("btnLimitBypass") + n, c, QStringLiteral("B"), clRed);
    LimiterThresholdKnobs[c] = Knob(QStringLiteral("cklLimiterThreshold") + n, c, -100, 0, 0, QStringLiteral("dB"), clBlue);
    LimiterAttackKnobs[c] = Knob(QStringLiteral("cklLimiterAttack") + n, c, 0.001, 1, 0.001, QStringLiteral("s"), clAqua, false, true);
    LimiterReleaseKnobs[c] = Knob(QStringLiteral("cklLimiterRelease") + n, c, 0.01, 30, 0.01, QStringLiteral("s"),
                                  clBlack, false, true);
    auto* ll = new QGridLayout;
    ll->addWidget(PanelKit::Captioned(LimiterThresholdKnobs[c], QStringLiteral("Threshold")), 0, 0);
    ll->addWidget(PanelKit::Captioned(LimiterAttackKnobs[c], QStringLiteral("Attack")), 1, 0);
    ll->addWidget(PanelKit::Captioned(LimiterReleaseKnobs[c], QStringLiteral("Release")), 1, 1);
    auto* by = new QVBoxLayout;
    by->addWidget(LimiterBypassButtons[c], 0, Qt::AlignHCenter);
    by->addWidget(PanelKit::SmallLabel(QStringLiteral("Bypass")));
    ll->addLayout(by, 0, 1);
    h->addWidget(PanelKit::Group(QStringLiteral("Limiter"), ll));

    DelayKnobs[c] = Knob(QStringLiteral("cklDelay") + n, c, 0, model_.delayMax, 0, QStringLiteral("ms"), clBlack);
    auto* dl = new QVBoxLayout;
    dl->addWidget(DelayKnobs[c], 0, Qt::AlignHCenter);
    dl->addStretch(1);
    h->addWidget(PanelKit::Group(QStringLiteral("Delay"), dl));

    GainFaders[c] = PanelKit::Fader(QStringLiteral("fdrGain") + n, c, 150);
    GainFaders[c]->SetDivisions(14);
    if (!model_.pages.empty()) {
        // The paged form keeps its size with the link box and the button row
        // under the strips: the fader takes the height left, value box and all.
        GainFaders[c]->setMinimumHeight(90);
        GainFaders[c]->setMaximumHeight(150);
        GainFaders[c]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    GainMeters[c] = PanelKit::LevelMeter(QStringLiteral("mtrGain") + n, 120);
    GainMeters[c]->SetBarHeight(5);
    GainMeters[c]->SetRed(93);
    ClipLEDs[c] = PanelKit::Led(QStringLiteral("ledGainClip") + n);
    MuteButtons[c] = button(QStringLiteral("cbtnGainMute") + n, c, QStringLiteral("M"), clRed);
    InvertButtons[c] = button(QStringLiteral("cbtnGainInvert") + n, c, QStringLiteral("I"), clYellow);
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
    if (model_.device.stereoLink) {
        int32_t word = 0;
        const int r = Device->GetGeneralData(&word);
        if (r != 0)
            return TerminateApp(QStringLiteral("errorStatus:%1 in GetCurrentSettings-GetGeneralData.").arg(r));
        // A clear bit leaves its box as it is.
        for (size_t k = 0; k < LinkBoxes.size(); ++k)
            if (word & (1 << k))
                IoPanel::SetBox(LinkBoxes[k], true);
    }
    generalRead_ = true;   // read, or a model without the word
    channelsRead_ = 0;
    TReadBack rb(this);
    for (int c = 0; c < n && rb.Go(); ++c) {
        int32_t w[9];
        if (!rb.Ok(Device->GetLocalChannelData(w, c), QStringLiteral("errorStatus:%1 in GetCurrentSettings.")))
            continue;
        ++channelsRead_;
        LimiterBypassButtons[c]->SetBtnActive(w[0] != 0);
        PanelKit::SetKnob(LimiterThresholdKnobs[c], UNCRUNCH_Compressor(2, w[1]) - 23.0);
        // The ratio has no control and is always 100: anything else, a word
        // with no ratio at all included, is put back to 100.
        const double ratio = UNCRUNCH_Compressor(4, w[2]);
        if (!std::isfinite(ratio) || std::trunc(ratio + 0.5) != 100.0)
            Device->SetLimiterRatio(c, 100.0);
        PanelKit::SetKnob(LimiterAttackKnobs[c], UNCRUNCH_Compressor(0, w[3]));
        PanelKit::SetKnob(LimiterReleaseKnobs[c], UNCRUNCH_Compressor(1, w[4]));
        PanelKit::SetFader(GainFaders[c], w[6]);
        MuteButtons[c]->SetBtnActive(w[7] & 1);
        InvertButtons[c]->SetBtnActive(w[7] & 2);
        PanelKit::SetKnob(DelayKnobs[c], UNCRUNCH_Delay(1, 0, w[8]));
    }
}

void TZunderCtlForm::showMeters(const TIoMeterThread::Values& v) {
    for (int c = 0; c < model_.device.channels; ++c) {
        GainMeters[c]->SetLevel(v.levels[c]);
        IoPanel::ShowClip(ClipLEDs[c], ClipLedOn[c], v.clips[c]);
    }
}

void TZunderCtlForm::GetControlData(TZunderK8CtrlData* r, int c) const {
    r->LimiterBypass = lit(LimiterBypassButtons[c]);
    r->LimiterThreshold = LimiterThresholdKnobs[c]->GetKnobPosition();
    r->LimiterRatio = 100.0;
    r->LimiterAttack = LimiterAttackKnobs[c]->GetKnobPosition();
    r->LimiterRelease = LimiterReleaseKnobs[c]->GetKnobPosition();
    r->Gain = GainFaders[c]->GetFaderPosition();
    r->Mute = lit(MuteButtons[c]);
    r->Invert = lit(InvertButtons[c]);
    r->Delay = DelayKnobs[c]->GetKnobPosition();
}

void TZunderCtlForm::SetControlData(const TZunderK8CtrlData* r, int c) {
    LimiterBypassButtons[c]->SetBtnActive(r->LimiterBypass != 0);
    PanelKit::SetKnob(LimiterThresholdKnobs[c], r->LimiterThreshold);
    PanelKit::SetKnob(LimiterAttackKnobs[c], r->LimiterAttack);
    PanelKit::SetKnob(LimiterReleaseKnobs[c], r->LimiterRelease);
    PanelKit::SetFader(GainFaders[c], r->Gain);
    MuteButtons[c]->SetBtnActive(r->Mute != 0);
    InvertButtons[c]->SetBtnActive(r->Invert != 0);
    PanelKit::SetKnob(DelayKnobs[c], r->Delay);
}

// ---- handlers ---------------------------------------------------------------------------

void TZunderCtlForm::bindHandlers() {
    const int n = model_.device.channels;
    auto family = [this, n](auto& controls, auto signal, const char* rangeText, auto op, auto follow) {
        IoPanel::BindFamily(this, controls, n, signal, rangeText,
                            [this](int c) { return GetStereoLinkedInputChannel(c); }, op, follow);
    };
    using K = TLabeledKnob;
    using B = TControlButton;
    family(LimiterBypassButtons, &B::OnClick, "Error in LimiterBypassClick.",
           [this](int c, int p, B* b) { return Device->SetLimiterBypass(c, lit(b) ? 1 : 0, p); },
           IoPanel::FollowButton(LimiterBypassButtons));
    family(LimiterThresholdKnobs, &K::OnChange, "Error in LimiterThresholdChange.",
           [this](int c, int p, K* k) { return Device->SetLimiterThreshold(c, k->GetKnobPosition(), p); },
           IoPanel::FollowKnob(LimiterThresholdKnobs));
    family(LimiterAttackKnobs, &K::OnChange, "Error in LimiterAttackChange.",
           [this](int c, int p, K* k) { return Device->SetLimiterAttack(c, k->GetKnobPosition(), p); },
           IoPanel::FollowKnob(LimiterAttackKnobs));
    family(LimiterReleaseKnobs, &K::OnChange, "Error in LimiterReleaseChange.",
           [this](int c, int p, K* k) { return Device->SetLimiterRelease(c, k->GetKnobPosition(), p); },
           IoPanel::FollowKnob(LimiterReleaseKnobs));
    family(GainFaders, &TFader::OnChange, "Error in InputGainChange.",
           [this](int c, int p, TFader* f) {
               return Device->SetOutputGain(c, f->GetFaderPosition(), lit(MuteButtons[c]), lit(InvertButtons[c]), p);
           },
           [this](int, int p, TFader* f) {
               if (p >= 0)
                   GainFaders[p]->SetFaderPosition(f->GetFaderPosition());
           });
    family(MuteButtons, &B::OnClick, "Error in InputGainMuteClick.",
           [this](int c, int p, B* b) {
               return Device->SetOutputGainMuteInvert(c, GainFaders[c]->GetFaderPosition(), lit(b),
                                                      lit(InvertButtons[c]), p);
           },
           IoPanel::FollowButton(MuteButtons));
    family(InvertButtons, &B::OnClick, "Error in InputGainInvertClick.",
           [this](int c, int p, B* b) {
               return Device->SetOutputGainMuteInvert(c, GainFaders[c]->GetFaderPosition(), lit(MuteButtons[c]),
                                                      lit(b), p);
           },
           IoPanel::FollowButton(InvertButtons));
    family(DelayKnobs, &K::OnChange, "Error in InputDelayChange.",
           [this](int c, int p, K* k) {
               lastDelay_ = k->GetKnobPosition();
               return Device->SetOutputDelay(c, lastDelay_, p);
           },
           [this](int, int p, K* k) {
               if (DemoMode)
                   lastDelay_ = k->GetKnobPosition();
               if (model_.delayBackOnSender)
                   k->SetKnobPosition(lastDelay_);
               else if (p >= 0)
                   DelayKnobs[p]->SetKnobPosition(lastDelay_);
           });
}

void TZunderCtlForm::cbLinkClick(QCheckBox* sender) {
    const int first = sender ? sender->property("Tag").toInt() * 2 - 2 : -1;
    auto rec = std::make_shared<TZunderK8CtrlData>();
    IoPanel::LinkFlow flow;
    flow.sendWord = [this] { return Device->SetStereoLink(LinkWord()); };
    flow.copy = [this, first, rec] {
        if (first < 0 || first + 1 >= model_.device.channels)
            return 0;
        GetControlData(rec.get(), first);
        return Device->SetLocalChannelData(*rec, first + 1);
    };
    flow.shown = [this, first, rec] {
        if (first < 0 || first + 1 >= model_.device.channels)
            return;
        GetControlData(rec.get(), first);
        SetControlData(rec.get(), first + 1);
    };
    flow.declinedText = QStringLiteral("SNMP update failed");
    IoPanel::LinkClicked(this, sender, flow);
}

// ---- settings files and Store as Default ---------------------------------------------

bool TZunderCtlForm::storeAsDefault() {
    return IoPanel::RunStore(this, store_.get(), GetDeviceIP().toStdString(), options_.storeDeadlineMs);
}

void TZunderCtlForm::btnFreezeSetupClick() {
    PausedThreads paused = PauseThreads();
    storeAsDefault();
}

PanelFiles::Flow TZunderCtlForm::fileFlow() {
    const bool general = model_.file.generalBytes > 0;
    PanelFiles::Flow f = IoPanel::FileFlow({model_.shortName, model_.file.Size(), general, &generalRead_,
                                            &channelsRead_, model_.device.channels, [this] { storeAsDefault(); }});
    f.gather = [this] {
        ZunderFile::Settings s;
        for (QCheckBox* b : LinkBoxes)
            s.general.push_back(b->isChecked() ? 1 : 0);
        for (int c = 0; c < model_.device.channels; ++c) {
            TZunderK8CtrlData d;
            GetControlData(&d, c);
            s.channels.push_back(d);
        }
        return PanelFiles::Gathered{ZunderFile::Encode(model_.file, s)};
    };
    f.check = [this, general](const QByteArray& bytes) {
        return IoPanel::CheckFile(general, [&] { return ZunderFile::Decode(model_.file, bytes); });
    };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        // Everything is checked before anything is shown or sent.
        const ZunderFile::Decoded d = ZunderFile::Decode(model_.file, file);
        if (!d.settings)
            return ZunderFile::LoadErrorText(d.failed);
        const bool send = !DemoMode && !Terminated();
        if (model_.file.generalBytes > 0) {
            // Link flags check their boxes; no channel is copied.
            for (size_t k = 0; k < LinkBoxes.size(); ++k)
                IoPanel::SetBox(LinkBoxes[k], d.settings->general[k]);
            if (send && Device->SetGeneralData(d.settings->general) != 0)
                return ZunderFile::LoadErrorText(ZunderFile::Section::General);
        }
        generalRead_ = true;
        channelsRead_ = model_.device.channels;   // the file's values are the user's choice
        bool ok = true;
        for (int c = 0; c < model_.device.channels; ++c) {
            const TZunderK8CtrlData& rec = d.settings->channels[c];
            SetControlData(&rec, c);
            if (send && Device->SetLocalChannelData(rec, c) != 0)
                ok = false;
        }
        if (!ok)
            return ZunderFile::LoadErrorText(ZunderFile::Section::Channels);
        return std::nullopt;
    };
    return f;
}

void TZunderCtlForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TZunderCtlForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

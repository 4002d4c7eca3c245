#include "IoPanelForm.h"

#include "ReadBack.h"
#include "StoreAsDefault.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "UnitValues.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>

#include <exception>

namespace {

TPanelBase::Style styleOf(const TIoFormFrame& f) {
    TPanelBase::Style s;
    s.demoText = QString::fromLatin1(f.demoText);
    s.redFailure = f.redPanel2;
    s.fatalEndsApplication = true;
    return s;
}

bool lit(const TControlButton* b) { return b->GetBtnActive(); }

}  // namespace

TIoPanelForm::TIoPanelForm(const PluginEntry::PanelArgs& args, const TIoFormFrame& frame, Options options)
    : TPanelBase(args, styleOf(frame)), DeviceIP(args.ipAddress), frame_(frame), options_(std::move(options)) {
    if (options_.folder.isEmpty())
        options_.folder = PluginEntry::PluginFolder();
    setObjectName(QString::fromLatin1(frame_.formName));
    setWindowTitle(QString::fromLatin1(frame_.caption) + QStringLiteral(" - ") + IPAddress);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
}

void TIoPanelForm::Create() {
    buildUi();
    bindHandlers();
    makeSections();
    FormCreate();
}

void TIoPanelForm::makeSections() {
    if (frame_.generalSection) {
        std::vector<QWidget*> boxes(LinkBoxes.begin(), LinkBoxes.end());
        boxes.insert(boxes.end(), MonoMixBoxes.begin(), MonoMixBoxes.end());
        for (QWidget* w : moreGeneralControls())
            boxes.push_back(w);
        generalSection_ = ReadBack().Section(QString::fromLatin1(frame_.generalName), std::move(boxes));
    }
    for (int c = 0; c < frame_.channels; ++c) {
        std::vector<QWidget*> controls{stripBoxes_[static_cast<size_t>(c)]};
        // A new link copies the pair's first channel to the second.
        for (QCheckBox* b : LinkBoxes)
            if (linkFirst(b) == c)
                controls.push_back(b);
        channelSections_[static_cast<size_t>(c)] =
            ReadBack().Section(QStringLiteral("CH ") + QString::number(c + 1), std::move(controls));
    }
}

bool TIoPanelForm::ChannelsRead() const {
    return TReadBack::AllRead({channelSections_.begin(), channelSections_.begin() + frame_.channels});
}

bool TIoPanelForm::GeneralRead() const { return !generalSection_ || generalSection_->Read(); }

void TIoPanelForm::FormCreate() {
    try {
        QPointer<TIoPanelForm> self(this);
        TIoMeterThread::Panel mp;
        mp.update = [self](const TIoMeterThread::Values& v) {
            if (self)
                self->showMeters(v);
        };
        mp.showUpdateFailed = LossReporter();
        MeterThread = new TIoMeterThread(frame_.meters, IPAddress.toStdString(), options_.folder, mp);
        AddThread(MeterThread, ThreadRole::Meter);
        makeDevice(DemoMode ? std::string("0.0.0.0") : IPAddress.toStdString());
        if (!DemoMode)
            store_ = std::make_unique<TStoreAsDefault>();
        if (PageControl1)
            PageControl1->setCurrentIndex(0);
        ProgressBar->setValue(0);
        afterCreate();
    } catch (const std::exception&) {
        InitialiseFailed(QString::fromLatin1(frame_.initFailText), frame_.initFailureClosesPanel);
    }
}

void TIoPanelForm::FormShow() {
    if (frame_.zeroesMeters)
        ZeroMeters();
    IoPanel::ShowStart(this, btnFreezeSetup, QString::fromLatin1(frame_.demoText));
    GetCurrentSettings();
    MarkFilled();
}

void TIoPanelForm::ZeroMeters() {
    for (int c = 0; c < frame_.channels; ++c)
        GainMeters[c]->Draw(0);
}

void TIoPanelForm::showMeters(const TIoMeterThread::Values& v) {
    for (int c = 0; c < frame_.channels; ++c)
        GainMeters[c]->SetLevel(v.levels[c]);
    for (int c = 0; c < frame_.channels; ++c)
        IoPanel::ShowClip(ClipLEDs[c], ClipLedOn[c], v.clips[c]);
}

QWidget* TIoPanelForm::buildCorner() {
    return BuildStoreCorner(btnFreezeSetup, QString(), [this] { btnFreezeSetupClick(); });
}

void TIoPanelForm::finishLayout(QVBoxLayout* v, int width, int height) {
    v->addWidget(BuildStatusBar());
    setFixedSize(width, height);
}

QGroupBox* TIoPanelForm::StripBox(int c, const QString& kind, QLayout* layout, int verticalMargin) {
    const QString n = QString::number(c + 1);
    auto* box = new QGroupBox(QStringLiteral("CH ") + n + QLatin1Char(' ') + kind);
    box->setObjectName(QStringLiteral("gb") + kind + n);
    box->setLayout(layout);
    if (c >= 0 && c < 8)
        stripBoxes_[static_cast<size_t>(c)] = box;
    layout->setContentsMargins(3, verticalMargin, 3, verticalMargin);
    layout->setSpacing(2);
    return box;
}

void TIoPanelForm::buildGainAndDelay(int c, double delayMax, int faderHeight, int meterHeight) {
    const QString n = QString::number(c + 1);
    DelayKnobs[c] = PanelKit::Knob(QStringLiteral("cklDelay") + n, c, 0, delayMax, 0, QStringLiteral("ms"), clBlack);
    GainFaders[c] = PanelKit::Fader(QStringLiteral("fdrGain") + n, c, faderHeight);
    GainFaders[c]->SetDivisions(14);
    PanelKit::MeterBars bars;
    bars.barHeight = 5;
    bars.red = 93;
    GainMeters[c] = PanelKit::LevelMeter(QStringLiteral("mtrGain") + n, meterHeight, bars);
    ClipLEDs[c] = PanelKit::Led(QStringLiteral("ledGainClip") + n);
    MuteButtons[c] = IoPanel::Button(QStringLiteral("cbtnGainMute") + n, c, QStringLiteral("M"), clRed);
    InvertButtons[c] = IoPanel::Button(QStringLiteral("cbtnGainInvert") + n, c, QStringLiteral("I"), clYellow);
}

void TIoPanelForm::BuildDynamics(int c, const Dynamics& d, TControlButton*& bypass, TLabeledKnob*& threshold,
                                 TLabeledKnob*& attack, TLabeledKnob*& release) {
    const QString n = QString::number(c + 1);
    bypass = IoPanel::Button(QString::fromLatin1(d.bypass) + n, c, QStringLiteral("B"), clRed);
    threshold = PanelKit::Knob(QString::fromLatin1(d.threshold) + n, c, -100, 0, 0, QStringLiteral("dB"), clBlue);
    attack = PanelKit::Knob(QString::fromLatin1(d.attack) + n, c, 0.001, 1, 0.001, QStringLiteral("s"), clAqua,
                            d.logTimes, true);
    release = PanelKit::Knob(QString::fromLatin1(d.release) + n, c, 0.01, 30, 0.01, QStringLiteral("s"), clBlack,
                             d.logTimes, true);
}

// ---- links --------------------------------------------------------------------------

int TIoPanelForm::linkFirst(const QCheckBox* box) const {
    return box->property("Tag").toInt() * 2 - 2 + frame_.linkOffset;
}

int TIoPanelForm::GetStereoLinkedInputChannel(int c) const {
    for (const QCheckBox* b : LinkBoxes) {
        if (!b->isChecked())
            continue;
        const int first = linkFirst(b);
        if (c == first)
            return first + 1;
        if (c == first + 1)
            return first;
    }
    return -1;
}

int32_t TIoPanelForm::LinkWord() const {
    int32_t w = 0;
    const std::vector<uint8_t> flags = generalFlags();
    for (size_t k = 0; k < flags.size(); ++k)
        if (flags[k])
            w |= 1 << k;
    return w;
}

std::vector<uint8_t> TIoPanelForm::generalFlags() const {
    std::vector<uint8_t> flags;
    for (const auto* boxes : {&LinkBoxes, &MonoMixBoxes})
        for (QCheckBox* b : *boxes)
            flags.push_back(PanelKit::Value(b) ? 1 : 0);
    return flags;
}

void TIoPanelForm::showGeneral(const std::vector<uint8_t>& flags) {
    size_t k = 0;
    for (const auto* boxes : {&LinkBoxes, &MonoMixBoxes})
        for (QCheckBox* b : *boxes) {
            if (k < flags.size())
                PanelKit::SetCheck(b, flags[k] != 0);
            ++k;
        }
}

void TIoPanelForm::cbLinkClick(QCheckBox* sender) {
    const int first = sender ? linkFirst(sender) : -1;
    const bool pair = first >= 0 && first + 1 < frame_.channels;
    IoPanel::LinkFlow flow;
    flow.sendWord = [this] { return sendLinkWord(); };
    flow.copy = [this, first, pair] { return pair ? sendCopy(first) : 0; };
    // The copy wrote every object of the record: the second channel is read.
    flow.shown = [this, first, pair] {
        if (pair)
            ReadBack().Fill(ChannelSection(first + 1), [&] { showCopy(first); });
    };
    flow.copyLost = [this, first, pair] {
        if (pair)
            ReadBack().Unread({ChannelSection(first + 1)});
    };
    if (generalSection_)
        flow.wordSections = {generalSection_};
    flow.declinedText = QString::fromLatin1(frame_.linkDeclinedText);
    IoPanel::LinkClicked(this, sender, flow);
}

// ---- the strips both families have ----------------------------------------------------

void TIoPanelForm::bindGainAndDelay() {
    using K = TLabeledKnob;
    using B = TControlButton;
    using PanelKit::Value;
    // The gain word carries mute and invert, the mute-invert word both
    // buttons: what the user did not touch goes as the unit has it.
    family(GainFaders, &TFader::OnChange, "Error in InputGainChange.",
           [this](int c, int p, TFader* f) {
               return sendGain(c, f->GetFaderPosition(), Value(MuteButtons[c]), Value(InvertButtons[c]), p);
           },
           [this](int, int p, TFader* f) {
               if (p >= 0)
                   GainFaders[p]->SetFaderPosition(f->GetFaderPosition());
           });
    family(MuteButtons, &B::OnClick, "Error in InputGainMuteClick.",
           [this](int c, int p, B* b) {
               return sendGainMuteInvert(c, Value(GainFaders[c]), lit(b), Value(InvertButtons[c]), p);
           },
           [this](int c, int p, B* b) {
               if (p < 0)
                   return;
               MuteButtons[p]->SetBtnActive(lit(b));
               IoPanel::Carried(InvertButtons[c], InvertButtons[p]);
           });
    family(InvertButtons, &B::OnClick, "Error in InputGainInvertClick.",
           [this](int c, int p, B* b) {
               return sendGainMuteInvert(c, Value(GainFaders[c]), Value(MuteButtons[c]), lit(b), p);
           },
           [this](int c, int p, B* b) {
               if (p < 0)
                   return;
               InvertButtons[p]->SetBtnActive(lit(b));
               IoPanel::Carried(MuteButtons[c], MuteButtons[p]);
           });
    family(DelayKnobs, &K::OnChange, "Error in InputDelayChange.",
           [this](int c, int p, K* k) {
               lastDelay_ = k->GetKnobPosition();
               return sendDelay(c, lastDelay_, p);
           },
           [this](int, int p, K* k) {
               if (DemoMode)
                   lastDelay_ = k->GetKnobPosition();
               // The delay the unit's word stands for: on the partner, or on
               // the sender itself.
               if (frame_.delayBackOnSender) {
                   k->SetKnobPosition(lastDelay_);
                   PanelKit::RecordUnit(k, lastDelay_);
               } else if (p >= 0)
                   DelayKnobs[p]->SetKnobPosition(lastDelay_);
           });
}

// ---- settings files and Store as Default ---------------------------------------------

bool TIoPanelForm::storeAsDefault() {
    return IoPanel::RunStore(this, store_.get(), GetDeviceIP().toStdString(), options_.storeDeadlineMs);
}

void TIoPanelForm::btnFreezeSetupClick() {
    PausedThreads paused = PauseThreads();
    storeAsDefault();
}

PanelFiles::Flow TIoPanelForm::fileFlow() {
    PanelFiles::Flow f = IoPanel::FileFlow({frame_.shortName, frame_.fileSize, frame_.generalSection,
                                            [this] { return GeneralRead(); }, [this] { return ChannelsRead(); },
                                            [this] { storeAsDefault(); }});
    fileParts(f);
    return f;
}

void TIoPanelForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TIoPanelForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

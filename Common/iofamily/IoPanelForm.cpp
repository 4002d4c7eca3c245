#include "IoPanelForm.h"

#include "IoDevice.h"
#include "IoWords.h"

#include "ReadBack.h"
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
#include <QGroupBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <tuple>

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

TIoFormFrame TIoFamilyFrame::Frame(const TIoMeterModel& meters, const TIoModelFrame& own) const {
    return {.meters = meters,
            .formName = own.formName,
            .caption = own.caption,
            .shortName = own.shortName,
            .initFailText = own.initFailText,
            .demoText = own.demoText,
            .linkDeclinedText = linkDeclinedText,
            .channelReadText = channelReadText,
            .generalName = generalName,
            .linkOffset = own.linkOffset,
            .redPanel2 = own.redPanel2,
            .delayBackOnSender = own.delayBackOnSender,
            .zeroesMeters = own.zeroesMeters,
            .initFailureClosesPanel = own.initFailureClosesPanel,
            .strip = strip};
}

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
    TReadBack& rb = ReadBack();
    if (frame_.generalSection) {
        std::vector<QWidget*> boxes(LinkBoxes.begin(), LinkBoxes.end());
        boxes.insert(boxes.end(), MonoMixBoxes.begin(), MonoMixBoxes.end());
        for (QWidget* w : moreGeneralControls())
            boxes.push_back(w);
        generalSection_ = rb.Section(QString::fromLatin1(frame_.generalName), std::move(boxes));
        rb.Reader({generalSection_}, [this] { readGeneral(); });
    }
    for (int c = 0; c < frame_.channels; ++c) {
        std::vector<QWidget*> controls{stripBoxes_[static_cast<size_t>(c)]};
        // A new link copies the pair's first channel to the second.
        for (QCheckBox* b : LinkBoxes)
            if (linkFirst(b) == c)
                controls.push_back(b);
        channelSections_[static_cast<size_t>(c)] =
            rb.Section(QStringLiteral("CH ") + QString::number(c + 1), std::move(controls));
        rb.Reader({channelSections_[static_cast<size_t>(c)]}, [this, c] { readChannel(c); });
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
    // The meters start once the panel is filled: their polls would only slow
    // the read-back down.
    StartThreads();
}

void TIoPanelForm::GetCurrentSettings() {
    TReadBack& rb = ReadBack();
    rb.Begin();
    if (DemoMode)
        showDemoValues();
    else if (!Terminated())
        // A read that fails shows its box and leaves its section unread; a
        // time-out ends the read-back, the sections after it unread too,
        // and read again once the unit answers.
        rb.ReadAll();
    rb.End();
}

void TIoPanelForm::showDemoValues() {
    for (QCheckBox* b : LinkBoxes)
        IoPanel::SetBox(b, true);
    for (int c = 0; c < frame_.channels; ++c) {
        dynBypass_[c]->SetBtnActive(true);
        dynThreshold_[c]->SetKnobPosition(0);
        dynAttack_[c]->SetKnobPosition(0.01);
        dynRelease_[c]->SetKnobPosition(0.1);
        GainFaders[c]->SetFaderPosition(0);
        DelayKnobs[c]->SetKnobPosition(0);
        showDemoChannel(c);
    }
}

void TIoPanelForm::showLinkWord(int32_t word) {
    int k = 0;
    for (const auto* boxes : {&LinkBoxes, &MonoMixBoxes})
        for (QCheckBox* b : *boxes)
            PanelKit::SetCheck(b, word & (1 << k++));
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

QGroupBox* TIoPanelForm::beginStrip(int c, QLayout* layout, TControlButton*& bypass, TLabeledKnob*& threshold,
                                     TLabeledKnob*& attack, TLabeledKnob*& release) {
    const TIoStripFrame& f = frame_.strip;
    const QString n = QString::number(c + 1);
    const QString kind = QString::fromLatin1(f.kind);
    auto* box = new QGroupBox(QStringLiteral("CH ") + n + QLatin1Char(' ') + kind);
    box->setObjectName(QStringLiteral("gb") + kind + n);
    box->setLayout(layout);
    stripBoxes_[static_cast<size_t>(c)] = box;
    layout->setContentsMargins(3, f.margin, 3, f.margin);
    layout->setSpacing(2);

    DelayKnobs[c] = PanelKit::Knob(QStringLiteral("cklDelay") + n, c, 0, frame_.delayMax, 0, QStringLiteral("ms"), clBlack);
    GainFaders[c] = PanelKit::Fader(QStringLiteral("fdrGain") + n, c, f.faderHeight);
    GainFaders[c]->SetDivisions(14);
    PanelKit::MeterBars bars;
    bars.barHeight = 5;
    bars.red = 93;
    GainMeters[c] = PanelKit::LevelMeter(QStringLiteral("mtrGain") + n, f.meterHeight, bars);
    ClipLEDs[c] = PanelKit::Led(QStringLiteral("ledGainClip") + n);
    MuteButtons[c] = IoPanel::Button(QStringLiteral("cbtnGainMute") + n, c, QStringLiteral("M"), clRed);
    InvertButtons[c] = IoPanel::Button(QStringLiteral("cbtnGainInvert") + n, c, QStringLiteral("I"), clYellow);
    // Panel 2 names what a lost write left unknown: the buttons by what
    // they do, not by the box they sit in.
    PanelKit::SetName(MuteButtons[c], QStringLiteral("mute"));
    PanelKit::SetName(InvertButtons[c], QStringLiteral("invert"));
    PanelKit::SetName(GainFaders[c], QStringLiteral("gain"));
    PanelKit::SetName(DelayKnobs[c], QStringLiteral("delay"));

    bypass = dynBypass_[c] = IoPanel::Button(QString::fromLatin1(f.bypass) + n, c, QStringLiteral("B"), clRed);
    PanelKit::SetName(bypass, QString::fromLatin1(f.stage) + QStringLiteral(" bypass"));
    threshold = dynThreshold_[c] =
        PanelKit::Knob(QString::fromLatin1(f.threshold) + n, c, -100, 0, 0, QStringLiteral("dB"), clBlue);
    attack = dynAttack_[c] = PanelKit::Knob(QString::fromLatin1(f.attack) + n, c, 0.001, 1, 0.001, QStringLiteral("s"),
                                           clAqua, f.logTimes, true);
    release = dynRelease_[c] = PanelKit::Knob(QString::fromLatin1(f.release) + n, c, 0.01, 30, 0.01,
                                             QStringLiteral("s"), clBlack, f.logTimes, true);
    return box;
}

QGridLayout* TIoPanelForm::dynamicsGrid(int c) {
    auto* g = new QGridLayout;
    g->addWidget(PanelKit::Captioned(dynThreshold_[c], QStringLiteral("Threshold")), 0, 0);
    g->addWidget(PanelKit::Captioned(dynAttack_[c], QStringLiteral("Attack")), 1, 0);
    g->addWidget(PanelKit::Captioned(dynRelease_[c], QStringLiteral("Release")), 1, 1);
    return g;
}

void TIoPanelForm::showDynamicsWords(int c, int32_t bypass, int32_t threshold, int32_t attack, int32_t release) {
    PanelKit::SetButton(dynBypass_[c], bypass != 0);
    for (auto [knob, word, coding] : {std::tuple{dynThreshold_[c], threshold, &IoWords::Threshold()},
                                      std::tuple{dynAttack_[c], attack, &IoWords::Attack()},
                                      std::tuple{dynRelease_[c], release, &IoWords::Release()}})
        PanelKit::SetKnob(knob, coding->Value(word, knob->GetMin(), knob->GetMax()));
}

void TIoPanelForm::showStripWords(int c, int32_t gainWord, int32_t gainDb, int32_t muteInvert, int32_t delay) {
    // The whole-dB register, or the gain its word plays where the two agree
    // and the word holds a fraction (a typed -58.6 dB plays as such; its
    // register holds -58): what is saved and loaded is then what the unit
    // plays. Muted, the word is 0 and tells nothing: a fraction the unit
    // took while this panel was open is kept as long as the register still
    // agrees with it, so unmuting plays it again.
    double dB = gainDb;
    const int64_t played = std::abs(int64_t(gainWord));
    if (played != 0 && played <= INT32_MAX && IoDevice::GainWord(gainDb, false, false) != played) {
        const double exact = IoWords::Exact(int32_t(played), [](double w) { return UNCRUNCH_Gain(w); },
                                            [](double v) { return CRUNCHER_Gain(v); });
        if (std::isfinite(exact) && std::trunc(exact) == gainDb)
            dB = exact;
    } else if (played == 0 && (muteInvert & 1)) {
        const std::optional<double> kept = PanelKit::UnitValue(GainFaders[c]);
        if (kept && std::isfinite(*kept) && std::trunc(*kept) == gainDb)
            dB = *kept;
    }
    PanelKit::SetFader(GainFaders[c], dB);
    PanelKit::SetButton(MuteButtons[c], muteInvert & 1);
    PanelKit::SetButton(InvertButtons[c], muteInvert & 2);
    showDelay(c, IoWords::DelayMs(delay));
}

void TIoPanelForm::showDelay(int c, double ms) {
    // Shown to 0.1 ms as the word reads, kept as the samples the unit holds:
    // the same word shows the same text whether it was read, copied or
    // loaded.
    TLabeledKnob* k = DelayKnobs[c];
    PanelKit::SetKnob(k, ms);
    const std::optional<double> unit = PanelKit::UnitValue(k);
    const std::optional<int32_t> word = IoWords::DelayWord(ms);
    if (unit && word) {
        k->SetKnobPosition(std::clamp(IoWords::ShownDelayMs(*word), k->GetMin(), k->GetMax()));
        PanelKit::RecordUnit(k, *unit);
    }
}

QVBoxLayout* TIoPanelForm::Labelled(QWidget* w, const QString& caption) {
    auto* v = new QVBoxLayout;
    v->addWidget(w, 0, Qt::AlignHCenter);
    v->addWidget(PanelKit::SmallLabel(caption));
    return v;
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

std::optional<int> TIoPanelForm::knownPartner(int c) const {
    // A demo panel has no unit: its boxes are what they show.
    if (!DemoMode)
        for (const QCheckBox* b : LinkBoxes) {
            const int first = linkFirst(b);
            if ((c == first || c == first + 1) && !PanelKit::UnitValue(b))
                return std::nullopt;
        }
    return GetStereoLinkedInputChannel(c);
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
    flow.copyKnown = [this, first, pair] { return !pair || ChannelSection(first)->Lost().empty(); };
    flow.copy = [this, first, pair] { return pair ? sendCopy(first) : 0; };
    // The copy wrote every object of the record: the second channel is read.
    flow.shown = [this, first, pair] {
        if (pair)
            ReadBack().Fill(ChannelSection(first + 1), [&] { showCopy(first); });
    };
    flow.copyLost = [this, first, pair] {
        if (pair)
            ReadBack().Unread({ChannelSection(first + 1)}, true);
    };
    // The word's answer was lost: once the boxes and the pair are read
    // again, the copy follows if the unit took the link, and the pair is
    // named until it has.
    flow.copyWhenRead = [this, sender, first, pair] {
        if (!pair || !generalSection_)
            return;
        ReadBack().Rewrite({generalSection_, ChannelSection(first), ChannelSection(first + 1)},
                           QStringLiteral("CH %1 copy of CH %2").arg(first + 2).arg(first + 1), [this, sender, first] {
                               if (!PanelKit::Value(sender))
                                   return 0;   // not linked on the unit: nothing to copy
                               const int r = sendCopy(first);
                               if (r == 0)
                                   ReadBack().Fill(ChannelSection(first + 1), [&] { showCopy(first); });
                               return r;
                           });
    };
    flow.declinedText = QString::fromLatin1(frame_.linkDeclinedText);
    IoPanel::LinkClicked(this, sender, flow);
}

// ---- the strips both families have ----------------------------------------------------

void TIoPanelForm::bindGainAndDelay() {
    using K = TLabeledKnob;
    using B = TControlButton;
    using PanelKit::Value;
    // The gain word carries mute and invert, the mute-invert word both
    // buttons: what the user did not touch goes as the unit has it. A linked
    // partner takes the words the write sets, and its gain word is made of
    // its own part of the strip the write leaves (see IoDevice::Strip). The
    // write carries that strip: while a part of it is not the unit's (its
    // channel unread, refused, or lost) the write goes to neither channel,
    // or the partner would play a gain nobody set.
    const auto partnerStrip = [this](int p) -> std::optional<IoDevice::Strip> {
        if (p < 0)
            return std::nullopt;
        const IoDevice::Strip s{Value(GainFaders[p]), Value(MuteButtons[p]), Value(InvertButtons[p])};
        for (const QObject* c : {static_cast<QObject*>(GainFaders[p]), static_cast<QObject*>(MuteButtons[p]),
                                 static_cast<QObject*>(InvertButtons[p])})
            PanelKit::CarryUnitOnly(c);
        return s;
    };
    family(GainFaders, &TFader::OnChange, "Error in InputGainChange.",
           [this, partnerStrip](int c, int p, TFader* f) {
               return sendGain(c, f->GetFaderPosition(), Value(MuteButtons[c]), Value(InvertButtons[c]), p,
                               partnerStrip(p));
           },
           IoPanel::Same(GainFaders));
    family(MuteButtons, &B::OnClick, "Error in InputGainMuteClick.",
           [this, partnerStrip](int c, int p, B* b) {
               return sendGainMuteInvert(c, Value(GainFaders[c]), lit(b), Value(InvertButtons[c]), p,
                                         partnerStrip(p));
           },
           IoPanel::Both(MuteButtons, InvertButtons));
    family(InvertButtons, &B::OnClick, "Error in InputGainInvertClick.",
           [this, partnerStrip](int c, int p, B* b) {
               return sendGainMuteInvert(c, Value(GainFaders[c]), Value(MuteButtons[c]), lit(b), p,
                                         partnerStrip(p));
           },
           IoPanel::Both(InvertButtons, MuteButtons));
    family(DelayKnobs, &K::OnChange, "Error in InputDelayChange.",
           [this](int c, int p, K* k) { return sendDelay(c, k->GetKnobPosition(), p); },
           IoPanel::Same(DelayKnobs), [this](int c, int p) {
               // The delay the word stands for, to 0.1 ms as the panels show
               // it, kept exactly as the unit has it (1600 samples are
               // 33.333 ms, shown 33.3): on the sender itself, or on its
               // partner.
               K* shown = frame_.delayBackOnSender ? DelayKnobs[c] : p >= 0 ? DelayKnobs[p] : nullptr;
               const std::optional<int32_t> word = IoWords::DelayWord(Value(DelayKnobs[c]));
               if (!shown || !word || DemoMode)
                   return;
               shown->SetKnobPosition(IoWords::ShownDelayMs(*word));
               ValueSet(shown, IoWords::DelayMs(*word));
           });
}

// ---- settings files and Store as Default ---------------------------------------------

std::vector<TReadSection*> TIoPanelForm::sectionsOf() const {
    std::vector<TReadSection*> all;
    if (generalSection_)
        all.push_back(generalSection_);
    all.insert(all.end(), channelSections_.begin(), channelSections_.begin() + frame_.channels);
    return all;
}

bool TIoPanelForm::storeAsDefault() {
    return IoPanel::RunStore(this, store_.get(), GetDeviceIP().toStdString(), options_.storeDeadlineMs,
                             sectionsOf());
}

void TIoPanelForm::btnFreezeSetupClick() {
    PausedThreads paused = PauseThreads();
    storeAsDefault();
}

PanelFiles::Flow TIoPanelForm::fileFlow() {
    const std::vector<TReadSection*> channels(channelSections_.begin(), channelSections_.begin() + frame_.channels);
    PanelFiles::Flow f = IoPanel::FileFlow(
        {.shortName = frame_.shortName,
         .size = frame_.fileSize,
         .general = frame_.generalSection,
         .generalRead = [this] { return GeneralRead(); },
         .channelsRead = [this] { return ChannelsRead(); },
         .store = [this] { storeAsDefault(); },
         .generalRewriting = [this] { return IoPanel::OnlyRewriting(ReadBack(), {generalSection_}); },
         .channelsRewriting = [this, channels] { return IoPanel::OnlyRewriting(ReadBack(), channels); }});
    fileParts(f);
    return f;
}

void TIoPanelForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TIoPanelForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

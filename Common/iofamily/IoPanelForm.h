// The form both interface families (Pravik inputs, Zunder outputs) stand on:
// the construction flow with the meter thread and the device object, the
// gain, mute, invert and delay strips, link boxes with the copy of a pair's
// first channel, meters and clip lamps, the settings file frame and Store as
// Default. A family adds its tables, its layout and its own handlers.
#pragma once

#include "IoDevice.h"
#include "IoMeterThread.h"
#include "IoPanelFlows.h"
#include "PanelBase.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLayout;
class QVBoxLayout;
class QPushButton;
class QTabWidget;
class TControlButton;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TReadSection;
class TStoreAsDefault;

// A channel's strip as a family builds it.
struct TIoStripFrame {
    const char* kind;            // "Input": the box "CH n Input", named gbInputn
    int margin;                  // the box's vertical margin
    int faderHeight, meterHeight;
    // The dynamics stage, named BYPASS + n, THRESHOLD + n ...: bypass "B",
    // threshold -100..0 dB, attack 0.001..1 s, release 0.01..30 s.
    const char* bypass;
    const char* threshold;
    const char* attack;
    const char* release;
    bool logTimes;               // the inputs' attack and release knobs
    const char* stage;           // the stage as panel 2 names its bypass: "compressor"
    // The texts of a handler's Tag out of range, in the order above.
    const char* bypassText;
    const char* thresholdText;
    const char* attackText;
    const char* releaseText;
};

// What the frame takes from a model. The channels, the file's size and
// whether it holds the general flags come from the model's device and file
// tables (TIoPanelFormOf).
struct TIoFormFrame {
    const TIoMeterModel& meters;
    const char* formName;            // object name, "PravikK8CtlForm"
    const char* caption;             // "Pravik K8 Controls"
    const char* shortName;           // dialog titles and the default file name
    const char* initFailText;        // "Pravik K8: Unable to initialise"
    const char* demoText;
    const char* linkDeclinedText;    // panel 2 after a declined link retry
    const char* channelReadText;     // the box of a channel's failed read
    const char* generalName;         // the link word's boxes as panel 2 and the load box name them
    int linkOffset;                  // link box with Tag t pairs 2t - 2 + offset and the next
    bool redPanel2;
    bool delayBackOnSender;          // the sender shows the delay its word stands for
    bool zeroesMeters;
    bool initFailureClosesPanel;     // the application goes on
    TIoStripFrame strip;
    int channels = 0;
    qint64 fileSize = 0;
    bool generalSection = false;     // the file holds the general flags
    double delayMax = 0;             // ms
};

// A model's own part of its frame (the fields of TIoFormFrame of the same
// names). What a model does not name is as the plainest model has it.
struct TIoModelFrame {
    const char* formName;
    const char* caption;
    const char* shortName;
    const char* initFailText;
    bool delayBackOnSender;
    const char* demoText = "Demo mode";
    int linkOffset = 0;
    bool redPanel2 = false;
    bool zeroesMeters = false;
    bool initFailureClosesPanel = false;
};

// What every model of a family has alike in its frame.
struct TIoFamilyFrame {
    const char* linkDeclinedText;
    const char* channelReadText;
    const char* generalName;
    TIoStripFrame strip;

    // The frame of a model of the family.
    TIoFormFrame Frame(const TIoMeterModel& meters, const TIoModelFrame& own) const;
};

class TIoPanelForm : public TPanelBase {
    Q_OBJECT
public:
    struct Options {
        QString folder;   // of the description files; empty: the plug-in's folder
        // Longest Store as Default may take before it counts as failed.
        int storeDeadlineMs = 120000;
    };

    TIoMeterThread* MeterThread = nullptr;
    QString DeviceIP;

    QTabWidget* PageControl1 = nullptr;
    QPushButton* btnFreezeSetup = nullptr;
    std::array<TControlButton*, 8> MuteButtons{}, InvertButtons{};
    std::array<TLabeledKnob*, 8> DelayKnobs{};
    std::array<TFader*, 8> GainFaders{};
    std::array<TLevelMeter*, 8> GainMeters{};
    std::array<TLED*, 8> ClipLEDs{};
    std::array<bool, 8> ClipLedOn{};
    // Boxes of the general word in bit order: links, then mono mixes.
    std::vector<QCheckBox*> LinkBoxes, MonoMixBoxes;

    int GetStereoLinkedInputChannel(int channel) const;
    // The partner a write of CHANNEL goes to (-1: none), or nothing while the
    // unit's link of its pair is not known.
    std::optional<int> knownPartner(int channel) const;
    // The read-back at show: every section from the unit (in demo mode the
    // demo's values).
    void GetCurrentSettings();
    virtual QString GetDeviceIP() const = 0;
    void ZeroMeters();
    virtual int32_t LinkWord() const;
    void cbLinkClick(QCheckBox* sender);
    void btn_SaveFileClick() override;
    void btn_LoadFileClick() override;
    void btnFreezeSetupClick();

protected:
    TIoPanelForm(const PluginEntry::PanelArgs& args, const TIoFormFrame& frame, Options options);
    // The derived constructor's last step: layout, handlers, sections and
    // their readers, then the threads and the device object.
    void Create();
    void FormShow() override;

    virtual void buildUi() = 0;
    virtual void bindHandlers() = 0;
    virtual void makeDevice(const std::string& address) = 0;
    virtual void afterCreate() {}   // may throw: "Unable to initialise"
    virtual void showMeters(const TIoMeterThread::Values& v);

    // The readers of the read-back: the link word's boxes, channel C.
    virtual void readGeneral() = 0;
    virtual void readChannel(int c) = 0;
    // The link word read from the unit on its boxes: bit k on box k, the
    // links then the mono mixes.
    virtual void showLinkWord(int32_t word);
    // Channel C's controls beyond the strip as the demo shows them.
    virtual void showDemoChannel(int c) { (void)c; }

    // The device operations of the shared strips and links.
    // PARTNERSTRIP: the partner's own strip, its gain word's parts the
    // write does not set.
    virtual int sendGain(int c, double dB, bool mute, bool invert, int partner,
                         std::optional<IoDevice::Strip> partnerStrip) = 0;
    virtual int sendGainMuteInvert(int c, double dB, bool mute, bool invert, int partner,
                                   std::optional<IoDevice::Strip> partnerStrip) = 0;
    virtual int sendDelay(int c, double ms, int partner) = 0;
    virtual int sendLinkWord() = 0;
    virtual int sendCopy(int first) = 0;   // FIRST's record to FIRST + 1 on the unit
    virtual void showCopy(int first) = 0;
    // The file's encoder and decoder in the Save/Load flow.
    virtual void fileParts(PanelFiles::Flow& f) = 0;

    template <class Controls, class Signal, class Op>
    void family(Controls& controls, Signal signal, const char* rangeText, Op op,
                std::function<IoPanel::Pairs(int, int)> pairs, std::function<void(int, int)> after = {}) {
        IoPanel::BindFamily(this, controls, frame_.channels, signal, rangeText,
                            [this](int c) { return knownPartner(c); }, op, std::move(pairs), std::move(after));
    }
    void bindGainAndDelay();
    QWidget* buildCorner();
    // The form's last row and its fixed size.
    void finishLayout(QVBoxLayout* v, int width, int height);
    // Channel C's group box ("CH n Input", gbInputn) holding LAYOUT, with the
    // strip every channel has: its delay knob, gain fader, level meter, clip
    // lamp, mute and invert buttons, and its dynamics stage (BYPASS ...).
    QGroupBox* beginStrip(int c, QLayout* layout, TControlButton*& bypass, TLabeledKnob*& threshold,
                          TLabeledKnob*& attack, TLabeledKnob*& release);
    // The dynamics stage's knobs in a grid: threshold at the top left,
    // attack and release below; a model adds the rest.
    QGridLayout* dynamicsGrid(int c);
    // Channel C's dynamics stage and strip from the unit's words (inside a
    // Fill), each value one its word gives back exactly.
    void showDynamicsWords(int c, int32_t bypass, int32_t threshold, int32_t attack, int32_t release);
    void showStripWords(int c, int32_t gainWord, int32_t gainDb, int32_t muteInvert, int32_t delay);
    // Channel C's delay of MS (one whose word the unit holds, or a file's),
    // shown as a read shows its word and kept as it is.
    void showDelay(int c, double ms);
    // A button over its small caption, as the strips show their bypasses.
    static QVBoxLayout* Labelled(QWidget* w, const QString& caption);
    bool storeAsDefault();
    // Every section of the read-back: the link word's, then the channels'.
    std::vector<TReadSection*> sectionsOf() const;
    // The flags of the boxes as the unit has them (as the user set them,
    // for a box the user moved).
    std::vector<uint8_t> generalFlags() const;
    void showGeneral(const std::vector<uint8_t>& flags);
    // The controls of the link word beyond the file's boxes (the J3's
    // Single Channel Mode).
    virtual std::vector<QWidget*> moreGeneralControls() const { return {}; }

    const TIoFormFrame frame_;
    Options options_;
    // Channel C's section of the read-back: its strip, and the link box that
    // copies it to its partner.
    TReadSection* ChannelSection(int c) const { return channelSections_[static_cast<size_t>(c)]; }
    // The link word's boxes; none on a model without the word.
    TReadSection* GeneralSection() const { return generalSection_; }
    bool ChannelsRead() const;
    bool GeneralRead() const;
    // Each channel's dynamics stage, as beginStrip built it.
    std::array<TControlButton*, 8> dynBypass_{};
    std::array<TLabeledKnob*, 8> dynThreshold_{}, dynAttack_{}, dynRelease_{};

private:
    void FormCreate();
    void makeSections();
    void showDemoValues();
    int linkFirst(const QCheckBox* box) const;
    PanelFiles::Flow fileFlow();

    std::unique_ptr<TStoreAsDefault> store_;
    std::array<QGroupBox*, 8> stripBoxes_{};
    std::array<TReadSection*, 8> channelSections_{};
    TReadSection* generalSection_ = nullptr;
};

// The frame with a family's device object and channel record. The file
// functions are found by the file model's type (IoEncode, IoDecode,
// IoFieldName).
template <class D, class R, class DM, class FM>
class TIoPanelFormOf : public TIoPanelForm {
public:
    D* Device = nullptr;
    // The device's setters of the strip every channel has.
    struct StripSetters {
        int (D::*gain)(int, double, bool, bool, int, std::optional<IoDevice::Strip>);
        int (D::*gainMuteInvert)(int, double, bool, bool, int, std::optional<IoDevice::Strip>);
        int (D::*delay)(int, double, int);
        int (D::*bypass)(int, int, int);
        int (D::*threshold)(int, double, int);
        int (D::*attack)(int, double, int);
        int (D::*release)(int, double, int);
    };

    QString GetDeviceIP() const override {
        return Device ? QString::fromStdString(Device->GetIPAddress()) : QString();
    }
    virtual void GetControlData(R* rec, int channel) const = 0;
    virtual void SetControlData(const R* rec, int channel) = 0;

protected:
    TIoPanelFormOf(const PluginEntry::PanelArgs& args, const TIoFormFrame& frame, const DM& device, const FM& file,
                   StripSetters setters, Options options)
        : TIoPanelForm(args, withTables(frame, device, file), std::move(options)), device_(device), file_(file),
          setters_(setters) {}
    ~TIoPanelFormOf() override {
        // The meter thread ends before the device object goes.
        StopThreads();
        MeterThread = nullptr;
        delete Device;
        Device = nullptr;
    }

    void makeDevice(const std::string& address) override {
        typename D::Settings s;
        s.demo = DemoMode != 0;
        s.folder = options_.folder;
        s.fatal = FatalReporter();
        Device = new D(device_, address, false, s);
    }
    int sendGain(int c, double dB, bool mute, bool invert, int p, std::optional<IoDevice::Strip> ps) override {
        return (Device->*setters_.gain)(c, dB, mute, invert, p, ps);
    }
    int sendGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                           std::optional<IoDevice::Strip> ps) override {
        return (Device->*setters_.gainMuteInvert)(c, dB, mute, invert, p, ps);
    }
    int sendDelay(int c, double ms, int p) override { return (Device->*setters_.delay)(c, ms, p); }
    int sendLinkWord() override { return Device->SetStereoLink(LinkWord()); }
    int sendCopy(int first) override {
        R rec;
        GetControlData(&rec, first);
        return Device->SetLocalChannelData(rec, first + 1);
    }
    void showCopy(int first) override {
        R rec;
        GetControlData(&rec, first);
        SetControlData(&rec, first + 1);
    }
    // A family of knobs, each going to one setter.
    void bindKnobs(std::array<TLabeledKnob*, 8>& knobs, const char* rangeText, int (D::*set)(int, double, int)) {
        family(knobs, &TLabeledKnob::OnChange, rangeText,
               [this, set](int c, int p, TLabeledKnob* k) { return (Device->*set)(c, k->GetKnobPosition(), p); },
               IoPanel::Same(knobs));
    }
    // The dynamics stage and the strip every channel has.
    void bindStrip() {
        const TIoStripFrame& f = frame_.strip;
        family(dynBypass_, &TControlButton::OnClick, f.bypassText,
               [this](int c, int p, TControlButton* b) {
                   return (Device->*setters_.bypass)(c, b->GetBtnActive() ? 1 : 0, p);
               },
               IoPanel::Same(dynBypass_));
        bindKnobs(dynThreshold_, f.thresholdText, setters_.threshold);
        bindKnobs(dynAttack_, f.attackText, setters_.attack);
        bindKnobs(dynRelease_, f.releaseText, setters_.release);
        bindGainAndDelay();
    }
    // The gain strip and delay both records hold, as a file or a copy
    // carries them: the unit's values where the user did not set them.
    void getStrip(R* r, int c) const {
        r->Gain = PanelKit::Value(GainFaders[c]);
        r->Mute = PanelKit::Value(MuteButtons[c]);
        r->Invert = PanelKit::Value(InvertButtons[c]);
        r->Delay = PanelKit::Value(DelayKnobs[c]);
    }
    void setStrip(const R* r, int c) {
        PanelKit::SetFader(GainFaders[c], r->Gain);
        PanelKit::SetButton(MuteButtons[c], r->Mute != 0);
        PanelKit::SetButton(InvertButtons[c], r->Invert != 0);
        showDelay(c, r->Delay);
    }
    // Channel C's words as read, on its controls.
    virtual void showChannelWords(int c, const int32_t* words) = 0;
    // After a read of channel C that the unit answered (the Zunder's ratio).
    virtual void channelRead(int c, const int32_t* words) {
        (void)c;
        (void)words;
    }
    void readGeneral() override {
        int32_t word = 0;
        if (Device && ReadBack().Ok(Device->GetGeneralData(&word),
                                    QStringLiteral("errorStatus:%1 in GetCurrentSettings-GetGeneralData.")))
            ReadBack().Fill(GeneralSection(), [&] { showLinkWord(word); });
    }
    void readChannel(int c) override {
        std::array<int32_t, D::kChannelWords> w{};
        if (!Device || !ReadBack().Ok(Device->GetLocalChannelData(w.data(), c), QString::fromLatin1(frame_.channelReadText)))
            return;
        ReadBack().Fill(ChannelSection(c), [&] { showChannelWords(c, w.data()); });
        channelRead(c, w.data());
    }
    // A loaded file's flags to the unit: the link word.
    virtual int sendGeneral(const std::vector<uint8_t>& flags) { return Device->SetGeneralData(flags); }
    // The parts of a load after the channels (the Pravik mixer the mono-mix
    // flags stand for), each a part of STEPS; FAILTEXT: the load box's text
    // when one fails or cannot be loaded.
    virtual void loadLater(PanelFiles::LoadSteps& steps, QString& failText) {
        (void)steps;
        (void)failText;
    }
    // Their names, as the load box names them when a load ends before them.
    virtual QStringList laterParts() const { return {}; }
    // A load sent the link word and ended before the parts after the
    // channels: what the word stands for that the unit cannot read back
    // (the Pravik mixer) is written again from the boxes once it answers.
    virtual void wordLeftUnfinished() {}
    // What channel C keeps beyond its controls (values with no control), to
    // be put back when the unit refused a load part: a function doing so.
    virtual std::function<void()> keepUncontrolled(int c) {
        (void)c;
        return {};
    }

    void fileParts(PanelFiles::Flow& f) override {
        f.gather = [this] {
            typename decltype(IoDecode(file_, QByteArray()).settings)::value_type s;
            s.general = generalFlags();
            for (int c = 0; c < frame_.channels; ++c) {
                R d;
                GetControlData(&d, c);
                s.channels.push_back(d);
            }
            return PanelFiles::Gathered{IoEncode(file_, s)};
        };
        f.check = [this](const QByteArray& bytes) {
            return IoPanel::CheckFile(frame_.generalSection, [&] { return IoDecode(file_, bytes); });
        };
        f.fieldName = [this](std::size_t offset) { return IoFieldName(file_, offset); };
        // A refused field is named, as Save names it.
        f.loadRefused = [this](const QByteArray& file) {
            QString text = IoFile::LoadErrorText(IoDecode(file_, file).failed);
            const std::optional<PanelFiles::Refusal> r =
                IoPanel::CheckFile(frame_.generalSection, [&] { return IoDecode(file_, file); });
            if (r && !r->value.isEmpty()) {
                QString field = IoFieldName(file_, r->offset);
                if (field.isEmpty())
                    field = QStringLiteral("the field at byte %1").arg(r->offset);
                text += QStringLiteral("\n\n%1 is %2").arg(field, r->value);
            }
            return text;
        };
        f.apply = [this](const QByteArray& file) { return applyFile(file); };
    }

    const DM& device_;
    const FM& file_;
    const StripSetters setters_;

private:
    static TIoFormFrame withTables(TIoFormFrame f, const DM& device, const FM& file) {
        f.channels = device.channels;
        f.fileSize = file.Size();
        f.generalSection = file.generalBytes > 0;
        f.delayMax = file.maxDelay;
        return f;
    }

    std::optional<QString> applyFile(const QByteArray& file) {
        // Everything is checked before anything is shown or sent.
        const auto d = IoDecode(file_, file);
        if (!d.settings)
            return IoFile::LoadErrorText(d.failed);
        // Part by part in file order: the link word, the channels, then what
        // the model loads after them (the Pravik mixer). Each counts once the
        // unit took all of it; the first it did not take ends the load. The
        // boxes take the file's flags without running their handlers: no
        // channel is copied.
        PanelFiles::LoadSteps steps(this);
        // The word went to the unit (or may have): what it stands for must
        // follow it even when the load ends before.
        bool wordSent = false;
        // The parts after a failure are neither shown nor sent.
        auto endFrom = [&](int first, const QString& text) {
            for (int n = first; n < frame_.channels; ++n)
                steps.Skip(ChannelSection(n)->Name());
            for (const QString& part : laterParts())
                steps.Skip(part);
            if (wordSent)
                wordLeftUnfinished();
            return steps.Outcome(text);
        };
        if (frame_.generalSection) {
            std::optional<int> r;
            const bool loaded = steps.Step(QString::fromLatin1(frame_.generalName), {GeneralSection()},
                                           [&] { showGeneral(d.settings->general); },
                                           [&] { return *(r = sendGeneral(d.settings->general)); });
            wordSent = r && (*r == 0 || Unanswered(*r));
            if (!loaded)
                return endFrom(0, IoFile::LoadErrorText(IoFile::Section::General));
        }
        for (int c = 0; c < frame_.channels; ++c) {
            const R& rec = d.settings->channels[c];
            // A part the unit refused keeps what it had: so do the values
            // with no control.
            const std::function<void()> putBack = keepUncontrolled(c);
            int sent = 0;
            if (!steps.Step(ChannelSection(c)->Name(), {ChannelSection(c)}, [&] { SetControlData(&rec, c); },
                            [&] { return sent = Device->SetLocalChannelData(rec, c); })) {
                if (putBack && sent != 0 && !Unanswered(sent))
                    putBack();
                return endFrom(c + 1, IoFile::LoadErrorText(IoFile::Section::Channels));
            }
        }
        QString laterText;
        loadLater(steps, laterText);
        if (!steps.Complete())
            return steps.Outcome(laterText);
        return std::nullopt;
    }
};

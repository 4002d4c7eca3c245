#include "NorrikCtl.h"

#include "NorrikDevice.h"
#include "PanelFiles.h"
#include "ReadBack.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "ValueText.h"
#include "platform/dialogs/dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

const QString kFamily = QStringLiteral("Norrik");

TControlButton* button(const QString& name, int tag, VclColor colour, const QString& caption) {
    auto* b = new TControlButton;
    b->setObjectName(name);
    b->SetTag(tag);
    b->SetColor(colour);
    b->SetCaption(caption);
    return b;
}

// A position inside [lo, hi]; NaN counts as the bottom of the travel.
double within(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// A volume as a file's signed byte. One no byte holds is saturated, so the
// file check still refuses it rather than a wrapped value passing.
int8_t fileVolume(double v) {
    if (!std::isfinite(v))
        return v > 0 ? INT8_MAX : INT8_MIN;
    return static_cast<int8_t>(std::clamp(std::trunc(v), double(INT8_MIN), double(INT8_MAX)));
}

// Runs F on each event of its target before the target handles it.
class EventHook : public QObject {
public:
    EventHook(QObject* target, std::function<void(QEvent*)> f) : QObject(target), f_(std::move(f)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        f_(e);
        return false;
    }

private:
    std::function<void(QEvent*)> f_;
};

}  // namespace

TNorrikCtlForm::TNorrikCtlForm(const TNorrikModel& model, const PluginEntry::PanelArgs& args)
    : TDirectPanelOf(args, {QString::fromLatin1(model.plugin) + QStringLiteral("CtlForm"), model.caption,
                            model.initText, true}),
      model_(model) {
    Create();
}

void TNorrikCtlForm::makeDevice(const std::string& address) {
    Device = new TNorrikDevice(model_, address, false, deviceSettings());
}

// ---- layout ------------------------------------------------------------------

void TNorrikCtlForm::buildUi() {
    const int n = model_.channels;
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    QHBoxLayout* top = buildFileRow(v, 2);
    if (model_.storeButton) {
        // Kept as it always was: a button without an action.
        btnFreezeSetup = new QPushButton(QStringLiteral("Store as Default"));
        btnFreezeSetup->setObjectName(QStringLiteral("btnFreezeSetup"));
        btnFreezeSetup->setToolTip(QStringLiteral("Store Current Audio Settings as new Device Default"));
        btnFreezeSetup->setAutoDefault(false);
        top->addWidget(btnFreezeSetup);
    }

    const int faderHeight = model_.powerSource ? 190 : 200;
    auto makeFader = [&](const QString& name, int tag) {
        auto* f = new TFader;
        f->setObjectName(name);
        f->SetTag(tag);
        f->setFixedWidth(31);
        // The fader takes the height its strip has left, so that the mute
        // button under it never covers its value box.
        f->setMinimumHeight(TFader::kMinHeight);
        f->setMaximumHeight(faderHeight);
        f->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        f->SetMin(int(model_.faderMin));
        f->SetMax(int(model_.faderMax));
        f->SetDivisions(model_.faderDivisions);
        // The unit keeps whole dB.
        f->SetAllowDecimals(false);
        if (!model_.units.isEmpty())
            f->SetUnits(model_.units);
        f->SetFaderPosition(model_.demoFader);
        return f;
    };

    auto* strips = new QHBoxLayout;
    strips->setContentsMargins(4, 2, 4, 2);
    strips->setSpacing(3);
    // Master.
    GroupBoxMaster = new QGroupBox(QStringLiteral("Master"));
    GroupBoxMaster->setObjectName(QStringLiteral("GroupBoxMaster"));
    {
        auto* g = new QVBoxLayout(GroupBoxMaster);
        g->setContentsMargins(4, 4, 4, 4);
        g->addSpacing(36);
        faderMasterVolume = makeFader(QStringLiteral("faderMasterVolume"), 0);
        g->addWidget(faderMasterVolume, 0, Qt::AlignHCenter);
        ctrlbtnMasterMute = button(QStringLiteral("ctrlbtnMasterMute"), 0, clRed, QStringLiteral("M"));
        g->addWidget(ctrlbtnMasterMute, 0, Qt::AlignHCenter);
    }
    strips->addWidget(GroupBoxMaster);
    for (int c = 0; c < n; ++c) {
        const QString cs = QString::number(c + 1);
        auto* box = new QGroupBox(QStringLiteral("Ch") + cs);
        box->setObjectName(QStringLiteral("GroupBox") + cs);
        auto* g = new QVBoxLayout(box);
        g->setContentsMargins(4, 4, 4, 4);
        g->setSpacing(3);
        auto* input = new QLabel(QStringLiteral("Input"));
        input->setAlignment(Qt::AlignCenter);
        g->addWidget(input);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        ctrlbtnInputSelect1.push_back(button(QStringLiteral("ctrlbtnInputSelect") + cs + QStringLiteral("1"), c,
                                             clGreen, QStringLiteral("1")));
        ctrlbtnInputSelect2.push_back(button(QStringLiteral("ctrlbtnInputSelect") + cs + QStringLiteral("2"), c,
                                             clGreen, QStringLiteral("2")));
        pair->addStretch(1);
        pair->addWidget(ctrlbtnInputSelect1.back());
        pair->addWidget(ctrlbtnInputSelect2.back());
        pair->addStretch(1);
        g->addLayout(pair);
        faderVolume.push_back(makeFader(QStringLiteral("faderVolume") + cs, c));
        g->addWidget(faderVolume.back(), 0, Qt::AlignHCenter);
        ctrlbtnMute.push_back(button(QStringLiteral("ctrlbtnMute") + cs, c, clRed, QStringLiteral("M")));
        g->addWidget(ctrlbtnMute.back(), 0, Qt::AlignHCenter);
        ShowInput(c, true);
        strips->addWidget(box);
    }
    v->addLayout(strips, 10);   // the strips first, before the stretch under them

    if (model_.powerSource) {
        auto* box = new QGroupBox(QStringLiteral("Power Source"));
        box->setObjectName(QStringLiteral("GroupBox5"));
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(8, 4, 8, 4);
        auto lamp = [&](TLED*& led, const char* name, const QString& text) {
            led = new TLED;
            led->setObjectName(QString::fromLatin1(name));
            led->SetOff();
            h->addWidget(led);
            h->addWidget(new QLabel(text));
            h->addSpacing(10);
        };
        lamp(ledPower24V, "ledPower24V", QStringLiteral("+24V DC"));
        lamp(ledPowerPoEPlus, "ledPowerPoEPlus", QStringLiteral("12V DC / PoE+"));
        lamp(ledPowerPoE, "ledPowerPoE", QStringLiteral("PoE"));
        h->addStretch(1);
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(4, 0, 4, 2);
        wrap->addWidget(box);
        v->addLayout(wrap);
    }
    finishLayout(v, model_.clientSize);
}

void TNorrikCtlForm::bindHandlers() {
    const int n = model_.channels;
    // The unit takes the truncated level: once it took it, the fader stands
    // there, so that Save and a later read give the same word.
    BindAll<TFader>(faderVolume, &TFader::OnChange,
                    {n, "Internal Error: faderVolumeChange", {}, [this](int c, TFader* f) {
                         const int32_t word = VolumeValue(PanelKit::Value(f));
                         const int r = Device->SetChannelVolume(c, word);
                         if (r == 0)
                             f->SetFaderPosition(FaderValue(word));
                         return r;
                     }});
    for (TControlButton* b : ctrlbtnMute)
        connect(b, &TControlButton::OnClick, this, [this](TControlButton* s) { ctrlbtnMuteClick(s); });
    for (int k = 0; k < 2; ++k)
        for (TControlButton* b : k == 0 ? ctrlbtnInputSelect1 : ctrlbtnInputSelect2)
            connect(b, &TControlButton::OnClick, this, [this, k](TControlButton* s) { ctrlbtnInputSelectClick(s, k); });
    connect(faderMasterVolume, &TFader::OnChange, this, [this] { faderMasterVolumeChange(); });
    // The fader takes a typed value at its maximum: what was typed is seen
    // before it does.
    new EventHook(faderMasterVolume->ValueBox(), [this](QEvent* e) {
        if (e->type() != QEvent::KeyPress)
            return;
        typedPastUnknownLimit_.reset();
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            masterBoxEnter();
    });
    connect(ctrlbtnMasterMute, &TControlButton::OnClick, this, [this] { ctrlbtnMasterMuteClick(); });
}

// ---- values ------------------------------------------------------------------

int32_t TNorrikCtlForm::VolumeValue(double position) const {
    return static_cast<int32_t>(std::trunc(within(position, model_.faderMin, model_.faderMax) + model_.volumeOffset));
}

int32_t TNorrikCtlForm::MasterValue() const {
    const double pos = within(PanelKit::Value(faderMasterVolume), model_.faderMin, faderMasterVolume->GetMax());
    return static_cast<int32_t>(std::trunc(pos + model_.volumeOffset));
}

double TNorrikCtlForm::FaderValue(int32_t value) const { return double(value) - model_.volumeOffset; }

void TNorrikCtlForm::ShowUnitInput(int channel, bool input1) {
    PanelKit::SetButton(ctrlbtnInputSelect1[channel], input1);
    PanelKit::SetButton(ctrlbtnInputSelect2[channel], !input1);
    ShowInput(channel, input1);
}

void TNorrikCtlForm::ShowInput(int channel, bool input1) {
    TControlButton* b1 = ctrlbtnInputSelect1[channel];
    TControlButton* b2 = ctrlbtnInputSelect2[channel];
    b1->SetBtnActive(input1);
    b1->SetInput(!input1);
    b2->SetBtnActive(!input1);
    b2->SetInput(input1);
}

void TNorrikCtlForm::ShowNoInput(int channel) {
    for (TControlButton* b : {ctrlbtnInputSelect1[channel], ctrlbtnInputSelect2[channel]}) {
        b->SetBtnActive(false);
        b->SetInput(true);
    }
}

void TNorrikCtlForm::SyncPairs() {
    for (int c = 0; c < model_.channels; ++c) {
        if (!channelSections_[c]->Filled()) {
            ShowNoInput(c);
            continue;
        }
        for (TControlButton* b : {ctrlbtnInputSelect1[c], ctrlbtnInputSelect2[c]})
            b->SetInput(!b->GetBtnActive());
    }
}

void TNorrikCtlForm::SetMasterMaximum(int maximum) {
    faderMasterVolume->SetMax(maximum);
    if (faderMasterVolume->GetFaderPosition() > maximum)
        faderMasterVolume->SetFaderPosition(maximum);
}

void TNorrikCtlForm::ShowPowerSource(std::optional<int32_t> power) {
    ledPower24V->SetOff();
    ledPowerPoEPlus->SetOff();
    ledPowerPoE->SetOff();
    if (power == 255)
        ledPower24V->SetGreen();
    else if (power == 240)
        ledPowerPoEPlus->SetGreen();
    else if (power == 15)
        ledPowerPoE->SetGreen();
    // Not read, the fader spans what every source allows.
    SetMasterMaximum(NorrikMasterMaximum(power.value_or(-1)));
}

bool TNorrikCtlForm::LimitKnown() const { return !model_.powerSource || powerSection_->Filled(); }

QString TNorrikCtlForm::LimitUnknownText(double db) {
    return QStringLiteral("Master volume %1 dB not sent: the power source, which sets its limit, is not read from "
                          "the unit (every source allows %2 dB)")
        .arg(db)
        .arg(NorrikMasterMaximum(-1));
}

void TNorrikCtlForm::masterBoxEnter() {
    if (LimitKnown() || DemoMode || Terminated())
        return;
    TAlignedEdit* box = faderMasterVolume->ValueBox();
    double typed = 0;
    if (box->LeftAsGiven() || !qc::ParseTypedValue(box->text(), &typed))
        return;
    // The fader keeps whole dB, as the unit does.
    typed = std::floor(typed);
    if (!(typed > faderMasterVolume->GetMax()))
        return;
    // Above what every source allows the unit's own limit decides: it is
    // read now, and the fader then takes the value up to it.
    readPowerSource();
    if (!LimitKnown())
        typedPastUnknownLimit_ = typed;
}

// ---- handlers ----------------------------------------------------------------

void TNorrikCtlForm::ctrlbtnInputSelectClick(TControlButton* sender, int button) {
    const int c = HandlerIndex(sender, model_.channels, "Internal Error: ctrlbtnInputSelectClick");
    if (c < 0)
        return;
    // Only a click that lit its button selects: the lit button does not take
    // input, so a click on it changes nothing and sends nothing.
    if (!sender->GetBtnActive() || !sender->GetInput())
        return;
    const bool input1 = button == 0;
    if (DemoMode) {
        ShowInput(c, input1);
        return;
    }
    // A channel never read: its input is read first, so that a click never
    // switches away from and back to what the unit plays.
    readFirst(channelSections_[c], [this, c] { return readChannel(c); });
    ShowInput(c, input1);
    // The pair's one value is kept on its first button; the write carries both.
    TControlButton* b1 = ctrlbtnInputSelect1[c];
    TControlButton* b2 = ctrlbtnInputSelect2[c];
    const std::optional<int> r = Write(b1, [&] {
        PanelKit::Value(b2);
        return Device->SetChannelInputSelect(c, PanelKit::Value(b1) ? 0 : 1);
    });
    if (!r)
        return;   // the unit plays it already
    if (*r == 0) {
        ValueSet(b2);
    } else if (Unanswered(*r)) {
        ShowNoInput(c);   // not known until the kit has read it again
    } else {
        // Refused, or not sent: the unit plays the input it played, when
        // that is known.
        if (const std::optional<double> unit = PanelKit::UnitValue(b1))
            ShowInput(c, *unit != 0);
        else
            ShowNoInput(c);
    }
}

void TNorrikCtlForm::ctrlbtnMuteClick(TControlButton* sender) {
    const int c = HandlerIndex(sender, model_.channels, "Internal Error: ctrlbtnMuteClick");
    if (c < 0 || DemoMode)
        return;
    muteClick(sender, channelSections_[c], [this, c] { return readChannel(c); },
              [this, c](int32_t mute) { return Device->SetChannelMute(c, mute); });
}

void TNorrikCtlForm::faderMasterVolumeChange() {
    if (Terminated())
        return;
    // Typed above a limit the panel does not know: never written down to
    // the lowest limit in its place.
    if (const std::optional<double> typed = std::exchange(typedPastUnknownLimit_, std::nullopt)) {
        ReadBack().Refused(faderMasterVolume);
        WarningMsg(LimitUnknownText(*typed));
        return;
    }
    // A typed value never takes the master past the power source's limit.
    const double pos = within(faderMasterVolume->GetFaderPosition(), model_.faderMin, faderMasterVolume->GetMax());
    if (pos != faderMasterVolume->GetFaderPosition())
        faderMasterVolume->SetFaderPosition(pos);
    // The unit takes the truncated level: once taken, the fader stands there.
    Write(faderMasterVolume, [this] {
        const int32_t word = MasterValue();
        const int r = Device->SetMasterVolume(word);
        if (r == 0)
            faderMasterVolume->SetFaderPosition(FaderValue(word));
        return r;
    });
}

void TNorrikCtlForm::ctrlbtnMasterMuteClick() {
    if (Terminated() || DemoMode)
        return;
    muteClick(ctrlbtnMasterMute, masterMuteSection_, [this] { return readMasterMute(); },
              [this](int32_t mute) { return Device->SetMasterMute(mute); });
}

bool TNorrikCtlForm::readFirst(TReadSection* section, const std::function<int()>& read) {
    if (section->Filled())
        return false;
    // The user's click: read through the panel's own session, as its write is.
    if (read() == 0)
        SetPanel2(QString());
    return true;
}

void TNorrikCtlForm::muteClick(TControlButton* button, TReadSection* section, const std::function<int()>& read,
                               const std::function<int(int32_t)>& send) {
    // What the click asked for; a section never read is read first, so that
    // the button then shows the unit's mute and sends only a change.
    const bool muted = button->GetBtnActive();
    if (readFirst(section, read))
        button->SetBtnActive(muted);
    const std::optional<int> r = Write(button, [&] { return send(PanelKit::Value(button) ? 1 : 0); });
    // Not sent (it would have carried a value the unit has not given) and no
    // value of the unit's to show: the face goes back to what it showed.
    if (r && *r == kNotRead && !PanelKit::UnitValue(button))
        button->SetBtnActive(!muted);
}

void TNorrikCtlForm::makeSections() {
    // A fader is disabled while its value is unread: a drag would start from
    // a level the unit never gave. The mutes and input selects each send only
    // their own value, so they stay usable; a channel counts as read again
    // once the unit is read or a file loaded, since its fader cannot be set.
    // A write the unit never answered disables what it carried until the
    // kit has read it again.
    using W = TReadSection::WhileUnread;
    TReadBack& rb = ReadBack();
    for (int c = 0; c < model_.channels; ++c) {
        channelSections_.push_back(rb.Section(QStringLiteral("Ch") + QString::number(c + 1), {faderVolume[c]},
                                              W::Disabled,
                                              {faderVolume[c], ctrlbtnMute[c], ctrlbtnInputSelect1[c],
                                               ctrlbtnInputSelect2[c]}));
        PanelKit::SetName(faderVolume[c], QStringLiteral("volume"));
        PanelKit::SetName(ctrlbtnMute[c], QStringLiteral("mute"));
        PanelKit::SetName(ctrlbtnInputSelect1[c], QStringLiteral("input"));
        PanelKit::SetName(ctrlbtnInputSelect2[c], QStringLiteral("input"));
    }
    masterMuteSection_ = rb.Section(QStringLiteral("Master mute"), {}, W::Enabled, {ctrlbtnMasterMute});
    masterVolumeSection_ =
        rb.Section(QStringLiteral("Master volume"), {faderMasterVolume}, W::Disabled, {faderMasterVolume});
    // The master's limit: nothing the user sets, so nothing waits for it but
    // the master above what every source allows.
    if (model_.powerSource)
        powerSection_ = rb.Section(QStringLiteral("Power source"), {});
    // The section's own name says what it is.
    PanelKit::SetName(ctrlbtnMasterMute, QString());
    PanelKit::SetName(faderMasterVolume, QString());

    const QString failed = QStringLiteral("errorStatus:%1 in GetCurrentSettings.");
    // First, as the unit was always read: the master read at opening is
    // written down to the limit. A source not read shows no box and ends no
    // other read; it waits, and the kit reads it again.
    if (powerSection_)
        rb.Reader({powerSection_}, [this] { ReadBack().Quiet(readPowerSource()); });
    for (int c = 0; c < model_.channels; ++c)
        rb.Reader({channelSections_[c]}, [this, c, failed] { ReadBack().Ok(readChannel(c), failed); });
    rb.Reader({masterMuteSection_}, [this, failed] { ReadBack().Ok(readMasterMute(), failed); });
    rb.Reader({masterVolumeSection_}, [this, failed] { ReadBack().Ok(readMasterVolume(), failed); });
}

// ---- reading -----------------------------------------------------------------

int TNorrikCtlForm::readChannel(int c) {
    int32_t v[3] = {};
    const int r = Device->GetLocalChannelData(c, v);
    if (r == 0)
        ReadBack().Fill(channelSections_[c], [&] {
            PanelKit::SetFader(faderVolume[c], FaderValue(v[0]));
            ShowUnitInput(c, v[1] == 0);
            PanelKit::SetButton(ctrlbtnMute[c], v[2] != 0);
        });
    return r;
}

int TNorrikCtlForm::readMasterMute() {
    int32_t mute = 0;
    const int r = Device->GetMasterMute(&mute);
    if (r == 0)
        ReadBack().Fill(masterMuteSection_, [&] { PanelKit::SetButton(ctrlbtnMasterMute, mute != 0); });
    return r;
}

int TNorrikCtlForm::readMasterVolume() {
    int32_t volume = 0;
    if (const int r = Device->GetMasterVolume(&volume))
        return r;
    // Above a known limit the master is written down to it when the panel
    // opens, never when it is read again; the unit's value is the limit only
    // once it took that.
    writeDown_ = 0;
    if (model_.powerSource && LimitKnown() && Opening()) {
        const int32_t limit = faderMasterVolume->GetMax() + model_.volumeOffset;
        if (volume > limit) {
            writeDown_ = Device->SetMasterVolume(limit);
            if (writeDown_ == 0)
                volume = limit;
        }
    }
    // A write-down never answered leaves the master unknown until it is read
    // again. Otherwise the fader shows it, at its cap when it is above (an
    // unknown limit, a write-down refused or never answered), and keeps the
    // unit's value.
    if (Unanswered(writeDown_))
        ReadBack().Unread({masterVolumeSection_}, true);
    else
        ReadBack().Fill(masterVolumeSection_, [&] { PanelKit::SetFader(faderMasterVolume, FaderValue(volume)); });
    return 0;
}

int TNorrikCtlForm::readPowerSource() {
    int32_t power = 0;
    const int r = Device->GetPowerSource(&power);
    if (r != 0)
        return r;
    ReadBack().Fill(powerSection_, [&] { ShowPowerSource(power); });
    // A master read before the limit, shown at the lowest one, is shown
    // against the unit's own limit now; what it keeps is the unit's value.
    const std::optional<double> unit = PanelKit::UnitValue(faderMasterVolume);
    if (unit && masterVolumeSection_->Read() && !masterVolumeSection_->Waiting() &&
        PanelKit::ShowsUnit(faderMasterVolume))
        ReadBack().Fill(masterVolumeSection_, [&] { PanelKit::SetFader(faderMasterVolume, *unit); });
    return 0;
}

void TNorrikCtlForm::GetCurrentSettings() {
    TReadBack& rb = ReadBack();
    rb.Begin();
    writeDown_ = 0;
    // No input is known until the unit says.
    if (!DemoMode)
        for (int c = 0; c < model_.channels; ++c)
            ShowNoInput(c);
    // The master's limit is known only with the power source: until it is
    // read the fader spans what every source allows, and nothing is written
    // down.
    if (model_.powerSource)
        ShowPowerSource(DemoMode ? std::optional<int32_t>(255) : std::nullopt);
    if (DemoMode) {
        for (int c = 0; c < model_.channels; ++c) {
            faderVolume[c]->SetFaderPosition(model_.demoFader);
            ShowInput(c, true);
            ctrlbtnMute[c]->SetBtnActive(false);
        }
        ctrlbtnMasterMute->SetBtnActive(false);
        faderMasterVolume->SetFaderPosition(model_.demoFader);
    } else {
        rb.ReadAll();
    }
    rb.End();
    if (writeDown_ != 0)
        SetStatus(writeDown_);
}

// ---- settings files ----------------------------------------------------------

TNorrikSettings TNorrikCtlForm::CurrentSettings() const {
    // What the unit holds, where a control shows it unmoved (a volume below
    // the fader, a master above its cap).
    TNorrikSettings s;
    for (int c = 0; c < model_.channels; ++c)
        s.channels.push_back({fileVolume(PanelKit::Value(faderVolume[c])), PanelKit::Value(ctrlbtnInputSelect1[c]),
                              PanelKit::Value(ctrlbtnMute[c])});
    s.masterVolume = fileVolume(PanelKit::Value(faderMasterVolume));
    s.masterMute = PanelKit::Value(ctrlbtnMasterMute);
    return s;
}

PanelFiles::Flow TNorrikCtlForm::fileFlow() {
    PanelFiles::Flow f;
    f.family = kFamily;
    f.saveName = model_.saveName;
    f.size = model_.FileSize();
    f.sections = {{QStringLiteral("Save Error: Could not write Control data")},
                  {QStringLiteral("Save Error: Could not write Local Channel data"), [this] {
                       return TReadBack::AllRead(channelSections_) &&
                              TReadBack::AllRead({masterMuteSection_, masterVolumeSection_});
                   }}};
    f.gather = [this] { return PanelFiles::Gathered{NorrikFile::Encode(model_, CurrentSettings())}; };
    f.check = [this](const QByteArray& bytes) -> std::optional<PanelFiles::Refusal> {
        const NorrikFile::Decoded d = NorrikFile::Decode(model_, bytes, std::nullopt);
        if (d.settings)
            return std::nullopt;
        if (d.refusal == NorrikFile::Refusal::Header)
            return PanelFiles::Refusal{0, 0, {}};
        return PanelFiles::Refusal{1, d.offset, d.offset ? QString::number(d.value) : QString()};
    };
    f.fieldName = [this](std::size_t offset) { return NorrikFile::FieldName(model_, offset); };
    const auto refused = [this](const QByteArray& file) {
        const NorrikFile::Decoded d = NorrikFile::Decode(model_, file, std::nullopt);
        return QString::fromLatin1(d.refusal == NorrikFile::Refusal::Header ? NorrikFile::kHeaderRefused
                                                                             : NorrikFile::kRecordsRefused);
    };
    f.loadRefused = refused;
    f.apply = [this, refused](const QByteArray& file) -> std::optional<QString> {
        // The whole file is checked before anything is shown or sent.
        if (!NorrikFile::Decode(model_, file, std::nullopt).settings)
            return refused(file);
        // The master's limit is the unit's: one not read yet is read first,
        // as the load's own requests go.
        if (!LimitKnown() && !DemoMode)
            readPowerSource();
        const NorrikFile::Decoded d = NorrikFile::Decode(
            model_, file, LimitKnown() ? std::optional<int>(faderMasterVolume->GetMax()) : std::nullopt);
        if (!d.settings)
            return refused(file);
        // Above what every source allows, a master is never written down to
        // a limit the panel does not know: its part is not loaded.
        const bool masterWaits = !LimitKnown() && d.settings->masterVolume > faderMasterVolume->GetMax();
        PanelFiles::LoadSteps steps(this);
        ApplySettings(*d.settings, steps, !masterWaits);
        SyncPairs();
        QString text = QString::fromLatin1(NorrikFile::kRecordsRefused);
        if (masterWaits)
            text += QStringLiteral("\n\n") + LimitUnknownText(d.settings->masterVolume);
        if (steps.Failed() || masterWaits)
            return steps.Outcome(text);
        return std::nullopt;
    };
    return f;
}

void TNorrikCtlForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TNorrikCtlForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

void TNorrikCtlForm::ApplySettings(const TNorrikSettings& s, PanelFiles::LoadSteps& steps, bool loadMaster) {
    // Channel by channel, then the master; a channel counts as loaded once
    // the unit took its three values, and the first one it did not take ends
    // the load. A part is several SETs in turn: one refused after another
    // was taken leaves the unit holding some of each, so the part is read
    // again rather than shown as the unit's old values.
    for (int c = 0; c < model_.channels; ++c) {
        const TNorrikSettings::Channel& ch = s.channels[c];
        steps.Step(
            channelSections_[c]->Name(), {channelSections_[c]},
            [&] {
                PanelKit::SetFader(faderVolume[c], ch.volume);
                ShowUnitInput(c, ch.input1);
                PanelKit::SetButton(ctrlbtnMute[c], ch.mute);
            },
            [&] {
                const auto volume = static_cast<int8_t>(ch.volume + model_.volumeOffset);
                return PanelFiles::InTurn({[&] { return Device->SetChannelVolume(c, volume); },
                                           [&] { return Device->SetChannelInputSelect(c, ch.input1 ? 0 : 1); },
                                           [&] { return Device->SetChannelMute(c, ch.mute ? 1 : 0); }});
            });
    }
    if (!loadMaster) {
        steps.Skip(QStringLiteral("Master"));
        return;
    }
    steps.Step(
        QStringLiteral("Master"), {masterMuteSection_, masterVolumeSection_},
        [&] {
            PanelKit::SetButton(ctrlbtnMasterMute, s.masterMute);
            PanelKit::SetFader(faderMasterVolume, s.masterVolume);
        },
        [&] {
            return PanelFiles::InTurn(
                {[&] { return Device->SetMasterMute(s.masterMute ? 1 : 0); },
                 [&] { return Device->SetMasterVolume(s.masterVolume + model_.volumeOffset); }});
        });
}

/*
 * Builds and drives the controls of a panel's input and output strips. The builders create knobs,
 * buttons and layouts into the shared TStripControls. Show*Words turns the unit's words into
 * control values, and Get/Set/Load move channel records between controls, files and the unit.
 * BindHandlers wires each control's signal through TPanelBase to a unit setter. Input c and output
 * o index parallel arrays in c_: a control's Tag holds its strip index, while a parametric knob's
 * band comes from the last digit of its name. unitBands_ keeps each output band's last-read
 * bandwidth word so band writes can reuse it.
 */
#include "StripPanel.h"

#include "ChannelRecords.h"
#include "PanelWidgets.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"
#include "ReadBack.h"
#include "StripWords.h"
#include "UnitValues.h"
#include "cruncher/cruncher.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using PanelKit::Knob;
using K = TLabeledKnob;

// The band digit at POSITION of a parametric knob's name (-1: the last
// character), 0 or 1; -1 when it is not one.
int bandOf(const QString& name, int position) {
    // With a position given, the name must end exactly there: position 11 needs a 12-character
    // name. The digit tested is the last character either way.
    if (position >= 0 && name.size() != position + 1)
        return -1;
    // digitValue gives -1 for a non-digit, so b is -2 and is refused below. The name
    // "OutParaGain2" gives 1, and a trailing '3' gives 2, which is also refused.
    const int b = name.isEmpty() ? -1 : name.back().digitValue() - 1;
    return b == 0 || b == 1 ? b : -1;
}

int active(TControlButton* b) { return b->GetBtnActive() ? 1 : 0; }

// A band neighbour whose own word a write does not send, but whose value the
// words it sends are made with: the unit's value, not counted as carried.
// One not known (a lost write of it) is carried, so the write is not sent.
double followed(const TLabeledKnob* k) {
    // A lost knob is read as for a sent word. Otherwise the knob's Peek value is used, or its
    // position when Peek has none.
    if (PanelKit::IsLost(k))
        return PanelKit::Value(k);
    return PanelKit::Peek(k).value_or(k->GetKnobPosition());
}

}  // namespace

TStripPanel::TStripPanel(TPanelBase& panel, TStripControls controls, std::function<TStripUnit*()> unit,
                         TPanelMeterThread* const* meters, Options options)
    : panel_(panel), c_(controls), unit_(std::move(unit)), meters_(meters), options_(options),
      unitBands_(controls.outGain.size()) {}

// ---- builders ----------------------------------------------------------------

TLabeledKnob* TStripPanel::HighPassKnob(const QString& name, int tag) {
    return Knob(name, tag, 20, 300, 20, QStringLiteral("Hz"), clBlue, false, true);
}

TControlButton* TStripPanel::BypassButton(const QString& name, int tag, bool red) {
    auto* b = new TControlButton;
    b->setObjectName(name);
    b->SetTag(tag);
    b->SetCaption(QStringLiteral("B"));
    if (red)
        b->SetColor(clRed);
    return b;
}

QHBoxLayout* TStripPanel::Shelves(TLabeledKnob*& low, TLabeledKnob*& high, const QString& lowName,
                                  const QString& highName, int tag) {
    low = Knob(lowName, tag, -12, 12, 0, QStringLiteral("dB"), clRed);
    high = Knob(highName, tag, -12, 12, 0, QStringLiteral("dB"), clAqua);
    auto* l = new QHBoxLayout;
    l->addWidget(PanelKit::Captioned(low, QStringLiteral("Lo")));
    l->addWidget(PanelKit::Captioned(high, QStringLiteral("Hi")));
    return l;
}

// All six knobs get tag o, the strip. Their names end in the band digit 1 or 2, which bandOf maps
// back to band 0 or 1. Row labels fill column 0, and band b fills column b+1. scaled reaches only
// the frequency knobs.
QGridLayout* TStripPanel::Parametric(int o, const QString& prefix, const QString& n, std::array<bool, 2> scaled) {
    auto* pl = new QGridLayout;
    const char* rowNames[] = {"Gain", "Q", "Freq"};
    for (int r = 0; r < 3; ++r)
        pl->addWidget(PanelKit::SmallLabel(QString::fromLatin1(rowNames[r])), r, 0);
    for (int b = 0; b < 2; ++b) {
        const QString nb = n + QString::number(b + 1);
        K*& gain = c_.paraGain[o][b];
        K*& q = c_.paraQ[o][b];
        K*& freq = c_.paraFreq[o][b];
        gain = Knob(prefix + QStringLiteral("ParaGain") + nb, o, -12, 12, 0, QStringLiteral("dB"), clRed);
        q = Knob(prefix + QStringLiteral("ParaQ") + nb, o, 0.1, 3, 0.1, QString(), clYellow);
        freq = Knob(prefix + QStringLiteral("ParaFreq") + nb, o, 20, 20000, 20, QStringLiteral("Hz"), clGreen, false,
                    scaled[b]);
        pl->addWidget(gain, 0, b + 1);
        pl->addWidget(q, 1, b + 1);
        pl->addWidget(freq, 2, b + 1);
    }
    return pl;
}

QGridLayout* TStripPanel::LimiterKnobs(int o, const QString& prefix, const QString& n) {
    c_.limiterThresh[o] = Knob(prefix + QStringLiteral("LimitThresh") + n, o, -100, 0, 0, QStringLiteral("dB"), clBlue);
    c_.limiterAttack[o] =
        Knob(prefix + QStringLiteral("LimitAttack") + n, o, 0.001, 1, 0.001, QStringLiteral("s"), clAqua, true, true);
    c_.limiterRelease[o] =
        Knob(prefix + QStringLiteral("LimitRelease") + n, o, 0.01, 30, 0.01, QStringLiteral("s"), clBlack, true, true);
    auto* ll = new QGridLayout;
    ll->addWidget(PanelKit::Captioned(c_.limiterThresh[o], QStringLiteral("Threshold")), 0, 0);
    ll->addWidget(PanelKit::Captioned(c_.limiterAttack[o], QStringLiteral("Attack")), 1, 0);
    ll->addWidget(PanelKit::Captioned(c_.limiterRelease[o], QStringLiteral("Release")), 2, 0);
    return ll;
}

// The caller gets the outer column through column, and the tab widget takes all stretch in it.
QTabWidget* TStripPanel::PageControl(QWidget* panel, QVBoxLayout** column) {
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* tabs = new QTabWidget(panel);
    tabs->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(tabs, 1);
    *column = v;
    return tabs;
}

// Uses c_.inReduction, inReductionLabel, nomSend and autoMixer for strip c, so those must be built
// first. The reduction meter and its label span rows 0 and 1 of column 0, and the caption spans
// both columns in row 2.
QGridLayout* TStripPanel::AutoMixer(int c) {
    auto* am = new QGridLayout;
    auto* att = new QVBoxLayout;
    att->addWidget(c_.inReduction[c], 0, Qt::AlignHCenter);
    att->addWidget(c_.inReductionLabel[c]);
    am->addLayout(att, 0, 0, 2, 1);
    am->addWidget(c_.nomSend[c], 0, 1);
    am->addWidget(c_.autoMixer[c], 1, 1);
    am->addWidget(PanelKit::SmallLabel(QStringLiteral("Attenuation")), 2, 0, 1, 2);
    return am;
}

// Both labels show the unknown text until ShowVersions replaces it.
QGroupBox* TStripPanel::Versions(QLabel*& processor, QLabel*& cobraNet, const QString& unknown) {
    processor = new QLabel(unknown);
    processor->setObjectName(QStringLiteral("lbl_ProcessorVer"));
    cobraNet = new QLabel(unknown);
    cobraNet->setObjectName(QStringLiteral("lbl_CobraNetVer"));
    for (QLabel* l : {processor, cobraNet})
        l->setTextFormat(Qt::PlainText);   // the numbers come from the unit
    auto* vl = new QGridLayout;
    vl->addWidget(new QLabel(QStringLiteral("Processor")), 0, 0);
    vl->addWidget(processor, 0, 1);
    vl->addWidget(new QLabel(QStringLiteral("CobraNet")), 1, 0);
    vl->addWidget(cobraNet, 1, 1);
    return PanelKit::Group(QStringLiteral("Versions"), vl);
}

QGroupBox* TStripPanel::MuteLed(TLED*& led, const QString& name) {
    led = PanelKit::Led(name);
    auto* ml = new QHBoxLayout;
    ml->addWidget(led, 0, Qt::AlignCenter);
    return PanelKit::Group(QStringLiteral("Mute"), ml);
}

QWidget* TStripPanel::CrosspointCell(QWidget* knob) {
    knob->setToolTip(QStringLiteral("Crosspoint value from -100dB to 0dB"));
    auto* cell = new QWidget;
    cell->setFixedSize(50, 55);
    auto* cl = new QVBoxLayout(cell);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(knob, 0, Qt::AlignCenter);
    return cell;
}

// ---- the unit's words --------------------------------------------------------

void TStripPanel::StartLive() {
    panel_.StatusPanel0->setText(QString());
    panel_.cb_MetersEnabled->setChecked(true);
    panel_.StartThreads();
}

void TStripPanel::ShowVersions(QLabel* processor, QLabel* cobraNet, const int32_t* v, const QString& prefix) {
    // A null v shows "x.x" after the prefix. Otherwise the processor label shows words 0 and 1 and
    // the CobraNet label shows words 2 and 3: {2,5,1,3} gives "2.5" and "1.3".
    processor->setText(v ? prefix + QStringLiteral("%1.%2").arg(v[0]).arg(v[1]) : prefix + QStringLiteral("x.x"));
    cobraNet->setText(v ? prefix + QStringLiteral("%1.%2").arg(v[2]).arg(v[3]) : prefix + QStringLiteral("x.x"));
}

void TStripPanel::ShowMeters(const TPanelMeterThread::Positions& p) {
    // Levels and reductions hold the inputs first, then the outputs. With 4 inputs, output meter 1
    // reads levels[5].
    const std::size_t inputs = c_.inMeter.size();
    for (std::size_t i = 0; i < inputs; ++i)
        c_.inMeter[i]->SetLevel(p.levels[i]);
    for (std::size_t o = 0; o < c_.outMeter.size(); ++o)
        c_.outMeter[o]->SetLevel(p.levels[inputs + o]);
    for (std::size_t i = 0; i < inputs; ++i) {
        c_.inReduction[i]->SetLevel(p.reductions[i]);
        // Only input reductions also get a numeric label, taken from
        // TPanelMeterThread::AutomixerLabel.
        c_.inReductionLabel[i]->setText(QString::number(TPanelMeterThread::AutomixerLabel(p.reductions[i])));
    }
    for (std::size_t o = 0; o < c_.outReduction.size(); ++o)
        c_.outReduction[o]->SetLevel(p.reductions[inputs + o]);
}

// Redraws only the level meters; the reduction meters keep their last level.
void TStripPanel::ResetMeters(int level) {
    for (TLevelMeter* m : c_.inMeter)
        m->Draw(level);
    for (TLevelMeter* m : c_.outMeter)
        m->Draw(level);
}


void TStripPanel::FollowAutoMixer(int c) {
    // meters_ points at the panel's meter-thread pointer, which may be null (no thread running).
    // The selector is then skipped, and FollowAutoMixers can set it again later.
    if (*meters_)
        (*meters_)->SetAutoMixerSelector(c, c_.autoMixer[c]->ItemIndex());
}

void TStripPanel::FollowAutoMixers() {
    for (std::size_t c = 0; c < c_.autoMixer.size(); ++c)
        FollowAutoMixer(static_cast<int>(c));
}

void TStripPanel::ShowInputWords(int c, const int32_t w[11]) {
    // Each value as one that gives the unit's word back (StripWords.h).
    using namespace StripWords;
    PanelKit::SetFader(c_.inGain[c], GainDb(w[0], RangeOf(c_.inGain[c])));
    PanelKit::SetButton(c_.hpBypass[c], w[1] != 0);
    // The frequency is built from words 2, 9 and 10 together with the bypass state from word 1.
    PanelKit::SetKnob(c_.hpFreq[c], HighPassHz(w[2], w[9], w[10], w[1] != 0, RangeOf(c_.hpFreq[c])));
    // An unknown mode shows no choice and is kept (a save refuses it by name).
    PanelKit::SetRadio(c_.autoMixer[c], w[3]);
    FollowAutoMixer(c);
    // Only that exact word selects item 1; any other word selects item 0.
    PanelKit::SetRadio(c_.nomSend[c], w[4] == 536870912 ? 1 : 0);
    // Word order is swapped between the shelves: low uses 6 then 5, high uses 8 then 7. The corner
    // frequencies are fixed at 100 and 1000 Hz, the same values GetInput stores and the shelf
    // handlers send.
    PanelKit::SetKnob(c_.lowShelf[c], ShelfDb(false, w[6], w[5], 100.0, RangeOf(c_.lowShelf[c])));
    PanelKit::SetKnob(c_.highShelf[c], ShelfDb(true, w[8], w[7], 1000.0, RangeOf(c_.highShelf[c])));
}

void TStripPanel::ShowOutputWords(int o, const int32_t w[11]) {
    using namespace StripWords;
    for (int b = 0; b < 2; ++b) {
        // The bandwidth with the frequency and gain the unit holds, not with
        // what their knobs can show of them.
        TLabeledKnob *gain = c_.paraGain[o][b], *freq = c_.paraFreq[o][b], *q = c_.paraQ[o][b];
        // Band b reads words 3b to 3b+2, so band 0 uses 0 to 2 and band 1 uses 3 to 5. Words 6 to
        // 10 are the limiter and output gain.
        const Band band = BandOf(w[3 * b], w[3 * b + 1], w[3 * b + 2], RangeOf(gain), RangeOf(freq), RangeOf(q));
        PanelKit::SetKnob(gain, band.gain);
        PanelKit::SetKnob(freq, band.hz);
        PanelKit::SetKnob(q, band.q);
        // The Q shown is kept with the unit's bandwidth word, so UnitBandWord can tell later
        // whether the Q knob still holds this read. A band without a word is cleared.
        unitBands_[o][b] = band.a ? std::optional<UnitBand>(UnitBand{band.q, *band.a}) : std::nullopt;
    }
    PanelKit::SetButton(c_.limiterBypass[o], w[6] != 0);
    PanelKit::SetKnob(c_.limiterThresh[o], LimiterThreshold(w[7], RangeOf(c_.limiterThresh[o])));
    PanelKit::SetKnob(c_.limiterAttack[o], LimiterAttack(w[8], RangeOf(c_.limiterAttack[o])));
    PanelKit::SetKnob(c_.limiterRelease[o], LimiterRelease(w[9], RangeOf(c_.limiterRelease[o])));
    PanelKit::SetFader(c_.outGain[o], GainDb(w[10], RangeOf(c_.outGain[o])));
}

std::optional<int32_t> TStripPanel::UnitBandWord(int o, int b) const {
    // Out-of-range strip or band, or no kept word, gives nullopt, and the band setter then
    // receives no word.
    if (o < 0 || o >= static_cast<int>(unitBands_.size()) || b < 0 || b > 1 || !unitBands_[o][b])
        return std::nullopt;
    // Only while the Q knob still holds what that read kept.
    const TLabeledKnob* q = c_.paraQ[o][b];
    const std::optional<double> v = PanelKit::UnitValue(q);
    // The comparison is exact. Any move of the Q knob, or a Q the knob no longer shows as the
    // unit's, drops the kept word.
    if (!PanelKit::ShowsUnit(q) || !v || *v != unitBands_[o][b]->q)
        return std::nullopt;
    return unitBands_[o][b]->a;
}

// Sets positions straight on the widgets with the option's automixer item and attack. Nothing is
// sent, and the meter thread still follows the new automixer item.
void TStripPanel::ShowDemoValues() {
    for (std::size_t c = 0; c < c_.inGain.size(); ++c) {
        c_.inGain[c]->SetFaderPosition(0);
        c_.hpBypass[c]->SetBtnActive(true);
        c_.autoMixer[c]->SetItemIndex(options_.demoAutoMixer);
        FollowAutoMixer(static_cast<int>(c));
        c_.nomSend[c]->SetItemIndex(1);
        c_.lowShelf[c]->SetKnobPosition(0);
        c_.highShelf[c]->SetKnobPosition(0);
    }
    for (std::size_t o = 0; o < c_.outGain.size(); ++o) {
        for (int b = 0; b < 2; ++b) {
            c_.paraGain[o][b]->SetKnobPosition(0);
            c_.paraFreq[o][b]->SetKnobPosition(1000);
            c_.paraQ[o][b]->SetKnobPosition(0.1);
        }
        c_.limiterBypass[o]->SetBtnActive(true);
        c_.limiterThresh[o]->SetKnobPosition(0);
        c_.limiterAttack[o]->SetKnobPosition(options_.demoAttack);
        c_.limiterRelease[o]->SetKnobPosition(0.1);
        c_.outGain[o]->SetFaderPosition(0);
    }
}

// ---- records -----------------------------------------------------------------

std::vector<PanelFiles::Section> TStripPanel::FileSections(std::function<bool()> inputs, std::function<bool()> outputs,
                                                           std::function<bool()> controls) {
    // Section k takes its text from ChannelRecords::SaveErrorText(k). Sections 1 to 3 get the
    // given fill checks, and sections 0 and 4 get an empty std::function.
    std::function<bool()> filled[5] = {{}, std::move(inputs), std::move(outputs), std::move(controls), {}};
    std::vector<PanelFiles::Section> sections;
    for (int k = 0; k < 5; ++k)
        sections.push_back({ChannelRecords::SaveErrorText(k), filled[k]});
    return sections;
}

std::vector<QWidget*> TStripPanel::InputControls(int c) const {
    return {c_.inGain[c], c_.hpBypass[c], c_.hpFreq[c], c_.lowShelf[c], c_.highShelf[c], c_.nomSend[c],
            c_.autoMixer[c]};
}

std::vector<QWidget*> TStripPanel::OutputControls(int o) const {
    std::vector<QWidget*> w;
    for (int b = 0; b < 2; ++b)
        w.insert(w.end(), {c_.paraGain[o][b], c_.paraFreq[o][b], c_.paraQ[o][b]});
    w.insert(w.end(), {c_.limiterBypass[o], c_.limiterThresh[o], c_.limiterAttack[o], c_.limiterRelease[o],
                       c_.outGain[o]});
    return w;
}

void TStripPanel::GetInput(int c, TInputChannelData* rec) const {
    // What the unit holds where a control shows it only in part.
    using PanelKit::Value;
    rec->Gain = Value(c_.inGain[c]);
    rec->HighPassBypass = Value(c_.hpBypass[c]) ? 1 : 0;
    rec->HighPassFreq = Value(c_.hpFreq[c]);
    // An unknown code read from the unit stays in the record: the save
    // refuses it by name rather than write a file its load refuses.
    rec->AutoMixerMode = Value(c_.autoMixer[c]);
    rec->NOMSend = Value(c_.nomSend[c]);
    rec->LowShelfGain = Value(c_.lowShelf[c]);
    // The shelf frequencies are not controls. The record always holds the 100 and 1000 Hz that
    // ShowInputWords and the handlers use.
    rec->LowShelfFreq = 100.0;
    rec->HighShelfGain = Value(c_.highShelf[c]);
    rec->HighShelfFreq = 1000.0;
}

void TStripPanel::SetInput(int c, const TInputChannelData& rec) {
    // An out-of-range strip index from a record is ignored, not terminated.
    if (c < 0 || c >= static_cast<int>(c_.inGain.size()))
        return;
    PanelKit::SetFader(c_.inGain[c], rec.Gain);
    PanelKit::SetButton(c_.hpBypass[c], rec.HighPassBypass != 0);
    PanelKit::SetKnob(c_.hpFreq[c], rec.HighPassFreq);
    if (options_.clickLoadedGroups) {
        // Only a changed item is clicked, so the click's handler writes only when the file differs
        // from what is shown.
        if (c_.autoMixer[c]->ItemIndex() != rec.AutoMixerMode)
            c_.autoMixer[c]->ClickItem(rec.AutoMixerMode);
        if (c_.nomSend[c]->ItemIndex() != rec.NOMSend)
            c_.nomSend[c]->ClickItem(rec.NOMSend);
    }
    // What the file holds, whatever a click's own write did: the record
    // that follows carries it.
    PanelKit::SetRadio(c_.autoMixer[c], rec.AutoMixerMode);
    FollowAutoMixer(c);
    PanelKit::SetRadio(c_.nomSend[c], rec.NOMSend);
    PanelKit::SetKnob(c_.lowShelf[c], rec.LowShelfGain);
    PanelKit::SetKnob(c_.highShelf[c], rec.HighShelfGain);
}

void TStripPanel::GetOutput(int o, TOutputChannelData* rec) const {
    using PanelKit::Value;
    for (int b = 0; b < 2; ++b) {
        rec->ParaGain[b] = Value(c_.paraGain[o][b]);
        rec->ParaQ[b] = Value(c_.paraQ[o][b]);
        rec->ParaFreq[b] = Value(c_.paraFreq[o][b]);
    }
    rec->LimiterBypass = Value(c_.limiterBypass[o]) ? 1 : 0;
    rec->LimiterThreshold = Value(c_.limiterThresh[o]);
    rec->LimiterAttack = Value(c_.limiterAttack[o]);
    rec->LimiterRelease = Value(c_.limiterRelease[o]);
    rec->OutputGain = Value(c_.outGain[o]);
}

void TStripPanel::SetOutput(int o, const TOutputChannelData& rec) {
    if (o < 0 || o >= static_cast<int>(c_.outGain.size()))
        return;
    for (int b = 0; b < 2; ++b) {
        PanelKit::SetKnob(c_.paraGain[o][b], rec.ParaGain[b]);
        PanelKit::SetKnob(c_.paraQ[o][b], rec.ParaQ[b]);
        PanelKit::SetKnob(c_.paraFreq[o][b], rec.ParaFreq[b]);
    }
    PanelKit::SetButton(c_.limiterBypass[o], rec.LimiterBypass != 0);
    PanelKit::SetKnob(c_.limiterThresh[o], rec.LimiterThreshold);
    PanelKit::SetKnob(c_.limiterAttack[o], rec.LimiterAttack);
    PanelKit::SetKnob(c_.limiterRelease[o], rec.LimiterRelease);
    PanelKit::SetFader(c_.outGain[o], rec.OutputGain);
}

bool TStripPanel::LoadInput(PanelFiles::LoadSteps& steps, const QString& name,
                            const std::vector<TReadSection*>& sections, int c, const TInputChannelData& rec) {
    // rec is captured by reference, so it must stay alive while steps may still run these lambdas.
    // With no unit, the send step returns kNotConnected.
    return steps.Step(name, sections, [this, c, &rec] { SetInput(c, rec); },
                      [this, c, &rec] { return unit() ? unit()->SetInputChannelData(rec, c) : kNotConnected; });
}

bool TStripPanel::LoadOutput(PanelFiles::LoadSteps& steps, const QString& name,
                             const std::vector<TReadSection*>& sections, int o, const TOutputChannelData& rec,
                             const std::function<void()>& more, const std::function<int()>& send) {
    return steps.Step(
        name, sections,
        [this, o, &rec, &more] {
            SetOutput(o, rec);
            // more runs after SetOutput, so it sees the loaded values.
            if (more)
                more();
        },
        [this, o, &rec, &send] {
            // A given send replaces the default record write entirely, including the no-unit
            // check.
            if (send)
                return send();
            return unit() ? unit()->SetOutputChannelData(rec, o) : kNotConnected;
        });
}

// ---- handler families --------------------------------------------------------
// One table entry per family of like controls: the index limit, the text
// when a control's Tag is out of range, what the panel itself does, and the
// device operation.

void TStripPanel::BindHandlers() {
    // Panel 2 names a control of a strip after its strip: "Analog input 1
    // high-pass frequency", "Output 2 band 1 Q".
    for (std::size_t c = 0; c < c_.inGain.size(); ++c) {
        // Names are set before the binds below, and the strip number comes from the panel, so only
        // the control's own part is set here.
        PanelKit::SetName(c_.inGain[c], QStringLiteral("gain"));
        PanelKit::SetName(c_.hpBypass[c], QStringLiteral("high-pass bypass"));
        PanelKit::SetName(c_.hpFreq[c], QStringLiteral("high-pass frequency"));
        PanelKit::SetName(c_.lowShelf[c], QStringLiteral("low shelf"));
        PanelKit::SetName(c_.highShelf[c], QStringLiteral("high shelf"));
        PanelKit::SetName(c_.autoMixer[c], QStringLiteral("automixer mode"));
        PanelKit::SetName(c_.nomSend[c], QStringLiteral("NOM send"));
    }
    for (std::size_t o = 0; o < c_.outGain.size(); ++o) {
        for (int b = 0; b < 2; ++b) {
            const QString band = QStringLiteral("band %1 ").arg(b + 1);
            PanelKit::SetName(c_.paraGain[o][b], band + QStringLiteral("gain"));
            PanelKit::SetName(c_.paraFreq[o][b], band + QStringLiteral("frequency"));
            PanelKit::SetName(c_.paraQ[o][b], band + QStringLiteral("Q"));
        }
        PanelKit::SetName(c_.limiterBypass[o], QStringLiteral("limiter bypass"));
        PanelKit::SetName(c_.limiterThresh[o], QStringLiteral("limiter threshold"));
        PanelKit::SetName(c_.limiterAttack[o], QStringLiteral("limiter attack"));
        PanelKit::SetName(c_.limiterRelease[o], QStringLiteral("limiter release"));
        PanelKit::SetName(c_.outGain[o], QStringLiteral("gain"));
    }
    TPanelBase& p = panel_;
    using H = TPanelBase;
    const int inputs = static_cast<int>(c_.inGain.size());
    const int outputs = static_cast<int>(c_.outGain.size());

    // Inputs.
    p.BindAll<TFader>(c_.inGain, &TFader::OnChange,
                      H::Handler<TFader>{inputs, "Error in InputGainChange.", {},
                                         [this](int c, TFader* f) { return unit()->SetInputGain(c, PanelKit::Value(f)); }});
    p.BindAll<TControlButton>(c_.hpBypass, &TControlButton::OnClick,
                              H::Handler<TControlButton>{inputs, "Error in InHighPassBypassClick.", {},
                                                         [this](int c, TControlButton* b) {
                                                             return unit()->SetInHighPass(
                                                                 c, PanelKit::Value(c_.hpFreq[c]), active(b));
                                                         }});
    // The high pass goes whole: the part the user did not move as the unit
    // holds it.
    H::Handler<K> highPass{inputs, "Error in InHighPassFreqChange.", {}, [this](int c, K* k) {
                               return unit()->SetInHighPass(c, PanelKit::Value(k),
                                                            PanelKit::Value(c_.hpBypass[c]) ? 1 : 0);
                           }};
    if (options_.demoHighPassClearsPanel2)
        highPass.always = [this](int, K*) {
            if (panel_.DemoMode)
                panel_.SetPanel2(QString());
        };
    p.BindAll<K>(c_.hpFreq, &K::OnChange, highPass);
    p.BindAll<TRadioGroup>(c_.autoMixer, &TRadioGroup::Click,
                           H::Handler<TRadioGroup>{inputs, "Error in InputAutoMixerModeClick.", {},
                                                   [this](int c, TRadioGroup* g) {
                                                       // Any item other than 1 sends 0, and the same holds
                                                       // for NOM send below.
                                                       return unit()->SetAutoMixerMode(c, g->ItemIndex() == 1 ? 1 : 0);
                                                   }});
    // The meter reads its reduction by the item shown once the click is
    // done with (a refused write shows the unit's item again).
    for (int c = 0; c < inputs; ++c)
        QObject::connect(c_.autoMixer[c], &TRadioGroup::Click, &panel_, [this, c] { FollowAutoMixer(c); });
    p.BindAll<TRadioGroup>(c_.nomSend, &TRadioGroup::Click,
                           H::Handler<TRadioGroup>{inputs, "Error in InputNOMSendClick.", {},
                                                   [this](int c, TRadioGroup* g) {
                                                       return unit()->SetNOMSend(c, g->ItemIndex() == 1 ? 1 : 0);
                                                   }});
    p.BindAll<K>(c_.lowShelf, &K::OnChange,
                 H::Handler<K>{inputs, "Error in InLowShelfGainChange.", {},
                               [this](int c, K* k) { return unit()->SetInLowShelf(c, PanelKit::Value(k), 100.0); }});
    p.BindAll<K>(c_.highShelf, &K::OnChange,
                 H::Handler<K>{inputs, "Error in InputHighShelfGainChange", {},
                               [this](int c, K* k) { return unit()->SetInHighShelf(c, PanelKit::Value(k), 1000.0); }});

    // Outputs: the parametric band is the name's band digit. The band's
    // values go whole, the knob moved as it shows and the others as the
    // unit holds them; each write carries only the knobs whose own words it
    // sends (a gain write its "g" and "a", a frequency write its "b" and
    // "a", a Q write its "a", which stands for the Q), so a write the unit
    // never answered makes only those unknown. The others are only followed.
    using BandOp = int (TStripUnit::*)(int, int, double, double, double, std::optional<int32_t>);
    enum Sends { GainWord = 1, FreqWord = 2 };
    // position is the band digit's place in the name (options_.bandAt or qBandAt). sends says
    // which neighbours' words this write carries.
    auto para = [this, outputs](int position, const char* rangeText, BandOp op, int sends) {
        return H::Handler<K>{outputs, rangeText, {}, [this, position, rangeText, op, sends](int o, K* k) {
                                 const int b = bandOf(k->objectName(), position);
                                 // A name without band digit 1 or 2 ends the application with the
                                 // family's text. The handler then returns 0.
                                 if (b < 0) {
                                     panel_.TerminateApp(QString::fromLatin1(rangeText));
                                     return 0;
                                 }
                                 K *gain = c_.paraGain[o][b], *freq = c_.paraFreq[o][b];
                                 // A gain move sends gain by Value and follows frequency. A
                                 // frequency move does the reverse. A Q move (sends 0) follows
                                 // both. Q itself always goes by Value, with the kept bandwidth
                                 // word from UnitBandWord.
                                 const double g = (sends & GainWord) ? PanelKit::Value(gain) : followed(gain);
                                 const double f = (sends & FreqWord) ? PanelKit::Value(freq) : followed(freq);
                                 return (unit()->*op)(o, b, g, f, PanelKit::Value(c_.paraQ[o][b]), UnitBandWord(o, b));
                             }};
    };
    // Bound one at a time, since each band's knob needs its own band handler.
    for (int o = 0; o < outputs; ++o)
        for (int b = 0; b < 2; ++b) {
            p.Bind<K>(c_.paraGain[o][b], &K::OnChange,
                      para(options_.bandAt, "Error in OutParametricEQGainChange.", &TStripUnit::SetParametricEQGain,
                           GainWord));
            p.Bind<K>(c_.paraQ[o][b], &K::OnChange,
                      para(options_.qBandAt, "Error in OutParametricEQBandwidthChange.", &TStripUnit::SetParametricEQQ,
                           0));
            p.Bind<K>(c_.paraFreq[o][b], &K::OnChange,
                      para(options_.bandAt, "Error in OutParametricEQFreqChange.", &TStripUnit::SetParametricEQFreq,
                           FreqWord));
        }
    p.BindAll<TFader>(c_.outGain, &TFader::OnChange,
                      H::Handler<TFader>{outputs, "Error in OutGainChange.", {},
                                         [this](int o, TFader* f) { return unit()->SetOutputGain(o, PanelKit::Value(f)); }});
    p.BindAll<TControlButton>(c_.limiterBypass, &TControlButton::OnClick,
                              H::Handler<TControlButton>{outputs, "Error in LimiterBypassClick.", {},
                                                         [this](int o, TControlButton* b) {
                                                             return unit()->SetLimiterBypass(o, active(b));
                                                         }});
    // Limiter knobs differ only in setter and error text, so one loop binds all three families.
    struct KnobFamily {
        std::span<K*> knobs;
        const char* rangeText;
        int (TStripUnit::*op)(int, double);
    };
    const KnobFamily knobFamilies[] = {
        {c_.limiterThresh, "Error in LimiterThresholdChange.", &TStripUnit::SetLimiterThreshold},
        {c_.limiterAttack, "Error in LimiterAttackChange.", &TStripUnit::SetLimiterAttack},
        {c_.limiterRelease, "Error in LimiterReleaseChange.", &TStripUnit::SetLimiterRelease},
    };
    for (const KnobFamily& f : knobFamilies)
        p.BindAll<K>(f.knobs, &K::OnChange,
                     H::Handler<K>{outputs, f.rangeText, {},
                                   [this, op = f.op](int o, K* k) { return (unit()->*op)(o, PanelKit::Value(k)); }});
}

void TStripPanel::crosspointChanged(QObject* knob, const QString& name, double dB, int inputs, int outputs) {
    bool ok1 = false, ok2 = false;
    // Characters 2 to 3 are the input number and 4 to 5 the output, both counted from 1. The name
    // "..0302" gives SetCrosspoint(2, 1, ...).
    const int ii = name.mid(2, 2).toInt(&ok1);
    const int oo = name.mid(4, 2).toInt(&ok2);
    // The length must be exactly 6, so a longer name with valid digits is still refused.
    if (!ok1 || !ok2 || ii < 1 || ii > inputs || oo < 1 || oo > outputs || name.size() != 6)
        return panel_.TerminateApp(QStringLiteral("Error in CrosspointUpdate."));
    // An input that entered nothing (a press to reach the knob), or the
    // unit's own value, sends nothing.
    panel_.Write(knob, [&] { return unit()->SetCrosspoint(ii - 1, oo - 1, StripRecords::CrosspointWord(dB)); });
}

// The strips of a Tessaro or Sollux panel as the user sees them. The panel
// owns its strip controls, names them and lays them out on its own pages;
// it lists them here (TStripControls), and the family's layer gives the rest
// once: the controls' builders, the read-back of the unit's words, the
// demo values, the record bridges and the handler families.
#pragma once

#include "PanelBase.h"
#include "PanelFiles.h"
#include "PanelMeterThread.h"
#include "StripRecords.h"
#include "StripUnit.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QVBoxLayout;
class TControlButton;
class TFader;
class TLED;
class TLabeledKnob;
class TLevelMeter;
class TRadioGroup;
class TReadSection;

// The panel's strip controls: inputs by strip, outputs by output.
struct TStripControls {
    std::span<TFader*> inGain;
    std::span<TControlButton*> hpBypass;
    std::span<TLabeledKnob*> hpFreq, lowShelf, highShelf;
    std::span<TRadioGroup*> nomSend, autoMixer;
    std::span<std::array<TLabeledKnob*, 2>> paraGain, paraFreq, paraQ;
    std::span<TControlButton*> limiterBypass;
    std::span<TLabeledKnob*> limiterThresh, limiterAttack, limiterRelease;
    std::span<TFader*> outGain;
    // Meters: levels and automixer reductions (with their hidden labels) of
    // the inputs, levels and limiter reductions of the outputs.
    std::span<TLevelMeter*> inMeter, inReduction;
    std::span<QLabel*> inReductionLabel;
    std::span<TLevelMeter*> outMeter, outReduction;
};

class TStripPanel {
public:
    struct Options {
        // Where the band digit stands in a gain or frequency knob's name and
        // in a Q knob's name; -1: the last character, whatever the length.
        int bandAt = -1, qBandAt = -1;
        // A high-pass knob turned in demo mode clears status panel 2.
        bool demoHighPassClearsPanel2 = false;
        // A loaded automixer or NOM item is set as a click would (a changed
        // item runs its handler), not only shown.
        bool clickLoadedGroups = false;
        // The demo panel's automixer item and limiter attack.
        int demoAutoMixer = 0;
        double demoAttack = 0.01;
    };
    // UNIT: the panel's device object (null until made); METERS: where the
    // panel keeps its meter thread (null until made).
    TStripPanel(TPanelBase& panel, TStripControls controls, std::function<TStripUnit*()> unit,
                TPanelMeterThread* const* meters, Options options);

    // ---- builders (object names from the panel, the family's settings) -----
    static TLabeledKnob* HighPassKnob(const QString& name, int tag);
    // "B", TAG, red unless told.
    static TControlButton* BypassButton(const QString& name, int tag, bool red = true);
    // The "Lo"/"Hi" shelf knobs, captioned, side by side.
    static QHBoxLayout* Shelves(TLabeledKnob*& low, TLabeledKnob*& high, const QString& lowName,
                                const QString& highName, int tag);
    // Output O's bands: rows Gain, Q, Freq and a column per band, the knobs
    // named PREFIX + "ParaGain" + N + band; SCALED tells, per band, whether
    // the frequency shows scaled units.
    QGridLayout* Parametric(int o, const QString& prefix, const QString& n, std::array<bool, 2> scaled = {true, true});
    // Output O's limiter knobs (PREFIX + "LimitThresh" + N ...), captioned,
    // in column 0 of the returned grid; the panel adds its meter and bypass.
    QGridLayout* LimiterKnobs(int o, const QString& prefix, const QString& n);

    // The tab control filling PANEL's column (no margins), named
    // "PageControl1".
    static QTabWidget* PageControl(QWidget* panel, QVBoxLayout** column);
    // Strip C's automixer: its reduction meter (and label) beside the NOM
    // and mode groups, "Attenuation" under both (row 2).
    QGridLayout* AutoMixer(int c);
    // The "Versions" group: "Processor" and "CobraNet" with their labels,
    // which show UNKNOWN until read (as plain text: the unit's numbers).
    static QGroupBox* Versions(QLabel*& processor, QLabel*& cobraNet, const QString& unknown);
    // A "Mute" group with its one status LED, named NAME.
    static QGroupBox* MuteLed(TLED*& led, const QString& name);
    // A crosspoint knob in its cell of the mixer grid, with its hint.
    static QWidget* CrosspointCell(QWidget* knob);

    // ---- the unit's words --------------------------------------------------
    // Outside demo mode, at the first show: status panel 0 cleared, meters
    // on, the panel's threads started.
    void StartLive();
    // The version labels: PREFIX + "a.b", or PREFIX + "x.x" when V is null.
    static void ShowVersions(QLabel* processor, QLabel* cobraNet, const int32_t* v, const QString& prefix);
    // Every crosspoint knob of ROWS off (-100 dB), as in demo mode.
    template <class Rows>
    static void ShowCrosspointsOff(Rows& rows) {
        for (auto& row : rows)
            for (auto* k : row)
                if (k)
                    k->SetKnobPosition(-100);
    }
    // The meter thread's hand-over, and the meters' reset.
    void ShowMeters(const TPanelMeterThread::Positions& p);
    void ResetMeters(int level);
    // A strip's words as read, through the kit's setters (inside the
    // read-back's Fill): each value one that gives the unit's word back
    // (StripWords.h), an end of its control only where the end gives that
    // word; a value past an end (a bandwidth too) is named in the note. An
    // input's high pass is found to a part of a hertz from its filter words
    // (the last two of GetInputStripWords).
    void ShowInputWords(int c, const int32_t w[11]);
    void ShowOutputWords(int o, const int32_t w[11]);
    // Band B of output O's "a" word as the unit holds it, while its Q knob
    // shows, unmoved, a band no bandwidth search reproduces: a write of the
    // band's gain or frequency carries it unchanged.
    std::optional<int32_t> UnitBandWord(int o, int b) const;
    void ShowDemoValues();
    // The automixer item a strip's meter reads its reduction by; every
    // strip's (after the items were put back, TReadBack::SetFollowers).
    void FollowAutoMixer(int c);
    void FollowAutoMixers();

    // ---- records -----------------------------------------------------------
    // The five sections of a family file, filled once the inputs, outputs
    // and control words were read (header and crosspoints always).
    static std::vector<PanelFiles::Section> FileSections(std::function<bool()> inputs, std::function<bool()> outputs,
                                                         std::function<bool()> controls);
    // What a user changes strip C's (output O's) values through.
    std::vector<QWidget*> InputControls(int c) const;
    std::vector<QWidget*> OutputControls(int o) const;
    // Controls to a record: each field what the unit holds while its
    // control shows it unmoved (PanelKit::Value), so a save writes the unit's
    // value or refuses it by name. Record to controls through the kit's
    // setters.
    void GetInput(int c, TInputChannelData* rec) const;
    void SetInput(int c, const TInputChannelData& rec);
    void GetOutput(int o, TOutputChannelData* rec) const;
    void SetOutput(int o, const TOutputChannelData& rec);
    // Strip C of a loaded file as one part of the load: its controls set
    // from REC (kept as the unit's once it took them), then the whole record
    // sent; SECTIONS are the read-back sections its controls belong to.
    // False once a part of the load failed (this one or an earlier one).
    bool LoadInput(PanelFiles::LoadSteps& steps, const QString& name, const std::vector<TReadSection*>& sections,
                   int c, const TInputChannelData& rec);
    // The same for output O: MORE shows what the model's record adds, SEND
    // writes the whole record (none: the 96-byte record of the strip).
    bool LoadOutput(PanelFiles::LoadSteps& steps, const QString& name, const std::vector<TReadSection*>& sections,
                    int o, const TOutputChannelData& rec, const std::function<void()>& more = {},
                    const std::function<int()>& send = {});

    // ---- handler families --------------------------------------------------
    // The handler families, and the names panel 2 gives the strip controls
    // ("band 1 gain").
    void BindHandlers();
    // A crosspoint knob named "ckIIOO": mixer input II into output OO, of
    // INPUTS and OUTPUTS; a malformed name ends the panel. It writes through
    // the panel's Write.
    template <class Knob, class Signal>
    void BindCrosspoint(Knob* k, Signal signal, int inputs, int outputs) {
        QObject::connect(k, signal, &panel_, [this, k, inputs, outputs] {
            crosspointChanged(k, k->objectName(), k->GetKnobPosition(), inputs, outputs);
        });
    }

private:
    void crosspointChanged(QObject* knob, const QString& name, double dB, int inputs, int outputs);
    TStripUnit* unit() const { return unit_(); }

    TPanelBase& panel_;
    TStripControls c_;
    std::function<TStripUnit*()> unit_;
    TPanelMeterThread* const* meters_;
    Options options_;
    struct UnitBand {
        double q;    // what the Q knob keeps: past an end
        int32_t a;   // the unit's word
    };
    std::vector<std::array<std::optional<UnitBand>, 2>> unitBands_;
};

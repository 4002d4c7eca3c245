// What the Kimbrel form's source files share: the table of what the two
// models' channel strips do differently, and the small control helpers
// of the read-back, the handlers and the files.
#pragma once

#include "KimbrelCtl.h"
#include "KimbrelDevice.h"
#include "PanelWidgets.h"
#include "ReadBack.h"
#include "TControlButton.h"
#include "TFader.h"
#include "TLabeledKnob.h"

#include "cruncher/cruncher.h"

#include <QCheckBox>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

// What the two models' channel pages do not share: names, hints, handler
// texts and where the compressor's controls sit. The strips, handlers and
// read-back of the blocks both have are built from it once.
struct TKimbrelCtlFormBase::StripModel {
    struct Cell {
        int row, col, rows = 1, cols = 1;
    };
    QString channel;   // the hints' "... Input Channel 1"
    QString gainFader, gainMute, gainInvert, gainMeter, gainLed;
    const char *gainChange, *gainMuteClick, *gainInvertClick;
    QString compressor, compressorBypass, reduction;
    // Threshold, ratio, attack, release, bypass, reduction bar.
    std::array<Cell, 6> compressorCells;
    // Parametric bands: their chain, count, names and the first column.
    QString bandChannel, bandGain, bandFreq, bandBw;
    int bands, firstBandColumn;
    bool bandBwHint, bandNumberedCaption, bandLedsShown;
    Pair bandPair;
    const char *bandGainChange, *bandFreqChange, *bandBwChange;
    QString limiter, limiterBypass, limiterChannel;
    Pair limiterPair;
};

namespace KimbrelCtlParts {

inline QString num(int n) { return QString::number(n); }
// A value read from the unit reaches a knob only when it is a number (a
// stray word must not become NaN on a control that sends it back later).
inline void showKnob(TLabeledKnob* k, double v) {
    if (k)
        PanelKit::SetKnob(k, v);
}
inline void showFader(TFader* f, double v) {
    if (f)
        PanelKit::SetFader(f, v);
}
inline void showActive(TControlButton* b, bool on) {
    if (b)
        PanelKit::SetButton(b, on);
}
// What a write carries for a control: the unit's value while the control
// shows it unmoved, else what it shows (a value shown at a knob's end is
// sent as the unit holds it, never as the clamp).
inline double val(const TLabeledKnob* k) { return k ? PanelKit::Value(k) : 0.0; }
inline double val(const TFader* f) { return f ? PanelKit::Value(f) : 0.0; }
inline double val(const TControlKnob* k) { return k ? PanelKit::Value(k) : 0.0; }
inline bool isOn(const TControlButton* b) { return b && PanelKit::Value(b); }
inline bool isOn(const QAbstractButton* b) { return b && PanelKit::Value(b); }
// What a word takes of a control it only follows (a mute folded into a gain
// word, a fader or a button into a crosspoint's send word): the value a
// write would carry, not counted as written, so that a write the unit never
// answered makes unknown only the registers it wrote. A value a lost write
// left unknown is carried all the same: the word is then not sent.
inline double follows(const QObject* c) {
    if (!c)
        return 0.0;
    return (PanelKit::IsLost(c) ? PanelKit::ValueOf(c) : PanelKit::Peek(c)).value_or(0.0);
}
inline bool followsOn(const QObject* c) { return follows(c) != 0.0; }
// What a linked partner's own gain word takes of a part of its strip the
// write leaves alone: only a value the unit gave. A part its unread channel
// never got (its read refused or unanswered), or a lost write left unknown,
// is carried as unknown, so that the write goes to neither channel.
inline double partnerPart(const QObject* c) {
    if (c)
        PanelKit::CarryUnitOnly(c);
    return follows(c);
}
// What the panel keeps as the unit's value of K (what it shows when none),
// without carrying it in a write: for decoding the words it is part of.
inline double kept(const TLabeledKnob* k) { return PanelKit::UnitValue(k).value_or(k->GetKnobPosition()); }

// The unit's "a" word of a band whose width no search gives back: kept on
// its width knob and carried by the band's writes while the knob shows it.
inline const char* kUnitWord = "kimbrelUnitWord";
inline std::optional<int32_t> unitWord(const TLabeledKnob* k) {
    const QVariant a = k ? k->property(kUnitWord) : QVariant();
    if (!a.isValid() || !PanelKit::ShowsUnit(k))
        return std::nullopt;
    return a.toInt();
}
// A band's width shown on its knob and kept as the value that gives the
// unit's "a" word back (the decoder gives the knob's end only where the end
// makes that word).
inline void keepWidth(TLabeledKnob* k, double bw) {
    if (!k)
        return;
    k->setProperty(kUnitWord, QVariant());
    PanelKit::SetKnob(k, bw);
}
// The same from the band's "a" word, decoded with its frequency and gain; a
// word no width gives is shown at the nearest end and named.
inline void showWidth(TLabeledKnob* k, int32_t a, double hz, double gain) {
    if (const std::optional<double> bw = KimbrelWords::PeqBandwidthOf(a, hz, gain)) {
        keepWidth(k, *bw);
        return;
    }
    showKnob(k, UNCRUNCH_ParaEQ(4, a, hz, gain));
    TReadBack::AtEnd(k);
    if (k)
        k->setProperty(kUnitWord, a);
}

// Ticks a link box without its click handler running, as the unit's.
inline void tickQuietly(QCheckBox* b, bool on) {
    if (b)
        PanelKit::SetCheck(b, on);
}
inline QString general(double v) { return QString::number(v, 'g', 15); }

}  // namespace KimbrelCtlParts

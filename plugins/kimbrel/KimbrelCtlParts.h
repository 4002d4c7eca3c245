// What the Kimbrel form's source files share: the table of what the two
// models' channel strips do differently, and the small control helpers
// of the read-back, the handlers and the files.
#pragma once

#include "KimbrelCtl.h"
#include "PanelWidgets.h"
#include "TControlButton.h"
#include "TLabeledKnob.h"

#include <QCheckBox>
#include <QString>

#include <array>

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
        b->SetBtnActive(on);
}
inline double knobAt(const TLabeledKnob* k) { return k ? k->GetKnobPosition() : 0.0; }
inline bool isOn(const TControlButton* b) { return b && b->GetBtnActive(); }

// Ticks a link box without its click handler running.
inline void tickQuietly(QCheckBox* b, bool on) {
    if (!b)
        return;
    const bool blocked = b->blockSignals(true);
    b->setChecked(on);
    b->blockSignals(blocked);
}
inline QString general(double v) { return QString::number(v, 'g', 15); }

}  // namespace KimbrelCtlParts

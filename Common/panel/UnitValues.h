// The panel's picture of the unit, kept beside each control: the value the
// unit gave for it (read, loaded and taken, or set by the user and taken),
// as decoded. A family's decoders give a value its encoder turns back into
// the unit's word, the control's end only where the end makes that word;
// anything else past an end is kept as the unit gave it. A control shows
// what it can of that value; a write that carries more than the control the
// user moved (a band's coefficients with its frequency, gain and Q, a
// packed word) takes the other parts from here, so a click never writes a
// neighbour's clamped display or a design position to the unit.
//
// A control "shows the unit" while nothing moved it since its value was
// recorded; once the user moves it, what it shows is what a write carries.
// A move is what the user did, judged against the unit's value: an input
// that entered nothing (a press and release, Enter on a box left as given,
// a drag back to its press) is none; an entry (a typed value, a drag away
// from the press or on against an end, a click, a choice, a key or wheel
// step) is one whenever what it leaves differs from the unit's value.
//
// A write is built between the mark of the control the user moved and the
// panel's report of its result (`TPanelBase::Write`, `Sent`): every control
// whose value it carried is noted, so that a write the unit never answered
// makes exactly those unknown (`Lost`), and a write that would carry a value
// the unit has not given since (a lost control) is not sent at all.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include "WriteScope.h"

#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QObject;
class TControlButton;
class TControlKnob;
class TFader;
class TLabeledKnob;
class TRadioGroup;

namespace PanelKit {

// The unit holds V for CONTROL, which already shows what it can of it.
void RecordUnit(QObject* control, double v);
// The unit's value of CONTROL, while it is known.
std::optional<double> UnitValue(const QObject* control);
// Not known any more: a section made unread.
void ForgetUnit(QObject* control);
// Not known since a write of it went unanswered: read again by itself.
void MarkLost(QObject* control);
bool IsLost(const QObject* control);
// Known again (read, or set by the user and taken).
void ClearLost(QObject* control);
// The user set CONTROL (or the action the user took changed it): from now
// on a write carries what it shows.
void Moved(QObject* control);
// Whether the input that raised CONTROL's change entered a value (a knob's
// or fader's typed value or drag; any click, choice or step of the other
// controls) rather than only confirming what it showed.
bool Entered(const QObject* control);
// A handler's first question: whether the user's action moved CONTROL (then
// it is marked Moved). An input that entered nothing is no move, nor is an
// entry that leaves the control at the value the unit holds (the same
// word): nothing is to be sent. TPanelBase::Write asks it.
bool UserMoved(QObject* control);
// Whether CONTROL shows the unit's recorded value and nothing moved it since.
bool ShowsUnit(const QObject* control);
// A value the open write takes from CONTROL that must be the unit's (a
// linked partner's own part of its word): where CONTROL does not show the
// unit's value (its section unread, refused, or a part lost), the write
// carries an unknown and is sent nowhere. Whether it shows the unit's.
bool CarryUnitOnly(const QObject* control);

// What a value control (knob, fader, button, radio group, list, check box,
// slider, spin box) shows as a number; nothing for any other object.
std::optional<double> Shown(const QObject* control);
// Shows V on a value control as a read would, clamped to its range, with no
// event raised.
void ShowValue(QObject* control, double v);
// Whether V lies past the range of a knob or fader CONTROL (beyond a word's
// rounding of its ends).
bool PastRange(const QObject* control, double v);
// ROOT and the value controls below it.
std::vector<QObject*> ValueControls(QObject* root);

// What a write carries for a control: the unit's value while the control
// shows it unmoved, otherwise what it shows. Inside a write, the control is
// noted as carried by it.
double Value(const TLabeledKnob* k);
double Value(const TControlKnob* k);
double Value(const TFader* f);
bool Value(const TControlButton* b);
bool Value(const QAbstractButton* b);
// A radio group's item; an item the unit gave that the group does not have
// is carried as it was given.
int Value(const TRadioGroup* g);
// For any value control.
std::optional<double> ValueOf(const QObject* control);
// What a write would carry for CONTROL, without counting it as carried: for
// a word that only follows a control's value (a send word made from mute
// buttons) but does not write what the control stands for.
std::optional<double> Peek(const QObject* control);

// ---- what a control is called in panel 2 ------------------------------------
// "gain", "band 1 Q": a name the panel gave, else the control's own caption
// or its box's title.
void SetName(QObject* control, const QString& name);
QString Name(const QObject* control);

// ---- kept values and what they show, to put back ----------------------------
struct Kept {
    QPointer<QObject> control;
    std::optional<double> unit;
    double shown = 0;
    bool moved = false, lost = false;
    std::optional<double> display;
};
std::vector<Kept> Keep(const std::vector<QObject*>& controls);
// Each control shows and keeps again what it did when kept.
void Restore(const std::vector<Kept>& kept);

}  // namespace PanelKit

// The panel's picture of the unit, kept beside each control: the value the
// unit gave for it (read, loaded and taken, or set by the user and taken),
// as decoded; a value within the rounding of the unit's word of a control's
// end is kept as that end, one truly past it as the unit gave it. A control
// shows what it can of that value; a write that carries more than the
// control the user moved (a band's coefficients with its frequency, gain and
// Q, a packed word) takes the other parts from here, so a click never
// writes a neighbour's clamped display or a design position to the unit.
//
// A control "shows the unit" while nothing moved it since its value was
// recorded; once the user moves it, what it shows is what a write carries.
// A press, a click or an Enter that left the control showing what it showed
// is no move: the control's write then sends nothing new.
//
// A write is built between the mark of the control the user moved (`Moved`)
// and the panel's report of its result (`TPanelBase::Sent`): every control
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
// The user set CONTROL: from now on a write carries what it shows. Starts
// the write that carries it.
void Moved(QObject* control);
// A handler's first question: whether the user's action moved CONTROL at
// all (then it is marked Moved). A control still showing, unmoved, what was
// recorded with the unit's value did not move: nothing is to be sent.
bool UserMoved(QObject* control);
// Whether CONTROL shows the unit's recorded value and nothing moved it since.
bool ShowsUnit(const QObject* control);

// What a value control (knob, fader, button, radio group, list, check box)
// shows as a number; nothing for any other object.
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

// ---- what a control is called in panel 2 ------------------------------------
// "gain", "band 1 Q": a name the panel gave, else the control's own caption
// or its box's title.
void SetName(QObject* control, const QString& name);
QString Name(const QObject* control);

// ---- kept values and what they show, to put back ----------------------------
struct Kept {
    QPointer<QObject> control;
    QVariant unit, shown, moved, lost;
    std::optional<double> display;
};
std::vector<Kept> Keep(const std::vector<QObject*>& controls);
// Each control shows and keeps again what it did when kept.
void Restore(const std::vector<Kept>& kept);

}  // namespace PanelKit

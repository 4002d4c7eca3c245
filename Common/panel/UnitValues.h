// The panel's picture of the unit, kept beside each control: the value the
// unit gave for it (read, loaded and taken, or set by the user and taken),
// as decoded, never clamped. A control shows what it can of that value; a
// write that carries more than the control the user moved (a band's
// coefficients with its frequency, gain and Q, a packed word) takes the
// other parts from here, so a click never writes a neighbour's clamped
// display or a design position to the unit.
//
// A control "shows the unit" while nothing moved it since its value was
// recorded; once the user moves it, what it shows is what a write carries.
#pragma once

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
// Not known any more: a SET that was not answered, a section made unread.
void ForgetUnit(QObject* control);
// The user set CONTROL: from now on a write carries what it shows.
void Moved(QObject* control);
// Whether CONTROL shows the unit's recorded value and nothing moved it since.
bool ShowsUnit(const QObject* control);

// What a value control (knob, fader, button, radio group, list, check box)
// shows as a number; nothing for any other object.
std::optional<double> Shown(const QObject* control);
// Shows V on a value control as a read would, clamped to its range, with no
// event raised.
void ShowValue(QObject* control, double v);
// ROOT and the value controls below it.
std::vector<QObject*> ValueControls(QObject* root);

// What a write carries for a control: the unit's value while the control
// shows it unmoved, otherwise what it shows.
double Value(const TLabeledKnob* k);
double Value(const TControlKnob* k);
double Value(const TFader* f);
bool Value(const TControlButton* b);
bool Value(const QAbstractButton* b);
// A radio group's item; an item the unit gave that the group does not have
// is carried as it was given.
int Value(const TRadioGroup* g);

}  // namespace PanelKit

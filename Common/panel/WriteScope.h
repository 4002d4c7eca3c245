// The write a panel's handler is building, from the mark of the control the
// user moved to the report of its result: every control whose value it
// carried, and whether one of them is unknown (a value the unit has not
// given since a write of it went unanswered). The device core refuses to
// send such a write. Kept apart from the widgets, since the device core
// needs none.
#pragma once

#include <vector>

class QObject;

namespace PanelKit {

// A new write, started by the user's move of SENDER (TPanelBase::Write and
// WriteFor start them). A debug build stops at a write begun while another
// is open: a handler that left one open would have every later request
// judged against it.
void BeginWrite(QObject* sender);
// The open write carries CONTROL; UNKNOWN: a value the unit has not given.
void Carry(const QObject* control, bool unknown);
// Ends the write: the controls it carried, SENDER first (only SENDER when
// the open write is another control's, or none is open; a debug build stops
// there).
std::vector<QObject*> EndWrite(QObject* sender);
// Whether a write is open.
bool WriteOpen();
// Whether a write of a control the user moved is open (not the kit's own
// writing again, which has no sender).
bool UserWriteOpen();
// Drops an open write (a flow that starts something else: a Save, a Load,
// a read).
void DropWrite();
// Whether the open write carried a value the unit has not given: such a
// write is not sent.
bool WriteCarriesUnknown();

}  // namespace PanelKit

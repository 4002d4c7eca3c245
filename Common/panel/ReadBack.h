// A panel's initial read of the unit (its read-back). Every read that fails
// shows its box; a read that is not answered at all (a time-out) shows its
// box once and ends the read-back, since each later read would wait as long
// for nothing. Sections whose reads did not succeed stay unfilled, and the
// Save flow refuses to write them.
#pragma once

#include "PanelBase.h"
#include "platform/snmpmgr/snmpmgr.h"

#include <QString>

class TReadBack {
public:
    explicit TReadBack(TPanelBase* panel) : panel_(panel) {}
    // Whether the next read may be sent.
    bool Go() const { return !timedOut_ && !panel_->Terminated(); }
    // The outcome of one read: true on success; otherwise TEXT, with the
    // result for its %1, in a warning box.
    bool Ok(int result, const QString& text) {
        if (result == 0)
            return true;
        panel_->WarningMsg(text.arg(result));
        if (result == SNMP_MGMTAPI_TIMEOUT)
            timedOut_ = true;
        return false;
    }
    bool TimedOut() const { return timedOut_; }
    // A new read-back (the unit may answer again).
    void Reset() { timedOut_ = false; }

private:
    TPanelBase* panel_;
    bool timedOut_ = false;
};

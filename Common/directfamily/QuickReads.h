// The reads a Norrik or Lummet device object sends after the panel's first
// (the kit's reads again, a read before a click): they go through a second
// session of one retry, so that a silent unit holds the window for a moment,
// not for the full twenty retries of the device's own session.
#pragma once

#include "DspDeviceCore.h"

#include <memory>
#include <string>

class TQuickReads {
public:
    // MAIN: the device's own session, which every write and the first read use.
    explicit TQuickReads(TDspDeviceCore& main) : main_(main) {}

    // The second session. Its failure to open is no failure of the panel:
    // reads then stay on the first.
    void Open(const std::string& address, bool demo);
    // The panel turns it off for its first read and on after it.
    void Set(bool on) { on_ = on; }
    // The session a read goes through now.
    TDspDeviceCore& Core();

private:
    TDspDeviceCore& main_;
    std::unique_ptr<TDspDeviceCore> quick_;
    bool on_ = false;
};

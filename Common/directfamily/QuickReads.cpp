/*
 * Opens a second session with its own options and picks the session each read goes through.
 */
#include "QuickReads.h"

void TQuickReads::Open(const std::string& address, bool demo) {
    quick_ = std::make_unique<TDspDeviceCore>(TDspDeviceCore::Options{address, demo, QString(), {}, 75, 1});
    quick_->OpenSession(QString());
}

TDspDeviceCore& TQuickReads::Core() {
    // The quick session is used only while it is on and neither session is abandoned; otherwise
    // reads return to MAIN.
    return on_ && quick_ && !quick_->Abandoned() && !main_.Abandoned() ? *quick_ : main_;
}

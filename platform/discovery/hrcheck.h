// The question box shown when a call on the discovery or firmware component
// fails: "HRCHECK: " caption, the call, the failure's text, and the choice
// between ending the program (Yes) and going on (No). Nothing is thrown: the
// caller gets the answer and stops what it was doing on Terminate.
#pragma once

#include "discovery.h"

#include <QString>

class QWidget;

namespace discovery {

enum class HrAnswer {
    Passed,     // the call succeeded; nothing was shown
    Continue,   // failure, the user chose to go on: use the code
    Terminate,  // failure, the user chose to end: termination has been requested
};

HrAnswer HrCheck(HRESULT hr, const QString& callText, QWidget* parent = nullptr);

// The text of the box, for callers that log or test it.
QString HrCheckText(HRESULT hr, const QString& callText);

}  // namespace discovery

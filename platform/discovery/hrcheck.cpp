/*
 * Turns a failed result code into the HRCHECK question box and the user's choice into an HrAnswer;
 * the box text is the call, then the code's message, then the Yes/No prompt.
 */
#include "hrcheck.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

namespace discovery {

QString HrCheckText(HRESULT hr, const QString& callText)
{
    return callText + QStringLiteral("\n") + QString::fromStdString(hresult_message(hr)) +
           QStringLiteral("\nPress [Y]es to terminate, [N]o to continue");
}

HrAnswer HrCheck(HRESULT hr, const QString& callText, QWidget* parent)
{
    // S_FALSE passes like S_OK: only negative codes show the box.
    if (hr >= 0)
        return HrAnswer::Passed;
    const auto b = Dialogs::Ask(HrCheckText(hr, callText), Dialogs::Kind::Error,
                                Dialogs::Yes | Dialogs::No, parent, QStringLiteral("HRCHECK: "));
    if (b == Dialogs::Yes) {
        AppServices::RequestTerminate(1);
        return HrAnswer::Terminate;
    }
    return HrAnswer::Continue;
}

}  // namespace discovery

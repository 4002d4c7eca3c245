// The exports of Sollux.so.
#include "SolluxCtl.h"

HALVANE_PLUGIN_FORM(TSolluxCtlForm, _SolluxCtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    // The form declared above is passed to the kit along with the caller's owner, address,
    // caption, demo and hint flags.
    PluginEntry::OpenForm(_SolluxCtlForm, {}, owner, ipAddress, text, demo, showHints);
}

// Closes the same form object that _OpenForm opened.
HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_SolluxCtlForm); }

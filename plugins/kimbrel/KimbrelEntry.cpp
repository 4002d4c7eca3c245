// The exports of Kimbrel.so.
#include "KimbrelCtl.h"

HALVANE_PLUGIN_FORM(TKimbrelCtlForm, _KimbrelCtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    // Hands the owner, address, text and the demo and hint flags to PluginEntry, which opens the
    // form registered above.
    PluginEntry::OpenForm(_KimbrelCtlForm, {}, owner, ipAddress, text, demo, showHints);
}

// Closes the same registered form that _OpenForm opened.
HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_KimbrelCtlForm); }

// The exports of KimbrelPoE.so.
#include "KimbrelCtl.h"

// Exports this plugin's two entry points, which open and close the KimbrelPoE control form by
// passing its registered form and the caller's arguments to PluginEntry.
HALVANE_PLUGIN_FORM(TKimbrelPoECtlForm, _KimbrelPoECtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::OpenForm(_KimbrelPoECtlForm, {}, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_KimbrelPoECtlForm); }

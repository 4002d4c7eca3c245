// The exports of Ombrell_TRQ100.so.
#include "OmbrellTRQ100.h"

HALVANE_PLUGIN_FORM(TOmbrellTRQ100CtlForm, _OmbrellTRQ100CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    // Only the cruncher field is changed; every other field of the Dependencies keeps the value it
    // is constructed with.
    deps.cruncher = false;
    PluginEntry::OpenForm(_OmbrellTRQ100CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

// Closes the same form object that the open call used.
HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_OmbrellTRQ100CtlForm); }

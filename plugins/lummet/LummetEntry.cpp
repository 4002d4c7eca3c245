// The exports of Lummet.so.
#include "LummetCtl.h"

HALVANE_PLUGIN_FORM(TLummetCtlForm, _LummetCtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    // The form opens with cruncher switched off and componetSpelling switched on; the other
    // dependencies keep their defaulted values.
    PluginEntry::Dependencies deps;
    deps.cruncher = false;
    deps.componetSpelling = true;
    PluginEntry::OpenForm(_LummetCtlForm, deps, owner, ipAddress, text, demo, showHints);
}

// Closes through the same _LummetCtlForm that _OpenForm opens.
HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_LummetCtlForm); }

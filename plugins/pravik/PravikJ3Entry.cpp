// The exports of PravikJ3.so.
#include "PravikCtl.h"

// Exports the J3 panel's form and the two entry points that open and close it through PluginEntry;
// unlike the K8 and V2 entries, it opens with componetSpelling false.
HALVANE_PLUGIN_FORM(TPravikJ3CtlForm, _PravikJ3CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    deps.componetSpelling = false;
    PluginEntry::OpenForm(_PravikJ3CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_PravikJ3CtlForm); }

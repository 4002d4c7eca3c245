// The exports of PravikV2.so.
#include "PravikCtl.h"

HALVANE_PLUGIN_FORM(TPravikV2CtlForm, _PravikV2CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    deps.componetSpelling = true;
    PluginEntry::OpenForm(_PravikV2CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_PravikV2CtlForm); }

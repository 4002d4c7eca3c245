// The exports of PravikK8.so.
#include "PravikCtl.h"

// Exports the K8 panel's form and the two entry points that open it, with componetSpelling set
// true, and close it through PluginEntry.
HALVANE_PLUGIN_FORM(TPravikK8CtlForm, _PravikK8CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    deps.componetSpelling = true;
    PluginEntry::OpenForm(_PravikK8CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_PravikK8CtlForm); }

// The exports of ZunderK8.so.
#include "ZunderCtl.h"

// Declares the _ZunderK8CtlForm entry that both exports below hand to PluginEntry.
HALVANE_PLUGIN_FORM(TZunderK8CtlForm, _ZunderK8CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    // Only this dependency is set; the rest keep their defaults.
    deps.componetSpelling = true;
    PluginEntry::OpenForm(_ZunderK8CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

// noexcept: an exception escaping PluginEntry here terminates the process.
HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_ZunderK8CtlForm); }

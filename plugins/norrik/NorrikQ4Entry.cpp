// The exports of NorrikQ4.so.
#include "NorrikCtl.h"

HALVANE_PLUGIN_FORM(TNorrikQ4CtlForm, _NorrikQ4CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    // The dependency warning's spelling is taken from the Q4's table, where it is false, so this
    // entry and the panel read it from one place.
    deps.componetSpelling = TNorrikModel::Q4().componetSpelling;
    PluginEntry::OpenForm(_NorrikQ4CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_NorrikQ4CtlForm); }

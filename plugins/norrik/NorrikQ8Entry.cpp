// The exports of NorrikQ8.so.
#include "NorrikCtl.h"

HALVANE_PLUGIN_FORM(TNorrikQ8CtlForm, _NorrikQ8CtlForm)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::Dependencies deps;
    // As in the Q4's entry, the spelling comes from the Q8's table, where it is true; every other
    // field of deps keeps its default.
    deps.componetSpelling = TNorrikModel::Q8().componetSpelling;
    PluginEntry::OpenForm(_NorrikQ8CtlForm, deps, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_NorrikQ8CtlForm); }

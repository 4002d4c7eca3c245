// The exports of Sollux.so. The open panel's pointer stays inside the module.
#include "SolluxCtl.h"

namespace {
TSolluxCtlForm* _SolluxCtlForm = nullptr;
}

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::OpenForm(_SolluxCtlForm, {}, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_SolluxCtlForm); }

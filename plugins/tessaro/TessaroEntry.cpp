// The exports of Tessaro.so.
#include "TessaroCtl.h"

// The second name here is the form handle that _OpenForm and _CloseForm pass to PluginEntry.
HALVANE_PLUGIN_FORM(Tfrm_TessaroCtl, _frm_TessaroCtl)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::OpenForm(_frm_TessaroCtl, {}, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_frm_TessaroCtl); }

HALVANE_PLUGIN_API int _CheckDeviceVersion(const char* firmware, char* required, std::size_t capacity) noexcept {
    // Only firmware matching the single prefix "1.1" passes; REQUIRED and CAPACITY go to
    // PluginEntry's check unchanged.
    return PluginEntry::CheckVersionPrefixes(firmware, required, capacity, {"1.1"});
}

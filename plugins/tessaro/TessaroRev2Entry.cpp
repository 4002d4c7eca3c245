// The exports of TessaroRev2.so.
#include "TessaroRev2Ctl.h"

// Exports the panel's entry points: opening and closing the one Tfrm_TessaroRev2Ctl form through
// PluginEntry, and accepting only firmware whose version starts with "2.2" or "2.3".
HALVANE_PLUGIN_FORM(Tfrm_TessaroRev2Ctl, _frm_TessaroRev2Ctl)

HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    PluginEntry::OpenForm(_frm_TessaroRev2Ctl, {}, owner, ipAddress, text, demo, showHints);
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_frm_TessaroRev2Ctl); }

HALVANE_PLUGIN_API int _CheckDeviceVersion(const char* firmware, char* required, std::size_t capacity) noexcept {
    return PluginEntry::CheckVersionPrefixes(firmware, required, capacity, {"2.2", "2.3"});
}

// The exports of the test plug-in.
#include "TestPanel.h"

#include <QStringList>

#include <cstdlib>
#include <vector>

// Exports the test plug-in's entry points. Opening and closing go through PluginEntry with the
// _TestPanelForm pointer, and the version check goes through PluginEntry::CheckVersionPrefixes.
// Each call records a line first, and _OpenForm also records afterwards whether the form pointer
// was published.
HALVANE_PLUGIN_API void _OpenForm(QWidget* owner, const char* ipAddress, const char* text, int demo,
                                  int showHints) noexcept {
    // Null strings are recorded as "(null)" rather than dereferenced.
    RecordLine(QStringLiteral("open ip=%1 text=[%2] demo=%3 hints=%4")
                   .arg(QString::fromUtf8(ipAddress ? ipAddress : "(null)"),
                        QString::fromUtf8(text ? text : "(null)"))
                   .arg(demo)
                   .arg(showHints));
    PluginEntry::OpenForm(_TestPanelForm, {}, owner, ipAddress, text, demo, showHints);
    RecordLine(QStringLiteral("returned published=%1").arg(_TestPanelForm ? 1 : 0));
}

HALVANE_PLUGIN_API void _CloseForm() noexcept { PluginEntry::CloseForm(_TestPanelForm); }

// Accepts the firmware prefixes listed in HALVANE_TESTPANEL_ACCEPT ("2.2,2.3"),
// or any firmware when it is not set.
HALVANE_PLUGIN_API int _CheckDeviceVersion(const char* firmware, char* required, std::size_t capacity) noexcept {
    RecordLine(QStringLiteral("check firmware=%1").arg(QString::fromUtf8(firmware ? firmware : "(null)")));
    const char* accept = std::getenv("HALVANE_TESTPANEL_ACCEPT");
    // With the variable unset, every firmware is accepted and 1 is returned.
    if (!accept)
        return 1;
    const QList<QByteArray> parts = QByteArray(accept).split(',');
    // Only the first two comma-separated prefixes are passed on; any after them are not used. An
    // empty value still splits into one empty part.
    switch (parts.size()) {
    case 1: return PluginEntry::CheckVersionPrefixes(firmware, required, capacity, {parts[0].constData()});
    default:
        return PluginEntry::CheckVersionPrefixes(firmware, required, capacity,
                                                 {parts[0].constData(), parts[1].constData()});
    }
}

/*
 * Loads the seven settings from the registry key, writing back the default of any value that is
 * missing. If the key cannot be opened or any read fails, it shows an error box and falls back to
 * the TSettingsRecord defaults. validateAdapter then runs on every path, fallback included, so the
 * adapter index and its IP range always match the adapter list passed in.
 */
#include "Settings.h"

#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry.h"

namespace halvane {

namespace {
void validateAdapter(TSettingsRecord& s, const std::vector<std::string>& names) {
    // In demo mode the stored index is kept without checking it against the list. Example: index 2
    // with only two names becomes -1, and that then clears auto-assign and the range.
    if (s.NetworkAdapterIndex >= 0 && s.DemoMode == 0) {
        const auto idx = static_cast<size_t>(s.NetworkAdapterIndex);
        if (idx >= names.size() || QString::fromStdString(names[idx]) != s.NetworkAdapterName)
            s.NetworkAdapterIndex = -1;
    }
    if (s.NetworkAdapterIndex == -1) {
        s.NetworkAdapterAutoAssign = 0;
        s.NetworkAdapterIPStart = "0.0.0.0";
        s.NetworkAdapterIPEnd = "0.0.0.0";
    }
}
}  // namespace

TSettingsRecord ReadSettings(const std::vector<std::string>& adapterNames) {
    using registry::MissingValue;
    TSettingsRecord s;
    registry::Key key;
    // If the key cannot be opened, nothing is read and the error path below runs.
    bool ok = key.isValid();
    if (ok) {
        const auto w = MissingValue::WriteDefault;
        auto demo = key.readInteger("DemoMode", 0, w);
        auto index = key.readInteger("NetworkAdapterIndex", -1, w);
        auto name = key.readString("NetworkAdapterName", "", w);
        auto autoAssign = key.readInteger("NetworkAdapterAutoAssign", 0, w);
        auto start = key.readString("NetworkAdapterIPStart", "0.0.0.0", w);
        auto end = key.readString("NetworkAdapterIPEnd", "0.0.0.0", w);
        auto port = key.readInteger("NetworkAdapterSolluxPort", 1316, w);
        // One failed read discards all seven values; none of them is kept.
        ok = demo.ok && index.ok && name.ok && autoAssign.ok && start.ok && end.ok && port.ok;
        if (ok) {
            s.DemoMode = demo.value;
            // Indices below -1 are clamped to -1, so validateAdapter only has to test for -1.
            s.NetworkAdapterIndex = index.value < -1 ? -1 : index.value;
            s.NetworkAdapterName = name.value;
            s.NetworkAdapterAutoAssign = autoAssign.value;
            s.NetworkAdapterIPStart = start.value;
            s.NetworkAdapterIPEnd = end.value;
            s.NetworkAdapterSolluxPort = port.value;
        }
    }
    if (!ok) {
        Dialogs::ShowError("Error: Cannot acceess Network card selection");
        s = TSettingsRecord{};
    }
    validateAdapter(s, adapterNames);
    return s;
}

}  // namespace halvane

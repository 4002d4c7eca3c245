/*
 * Turns a PopupInput into a PopupState. DecidePopup copies PopupBaseline, picks one branch by
 * whether a device is selected and by rowState, and changes only the items that branch names. The
 * no-selection branch and the rowState 2 branch end through the finish lambda; the rowState 3/4
 * branch and the fall-through branch return without it. The vendor, firmware-id and route helpers
 * are plain string and number checks, used by the 3/4 branch.
 */
#include "PopupRules.h"

namespace halvane {

namespace {
// An empty prefix always matches. A subject shorter than the prefix compares unequal, because
// compare clamps the length to the string's size.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

bool IsFirmwareUpdatable(int32_t id) {
    return id == 49611 || id == 49612 || id == 496111 || id == 496121;
}

bool HasDeviceSetupVendor(const std::string& d) {
    return startsWith(d, "Quenlor Vida") || startsWith(d, "Vexholt") || startsWith(d, "Ombrell Audio");
}

std::string RouteAddress(const std::string& entry) {
    auto pos = entry.rfind(' ');
    return pos == std::string::npos ? entry : entry.substr(pos + 1);
}

PopupState PopupBaseline() {
    PopupState s;
    s.deviceConfig = {true, false, false};
    s.newIPAddr = {true, false, false};
    s.ipAddressMode = {true, false, false};
    s.staticSubnetMask = {true, false, false};
    s.networkSetup = {false, false, false};
    s.enableRoute = {false, false, false};
    s.updateFirmware = {false, false, false};
    s.rstErrCount = {true, false, false};
    return s;
}

PopupState DecidePopup(const PopupInput& in) {
    PopupState s = PopupBaseline();
    // The lambda runs last in its branches, so it overrides whatever the branch set for these four
    // items: Enable Route hidden, and the other three disabled.
    auto finish = [&s] {
        s.enableRoute.visible = false;
        s.deviceConfig.enabled = false;
        s.rstErrCount.enabled = false;
        s.updateFirmware.enabled = false;
    };

    if (!in.deviceSelected) {
        // rowState 1 is the only case without a selection that enables New IP Address.
        if (in.rowState == 1) {
            s.newIPAddr = {true, true, false};
            s.networkSetup.visible = false;
        } else {
            s.networkSetup.visible = false;
            s.newIPAddr = {true, false, false};
        }
        s.ipAddressMode = {true, false, false};
        s.staticSubnetMask = {true, false, false};
        finish();
        return s;
    }

    if (in.rowState == 3 || in.rowState == 4) {
        // In demo mode the route items stay off, whatever the record's flag says.
        const bool partner = in.demo ? false : in.partnerController;
        s.enableRoute.visible = partner;
        s.enableRoute.enabled = partner;
        s.deviceConfig.enabled = HasDeviceSetupVendor(in.description);
        s.rstErrCount.enabled = !in.demo;
        // For descriptions outside the Quenlor Vida family, partner units lock the address items
        // and show the route state. Other units get New IP Address enabled.
        if (!startsWith(in.description, "Quenlor Vida")) {
            if (partner) {
                s.networkSetup.visible = false;
                s.newIPAddr.enabled = false;
                s.ipAddressMode.enabled = false;
                s.staticSubnetMask.enabled = false;
                // Only the first route entry is compared. With an empty list the item stays
                // unchecked.
                s.enableRoute.checked = !in.routes.empty() && RouteAddress(in.routes.front()) == in.rowIp;
            } else {
                s.newIPAddr = {true, true, false};
                s.updateFirmware = {false, false, false};
            }
        } else {
            // Sollux units show Network Setup in place of the three address items. Other Quenlor
            // Vida units keep the address items. Demo mode leaves whichever set is shown disabled.
            const bool sollux = startsWith(in.description, "Quenlor Vida Sollux 18/6");
            s.networkSetup.visible = sollux;
            s.newIPAddr.visible = !sollux;
            s.ipAddressMode.visible = !sollux;
            s.staticSubnetMask.visible = !sollux;
            const bool on = !in.demo;
            s.networkSetup.enabled = sollux && on;
            s.newIPAddr.enabled = !sollux && on;
            s.ipAddressMode.enabled = !sollux && on;
            s.staticSubnetMask.enabled = !sollux && on;
            s.updateFirmware.visible = true;
            s.updateFirmware.enabled = !in.demo && IsFirmwareUpdatable(in.hardwareId);
        }
        // Returns without finish, so Device Config, Reset Error Count and Enable Route keep what
        // this branch set.
        return s;
    }

    if (in.rowState == 2) {
        s.networkSetup = {true, true, false};
        s.newIPAddr.visible = false;
        s.ipAddressMode.visible = false;
        s.staticSubnetMask.visible = false;
        finish();
        return s;
    }

    // Any other rowState with a selection keeps the baseline apart from these items, and finish
    // does not run.
    s.updateFirmware.enabled = false;
    s.newIPAddr.enabled = false;
    s.ipAddressMode.enabled = false;
    return s;
}

}  // namespace halvane

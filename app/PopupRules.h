// Which items of the device popup are shown, enabled and checked. Every
// popup is decided afresh from one baseline, so nothing an earlier popup set
// leaks into the next one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane {

struct PopupItem {
    bool visible = false;
    bool enabled = false;
    bool checked = false;
    bool operator==(const PopupItem&) const = default;
};

struct PopupState {
    PopupItem deviceConfig;      // "Device Config"
    PopupItem newIPAddr;         // "New IP Address..."
    PopupItem ipAddressMode;     // "IP Address Mode" (Static IP... / Dynamic IP...)
    PopupItem staticSubnetMask;  // "Static Subnet Mask..."
    PopupItem networkSetup;      // "Network Setup"
    PopupItem enableRoute;       // "Enable Route" and its separator
    PopupItem updateFirmware;    // "Update Firmware"
    PopupItem rstErrCount;       // "Reset Error Count"
    bool operator==(const PopupState&) const = default;
};

struct PopupInput {
    bool deviceSelected = false;  // a record (or, in demo mode, a demo row) is the selected device
    int rowState = 0;
    std::string description;      // the selected row's description column
    std::string rowIp;
    bool demo = false;
    bool partnerController = false;  // the record's flag; false in demo mode
    int32_t hardwareId = 0xFFFF;
    std::vector<std::string> routes; // the route list's entries
};

// The baseline every popup starts from: the window's design state. Items the
// rules never show again ("Device Config", "Reset Error Count", the address
// items) stay visible and start disabled; "Network Setup", "Enable Route" and
// "Update Firmware" start hidden and are shown only where the rules offer them.
PopupState PopupBaseline();

// The rules for a popup over a selected row (the popup is not shown over an
// empty list or without a selected row).
PopupState DecidePopup(const PopupInput& in);

// "Update Firmware" is offered for these hardware ids only.
bool IsFirmwareUpdatable(int32_t hardwareId);

// "Device Config" is possible for these vendors only.
bool HasDeviceSetupVendor(const std::string& description);

// The address after the last blank of a route entry.
std::string RouteAddress(const std::string& entry);

}  // namespace halvane

// The whole "Update Firmware" flow of the device pop-up: read the unit's
// firmware data, offer the compatible versions, write the chosen one, and
// offer the choice again after a failed write.
#pragma once

#include "firmware.h"

#include <QIcon>
#include <QString>

#include <string>

class QWidget;

enum class FirmwareUpdateOutcome {
    NotRead,          // reading the unit's firmware data failed or was cancelled
    ComponentFailed,  // a component call failed ("HRCHECK: " box shown)
    NoneChosen,       // the version choice was closed with Cancel
    Updated,          // a new version was written and the unit came back with it
};

// Runs modally over OWNER. UPDATER is the main window's, made once at start;
// ICON is the application edition's icon for the version dialog;
// FIRMWARE_FOLDER defaults to the "Firmware" folder beside the executable.
FirmwareUpdateOutcome RunFirmwareUpdate(QWidget* owner, const std::string& ip, firmware::Updater& updater,
                                        const QIcon& icon = QIcon(), const QString& firmwareFolder = QString());

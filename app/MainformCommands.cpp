// The main window's commands that open a device's dialogs: Bundle Setup,
// Update Firmware and Device Config (the plug-in host).
#include "Mainform.h"

#include "Bundleform.h"
#include "FirmwareUpdate.h"
#include "PluginHost.h"
#include "StateIcons.h"

#include "app/device/TCNDevice.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QTreeWidget>

namespace {
constexpr int kStateRole = Qt::UserRole + 1;

int rowState(const QTreeWidgetItem* item) {
    return item ? item->data(0, kStateRole).toInt() : -1;
}

bool isActiveState(int state) {
    return state == halvane::kStateActive || state == halvane::kStateFault;
}
}  // namespace

void TfrmMainForm::btn_BundleSetupClick() {
    QTreeWidgetItem* item = selectedItem();
    if (!item || lv_Devices_->topLevelItemCount() == 0) {
        Dialogs::ShowWarning(QStringLiteral("Device not selected"), this);
        return;
    }
    if (!isActiveState(rowState(item))) {
        Dialogs::ShowWarning(QStringLiteral("Device selected is not active"), this);
        return;
    }
    // Outside demo mode the dialog works on the selected record: never on one
    // whose row is not the highlighted one (that row was not heard for 2 s
    // when it was clicked), nor on a row whose record is gone.
    TCNDevice* record = demo_ ? nullptr : SelectedDevice();
    if (!highlightedIsSelected() || (!demo_ && !record)) {
        Dialogs::ShowWarning(QStringLiteral("Device not selected"), this);
        return;
    }
    RecordHold hold(recordsInUse_, record ? record->GetMACAddress() : std::string());
    TBundleForm form(this, demo_, record);
    form.setWindowIcon(halvane::EditionIcon(options_.edition));
    form.exec();
}

void TfrmMainForm::menu_UpdateFirmwareClick() {
    // The pop-up offers the item only for a selected, active unit outside
    // demo mode; the checks keep a popup decided before the state changed
    // from reaching a unit.
    if (demo_ || !updater_) return;
    QTreeWidgetItem* item = selectedItem();
    if (!item || !isActiveState(rowState(item))) return;
    const halvane::PopupItem offer = currentPopup().updateFirmware;
    if (!offer.visible || !offer.enabled) return;
    const std::string ip = item->text(ColIp).toStdString();
    RunFirmwareUpdate(this, ip, *updater_, halvane::EditionIcon(options_.edition));
}

void TfrmMainForm::OpenDeviceConfigForm() {
    QTreeWidgetItem* item = selectedItem();
    TDeviceConfigTarget target;
    target.device = demo_ ? nullptr : SelectedDevice();
    // Another unit's row highlighted, or the selected record gone: no device
    // is selected, and nothing (not the DSP check either) goes to any unit.
    target.selected = item != nullptr && lv_Devices_->topLevelItemCount() > 0 && highlightedIsSelected() &&
                      (demo_ || target.device);
    target.state = rowState(item);
    if (item) {
        target.description = item->text(ColDescription);
        target.ipAddress = item->text(ColIp);
    }
    RecordHold hold(recordsInUse_, target.device ? target.device->GetMACAddress() : std::string());
    TPluginHost(this, options_.programDir).OpenDeviceConfigForm(target, demo_, AppServices::ShowHints());
}

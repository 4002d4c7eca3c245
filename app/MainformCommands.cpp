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

// The timer runs on under a dialog: while the dialog holds the unit's
// record, a pass leaves the record where it is, even when the unit is lost
// and others wait for its place.
class RecordHold {
public:
    RecordHold(std::vector<std::string>& holds, std::string mac) : holds_(holds) {
        holds_.push_back(std::move(mac));
    }
    ~RecordHold() { holds_.pop_back(); }
    RecordHold(const RecordHold&) = delete;
    RecordHold& operator=(const RecordHold&) = delete;

private:
    std::vector<std::string>& holds_;
};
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
    // Outside demo mode the dialog works on the selected record; a row whose
    // record is gone (Refresh under way) has nothing to set up.
    TCNDevice* record = demo_ ? nullptr : SelectedDevice();
    if (!demo_ && !record) {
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
    // demo mode; the checks keep a stray shortcut from reaching a unit.
    if (demo_ || !updater_) return;
    QTreeWidgetItem* item = selectedItem();
    if (!item || !isActiveState(rowState(item))) return;
    const std::string ip = item->text(ColIp).toStdString();
    RunFirmwareUpdate(this, ip, *updater_, halvane::EditionIcon(options_.edition));
}

void TfrmMainForm::OpenDeviceConfigForm() {
    QTreeWidgetItem* item = selectedItem();
    TDeviceConfigTarget target;
    target.selected = item != nullptr && lv_Devices_->topLevelItemCount() > 0;
    target.state = rowState(item);
    if (item) {
        target.description = item->text(ColDescription);
        target.ipAddress = item->text(ColIp);
    }
    target.device = demo_ ? nullptr : SelectedDevice();
    RecordHold hold(recordsInUse_, target.device ? target.device->GetMACAddress() : std::string());
    TPluginHost(this, options_.programDir).OpenDeviceConfigForm(target, demo_, AppServices::ShowHints());
}

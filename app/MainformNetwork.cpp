// The main window's network commands: a device's address, its static IP and
// mask, dynamic addressing, the host route behind a partner controller, the
// Sollux network setup and the adapter options.
#include "Mainform.h"

#include "Adapterform.h"
#include "DottedAddress.h"
#include "Solluxnetworkform.h"

#include "app/device/TCNDevice.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QTreeWidget>

#include <system_error>

using namespace halvane;

namespace {

constexpr int kMacRole = Qt::UserRole;

const char* const kStaticIpOid = ".1.3.6.1.4.1.2680.1.1.9.2.1.0";
const char* const kStaticMaskOid = ".1.3.6.1.4.1.2680.1.1.9.2.3.0";
const char* const kStaticMask2Oid = ".1.3.6.1.4.1.2680.1.1.9.2.4.0";
const char* const kPersistenceOid = ".1.3.6.1.4.1.2680.1.1.2.7.0";
const char kRoutePrefix[] = "10.10.0.0 mask 255.255.0.0 ";

// The device timer rests while a command's dialogs are open, so the list
// does not change under them.
class TimerPause {
public:
    explicit TimerPause(QTimer* t) : t_(t), was_(t->isActive()) { t_->stop(); }
    ~TimerPause() {
        if (was_) t_->start();
    }

private:
    QTimer* t_;
    bool was_;
};

bool offered(const PopupItem& item) {
    return item.visible && item.enabled;
}

QString commandFailure(const QString& text, const Process::CommandResult& r) {
    QString why = r.standardError.trimmed();
    if (why.isEmpty()) why = r.error;
    if (why.isEmpty() && r.finished) why = QString("exit code %1").arg(r.exitCode);
    return why.isEmpty() ? text : text + "\n" + why;
}

}  // namespace

QString TfrmMainForm::selectedRowIp() const {
    QTreeWidgetItem* item = selectedItem();
    return item ? item->text(ColIp) : QString();
}

std::string TfrmMainForm::selectedRowMac() const {
    QTreeWidgetItem* item = selectedItem();
    return item ? item->data(0, kMacRole).toString().toStdString() : std::string();
}

bool TfrmMainForm::findDiscoveryDevice(const std::string& mac, discovery::Device* out) {
    if (!adapter_) return false;
    discovery::Device dev;
    if (adapter_->device_first(&dev) != discovery::S_OK) return false;
    for (;;) {
        uint8_t valid = 0;
        if (dev.get_valid(&valid) != discovery::S_OK || !valid) return false;
        std::string m;
        if (dev.get_mac(&m) == discovery::S_OK && m == mac) {
            *out = dev;
            return true;
        }
        discovery::Device next;
        if (adapter_->device_next(dev, &next) != discovery::S_OK) return false;
        dev = next;
    }
}

void TfrmMainForm::resetRow(const std::string& mac) {
    DeviceWalk::Entry* e = walk_.find(mac);
    if (!e) return;
    // The timer follows the unit to its new address from here.
    e->row.state = kStateFound;
    e->row.ip = " ";
    e->row.description = " ";
    e->row.location = " ";
    e->row.error = "/";
    syncRow(e->row);
    // No longer shown active: its pages go as for any row that leaves that
    // state, and come back when the unit is read at its new address.
    if (isSelectedDevice(mac)) DisablePages();
}

std::string TfrmMainForm::readStaticMask(TCNDevice& dev) {
    std::string mask = dev.GetIPOID(kStaticMaskOid) == 0 ? dev.GetValueText() : "255.255.255.255";
    if (mask == "0.0.0.0") {
        std::string adapterMask = "0.0.0.0";
        if (adapter_) adapter_->get_ip_subnet(&adapterMask);
        mask = adapterMask;
    }
    return mask;
}

void TfrmMainForm::menu_NewIPAddrClick() {
    // Demo rows are no units: nothing may be sent for them.
    if (demo_ || !selectedItem() || !offered(currentPopup().newIPAddr)) return;
    TimerPause pause(deviceUpdater_);
    const QString rowIp = selectedRowIp();
    const std::string mac = selectedRowMac();
    const QString answer = Dialogs::InputBox("New IP Address...", "IP Address", rowIp, this);
    if (answer == rowIp) return;
    if (!IsDottedAddress(answer.toStdString(), true)) {
        Dialogs::ShowError("Invalid IP Address entered", this);
        return;
    }
    discovery::Device dev;
    if (!findDiscoveryDevice(mac, &dev) || dev.set_ip(answer.toStdString()) != discovery::S_OK) {
        Dialogs::ShowWarning("Unable to set new address", this);
        return;
    }
    resetRow(mac);
}

void TfrmMainForm::menu_StaticIPModeClick() {
    TCNDevice* dev = commandDevice();
    if (demo_ || !dev || !offered(currentPopup().ipAddressMode)) return;
    TimerPause pause(deviceUpdater_);
    const std::string mac = dev->GetMACAddress();
    // The address is taken through discovery at the end; a unit it no longer
    // lists would get a stored address it cannot be moved to, so nothing is
    // written for it.
    discovery::Device unit;
    if (!findDiscoveryDevice(mac, &unit)) {
        Dialogs::ShowWarning("Unable to set new address", this);
        return;
    }

    // Each box below serves events: the record is looked up again after it.
    if (!cb_Persistence2->isChecked() &&
        Dialogs::Ask("Persistence not set and changes will be lost.\nShould I turn it on now?", Dialogs::Kind::Information,
                     Dialogs::Yes | Dialogs::No, this) == Dialogs::Yes) {
        if (!(dev = recordAfterBox(mac))) return;
        if (dev->SetIntegerOID(kPersistenceOid, 1) != 0) {
            setPanel(2, "SNMP update failed");
            int32_t value = 0;
            if (dev->GetIntegerOID(kPersistenceOid, value) == 0) setPersistenceBoxes(value == 1);
            Dialogs::ShowWarning("Unable to set persistence", this);
        } else {
            setPersistenceBoxes(true);
        }
    }
    if (!(dev = recordAfterBox(mac))) return;

    const QString current = dev->GetIPOID(kStaticIpOid) == 0 ? QString::fromStdString(dev->GetValueText())
                                                              : QString("0.0.0.0");
    const QString address = Dialogs::InputBox("Static IP Address", "IP Address", current, this);
    if (address == current) return;
    if (!(dev = recordAfterBox(mac))) return;

    const QString maskRead = QString::fromStdString(readStaticMask(*dev));
    QString mask = "255.255.255.255";
    if (dev->HasUserDSP()) {
        mask = Dialogs::InputBox("Static IP Address", "Subnet mask", maskRead, this);
        if (!(dev = recordAfterBox(mac))) return;
    }

    if (!IsDottedAddress(address.toStdString(), true) || !IsDottedAddress(mask.toStdString(), false)) {
        Dialogs::ShowError("Invalid static IP configuration", this);
        return;
    }
    if (dev->SetIPOID(kStaticIpOid, address.toStdString()) != 0) {
        Dialogs::ShowWarning("Unable to set static IP", this);
        return;
    }
    if (mask != maskRead && dev->SetIPOID(kStaticMaskOid, mask.toStdString()) != 0) {
        Dialogs::ShowWarning("Unable to set static mask", this);
        return;
    }
    if (unit.set_ip(address.toStdString()) != discovery::S_OK) {
        Dialogs::ShowWarning("Unable to set new address", this);
        return;
    }
    resetRow(mac);
    Dialogs::ShowWarning("Static IP set.  Wait for persistence to take effect before powering down device", this);
}

void TfrmMainForm::menu_DynamicIPClick() {
    TCNDevice* dev = commandDevice();
    if (demo_ || !dev || !offered(currentPopup().ipAddressMode)) return;
    const std::string mac = dev->GetMACAddress();
    // The timer runs under the question: a unit lost meanwhile may give its
    // place, and its record, to a unit that waits for one.
    if (Dialogs::Ask("This will clear any static IP address settings.  OK to proceed?", Dialogs::Kind::Information,
                     Dialogs::Yes | Dialogs::No, this) != Dialogs::Yes)
        return;
    if (!(dev = recordAfterBox(mac))) return;
    if (dev->SetIPOID(kStaticIpOid, "0.0.0.0") != 0) {
        // The mask alone would leave a half-cleared setup.
        Dialogs::ShowWarning("Unable to clear static IP", this);
        return;
    }
    if (dev->SetIPOID(kStaticMaskOid, dev->HasUserDSP() ? "0.0.0.0" : "255.255.255.255") != 0) {
        Dialogs::ShowWarning("Unable to fully clear static IP", this);
        return;
    }
    Dialogs::ShowInformation("The device will need to be reset for the new settings to take affect", this);
}

void TfrmMainForm::menu_AssignStaticSubnetMaskClick() {
    TCNDevice* dev = commandDevice();
    if (demo_ || !dev || !offered(currentPopup().staticSubnetMask)) return;
    TimerPause pause(deviceUpdater_);
    const std::string mac = dev->GetMACAddress();
    const QString current = QString::fromStdString(readStaticMask(*dev));
    const QString mask = Dialogs::InputBox("Static IP Address", "Subnet mask", current, this);
    if (mask == current) return;
    if (!IsDottedAddress(mask.toStdString(), false)) {
        Dialogs::ShowError("Invalid subnet mask", this);
        return;
    }
    if (!(dev = recordAfterBox(mac))) return;
    discovery::Device unit;
    if (!findDiscoveryDevice(mac, &unit)) return;
    if (dev->SetIPOID(kStaticMaskOid, mask.toStdString()) != 0 || dev->SetIPOID(kStaticMask2Oid, mask.toStdString()) != 0)
        Dialogs::ShowWarning("Unable to set static mask", this);
}

void TfrmMainForm::startRouteRequest(Process::RouteAction action, const std::string& ip) {
    if (routeWorker_.joinable()) routeWorker_.join();  // its result has arrived
    routePending_ = true;
    try {
        routeWorker_ = std::thread([this, self = QPointer<TfrmMainForm>(this), action, ip, how = options_.route] {
            Process::CommandResult r = Process::RunRouteCommand(action, QString::fromStdString(ip), how);
            {
                std::lock_guard l(routeMu_);
                routeOutcome_ = RouteOutcome{action, ip, std::move(r)};
            }
            // Dropped when the window has gone; FormDestroy takes the result itself.
            TThread::PostToApp([self] {
                if (self)
                    self->routeRequestDone();
            });
        });
    } catch (const std::system_error& ex) {
        // No thread to be had (this runs in a menu's slot, which no exception
        // may leave): nothing ran, the routes are as they were, and it is said.
        routePending_ = false;
        Process::CommandResult r;
        r.error = QString::fromLocal8Bit(ex.what());
        Dialogs::ShowWarning(
            commandFailure(action == Process::RouteAction::Add ? "Unable to add route" : "Unable to remove route", r),
            this);
    }
}

void TfrmMainForm::routeRequestDone() {
    std::optional<RouteOutcome> done;
    {
        std::lock_guard l(routeMu_);
        done.swap(routeOutcome_);
    }
    if (!done) return;
    routePending_ = false;
    const std::string route = kRoutePrefix + done->ip;
    if (done->action == Process::RouteAction::Add) {
        // Only a route that exists is listed and ticked.
        if (done->result.Succeeded())
            routes_.push_back(route);
        else
            Dialogs::ShowWarning(commandFailure("Unable to add route", done->result), this);
    } else if (done->result.Succeeded()) {
        std::erase(routes_, route);
    } else {
        // A route still in place stays listed, so it can be removed later.
        Dialogs::ShowWarning(commandFailure("Unable to remove route", done->result), this);
    }
    if (!destroyed_) PreparePopup();
}

void TfrmMainForm::removeRoutes() {
    while (!routes_.empty()) {
        // Tried once: a route whose command fails must not keep the program
        // from ending, but it is not left in place without a word.
        const QString address = QString::fromStdString(RouteAddress(routes_.front()));
        const auto r = Process::RunRouteCommand(Process::RouteAction::Delete, address, options_.route);
        if (!r.Succeeded()) Dialogs::ShowWarning(commandFailure("Unable to remove route", r), this);
        routes_.erase(routes_.begin());
    }
}

void TfrmMainForm::menu_EnableRouteClick() {
    TCNDevice* dev = commandDevice();
    if (demo_ || !dev || !dev->IsPartnerController() || !offered(currentPopup().enableRoute)) {
        PreparePopup();  // a click has toggled the item's tick
        return;
    }
    if (routePending_) {
        PreparePopup();  // the tick stays as it is until the answer comes
        return;
    }
    const std::string ip = selectedRowIp().toStdString();
    // The item's tick as the popup showed it (a click has toggled the action already).
    const bool checked = !routes_.empty() && RouteAddress(routes_.front()) == ip;
    if (checked) {
        auto it = routes_.begin();
        for (; it != routes_.end(); ++it)
            if (RouteAddress(*it) == ip) break;
        if (it == routes_.end()) {
            Dialogs::ShowWarning("Route to remove not found", this);
        } else {
            startRouteRequest(Process::RouteAction::Delete, ip);
        }
    } else if (routes_.empty()) {
        startRouteRequest(Process::RouteAction::Add, ip);
    } else {
        Dialogs::ShowWarning("Route to destination already added", this);
    }
    PreparePopup();
}

void TfrmMainForm::menu_NetworkSetupClick() {
    // Demo rows are no units: nothing may be sent for them.
    if (demo_ || !selectedItem() || !offered(currentPopup().networkSetup)) return;
    const std::string ip = selectedRowIp().toStdString();
    if (!IsDottedAddress(ip, true)) return;
    Tfrm_SolluxNetworkSetup form(this, ip);
    form.setWindowIcon(windowIcon());
    form.exec();
}

void TfrmMainForm::menu_AdapterOptionsClick() {
    deviceUpdater_->stop();
    {
        Tfrm_Adapter form(this, manager_.get());
        if (form.CreatedOk() && form.exec() == QDialog::Accepted && form.SelectedIndex() >= 0 && !form.DemoSelected() &&
            !demo_) {
            // Only one adapter discovers at a time: the old one stops first.
            if (adapter_) adapter_->set_enabled(0);
            discoveryStarted_ = false;
            // By the name the dialog showed, from the list as it is now: an
            // adapter plugged in since start-up can be chosen, and one that
            // has gone leaves no adapter rather than the wrong one.
            std::shared_ptr<discovery::Adapter> chosen;
            const std::string name = form.SelectedName().toStdString();
            awaitingAdapter_.reset();
            if (manager_->adapter_get(name, &chosen) != discovery::S_OK || !chosen) {
                chosen.reset();
                awaitingAdapter_ = name;
            }
            adapter_ = chosen;
            settings_.DemoMode = form.DemoMode();
            settings_.NetworkAdapterIndex = form.SelectedIndex();
            settings_.NetworkAdapterName = form.SelectedName();
            settings_.NetworkAdapterAutoAssign = form.AutoAssign();
            settings_.NetworkAdapterIPStart = QString::fromStdString(form.RangeStart());
            settings_.NetworkAdapterIPEnd = QString::fromStdString(form.RangeEnd());
            settings_.NetworkAdapterSolluxPort = form.SolluxPort();
            lv_Bundles->clear();
            stopPageReaders();
            selectedMac_.reset();
            walk_.clear();
            {
                const QSignalBlocker block(lv_Devices_);
                clearDeviceList();
            }
            ClearPages();
            DisablePages();
            applyAdapterScope();
            awaitingAddress_ = false;  // a new choice says its own errors
            rangeWarned_ = false;
            if (awaitingAdapter_) {
                setPanel(0, "0 / 0");
                Dialogs::ShowWarning(QString::fromStdString("The network adapter \"" + name +
                                                            "\" is not present now. Device discovery starts "
                                                            "on it by itself when it returns."),
                                     this);
            } else {
                InitiateDiscovery(settings_);
                deviceUpdaterTimer();
            }
        }
    }
    if (discoveryStarted_ || demo_ || awaitingAddress_ || awaitingAdapter_)
        deviceUpdater_->start();
    else
        deviceUpdater_->stop();
}

// The main window: device list, pages, menus, status bar and the 3 s timer
// that keeps the list in step with discovery.
#pragma once

#include "DeviceWalk.h"
#include "Grellancontrolform.h"
#include "PopupRules.h"
#include "Settings.h"

#include "platform/process/process.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TCNDevice;
class TMainFormBundleThread;
class TMainFormSysThread;

namespace firmware {
class Updater;
}

namespace discovery {
class Manager;
class Adapter;
class Device;
}

class TfrmMainForm : public QMainWindow, private halvane::WalkHooks {
    Q_OBJECT
public:
    // List columns.
    enum Column { ColCaption = 0, ColMac, ColIp, ColDescription, ColLocation, ColError, ColumnCount };

    struct Options {
        // Builds the discovery manager; empty: the machine's adapters with the
        // settings' configuration. Returning null is a failure to initialise.
        std::function<std::unique_ptr<discovery::Manager>()> makeManager;
        // The application's edition (its tag): selects icon and demo rows.
        int edition = 0;
        // How routes are changed; empty fields: the system's own ways.
        Process::RouteRunner route;
        // Where the plug-in table, plug-ins and device programs are found;
        // empty: the folder of the running executable.
        QString programDir;
        // The most descriptors the program may open; empty: its limit in
        // force (start-up raised it to the hard limit), read on every pass.
        std::optional<uint64_t> descriptorCeiling;
    };

    explicit TfrmMainForm(QWidget* parent = nullptr);
    explicit TfrmMainForm(Options options, QWidget* parent = nullptr);
    ~TfrmMainForm() override;

    // False when start-up must stop: an object could not be created or
    // discovery could not be initialised (the box has been shown).
    bool CreatedOk() const { return createdOk_; }

    // Shows the text in an error box and asks the application to end.
    void ShowFatalError(const QString& text);

    // The single-instance message: bring this window to the front.
    void OnlyOneMessage();
    int RaiseRequests() const { return raiseRequests_; }

    // --- device list (discovery, timer, selection, popup) ---------------------
    void InitiateDiscovery(const halvane::TSettingsRecord& settings);
    void deviceUpdaterTimer();
    void lv_DevicesSelectItem();
    void deviceListPopupMenuPopup();
    void menuRefeshClick();
    void menu_DebugModeClick();
    void menu_RstErrCountClick();
    // A device's age by MAC: 100 in demo mode, 0 when discovery does not list it.
    long DeviceAge(const std::string& mac) const;
    // The record of the selected device; null when none (always in demo mode).
    TCNDevice* SelectedDevice() const;
    bool HasSelectedDevice() const { return selectedMac_.has_value(); }

    // --- menus ----------------------------------------------------------------
    void menu_QuitClick();
    void menu_ShowHintsClick();
    void menu_AboutClick();
    void menu_AdapterOptionsClick();
    void menu_GrellanDeviceConfigClick();
    void menu_GrellanMonitorClick();
    // Popup commands and buttons; their dialogs come with the device pages.
    void menu_NewIPAddrClick();
    void menu_StaticIPModeClick();
    void menu_DynamicIPClick();
    void menu_AssignStaticSubnetMaskClick();
    void menu_EnableRouteClick();
    void menu_NetworkSetupClick();
    void menu_UpdateFirmwareClick();
    void menu_DeviceConfigClick();
    void btn_BundleSetupClick();
    void OpenDeviceConfigForm();

    // --- pages (filled by the device pages) -----------------------------------
    void FillPages(bool partner);
    void ClearPages();
    void DisablePages();
    void EnableSystemPage(bool on);
    void StartSystemRead(const std::string& ip, bool partner);
    void StartBundleRead(const std::string& ip);
    void EnableBridgeSettings(bool on);
    void btn_SystemApplyClick();
    void btn_ResetClick();
    void btn_BundleApplyClick();
    // Key filters of the serial bridge MAC edits; true when the key was handled.
    bool ed_SerialTxMacKeyPress(QLineEdit* edit, QKeyEvent* key);
    bool ed_SerialRxMacKeyPress(QLineEdit* edit, QKeyEvent* key);
    // Readers still outstanding (for tests).
    int OutstandingSystemReads() const { return static_cast<int>(sysReaders_.size()); }
    int OutstandingBundleReads() const { return static_cast<int>(bundleReaders_.size()); }

    // --- state for callers and tests ------------------------------------------
    QTimer* deviceUpdater() const { return deviceUpdater_; }
    QTreeWidget* lv_Devices() const { return lv_Devices_; }
    QMenu* deviceListPopupMenu() const { return deviceListPopupMenu_; }
    QString PanelText(int panel) const;
    bool DiscoveryStarted() const { return discoveryStarted_; }
    bool DemoMode() const { return demo_; }
    const halvane::TSettingsRecord& Settings() const { return settings_; }
    const halvane::DeviceWalk& Walk() const { return walk_; }
    discovery::Adapter* CurrentAdapter() const { return adapter_.get(); }
    std::vector<std::string>& RouteList() { return routes_; }
    bool RouteRequestPending() const { return routePending_; }
    // Applies the popup rules to the menu without showing it.
    void PreparePopup();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void buildWindow();
    void buildMenus();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void TrackSelection();
    // Selects the highlighted row's unit (it is active and was heard within
    // 2 s): its pages are filled and read.
    void selectRow(QTreeWidgetItem* item);
    // After a pass: a highlighted row that could not be selected when it was
    // clicked (not heard for 2 s) is selected once its unit is heard again;
    // so is the selected device's own row clicked back after such a click
    // cleared its pages.
    void followHighlightedRow(const std::vector<halvane::DiscoveredDevice>& list);
    // The highlighted row is the selected device's: the only unit any
    // command acts on. While another row is highlighted, every command
    // acts as with no device selected.
    bool highlightedIsSelected() const;
    // The selected device's record when its row is the highlighted one;
    // null otherwise (always in demo mode).
    TCNDevice* commandDevice() const;
    TCNDevice* recordOf(const std::string& mac) const;
    // The record a command works on, looked up again after one of its boxes:
    // a pass may have freed it meanwhile. Null, said in a box, when it has gone.
    TCNDevice* recordAfterBox(const std::string& mac);
    // The popup's items as they would be decided now; a popup command runs
    // only while its item is offered, whatever changed since the menu opened.
    halvane::PopupState currentPopup() const;
    void syncRow(const halvane::DeviceRow& row);
    void finishAddedRows();
    QTreeWidgetItem* itemByMac(const std::string& mac) const;
    void clearDeviceList();
    QTreeWidgetItem* selectedItem() const;
    void setPanel(int panel, const QString& text);
    void fitDescriptionColumn();
    std::vector<halvane::DiscoveredDevice> snapshot(bool report = false) const;
    void removeRoutes();
    void startRouteRequest(Process::RouteAction action, const std::string& ip);
    void routeRequestDone();
    void reportBootpUnavailable();
    void reportUnitLimit();
    void checkDescriptorCeiling();
    uint64_t descriptorLimit() const;
    // Looks for the adapter awaited by name; true when discovery may go on.
    bool adapterReturned();
    // Where a Sollux host processor may be contacted: the chosen adapter's network.
    void applyAdapterScope();
    void buildBundlesPage();
    void buildSystemPage();
    void sysReadDone(TMainFormSysThread* reader);
    void bundleReadDone(TMainFormBundleThread* reader);
    void stopPageReaders();
    // Starts a page reader; false, with the failure in the status bar, when
    // the system refuses its thread.
    bool startReader(const std::function<void()>& start, const char* what);
    // Sets persistence from cb_Persistence2; reads it back on failure.
    void applyPersistence(TCNDevice& dev);
    void setPersistenceBoxes(bool on);
    bool macKeyPress(QLineEdit* edit, QKeyEvent* key, QLineEdit* const (&row)[6]);
    // Network commands.
    bool findDiscoveryDevice(const std::string& mac, discovery::Device* out);
    void resetRow(const std::string& mac);
    std::string readStaticMask(TCNDevice& dev);
    QString selectedRowIp() const;
    std::string selectedRowMac() const;

    // WalkHooks
    std::unique_ptr<halvane::WalkRecord> createRecord(const std::string& ip, const std::string& mac) override;
    void rowAdded(const halvane::DeviceRow& row) override;
    void rowRemoved(const std::string& mac) override;
    void recordFailed(const std::string& what, size_t units) override;
    bool isSelectedRow(const std::string& mac) const override;
    bool isSelectedDevice(const std::string& mac) const override;
    void selectedRowActivated(const halvane::DeviceRow& row, halvane::WalkRecord& rec) override;
    void selectedDeviceLost(const halvane::DeviceRow& row) override;
    bool recordInUse(const std::string& mac) const override;

    Options options_;
    bool createdOk_ = true;
    bool destroyed_ = false;
    bool shownOnce_ = false;
    int raiseRequests_ = 0;
    bool hooked_ = true;

    std::unique_ptr<discovery::Manager> manager_;
    std::shared_ptr<discovery::Adapter> adapter_;
    std::vector<std::string> adapterNames_;
    halvane::TSettingsRecord settings_;
    halvane::DeviceWalk walk_{*this};
    std::vector<std::string> routes_;
    // The list's rows by MAC with what each shows: a pass touches only the
    // rows whose texts changed, and finds each without a scan.
    struct ListedRow {
        QTreeWidgetItem* item = nullptr;
        halvane::DeviceRow row;
    };
    std::unordered_map<std::string, ListedRow> rows_;
    std::optional<int> descriptionWidth_;  // the widest description's, until one changes
    // Rows added by a pass are scrolled to and the selection tracked once,
    // when the pass ends: per row, each costs a layout of the whole list.
    QTreeWidgetItem* scrollTo_ = nullptr;
    bool trackAfterAdds_ = false;
    // A route change runs on a thread of its own: pkexec may wait minutes
    // for a password, and the window must not. Its result reaches the window
    // as a queued call; one request at a time.
    struct RouteOutcome {
        Process::RouteAction action;
        std::string ip;
        Process::CommandResult result;
    };
    std::thread routeWorker_;
    std::mutex routeMu_;
    std::optional<RouteOutcome> routeOutcome_;  // guarded by routeMu_
    bool routePending_ = false;
    std::unique_ptr<GN_Monitor> grellanMonitor_;
    std::unique_ptr<firmware::Updater> updater_;
    std::vector<std::unique_ptr<TMainFormSysThread>> sysReaders_;
    std::vector<std::unique_ptr<TMainFormBundleThread>> bundleReaders_;
    std::optional<std::string> selectedMac_;  // the selected device, by MAC
    // A click on another row it could not select cleared the selected
    // device's pages; they are filled again once its own row is selected.
    bool selectedPagesCleared_ = false;
    // Units whose records a dialog holds while the timer runs under it: a
    // pass frees none of them.
    std::vector<std::string> recordsInUse_;
    // The timer runs on under a dialog or a box: while a command holds the
    // unit's record, no pass frees it, even when the unit is lost and others
    // wait for its place.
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
    bool demo_ = false;
    bool discoveryStarted_ = false;
    bool awaitingAddress_ = false;  // the adapter had no address: discovery starts when it has
    bool discoveryRefused_ = false;  // discovery's thread was refused: said once until it starts
    bool rangeWarned_ = false;  // the stored auto-assign range failed its check: said once per choice
    // The adapter chosen had gone by OK: discovery starts on it when it returns.
    std::optional<std::string> awaitingAdapter_;
    bool unitLimitReported_ = false;  // the full device list is said once per start
    bool bootpReported_ = false;  // the unbindable BOOTP port is said once per start
    bool recordFailureReported_ = false;  // a unit that cannot be monitored is said once per start
    bool descriptorNoteShown_ = false;  // too low a limit of open files is said once per run

    QTreeWidget* lv_Devices_ = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetBundles = nullptr;
    QWidget* TabSheetSystem = nullptr;
    QPushButton* btn_BundleSetup = nullptr;
    QPushButton* btn_DeviceConfig = nullptr;
    // Bundles page
    QGroupBox* gb_Bundles = nullptr;
    QLineEdit* ed_TX[8] = {};
    QLineEdit* ed_RX[8] = {};
    QCheckBox* cb_Persistence1 = nullptr;
    QPushButton* btn_BundleApply = nullptr;
    QPushButton* btn_BundleReset = nullptr;
    QGroupBox* gb_AvailableBundles = nullptr;
    QTreeWidget* lv_Bundles = nullptr;
    // System page
    QCheckBox* cb_Persistence2 = nullptr;
    QLabel* labelSysDesc = nullptr;
    QLineEdit* ed_SysLocation = nullptr;
    QLineEdit* ed_SysContact = nullptr;
    QGroupBox* gb_SerialBridge = nullptr;
    QLineEdit* ed_SerialTxMac[6] = {};
    QLineEdit* ed_SerialRxMac[6] = {};
    QComboBox* cmb_BaudRate = nullptr;
    QComboBox* cmb_BridgeState = nullptr;
    QPushButton* btn_SystemApply = nullptr;
    QPushButton* btn_SystemReset = nullptr;
    QLabel* panels_[3] = {};
    QTimer* deviceUpdater_ = nullptr;
    QMenu* deviceListPopupMenu_ = nullptr;
    QMenu* menu_Grellan = nullptr;
    QAction* menu_Quit = nullptr;
    QAction* menuRefresh = nullptr;
    QAction* menu_AdapterOptions = nullptr;
    QAction* menu_GrellanDeviceConfig = nullptr;
    QAction* menu_GrellanMonitor = nullptr;
    QAction* menu_ShowHints = nullptr;
    QAction* menu_DebugMode = nullptr;
    QAction* menu_About = nullptr;
    QAction* menu_DeviceConfig = nullptr;
    QAction* menu_NewIPAddr = nullptr;
    QAction* menu_IPAddressMode = nullptr;
    QAction* menu_StaticIPMode = nullptr;
    QAction* menu_DynamicIP = nullptr;
    QAction* menu_AssignStaticSubnetMask = nullptr;
    QAction* menu_NetworkSetup = nullptr;
    QAction* menu_EnableRouteSeparator = nullptr;
    QAction* menu_EnableRoute = nullptr;
    QAction* menu_UpdateFirmware = nullptr;
    QAction* menu_RstErrCount = nullptr;
};

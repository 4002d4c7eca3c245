/*
 * Runs the main window: a sorted list of the units that discovery reports, one selected device
 * whose pages are filled, and a popup of device commands. The constructor builds the widgets and
 * menus, creates the objects the window owns and reads the adapter names; FormCreate runs only
 * when all of that succeeds, and it reads the settings and starts discovery on the chosen adapter.
 * A repeating 3 s timer drives later updates: each pass snapshots discovery's device list, lets
 * walk_ run its pass, mirrors each entry into rows_ and the tree through syncRow, and then follows
 * the highlighted row. The walk reaches back through createRecord and the row hooks, and
 * selectedMac_ holds the selected device apart from the highlighted row, so commands act only when
 * the two agree. FormDestroy tears everything down once, whichever of closeEvent or the destructor
 * comes first.
 */
#include "Mainform.h"

#include "Aboutbox.h"
#include "BootpAdvice.h"
#include "DescriptorLimit.h"
#include "DottedAddress.h"
#include "PaintThreads.h"
#include "StateIcons.h"

#include "app/device/TCNDevice.h"
#include "app/device/TMainFormBundleThread.h"
#include "app/device/TMainFormSysThread.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/discovery/hrcheck.h"
#include "platform/firmware/firmware.h"
#include "platform/process/process.h"
#include "QLGB_API.h"

#include <QCoreApplication>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

#include <pwd.h>
#include <unistd.h>

using namespace halvane;

namespace {

// Column 0 keeps the MAC and the row state as item data, because the caption column itself shows
// only an icon.
constexpr int kMacRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
// Client area size; buildWindow adds the menu bar's height on top of it when it fixes the window
// size.
constexpr int kClientWidth = 665;
constexpr int kClientHeight = 540;

const char kAppTitle[] = "Quenlor Vida Halvane";

// A list row sorts by its MAC (the caption), which column 0 keeps as data so
// the narrow caption column shows only the state icon.
class DeviceItem : public QTreeWidgetItem {
public:
    // The MAC is kept as a member for fast comparison and also as kMacRole data, which the rest of
    // the window reads back to map a row to its unit.
    explicit DeviceItem(const QString& mac) : mac_(mac) { setData(0, kMacRole, mac); }
    // By MAC without a copy per comparison: sorting a long list makes many.
    bool operator<(const QTreeWidgetItem& other) const override {
        // Column 0 is assumed while the item is not yet in a view. The cast needs every item in
        // the tree to be a DeviceItem, which syncRow ensures by adding only those; other sort
        // columns fall back to Qt's text comparison.
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (col == 0) return mac_ < static_cast<const DeviceItem&>(other).mac_;
        return QTreeWidgetItem::operator<(other);
    }

private:
    const QString mac_;
};

// A device record as the list walk sees it.
class DeviceRecord final : public WalkRecord {
public:
    // Each record owns one TCNDevice built from the unit's IP and MAC. The overrides pass the
    // walk's calls straight on to it, and recordOf casts back to reach dev.
    DeviceRecord(const std::string& ip, const std::string& mac, TFatalReport fatal)
        : dev(std::make_unique<TCNDevice>(ip, mac, std::move(fatal))) {}
    std::string description() const override { return dev->GetDescription(); }
    std::string location() const override { return dev->GetLocation(); }
    std::string errorText() override { return dev->GetErrorText(); }
    bool fault() const override { return dev->HasFault(); }
    bool solluxUnit() const override { return dev->IsSolluxUnit(); }
    bool probeSolluxController() override { return dev->ProbeSolluxController(); }
    void markLost() override { dev->MarkLost(); }
    void markFound() override { dev->MarkFound(); }
    void resetErrorBaseline() override { dev->ResetErrorBaseline(); }
    void changeDeviceAddress(const std::string& ip) override { dev->ChangeDeviceAddress(ip, false); }
    std::string startFailure() const override { return dev->StatusStartFailure(); }
    void requestStop() override { dev->RequestStop(); }

    std::unique_ptr<TCNDevice> dev;
};

bool startsWith(const std::string& s, const char* prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test; an empty
    // prefix always matches.
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

TfrmMainForm::TfrmMainForm(QWidget* parent) : TfrmMainForm(Options{}, parent) {}

// Construction stops early, with createdOk_ false, if the owned objects or discovery cannot be set
// up. showEvent then skips FormShow, and FormCreate never runs.
TfrmMainForm::TfrmMainForm(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName("frmMainForm");
    // Before anything is shown: the window must keep painting when the
    // monitoring threads have used up what the system allows.
    KeepPaintThreads();
    buildWindow();

    // The outside objects the window owns; a failure ends start-up.
    try {
        walk_.clear();
        routes_.clear();
        grellanMonitor_ = std::make_unique<GN_Monitor>();
        updater_ = std::make_unique<firmware::Updater>();
    } catch (...) {
        ShowFatalError("Object creation failure");
        createdOk_ = false;
        return;
    }

    discoveryStarted_ = false;

    discovery::StringVector names;
    bool discoOk = false;
    try {
        // A makeManager option replaces the real discovery manager. A null result skips the
        // adapter step and leaves discoOk false, which ends start-up.
        manager_ = options_.makeManager ? options_.makeManager() : std::make_unique<discovery::Manager>();
        if (manager_) {
            adapter_ = std::make_shared<discovery::Adapter>();
            long n = 0;
            // Every name must be read: a failure at any index stops the loop and fails start-up,
            // so a partial adapterNames_ exists only on the path that requests termination.
            if (manager_->get_adapter_names(&names) == discovery::S_OK && names.get_length(&n) == discovery::S_OK) {
                discoOk = true;
                for (long i = 0; i < n; ++i) {
                    std::string name;
                    if (names.at(i, &name) != discovery::S_OK) {
                        discoOk = false;
                        break;
                    }
                    adapterNames_.push_back(name);
                }
            }
        }
    } catch (...) {
        discoOk = false;
    }
    if (!discoOk) {
        // Nothing below may run on objects that were not created.
        Dialogs::ShowWarning("Disco: Unable to initialise");
        AppServices::RequestTerminate(1);
        createdOk_ = false;
        adapter_.reset();
        manager_.reset();
        return;
    }

    FormCreate();
}

TfrmMainForm::~TfrmMainForm() {
    // Does nothing if closeEvent has already run FormDestroy.
    FormDestroy();
}

// ---------------------------------------------------------------------------
// Window

void TfrmMainForm::buildWindow() {
    // A title bar with system menu, minimise and close but no maximise button; setFixedSize at the
    // end also keeps the size from changing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(kAppTitle);

    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    lv_Devices_ = new QTreeWidget(central);
    lv_Devices_->setObjectName("lv_Devices");
    lv_Devices_->setColumnCount(ColumnCount);
    // Six headers to match ColumnCount; the caption column has no title and shows only the state
    // icon.
    lv_Devices_->setHeaderLabels({"", "MAC Address", "IP Address", "Description", "Location", "Error Code/Count"});
    lv_Devices_->setRootIsDecorated(false);
    lv_Devices_->setIndentation(0);
    lv_Devices_->setUniformRowHeights(true);
    lv_Devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_Devices_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv_Devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv_Devices_->setAllColumnsShowFocus(true);
    // Sorting is on but header clicks are off, so the list always stays sorted by the caption
    // column, which DeviceItem compares by MAC.
    lv_Devices_->setSortingEnabled(true);
    lv_Devices_->sortByColumn(ColCaption, Qt::AscendingOrder);
    lv_Devices_->setToolTip("Available devices list.  Select device here");
    lv_Devices_->setContextMenuPolicy(Qt::CustomContextMenu);
    lv_Devices_->header()->setStretchLastSection(false);
    lv_Devices_->header()->setSectionsClickable(false);
    lv_Devices_->header()->setSortIndicatorShown(false);
    lv_Devices_->setColumnWidth(ColCaption, 24);
    lv_Devices_->setColumnWidth(ColMac, 100);
    lv_Devices_->setColumnWidth(ColIp, 100);
    lv_Devices_->setColumnWidth(ColDescription, 200);
    lv_Devices_->setColumnWidth(ColLocation, 55);
    lv_Devices_->setColumnWidth(ColError, 100);
    lv_Devices_->headerItem()->setTextAlignment(ColError, Qt::AlignCenter);
    layout->addWidget(lv_Devices_, 1);
    // The columns share what the view has, which changes with its scroll bar.
    lv_Devices_->viewport()->installEventFilter(this);
    connect(lv_Devices_, &QTreeWidget::itemSelectionChanged, this, &TfrmMainForm::lv_DevicesSelectItem);
    // The popup appears only over a non-empty list with a highlighted row, and
    // deviceListPopupMenuPopup sets every item from the current state just before it is shown.
    connect(lv_Devices_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (walk_.empty() || !selectedItem()) return;
        deviceListPopupMenuPopup();
        deviceListPopupMenu_->popup(lv_Devices_->viewport()->mapToGlobal(pos));
    });

    auto* lower = new QHBoxLayout;
    PageControl = new QTabWidget(central);
    PageControl->setObjectName("PageControl");
    TabSheetBundles = new QWidget(PageControl);
    TabSheetBundles->setObjectName("TabSheetBundles");
    TabSheetSystem = new QWidget(PageControl);
    TabSheetSystem->setObjectName("TabSheetSystem");
    PageControl->addTab(TabSheetBundles, "Bundles");
    PageControl->addTab(TabSheetSystem, "System");
    buildBundlesPage();
    buildSystemPage();
    lower->addWidget(PageControl, 1);

    auto* buttons = new QVBoxLayout;
    btn_BundleSetup = new QPushButton("Bundle Setup", central);
    btn_BundleSetup->setObjectName("btn_BundleSetup");
    btn_DeviceConfig = new QPushButton("Device Config", central);
    btn_DeviceConfig->setObjectName("btn_DeviceConfig");
    // Enabled at design: their handlers check the selection themselves, and
    // in demo mode (where the pages are never filled) they are the way to a
    // demo unit's dialogs and panel.
    connect(btn_BundleSetup, &QPushButton::clicked, this, &TfrmMainForm::btn_BundleSetupClick);
    connect(btn_DeviceConfig, &QPushButton::clicked, this, &TfrmMainForm::OpenDeviceConfigForm);
    buttons->addSpacing(22);
    buttons->addWidget(btn_BundleSetup);
    buttons->addWidget(btn_DeviceConfig);
    buttons->addStretch(1);
    lower->addLayout(buttons);
    layout->addLayout(lower, 1);
    setCentralWidget(central);

    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    // Panel 0 receives the pass counts and panel 2 the status text. Only panel 2 stretches, and
    // only the first two panels are centred.
    const int widths[3] = {40, 100, 50};
    const char* names[3] = {"StatusPanelCount", "StatusPanelIPAddress", "StatusPanelStatus"};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setObjectName(names[i]);
        panels_[i]->setTextFormat(Qt::PlainText);
        panels_[i]->setMinimumWidth(widths[i]);
        panels_[i]->setFrameShape(QFrame::StyledPanel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        if (i < 2) panels_[i]->setAlignment(Qt::AlignCenter);
        bar->addWidget(panels_[i], i == 2 ? 1 : 0);
    }
    setStatusBar(bar);

    deviceUpdater_ = new QTimer(this);
    deviceUpdater_->setObjectName("deviceUpdater");
    // The timer fires every 3000 ms. Its Tag property records whether it was running when a mouse
    // press paused it, so the release restarts it only in that case.
    deviceUpdater_->setInterval(3000);
    deviceUpdater_->setSingleShot(false);
    deviceUpdater_->setProperty("Tag", 0);
    connect(deviceUpdater_, &QTimer::timeout, this, &TfrmMainForm::deviceUpdaterTimer);

    buildMenus();

    // The height is the client area plus the menu bar's own hint, measured after the menus exist.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TfrmMainForm::buildMenus() {
    // Adds a named action to a menu and connects it to a member slot, returning the action so the
    // caller can store it in its field.
    auto action = [this](QMenu* menu, const char* name, const QString& text, void (TfrmMainForm::*slot)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    QMenu* file = menuBar()->addMenu("File");
    file->setObjectName("menu_File");
    menu_Quit = action(file, "menu_Quit", "Quit", &TfrmMainForm::menu_QuitClick);

    QMenu* network = menuBar()->addMenu("Network");
    network->setObjectName("menu_Network");
    menuRefresh = action(network, "menuRefresh", "Refresh", &TfrmMainForm::menuRefeshClick);
    // Refresh is hidden from the menu and reached by F5 below; Debug Mode is handled the same way
    // with Ctrl+Shift+F1.
    menuRefresh->setVisible(false);
    menu_AdapterOptions = action(network, "menu_AdapterOptions", "Adapter Options", &TfrmMainForm::menu_AdapterOptionsClick);

    menu_Grellan = menuBar()->addMenu("Grellan");
    menu_Grellan->setObjectName("menu_Grellan");
    menu_GrellanDeviceConfig = action(menu_Grellan, "menu_GrellanDeviceConfig", "Grellan Device Configuration",
                                      &TfrmMainForm::menu_GrellanDeviceConfigClick);
    menu_GrellanMonitor = action(menu_Grellan, "menu_GrellanMonitor", "&Grellan Monitor", &TfrmMainForm::menu_GrellanMonitorClick);
    menu_GrellanMonitor->setShortcut(QKeySequence("Ctrl+M"));

    QMenu* options = menuBar()->addMenu("Options");
    options->setObjectName("menu_Options");
    menu_ShowHints = action(options, "menu_ShowHints", "Show Hints", &TfrmMainForm::menu_ShowHintsClick);
    menu_ShowHints->setCheckable(true);
    menu_ShowHints->setChecked(true);
    menu_DebugMode = action(options, "menu_DebugMode", "Debug Mode", &TfrmMainForm::menu_DebugModeClick);
    menu_DebugMode->setCheckable(true);
    menu_DebugMode->setVisible(false);

    QMenu* about = menuBar()->addMenu("About");
    about->setObjectName("menu_AboutMenu");
    menu_About = action(about, "menu_About", "About", &TfrmMainForm::menu_AboutClick);

    // A hidden action does not fire its shortcut, so the hidden items get
    // shortcuts of their own on the window.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setObjectName("shortcut_Refresh");
    connect(f5, &QShortcut::activated, this, &TfrmMainForm::menuRefeshClick);
    auto* debug = new QShortcut(QKeySequence("Ctrl+Shift+F1"), this);
    debug->setObjectName("shortcut_DebugMode");
    connect(debug, &QShortcut::activated, this, &TfrmMainForm::menu_DebugModeClick);

    // The device popup is built once. Each item's visibility, enabled state and check state come
    // from PopupBaseline here and from DecidePopup before each showing.
    deviceListPopupMenu_ = new QMenu(this);
    deviceListPopupMenu_->setObjectName("deviceListPopupMenu");
    QMenu* pm = deviceListPopupMenu_;
    menu_DeviceConfig = action(pm, "menu_DeviceConfig", "Device Config", &TfrmMainForm::menu_DeviceConfigClick);
    pm->addSeparator();
    menu_NewIPAddr = action(pm, "menu_NewIPAddr", "New IP Address...", &TfrmMainForm::menu_NewIPAddrClick);
    QMenu* mode = pm->addMenu("IP Address Mode");
    mode->setObjectName("menu_IPAddressModeMenu");
    // The submenu's own action stands for the whole submenu, so it can be shown, hidden or
    // disabled like any single item.
    menu_IPAddressMode = mode->menuAction();
    menu_IPAddressMode->setObjectName("menu_IPAddressMode");
    menu_StaticIPMode = action(mode, "menu_StaticIPMode", "Static IP...", &TfrmMainForm::menu_StaticIPModeClick);
    menu_DynamicIP = action(mode, "menu_DynamicIP", "Dynamic IP...", &TfrmMainForm::menu_DynamicIPClick);
    menu_AssignStaticSubnetMask = action(pm, "menu_AssignStaticSubnetMask", "Static Subnet Mask...",
                                         &TfrmMainForm::menu_AssignStaticSubnetMaskClick);
    menu_NetworkSetup = action(pm, "menu_NetworkSetup", "Network Setup", &TfrmMainForm::menu_NetworkSetupClick);
    // The separator's visibility follows the Enable Route item, so no lone separator is left when
    // that item is hidden.
    menu_EnableRouteSeparator = pm->addSeparator();
    menu_EnableRouteSeparator->setObjectName("menu_EnableRouteSeparator");
    menu_EnableRoute = action(pm, "menu_EnableRoute", "Enable Route", &TfrmMainForm::menu_EnableRouteClick);
    menu_EnableRoute->setCheckable(true);
    pm->addSeparator();
    menu_UpdateFirmware = action(pm, "menu_UpdateFirmware", "Update Firmware", &TfrmMainForm::menu_UpdateFirmwareClick);
    menu_RstErrCount = action(pm, "menu_RstErrCount", "Reset Error Count", &TfrmMainForm::menu_RstErrCountClick);
    // Start from the design state; every popup decides again.
    PopupState base = PopupBaseline();
    auto apply = [](QAction* a, const PopupItem& it) {
        a->setVisible(it.visible);
        a->setEnabled(it.enabled);
        if (a->isCheckable()) a->setChecked(it.checked);
    };
    apply(menu_DeviceConfig, base.deviceConfig);
    apply(menu_NewIPAddr, base.newIPAddr);
    apply(menu_IPAddressMode, base.ipAddressMode);
    apply(menu_AssignStaticSubnetMask, base.staticSubnetMask);
    apply(menu_NetworkSetup, base.networkSetup);
    apply(menu_EnableRoute, base.enableRoute);
    menu_EnableRouteSeparator->setVisible(base.enableRoute.visible);
    apply(menu_UpdateFirmware, base.updateFirmware);
    apply(menu_RstErrCount, base.rstErrCount);
}

QString TfrmMainForm::PanelText(int panel) const {
    // An index outside 0-2 reads as an empty string, and setPanel ignores writes to it.
    return panel >= 0 && panel < 3 ? panels_[panel]->text() : QString();
}

void TfrmMainForm::setPanel(int panel, const QString& text) {
    if (panel >= 0 && panel < 3) panels_[panel]->setText(text);
}

// ---------------------------------------------------------------------------
// Life

void TfrmMainForm::FormCreate() {
    setPanel(0, "0");
    setPanel(1, "");
    setPanel(2, "");

    menu_ShowHints->setChecked(true);
    AppServices::SetShowHints(true);
    AppServices::ApplyHintColor();

    selectedMac_.reset();
    ClearPages();
    DisablePages();

    // With a negative adapter index, or in demo mode, no adapter is opened; FormShow then starts
    // the timer only in demo mode.
    settings_ = ReadSettings(adapterNames_);
    if (settings_.NetworkAdapterIndex >= 0 && settings_.DemoMode == 0) {
        // The index is used without a bounds check, so ReadSettings must return either a negative
        // index or one below adapterNames_.size().
        const std::string& name = adapterNames_[static_cast<size_t>(settings_.NetworkAdapterIndex)];
        std::shared_ptr<discovery::Adapter> chosen;
        if (manager_->adapter_get(name, &chosen) == discovery::S_OK && chosen) {
            adapter_ = chosen;
            // The adapter's network scope is set before discovery starts, so the device records
            // created on the first pass see the right network.
            applyAdapterScope();
            InitiateDiscovery(settings_);
        } else {
            Dialogs::ShowWarning("InitiateDiscovery: Initiation failed");
        }
    }

    demo_ = settings_.DemoMode != 0;
    // Every create starts with no routes.
    routes_.clear();
}

// Runs once, from the first showEvent of a fully created window.
void TfrmMainForm::FormShow() {
    setWindowTitle(kAppTitle);
    setWindowIcon(EditionIcon(options_.edition));
    // The Grellan menus are enabled only outside demo mode.
    const bool grellan = !demo_;
    menu_Grellan->setEnabled(grellan);
    menu_Grellan->menuAction()->setEnabled(grellan);
    // The shortcut must not reach a menu that is off.
    menu_GrellanDeviceConfig->setEnabled(grellan);
    menu_GrellanMonitor->setEnabled(grellan);
    // The first pass runs at once instead of after 3 s, and it also starts the repeating timer.
    if (discoveryStarted_ || demo_ || awaitingAddress_) deviceUpdaterTimer();
}

void TfrmMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first show of a fully created window centres it and calls FormShow; later shows,
    // such as after minimising, do nothing more.
    if (shownOnce_ || !createdOk_) return;
    shownOnce_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Centres the window on the primary screen's available area, which leaves out task bars
        // and panels.
        move(avail.center() - rect().center());
    }
    FormShow();
}

bool TfrmMainForm::eventFilter(QObject* watched, QEvent* e) {
    // A viewport resize refits the description column, and the event still goes on to the base
    // class.
    if (watched == lv_Devices_->viewport() && e->type() == QEvent::Resize) fitDescriptionColumn();
    // Key presses in any serial MAC edit go to that edit's handler, and the handler's return value
    // decides whether the key is consumed.
    if (e->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        auto* key = static_cast<QKeyEvent*>(e);
        for (QLineEdit* m : ed_SerialTxMac)
            if (edit && m == edit) return ed_SerialTxMacKeyPress(edit, key);
        for (QLineEdit* m : ed_SerialRxMac)
            if (edit && m == edit) return ed_SerialRxMacKeyPress(edit, key);
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmMainForm::closeEvent(QCloseEvent* e) {
    // Tears everything down before the window closes; the destroyed_ flag makes the destructor's
    // later call do nothing.
    FormDestroy();
    QMainWindow::closeEvent(e);
}

void TfrmMainForm::menu_QuitClick() {
    close();
}

void TfrmMainForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // The timer stops first, so no pass runs during teardown; the adapter is disabled and released
    // only at the end.
    deviceUpdater_->stop();
    // A route request still waiting (on a password prompt) ends first, so
    // a route it added is removed with the others.
    if (routeWorker_.joinable()) routeWorker_.join();
    routeRequestDone();
    removeRoutes();
    // The single-instance message is not ours to answer any more.
    hooked_ = false;
    // The Grellan monitor stops here.
    if (grellanMonitor_) grellanMonitor_->Stop();
    stopPageReaders();
    selectedMac_.reset();
    // walk_ is cleared before the rows, so a host-processor answer that still arrives finds no
    // entry and leaves the list alone.
    walk_.clear();  // each record stops its status thread and reader
    clearDeviceList();
    discoveryStarted_ = false;
    if (adapter_) adapter_->set_enabled(0);
    adapter_.reset();
    manager_.reset();
}

void TfrmMainForm::OnlyOneMessage() {
    // The window is raised for another start only while hooked_ is set, which FormDestroy clears.
    // raiseRequests_ counts each raise.
    if (!hooked_) return;
    ++raiseRequests_;
    showNormal();
    raise();
    activateWindow();
}

void TfrmMainForm::ShowFatalError(const QString& text) {
    Dialogs::ShowError(text);
    AppServices::RequestTerminate(1);
}

void TfrmMainForm::mousePressEvent(QMouseEvent* e) {
    // A press pauses the timer so that no pass changes the list under the mouse, and Tag remembers
    // whether to resume it.
    deviceUpdater_->setProperty("Tag", deviceUpdater_->isActive() ? 1 : 0);
    deviceUpdater_->stop();
    QMainWindow::mousePressEvent(e);
}

void TfrmMainForm::mouseReleaseEvent(QMouseEvent* e) {
    // Restarts only if the matching press found the timer running, so a release after a press on a
    // stopped timer leaves it stopped.
    if (deviceUpdater_->property("Tag").toInt() > 0) deviceUpdater_->start();
    QMainWindow::mouseReleaseEvent(e);
}

void TfrmMainForm::menu_ShowHintsClick() {
    AppServices::SetShowHints(menu_ShowHints->isChecked());
}

void TfrmMainForm::menu_AboutClick() {
    TAboutBox box(TAboutBox::Mode::About, this);
    box.setWindowIcon(EditionIcon(options_.edition));
    box.exec();
}

void TfrmMainForm::menu_GrellanDeviceConfigClick() {
    QLGB_API_ShowGrellanDlg();
}

void TfrmMainForm::menu_GrellanMonitorClick() {
    // With no monitor object, the menu item does nothing.
    if (!grellanMonitor_) return;
    TGrellanCtlForm form(this, *grellanMonitor_);
    form.setWindowIcon(EditionIcon(options_.edition));
    form.exec();
}

void TfrmMainForm::menu_DeviceConfigClick() { OpenDeviceConfigForm(); }

// ---------------------------------------------------------------------------
// Discovery and the device list

void TfrmMainForm::InitiateDiscovery(const TSettingsRecord& s) {
    // retry is true when the timer calls again while an address is awaited, so the invalid-setup
    // error box appears only on the first try.
    const bool retry = awaitingAddress_;
    awaitingAddress_ = false;
    if (!adapter_) return;
    std::string ip = "0.0.0.0";
    std::string mask = "0.0.0.0";
    adapter_->get_ip(&ip);
    adapter_->get_ip_subnet(&mask);
    if (ip == "0.0.0.0" || mask == "0.0.0.0") {
        // A lease may come later (DHCP at start-up): the timer tries again
        // by itself, and the box is shown once.
        if (!retry) Dialogs::ShowError("Cannot start device Discovery: Network adapter has invalid IP setup");
        awaitingAddress_ = true;
        discoveryStarted_ = false;
        return;
    }
    bool autoAssign = s.NetworkAdapterAutoAssign != 0;
    auto failed = [](discovery::HRESULT hr) { return hr < 0; };
    if (autoAssign) {
        const std::string start = s.NetworkAdapterIPStart.toStdString();
        const std::string end = s.NetworkAdapterIPEnd.toStdString();
        // The range ends are parsed as host addresses (strict, so no 0 as first or last part) but
        // the mask is not; an invalid text parses to 0 and fails the check.
        const uint32_t a = ParseDottedAddress(start, true);
        const uint32_t b = ParseDottedAddress(end, true);
        const uint32_t m = ParseDottedAddress(mask, false);
        const bool valid = (a & m) != 0 && (b & m) != 0 && start != end && (a & m) == (b & m);
        if (valid) {
            // If the adapter refuses the start or the end, the whole initiation fails and
            // discoveryStarted_ keeps its value.
            if (failed(adapter_->set_ip_start(start)) || failed(adapter_->set_ip_end(end))) {
                Dialogs::ShowWarning("InitiateDiscovery: Initiation failed");
                return;
            }
        } else {
            // Said once per choice: a start the system refuses is tried again
            // on every tick, and the range is checked again each time.
            if (!rangeWarned_)
                Dialogs::ShowWarning("Auto assignment address range invalid.\n\r IP address auto assignment is disabled");
            rangeWarned_ = true;
            // Discovery still starts, only without auto assignment.
            autoAssign = false;
        }
    }
    // An HRESULT below zero is a failure, so a positive success code still passes.
    if (failed(adapter_->set_auto_assign(autoAssign ? 1 : 0)) || failed(adapter_->set_enabled(1))) {
        Dialogs::ShowWarning("InitiateDiscovery: Initiation failed");
        return;
    }
    discovery::HRESULT started = discovery::E_FAIL;
    try {
        started = adapter_->start();
    } catch (const std::exception& ex) {
        // Discovery's thread refused by the system: this runs from the
        // timer too, which no exception may leave. The timer tries again,
        // as for a lease still to come; the box is shown once.
        std::fprintf(stderr, "Halvane: device discovery cannot start now: %s\n", ex.what());
        if (!discoveryRefused_)
            Dialogs::ShowWarning(QString("Device discovery cannot start now: %1.\nIt is tried again every few seconds.")
                                     .arg(QString::fromLocal8Bit(ex.what())));
        discoveryRefused_ = true;
        awaitingAddress_ = true;
        discoveryStarted_ = false;
        return;
    }
    // A start that returns, even with a failure code, clears the refusal so that a later refusal
    // shows its box again.
    discoveryRefused_ = false;
    if (failed(started)) {
        Dialogs::ShowWarning("InitiateDiscovery: Initiation failed");
        return;
    }
    discoveryStarted_ = true;
    // A fresh start re-arms the once-only reports for BOOTP, the unit limit and record failures.
    bootpReported_ = false;
    unitLimitReported_ = false;
    recordFailureReported_ = false;
    // The window keeps no more rows, records and threads than discovery lists.
    walk_.setBound(adapter_->unit_limit());
    checkDescriptorCeiling();
}

uint64_t TfrmMainForm::descriptorLimit() const {
    // A ceiling given in the options overrides what the system allows.
    return options_.descriptorCeiling.value_or(DescriptorsAllowed());
}

void TfrmMainForm::checkDescriptorCeiling() {
    // Runs once per window: after the note has been shown, this always returns here.
    if (descriptorNoteShown_ || !adapter_) return;
    const uint64_t ceiling = descriptorLimit();
    const uint64_t units = adapter_->unit_limit();
    // No note is shown when the ceiling covers the descriptors that every listed unit would need.
    if (ceiling >= DescriptorsNeeded(units)) return;
    descriptorNoteShown_ = true;
    Dialogs::ShowWarning(QString("This computer lets the program open at most %1 files and network connections, "
                                 "enough to monitor %2 units; this adapter lists up to %3. Units beyond the "
                                 "first %2 are listed as \"Not monitored: open-file limit\"; a monitored unit "
                                 "that stops answering gives its place to the first of them that answers, and "
                                 "Refresh (F5) starts the list again from the units that answer. To monitor "
                                 "them all, raise the hard limit of open files (\"nofile\") to at least %4 and "
                                 "start the program again.")
                             .arg(ceiling)
                             .arg(UnitsWithin(ceiling))
                             .arg(units)
                             .arg(DescriptorsNeeded(units)),
                         this);
}

void TfrmMainForm::applyAdapterScope() {
    std::string ip = "0.0.0.0", mask = "0.0.0.0";
    if (adapter_) {
        adapter_->get_ip(&ip);
        adapter_->get_ip_subnet(&mask);
    }
    // Units on the loopback adapter are simulated ones, whose host-processor
    // addresses are loopback too; on any other adapter loopback is no peer.
    TCNDevice::SetLoopbackPeersAllowed(startsWith(ip, "127."));
    // Both texts are parsed without strict, so an unreadable address or mask becomes 0.
    TCNDevice::SetAdapterNetwork(ParseDottedAddress(ip, false), ParseDottedAddress(mask, false));
}

void TfrmMainForm::reportBootpUnavailable() {
    // Reported once per discovery start, and only when the adapter says BOOTP is unavailable.
    if (bootpReported_ || !adapter_ || adapter_->bootp_status() != discovery::Adapter::BootpStatus::Unavailable)
        return;
    bootpReported_ = true;
    setPanel(2, "Automatic address assignment is off");
    // The user name goes into the warning text; if the lookup fails, the literal $USER is used.
    const struct passwd* pw = ::getpwuid(::getuid());
    const std::string helper = (QCoreApplication::applicationDirPath() + "/halvane-bootp-helper").toStdString();
    Dialogs::ShowWarning(QString::fromStdString(BootpWarningText(adapter_->bootp_failure(), adapter_->bootp_error(),
                                                                 helper, discovery::bootpHelperGroup(),
                                                                 pw ? pw->pw_name : "$USER")),
                         this);
}

bool TfrmMainForm::adapterReturned() {
    std::shared_ptr<discovery::Adapter> back;
    // awaitingAdapter_ is dereferenced here, so callers must check first that it holds a name, as
    // deviceUpdaterTimer does. Until the manager finds the adapter again, nothing changes.
    if (!manager_ || manager_->adapter_get(*awaitingAdapter_, &back) != discovery::S_OK || !back) return false;
    awaitingAdapter_.reset();
    adapter_ = back;
    applyAdapterScope();
    // Started as at OK; an adapter back without its address waits for one.
    awaitingAddress_ = true;
    return true;
}

// Made-up answers from a host of the subnet could grow the list without end;
// discovery stops at its bound, and the window says so once.
void TfrmMainForm::reportUnitLimit() {
    if (unitLimitReported_ || !adapter_ || !adapter_->unit_limit_reached()) return;
    unitLimitReported_ = true;
    Dialogs::ShowWarning(QString("The device list is full: %1 units are listed on this adapter, and further "
                                 "units are not shown.")
                             .arg(adapter_->unit_limit()),
                         this);
}

// Walks discovery's list from device_first through device_next. It stops at the first entry that
// is not valid or at any failed call, so a failure part way through returns the devices read
// before it.
std::vector<DiscoveredDevice> TfrmMainForm::snapshot(bool report) const {
    std::vector<DiscoveredDevice> out;
    if (!adapter_) return out;
    // A failing call of the walk is shown in the component's "HRCHECK: "
    // box (the timer's walk only), and the walk ends with what it has.
    auto failed = [report](discovery::HRESULT hr, const char* call) {
        if (hr >= 0) return false;
        if (report) discovery::HrCheck(hr, QString::fromLatin1(call));
        return true;
    };
    discovery::Device dev;
    if (failed(adapter_->device_first(&dev), "Adapter.device_first")) return out;
    for (;;) {
        uint8_t valid = 0;
        if (failed(dev.get_valid(&valid), "Device.get_valid") || !valid) break;
        DiscoveredDevice d;
        long age = 0;
        if (failed(dev.get_ip(&d.ip), "Device.get_ip") || failed(dev.get_mac(&d.mac), "Device.get_mac") ||
            failed(dev.get_age(&age), "Device.get_age"))
            break;
        d.age = age;
        out.push_back(std::move(d));
        discovery::Device next;
        if (failed(adapter_->device_next(dev, &next), "Adapter.device_next")) break;
        dev = next;
    }
    return out;
}

long TfrmMainForm::DeviceAge(const std::string& mac) const {
    // Demo rows always read as 100. A MAC that discovery does not list reads 0, which also passes
    // the age test in selectable, so the row's state decides.
    if (demo_) return 100;
    for (const DiscoveredDevice& d : snapshot())
        if (d.mac == mac) return d.age;
    return 0;
}

void TfrmMainForm::deviceUpdaterTimer() {
    // The timer stays stopped for the whole pass, so a slow pass, or a modal box shown during it,
    // cannot queue another pass. It restarts at the end only while the window lives.
    deviceUpdater_->stop();
    if (demo_) {
        // Demo rows are added once, on the first pass that finds the walk empty.
        if (walk_.empty()) walk_.addDemoRows();
        finishAddedRows();
        setPanel(0, "Demo");
    } else {
        // While an adapter is awaited, each tick only checks whether it has come back. Once it
        // has, awaitingAddress_ makes this same pass try to start discovery.
        if (awaitingAdapter_ && !adapterReturned()) {
            if (!destroyed_) deviceUpdater_->start();
            return;
        }
        if (awaitingAddress_) {
            InitiateDiscovery(settings_);
            if (!discoveryStarted_) {
                // The timer keeps ticking only while an address is still awaited; any other
                // failure from InitiateDiscovery leaves it stopped.
                if (!destroyed_ && awaitingAddress_) deviceUpdater_->start();
                return;
            }
        }
        applyAdapterScope();  // the adapter's address may have changed since
        // Read on every pass: the limit may have been raised meanwhile.
        walk_.setMonitorBound(UnitsWithin(descriptorLimit()));
        // Nothing may leave a timer slot by an exception: the program would end.
        try {
            const std::vector<DiscoveredDevice> list = snapshot(true);
            // Every entry's row is synced after the pass. syncRow returns early for unchanged
            // rows, so most of the cost is the comparison.
            const DeviceWalk::PassCounts counts = walk_.runPass(list);
            for (const DeviceWalk::Entry& e : walk_.entries()) syncRow(e.row);
            finishAddedRows();
            followHighlightedRow(list);
            const QString text = QString("%1 / %2").arg(counts.active).arg(counts.seen);
            // The panel is written only when its text changes.
            if (PanelText(0) != text) setPanel(0, text);
        } catch (const std::exception& ex) {
            // An exception from these steps is reported as the failure of one unit and skips the
            // remaining steps, but the reports below still run.
            recordFailed(ex.what(), 1);
        }
        reportBootpUnavailable();
        reportUnitLimit();
    }
    fitDescriptionColumn();
    if (!destroyed_) deviceUpdater_->start();
}

QTreeWidgetItem* TfrmMainForm::itemByMac(const std::string& mac) const {
    const auto it = rows_.find(mac);
    return it == rows_.end() ? nullptr : it->second.item;
}

void TfrmMainForm::clearDeviceList() {
    // scrollTo_ is dropped before the items are deleted, so it cannot point at a freed item; the
    // measured description width is dropped too.
    scrollTo_ = nullptr;
    rows_.clear();
    lv_Devices_->clear();
    descriptionWidth_.reset();
}

QTreeWidgetItem* TfrmMainForm::selectedItem() const {
    const QList<QTreeWidgetItem*> sel = lv_Devices_->selectedItems();
    return sel.isEmpty() ? nullptr : sel.front();
}

void TfrmMainForm::syncRow(const DeviceRow& row) {
    // try_emplace adds an empty entry for a new MAC, and added tells the new and existing cases
    // apart.
    auto [listed, added] = rows_.try_emplace(row.mac);
    ListedRow& shown = listed->second;
    if (!added && shown.row.ip == row.ip && shown.row.description == row.description &&
        shown.row.location == row.location && shown.row.error == row.error && shown.row.state == row.state)
        return;  // most rows of most passes: nothing to touch
    // A changed description makes fitDescriptionColumn measure every row again.
    if (shown.row.description != row.description) descriptionWidth_.reset();
    shown.row = row;
    QTreeWidgetItem* item = shown.item;
    if (added) {
        item = shown.item = new DeviceItem(QString::fromStdString(row.mac));
        // -1 matches no row state, so the state check below always sets the first icon.
        item->setData(0, kStateRole, -1);
        item->setTextAlignment(ColError, Qt::AlignCenter);
    }
    // Device texts go in as plain cell text; nothing here is read as markup.
    auto set = [item](int col, const std::string& text) {
        const QString t = QString::fromStdString(text);
        if (item->text(col) != t) item->setText(col, t);
    };
    set(ColMac, row.mac);
    set(ColIp, row.ip);
    set(ColDescription, row.description);
    set(ColLocation, row.location);
    set(ColError, row.error);
    if (item->data(0, kStateRole).toInt() != row.state) {
        item->setData(0, kStateRole, row.state);
        item->setIcon(ColCaption, StateIcon(row.state));
    }
    if (added) {
        // Signals are blocked while adding, so the insertion sends no selection signal to
        // lv_DevicesSelectItem.
        const QSignalBlocker block(lv_Devices_);
        lv_Devices_->addTopLevelItem(item);
        // A found unit is scrolled into view; the demo list starts at its top.
        if (!demo_) scrollTo_ = item;
    }
}

void TfrmMainForm::finishAddedRows() {
    // Only the last row added in a pass is scrolled to, once, after all new rows are in.
    if (scrollTo_) lv_Devices_->scrollToItem(scrollTo_);
    scrollTo_ = nullptr;
    // A highlighted row that is not the selected device is selected only
    // once it is heard again, with its pages: that is for the pass to see.
    if (trackAfterAdds_ && (demo_ || !selectedItem() || highlightedIsSelected())) TrackSelection();
    trackAfterAdds_ = false;
}

void TfrmMainForm::fitDescriptionColumn() {
    const QFontMetrics fm(lv_Devices_->font());
    // The error column shows its whole caption.
    const QFontMetrics hm(lv_Devices_->header()->font());
    // The error column is at least 100 px wide, or its header caption's width plus 16 px of
    // padding.
    const int errorWidth = std::max(100, hm.horizontalAdvance("Error Code/Count") + 16);
    lv_Devices_->setColumnWidth(ColError, errorWidth);
    // Measured again only when a description has changed.
    if (!descriptionWidth_) {
        int want = 0;
        // The widest description text over all rows, plus 16 px, is cached in descriptionWidth_.
        for (int i = 0; i < lv_Devices_->topLevelItemCount(); ++i)
            want = std::max(want, fm.horizontalAdvance(lv_Devices_->topLevelItem(i)->text(ColDescription)) + 16);
        descriptionWidth_ = want;
    }
    const int want = *descriptionWidth_;
    const int fixed = lv_Devices_->columnWidth(ColCaption) + lv_Devices_->columnWidth(ColMac) +
                      lv_Devices_->columnWidth(ColIp) + errorWidth;
    // room is what the viewport leaves after the fixed columns and the 55 px kept for the
    // location.
    const int room = lv_Devices_->viewport()->width() - fixed - 55;
    // Sized to fit between 200 and 395, leaving the location its 55 where it can.
    const int desc = std::max(200, std::min({want, 395, room}));
    lv_Devices_->setColumnWidth(ColDescription, desc);
    lv_Devices_->setColumnWidth(ColLocation, std::max(55, lv_Devices_->viewport()->width() - fixed - desc));
}

void TfrmMainForm::TrackSelection() {
    QTreeWidgetItem* item = selectedItem();
    selectedMac_.reset();
    // selectedMac_ is taken from the highlighted row only when the row's state is above
    // kStateFound and the walk has an entry for it with a record (any entry in demo mode);
    // otherwise the pages are cleared and disabled.
    if (item && item->data(0, kStateRole).toInt() > kStateFound) {
        const std::string mac = item->data(0, kMacRole).toString().toStdString();
        const DeviceWalk::Entry* e = walk_.find(mac);
        // Demo rows have no record: the selection is the row itself.
        if (e && (demo_ || e->record)) selectedMac_ = mac;
    }
    if (!selectedMac_) {
        ClearPages();
        DisablePages();
    }
}

TCNDevice* TfrmMainForm::recordOf(const std::string& mac) const {
    const DeviceWalk::Entry* e = walk_.find(mac);
    if (!e || !e->record) return nullptr;
    // The cast holds because createRecord makes every record a DeviceRecord. The result is null
    // when the walk has no entry for the MAC or the entry has no record.
    return static_cast<DeviceRecord*>(e->record.get())->dev.get();
}

TCNDevice* TfrmMainForm::SelectedDevice() const {
    return selectedMac_ ? recordOf(*selectedMac_) : nullptr;
}

bool TfrmMainForm::highlightedIsSelected() const {
    QTreeWidgetItem* item = selectedItem();
    // The highlighted row and the selected device can differ, because clicking a row that is not
    // selectable leaves selectedMac_ as it was.
    return item && selectedMac_ && item->data(0, kMacRole).toString().toStdString() == *selectedMac_;
}

TCNDevice* TfrmMainForm::commandDevice() const {
    // Commands go only to the device that is both highlighted and selected.
    return highlightedIsSelected() ? SelectedDevice() : nullptr;
}

TCNDevice* TfrmMainForm::recordAfterBox(const std::string& mac) {
    // Used after a modal box, during which the record may have gone. The MAC is looked up again
    // instead of reusing a pointer taken before the box.
    if (TCNDevice* dev = recordOf(mac)) return dev;
    // Its unit went silent and gave its place up, or its row went: nothing
    // is sent, and certainly not through the record that was freed.
    Dialogs::ShowWarning(walk_.find(mac) ? QStringLiteral("Device selected is not active")
                                         : QStringLiteral("Device not selected"),
                         this);
    return nullptr;
}

namespace {
// A row the user may select: shown active (or waiting for its Sollux host
// processor) and heard within the last 2 s.
bool selectable(const QTreeWidgetItem* item, long age) {
    // Relies on the ordering of the state values: every state from kStateSolluxPending upward
    // counts as shown active.
    return age <= 1999 && item->data(0, kStateRole).toInt() >= kStateSolluxPending;
}
}  // namespace

void TfrmMainForm::lv_DevicesSelectItem() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) {
        // When nothing is highlighted, the System page is disabled and the selected device is
        // dropped.
        EnableSystemPage(false);
        selectedMac_.reset();
        return;
    }
    const std::string mac = item->data(0, kMacRole).toString().toStdString();
    if (!selectable(item, DeviceAge(mac))) {
        // Not selectable: the selected device stays, but its values are not
        // left on the pages under another unit's row, where Apply would
        // write them to a unit the user is not looking at.
        if (!isSelectedDevice(mac)) {
            ClearPages();
            DisablePages();
            // Its own row clicked back while it is not heard cannot bring
            // them back either: the pass that finds it heard again does.
            selectedPagesCleared_ = selectedMac_.has_value();
        }
        return;
    }
    selectRow(item);
}

void TfrmMainForm::selectRow(QTreeWidgetItem* item) {
    TrackSelection();
    selectedPagesCleared_ = false;
    // If the row could not become the selected device, nothing more is done.
    if (!selectedMac_) return;
    TCNDevice* dev = SelectedDevice();
    const bool partner = !demo_ && dev && dev->IsPartnerController();
    // Pages are filled only outside demo mode, and both page reads start from the IP text shown in
    // the row.
    if (!demo_) FillPages(partner);
    const std::string ip = item->text(ColIp).toStdString();
    StartSystemRead(ip, partner);
    StartBundleRead(ip);
}

void TfrmMainForm::followHighlightedRow(const std::vector<DiscoveredDevice>& list) {
    QTreeWidgetItem* item = selectedItem();
    // Runs after each pass. A highlighted row that is not yet the selected device, or whose pages
    // were cleared, is selected as soon as discovery lists it fresh enough.
    if (demo_ || !item || (highlightedIsSelected() && !selectedPagesCleared_)) return;
    const std::string mac = item->data(0, kMacRole).toString().toStdString();
    long age = 0;  // as DeviceAge: 0 for a unit discovery does not list
    // The age comes from this pass's list, not from a new snapshot.
    for (const DiscoveredDevice& d : list)
        if (d.mac == mac) age = d.age;
    if (selectable(item, age)) selectRow(item);
}

PopupState TfrmMainForm::currentPopup() const {
    // Collects the highlighted row's state, description and IP, the selected record's partner flag
    // and hardware id, and the routes, then leaves the decision to DecidePopup.
    PopupInput in;
    QTreeWidgetItem* item = selectedItem();
    if (item) {
        in.rowState = item->data(0, kStateRole).toInt();
        in.description = item->text(ColDescription).toStdString();
        in.rowIp = item->text(ColIp).toStdString();
    }
    TCNDevice* dev = commandDevice();
    // Another unit's row highlighted, or the selected record gone: as with
    // no device selected.
    in.deviceSelected = highlightedIsSelected() && (demo_ || dev);
    in.demo = demo_;
    if (dev) {
        in.partnerController = dev->IsPartnerController();
        in.hardwareId = dev->GetHardwareId();
    }
    in.routes = routes_;
    return DecidePopup(in);
}

void TfrmMainForm::PreparePopup() {
    const PopupState s = currentPopup();
    auto apply = [](QAction* a, const PopupItem& it) {
        a->setVisible(it.visible);
        a->setEnabled(it.enabled);
        if (a->isCheckable()) a->setChecked(it.checked);
    };
    apply(menu_DeviceConfig, s.deviceConfig);
    apply(menu_NewIPAddr, s.newIPAddr);
    apply(menu_IPAddressMode, s.ipAddressMode);
    apply(menu_AssignStaticSubnetMask, s.staticSubnetMask);
    apply(menu_NetworkSetup, s.networkSetup);
    apply(menu_EnableRoute, s.enableRoute);
    menu_EnableRouteSeparator->setVisible(s.enableRoute.visible);
    apply(menu_UpdateFirmware, s.updateFirmware);
    apply(menu_RstErrCount, s.rstErrCount);
}

void TfrmMainForm::deviceListPopupMenuPopup() {
    // Same guard as the context-menu lambda in buildWindow.
    if (walk_.empty() || !selectedItem()) return;
    PreparePopup();
}

void TfrmMainForm::menuRefeshClick() {
    // Forgets every unit: the selection, the records, the rows and discovery's own entries. It
    // then restarts the timer, so the list rebuilds from the units that answer again.
    deviceUpdater_->stop();
    ClearPages();
    DisablePages();
    selectedMac_.reset();
    walk_.clear();
    {
        // Blocked so that clearing the items does not run the selection handler on a half-cleared
        // window.
        const QSignalBlocker block(lv_Devices_);
        clearDeviceList();
    }
    // The snapshot is taken without reports, so a failed walk removes only the units read before
    // the failure.
    for (const DiscoveredDevice& d : snapshot())
        if (adapter_) adapter_->device_remove(d.mac);
    setPanel(0, "0 / 0");
    deviceUpdater_->start();
}

void TfrmMainForm::menu_DebugModeClick() {
    // Reached by the shortcut, which does not toggle the item. Once the item is checked, every
    // later call returns here and set_debug is not called again.
    if (menu_DebugMode->isChecked()) return;
    menu_DebugMode->setChecked(true);
    if (manager_) manager_->set_debug();
}

void TfrmMainForm::menu_RstErrCountClick() {
    if (TCNDevice* dev = commandDevice()) {
        dev->ResetErrorBaseline();
        return;
    }
    if (demo_ && highlightedIsSelected()) return;  // a demo row has no counter to reset
    // Reached from a popup decided before the unit's record went, or under
    // another unit's row: said, and the program goes on.
    Dialogs::ShowError("menuRstErrCountClick: Node unselected", this);
}

// ---------------------------------------------------------------------------
// Walk hooks

std::unique_ptr<WalkRecord> TfrmMainForm::createRecord(const std::string& ip, const std::string& mac) {
    // The QPointer lets both callbacks see that the window has gone and then do nothing.
    QPointer<TfrmMainForm> self(this);
    // The record's set-up failures are warnings that end the program.
    auto fatal = [self](const std::string& text) {
        if (!self) return;
        Dialogs::ShowWarning(QString::fromStdString(text));
        AppServices::RequestTerminate(1);
    };
    auto record = std::make_unique<DeviceRecord>(ip, mac, fatal);
    // The host probe's answer reaches the row at once, not on the next pass.
    record->dev->SetOnHostProcessorAnswered([self, mac] {
        // Checks with the walk again and looks the entry up afresh, so a unit removed meanwhile
        // leaves the list untouched.
        if (!self || !self->walk_.hostProcessorAnswered(mac)) return;
        if (const DeviceWalk::Entry* e = self->walk_.find(mac)) self->syncRow(e->row);
    });
    return record;
}

void TfrmMainForm::rowAdded(const DeviceRow& row) {
    syncRow(row);
    trackAfterAdds_ = true;  // adding a row leaves the selection as it was
}

void TfrmMainForm::rowRemoved(const std::string& mac) {
    const auto it = rows_.find(mac);
    // An unknown MAC is ignored, so a repeated removal does nothing.
    if (it == rows_.end()) return;
    QTreeWidgetItem* item = it->second.item;
    rows_.erase(it);
    // Cleared first, so finishAddedRows never scrolls to the deleted item.
    if (scrollTo_ == item) scrollTo_ = nullptr;
    // Computed before the delete, while the item can still be compared with the selection.
    // Removing either the highlighted row or the selected device clears the pages.
    const bool selected = item == selectedItem() || (selectedMac_ && *selectedMac_ == mac);
    {
        const QSignalBlocker block(lv_Devices_);
        delete item;
    }
    // Deleting a row can shrink the widest description, so the width is measured again.
    descriptionWidth_.reset();
    if (selected) {
        selectedMac_.reset();
        ClearPages();
        DisablePages();
    }
}

void TfrmMainForm::recordFailed(const std::string& what, size_t units) {
    // Every failure goes to stderr with its unit count, and the plural s is dropped for one unit.
    // Only the first failure since discovery started shows a box.
    std::fprintf(stderr, "Halvane: %zu unit%s cannot be monitored now: %s\n", units, units == 1 ? "" : "s",
                 what.c_str());
    if (recordFailureReported_) return;
    recordFailureReported_ = true;
    Dialogs::ShowWarning(QString::fromStdString("Units cannot all be monitored: " + what +
                                                ".\nThe units concerned are tried again on every pass."),
                         this);
}

bool TfrmMainForm::isSelectedRow(const std::string& mac) const {
    QTreeWidgetItem* item = selectedItem();
    return item && item->data(0, kMacRole).toString().toStdString() == mac;
}

bool TfrmMainForm::isSelectedDevice(const std::string& mac) const {
    return selectedMac_ && *selectedMac_ == mac;
}

void TfrmMainForm::selectedRowActivated(const DeviceRow& row, WalkRecord& rec) {
    syncRow(row);
    TrackSelection();
    selectedPagesCleared_ = false;
    if (!selectedMac_) return;
    // The walk's record is cast to DeviceRecord, the only kind createRecord makes. A partner
    // controller gets no bundle read here.
    auto* dev = static_cast<DeviceRecord&>(rec).dev.get();
    const bool partner = dev->IsPartnerController();
    FillPages(partner);
    StartSystemRead(row.ip, partner);
    if (!partner) StartBundleRead(row.ip);
}

void TfrmMainForm::selectedDeviceLost(const DeviceRow& row) {
    syncRow(row);
    // The lost device stays selected and its pages are not cleared, only disabled.
    DisablePages();
}

bool TfrmMainForm::recordInUse(const std::string& mac) const {
    // A linear search of the MACs in recordsInUse_.
    return std::find(recordsInUse_.begin(), recordsInUse_.end(), mac) != recordsInUse_.end();
}

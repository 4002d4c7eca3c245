// The main window's device pages: bundle numbers and system settings of the
// selected device, each filled by a one-shot reader and applied from here.
#include "Mainform.h"

#include "DeviceWalk.h"

#include "app/device/TCNDevice.h"
#include "app/device/TMainFormBundleThread.h"
#include "app/device/TMainFormSysThread.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>

using namespace halvane;

namespace {

// Both roles are read from column 0 of a device row: the state under UserRole + 1 and the MAC text
// under UserRole, the same values the other main-window files use.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kMacRole = Qt::UserRole;

// The standard MIB-II sysContact and sysLocation objects, written as strings by the System page's
// Apply.
const char* const kSysContactOid = ".1.3.6.1.2.1.1.4.0";
const char* const kSysLocationOid = ".1.3.6.1.2.1.1.6.0";
// Written as integer 1 or 0 from the Persistence box and read back to set both boxes when a write
// fails.
const char* const kPersistenceOid = ".1.3.6.1.4.1.2680.1.1.2.7.0";

// The baud combo's item index equals the index in this table. sysReadDone searches the six entries
// for the unit's rate: 9600 gives index 4, while a rate not listed here gives -1 and is shown as
// edit text.
const int kBaudRates[] = {115200, 57600, 38400, 19200, 9600, 2400};

// Builds a centred, fixed-width edit with a length limit: five characters at 60 pixels for bundle
// numbers, two characters at 30 pixels for one MAC byte.
QLineEdit* smallEdit(QWidget* parent, const QString& name, int maxLength, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

// A control hidden for one unit (an edit of a channel it lacks, the serial
// bridge of a partner controller) keeps its room: the page keeps its height,
// and with it the list above and the buttons beside, whichever unit is
// selected.
void keepRoomWhenHidden(QWidget* w) {
    // sizePolicy returns a copy, so it is changed and set back for the flag to take effect.
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

void setEditColour(QWidget* w, bool on) {
    // White when editable, the button face when not, as the theme gives them.
    const QPalette theme = QApplication::palette(w);
    // Only the Base role is replaced; every other colour keeps the widget's own palette.
    QPalette p = w->palette();
    p.setColor(QPalette::Base, theme.color(on ? QPalette::Base : QPalette::Button));
    w->setPalette(p);
}

// Accepts ASCII hex digits of either case; anything else, including non-Latin digits, is rejected.
bool isHexDigit(QChar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Requires exactly twelve hex digits with no separators. Six two-character edits joined give
// twelve; one empty or one-digit edit gives eleven or fewer and fails.
bool isHexMac(const QString& text) {
    if (text.size() != 12) return false;
    for (QChar c : text)
        if (!isHexDigit(c)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building

void TfrmMainForm::buildBundlesPage() {
    // Row 0 of the grid holds the headings, and rows 1 to 8 hold a label and edit per transmitter
    // and receiver channel. The edits start at "0", disabled, and keep their room when
    // bundleReadDone hides the channels a unit lacks.
    auto* page = new QHBoxLayout(TabSheetBundles);
    gb_Bundles = new QGroupBox("Bundle Assignment", TabSheetBundles);
    gb_Bundles->setObjectName("gb_Bundles");
    auto* grid = new QGridLayout(gb_Bundles);
    auto* tx = new QLabel("Transmitters", gb_Bundles);
    auto* rx = new QLabel("Receivers", gb_Bundles);
    grid->addWidget(tx, 0, 1);
    grid->addWidget(rx, 0, 3);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i + 1);
        auto* lt = new QLabel(n, gb_Bundles);
        lt->setObjectName("lbl_TXBundle" + n);
        ed_TX[i] = smallEdit(gb_Bundles, "ed_TX" + n, 5, 60);
        ed_TX[i]->setToolTip("Enter transmitter bundle number");
        auto* lr = new QLabel(n, gb_Bundles);
        lr->setObjectName("lbl_RXBundle" + n);
        ed_RX[i] = smallEdit(gb_Bundles, "ed_RX" + n, 5, 60);
        ed_RX[i]->setToolTip("Enter receiver bundle number");
        // Both edits of a row get the same start: text "0", disabled, and room kept when hidden.
        for (QLineEdit* e : {ed_TX[i], ed_RX[i]}) {
            e->setText("0");
            e->setEnabled(false);
            keepRoomWhenHidden(e);
        }
        grid->addWidget(lt, i + 1, 0, Qt::AlignRight);
        grid->addWidget(ed_TX[i], i + 1, 1);
        grid->addWidget(lr, i + 1, 2, Qt::AlignRight);
        grid->addWidget(ed_RX[i], i + 1, 3);
    }
    grid->setVerticalSpacing(1);
    page->addWidget(gb_Bundles);

    auto* side = new QVBoxLayout;
    // This box is only shown, never clicked; setPersistenceBoxes keeps it in step with the System
    // page's box.
    cb_Persistence1 = new QCheckBox("Persistence", TabSheetBundles);
    cb_Persistence1->setObjectName("cb_Persistence1");
    cb_Persistence1->setEnabled(false);
    side->addWidget(cb_Persistence1);
    btn_BundleApply = new QPushButton("Apply", TabSheetBundles);
    btn_BundleApply->setObjectName("btn_BundleApply");
    btn_BundleReset = new QPushButton("Reset", TabSheetBundles);
    btn_BundleReset->setObjectName("btn_BundleReset");
    // Apply and Reset start hidden on this page. Both Reset buttons lead to btn_ResetClick, which
    // rereads both pages.
    btn_BundleApply->setVisible(false);
    btn_BundleReset->setVisible(false);
    connect(btn_BundleApply, &QPushButton::clicked, this, &TfrmMainForm::btn_BundleApplyClick);
    connect(btn_BundleReset, &QPushButton::clicked, this, &TfrmMainForm::btn_ResetClick);
    side->addWidget(btn_BundleApply);
    side->addWidget(btn_BundleReset);
    gb_AvailableBundles = new QGroupBox("Available Bundles", TabSheetBundles);
    gb_AvailableBundles->setObjectName("gb_AvailableBundles");
    auto* gl = new QVBoxLayout(gb_AvailableBundles);
    lv_Bundles = new QTreeWidget(gb_AvailableBundles);
    lv_Bundles->setObjectName("lv_Bundles");
    lv_Bundles->setHeaderLabels({"Bundle", "IP Address"});
    lv_Bundles->setRootIsDecorated(false);
    gl->addWidget(lv_Bundles);
    // The Available Bundles group starts hidden; nothing in this file shows it.
    gb_AvailableBundles->setVisible(false);
    side->addWidget(gb_AvailableBundles);
    side->addStretch(1);
    page->addLayout(side);
    page->addStretch(1);
}

void TfrmMainForm::buildSystemPage() {
    auto* page = new QVBoxLayout(TabSheetSystem);
    auto* top = new QHBoxLayout;
    cb_Persistence2 = new QCheckBox("Persistence", TabSheetSystem);
    cb_Persistence2->setObjectName("cb_Persistence2");
    cb_Persistence2->setToolTip("Remember settings during power off");
    top->addWidget(cb_Persistence2);
    top->addStretch(1);
    btn_SystemApply = new QPushButton("Apply", TabSheetSystem);
    btn_SystemApply->setObjectName("btn_SystemApply");
    btn_SystemReset = new QPushButton("Reset", TabSheetSystem);
    btn_SystemReset->setObjectName("btn_SystemReset");
    connect(btn_SystemApply, &QPushButton::clicked, this, &TfrmMainForm::btn_SystemApplyClick);
    connect(btn_SystemReset, &QPushButton::clicked, this, &TfrmMainForm::btn_ResetClick);
    top->addWidget(btn_SystemApply);
    top->addWidget(btn_SystemReset);
    page->addLayout(top);

    auto* params = new QGroupBox("System Parameters", TabSheetSystem);
    params->setObjectName("gb_SystemParameters");
    auto* pg = new QGridLayout(params);
    // Spans both grid columns; sysReadDone fills it from the row's description.
    labelSysDesc = new QLabel(params);
    labelSysDesc->setObjectName("labelSysDesc");
    labelSysDesc->setTextFormat(Qt::PlainText);  // a device's text is never markup
    pg->addWidget(labelSysDesc, 0, 0, 1, 2);
    ed_SysLocation = new QLineEdit(params);
    ed_SysLocation->setObjectName("ed_SysLocation");
    // Location and contact are each limited to 60 characters before being written as SNMP strings.
    ed_SysLocation->setMaxLength(60);
    ed_SysContact = new QLineEdit(params);
    ed_SysContact->setObjectName("ed_SysContact");
    ed_SysContact->setMaxLength(60);
    pg->addWidget(new QLabel("Location", params), 1, 0);
    pg->addWidget(ed_SysLocation, 1, 1);
    pg->addWidget(new QLabel("Contact", params), 2, 0);
    pg->addWidget(ed_SysContact, 2, 1);
    page->addWidget(params);

    gb_SerialBridge = new QGroupBox("Serial Bridge", TabSheetSystem);
    gb_SerialBridge->setObjectName("gb_SerialBridge");
    // A partner controller hides this group; its room is kept so the page does not change height.
    keepRoomWhenHidden(gb_SerialBridge);
    auto* sg = new QGridLayout(gb_SerialBridge);
    sg->addWidget(new QLabel("Tx to MAC", gb_SerialBridge), 0, 0);
    sg->addWidget(new QLabel("Rx from MAC", gb_SerialBridge), 1, 0);
    // Six pairs of two-digit edits, one per MAC byte, joined in order on Apply. The window filters
    // their events so keys reach macKeyPress through the Tx and Rx handlers.
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        ed_SerialTxMac[i] = smallEdit(gb_SerialBridge, "ed_SerialTxMac" + n, 2, 30);
        ed_SerialRxMac[i] = smallEdit(gb_SerialBridge, "ed_SerialRxMac" + n, 2, 30);
        ed_SerialTxMac[i]->installEventFilter(this);
        ed_SerialRxMac[i]->installEventFilter(this);
        sg->addWidget(ed_SerialTxMac[i], 0, i + 1);
        sg->addWidget(ed_SerialRxMac[i], 1, i + 1);
    }
    sg->addWidget(new QLabel("Baud Rate", gb_SerialBridge), 0, 7);
    cmb_BaudRate = new QComboBox(gb_SerialBridge);
    cmb_BaudRate->setObjectName("cmb_BaudRate");
    // Editable but read-only: it must show "Select Rate" and rates outside the list.
    cmb_BaudRate->setEditable(true);
    cmb_BaudRate->lineEdit()->setReadOnly(true);
    cmb_BaudRate->setInsertPolicy(QComboBox::NoInsert);
    // The items come from kBaudRates in order, so an item's index is also its index in the table.
    for (int b : kBaudRates) cmb_BaudRate->addItem(QString::number(b));
    // Wide enough for "Select Rate", which is no item.
    cmb_BaudRate->setMinimumContentsLength(int(QStringLiteral("Select Rate").size()));
    sg->addWidget(cmb_BaudRate, 0, 8);
    sg->addWidget(new QLabel("Bridge Enable", gb_SerialBridge), 1, 7);
    cmb_BridgeState = new QComboBox(gb_SerialBridge);
    cmb_BridgeState->setObjectName("cmb_BridgeState");
    // Index 0 is Disabled and 1 is Enabled. Apply sends the index as the bridge state, and
    // sysReadDone sets it from bit 0 of the unit's value.
    cmb_BridgeState->addItems({"Disabled", "Enabled"});
    sg->addWidget(cmb_BridgeState, 1, 8);
    // The empty column after the combos takes the spare width, so the edits stay packed to the
    // left.
    sg->setColumnStretch(9, 1);
    page->addWidget(gb_SerialBridge);
    page->addStretch(1);
}

// ---------------------------------------------------------------------------
// Page operations

void TfrmMainForm::ClearPages() {
    // Empties every edit and the description, unticks both Persistence boxes and resets the bridge
    // combos. It does not enable or disable anything.
    for (int i = 0; i < 8; ++i) {
        ed_TX[i]->clear();
        ed_RX[i]->clear();
    }
    labelSysDesc->clear();
    ed_SysLocation->clear();
    ed_SysContact->clear();
    for (int i = 0; i < 6; ++i) {
        ed_SerialTxMac[i]->clear();
        ed_SerialRxMac[i]->clear();
    }
    setPersistenceBoxes(false);
    cmb_BridgeState->setCurrentIndex(0);
    // Clearing the index first leaves no item chosen. The text "Select Rate" then matches no item,
    // so Apply refuses until a listed rate is picked.
    cmb_BaudRate->setCurrentIndex(-1);
    cmb_BaudRate->setEditText("Select Rate");
}

// Switches the whole System tab and also tints the editable controls, so disabled ones show the
// button face colour.
void TfrmMainForm::EnableSystemPage(bool on) {
    TabSheetSystem->setEnabled(on);
    cb_Persistence2->setEnabled(on);
    btn_SystemApply->setEnabled(on);
    btn_SystemReset->setEnabled(on);
    std::vector<QWidget*> coloured{ed_SysLocation, ed_SysContact, cmb_BridgeState, cmb_BaudRate};
    for (int i = 0; i < 6; ++i) {
        coloured.push_back(ed_SerialTxMac[i]);
        coloured.push_back(ed_SerialRxMac[i]);
    }
    for (QWidget* w : coloured) setEditColour(w, on);
}

// Panel 1 holds the IP that FillPages shows for the selected row; it is blanked with the page.
void TfrmMainForm::DisablePages() {
    EnableSystemPage(false);
    setPanel(1, "");
}

// Only the MAC edits and the baud combo are switched. The bridge state combo stays usable so the
// bridge can be turned off again.
void TfrmMainForm::EnableBridgeSettings(bool on) {
    for (int i = 0; i < 6; ++i) {
        ed_SerialTxMac[i]->setEnabled(on);
        ed_SerialRxMac[i]->setEnabled(on);
    }
    cmb_BaudRate->setEnabled(on);
}

void TfrmMainForm::setPersistenceBoxes(bool on) {
    cb_Persistence1->setChecked(on);
    cb_Persistence2->setChecked(on);
}

// Sets the command buttons for the selected row and enables or disables the System page by the
// row's state and age. It does not read the unit; the readers fill the values.
void TfrmMainForm::FillPages(bool partner) {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    const std::string desc = item->text(ColDescription).toStdString();
    const bool config = HasDeviceSetupVendor(desc);
    btn_DeviceConfig->setEnabled(config);
    menu_DeviceConfig->setEnabled(config);
    btn_BundleSetup->setEnabled(!partner);
    const int state = item->data(0, kStateRole).toInt();
    // A row below the active state, or one DeviceAge reports older than 2000, gets a disabled
    // page, empty bundle edits and "00" in every MAC byte.
    if (state < kStateActive || DeviceAge(item->data(0, kMacRole).toString().toStdString()) > 2000) {
        EnableSystemPage(false);
        for (int i = 0; i < 8; ++i) {
            ed_TX[i]->clear();
            ed_RX[i]->clear();
        }
        for (int i = 0; i < 6; ++i) {
            ed_SerialTxMac[i]->setText("00");
            ed_SerialRxMac[i]->setText("00");
        }
    } else {
        EnableSystemPage(true);
        // A partner controller gets the page without its Persistence box and serial bridge.
        if (partner) {
            cb_Persistence2->setEnabled(false);
            gb_SerialBridge->setEnabled(false);
        } else {
            cb_Persistence2->setEnabled(true);
            gb_SerialBridge->setEnabled(true);
        }
    }
    setPanel(1, item->text(ColIp));
}

// ---------------------------------------------------------------------------
// Readers

void TfrmMainForm::StartSystemRead(const std::string& ip, bool partner) {
    // The page stays disabled until a successful, non-demo read comes back in sysReadDone. A
    // second request for an address that already has a reader is dropped.
    EnableSystemPage(false);
    for (const auto& r : sysReaders_)
        if (r->IPAddress() == ip) return;
    auto reader = std::make_unique<TMainFormSysThread>(ip, demo_, partner);
    TMainFormSysThread* raw = reader.get();
    // The handler keeps a raw pointer. It stays valid while the reader is listed, and releaseLater
    // delays the delete until after the handler has returned.
    raw->SetOnTerminate(this, [this, raw] { sysReadDone(raw); });
    // Listed only once it runs: a listed reader blocks every later one for
    // its address.
    if (!startReader([raw] { raw->Resume(); }, "System data")) return;
    sysReaders_.push_back(std::move(reader));
}

// The bundle edits are emptied at once, so no other unit's numbers show while this unit is read.
void TfrmMainForm::StartBundleRead(const std::string& ip) {
    for (int i = 0; i < 8; ++i) {
        ed_TX[i]->clear();
        ed_RX[i]->clear();
    }
    for (const auto& r : bundleReaders_)
        if (r->IPAddress() == ip) return;
    auto reader = std::make_unique<TMainFormBundleThread>(ip, demo_);
    TMainFormBundleThread* raw = reader.get();
    raw->SetOnTerminate(this, [this, raw] { bundleReadDone(raw); });
    // This reader is started with Start, not Resume as the system reader is. It is listed only
    // when starting succeeded.
    if (!startReader([raw] { raw->Start(); }, "Bundle data")) return;
    bundleReaders_.push_back(std::move(reader));
}

bool TfrmMainForm::startReader(const std::function<void()>& start, const char* what) {
    // Called from the list's selection and the timer's pass, which must not
    // end by an exception: a thread the system refuses is said, and the next
    // selection or Reset asks again.
    try {
        start();
        return true;
    } catch (const std::exception& ex) {
        // The refusal goes both to standard error and to status panel 2.
        std::fprintf(stderr, "Halvane: %s not read: %s\n", what, ex.what());
        setPanel(2, QString("%1 not read: %2").arg(what, QString::fromLocal8Bit(ex.what())));
    }
    return false;
}

namespace {
// Takes the reader out of the list; it is freed once its handler has returned.
template <class T>
void releaseLater(QObject* context, std::vector<std::unique_ptr<T>>& list, T* reader) {
    // The reader is moved into a shared pointer and taken off the list. A zero-delay no-op holds
    // the last reference, so the object is deleted on a later event-loop pass rather than inside
    // its own handler. A reader no longer listed, for example after stopPageReaders, is left
    // alone.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() != reader) continue;
        std::shared_ptr<T> owned(it->release());
        list.erase(it);
        QTimer::singleShot(0, context, [owned] {});
        return;
    }
}
}  // namespace

void TfrmMainForm::sysReadDone(TMainFormSysThread* reader) {
    const TSysReadResult& r = reader->Result();
    QTreeWidgetItem* item = selectedItem();
    // A result is shown only while the selected row still has the reader's address; otherwise it
    // is just released.
    if (item && item->text(ColIp).toStdString() == reader->IPAddress()) {
        // A failed read marks both text fields with "?**?" and shows the bridge group, so the
        // failure is visible.
        if (r.status != 0) {
            gb_SerialBridge->setVisible(true);
            ed_SysContact->setText("?**?");
            ed_SysLocation->setText("?**?");
            setPanel(2, "SNMP get fail: System data");
        } else if (!reader->Demo()) {
            EnableSystemPage(true);
            const QString desc = item->text(ColDescription);
            // The description is cut where "CobraNet version" begins. For example, "Amp 4ch
            // CobraNet version 2.1" becomes "Amp 4ch ".
            const int cut = desc.indexOf("CobraNet version");
            labelSysDesc->setText(cut < 0 ? desc : desc.left(cut));
            ed_SysContact->setText(QString::fromStdString(r.contact));
            ed_SysLocation->setText(QString::fromStdString(r.location));
            setPersistenceBoxes(r.persistence == 1);
            if (reader->Partner()) {
                gb_SerialBridge->setVisible(false);
            } else {
                gb_SerialBridge->setVisible(true);
                const QString tx = QString::fromStdString(r.txMac);
                const QString rx = QString::fromStdString(r.rxMac);
                for (int i = 0; i < 6; ++i) {
                    // The MAC text is split into pairs: "00112233AABB" fills 00, 11, 22, 33, AA,
                    // BB. A shorter text leaves the last edits empty.
                    ed_SerialTxMac[i]->setText(tx.mid(2 * i, 2));
                    ed_SerialRxMac[i]->setText(rx.mid(2 * i, 2));
                }
                int index = -1;
                // Six is the size of kBaudRates. No match leaves index -1, and the rate is shown
                // as edit text instead.
                for (int i = 0; i < 6; ++i)
                    if (kBaudRates[i] == r.baudRate) index = i;
                cmb_BaudRate->setCurrentIndex(index);
                if (index < 0) cmb_BaudRate->setEditText(QString::number(r.baudRate));
                // Only bit 0 counts. For example, bridgeEnable 3 selects Enabled and locks the MAC
                // and baud controls.
                cmb_BridgeState->setCurrentIndex(r.bridgeEnable & 1);
                EnableBridgeSettings((r.bridgeEnable & 1) == 0);
            }
        }
    }
    // Released whether or not the result was shown.
    releaseLater(this, sysReaders_, reader);
}

void TfrmMainForm::bundleReadDone(TMainFormBundleThread* reader) {
    const TBundleReadResult& r = reader->Result();
    // A reader of a row no longer selected shows nothing.
    QTreeWidgetItem* item = selectedItem();
    if (item && item->text(ColIp).toStdString() == reader->IPAddress()) {
        for (int i = 0; i < 8; ++i) {
            ed_TX[i]->setText(QString::number(r.transmitterBundles[i]));
            // An edit is shown only below the unit's count. For example, transmitterCount 4 shows
            // TX1 to TX4 and hides TX5 to TX8, whose room stays.
            ed_TX[i]->setVisible(i < r.transmitterCount);
            ed_RX[i]->setText(QString::number(r.receiverBundles[i]));
            ed_RX[i]->setVisible(i < r.receiverCount);
        }
    }
    releaseLater(this, bundleReaders_, reader);
}

void TfrmMainForm::stopPageReaders() {
    // Each stops between two requests; the handlers are dropped with us.
    for (auto& r : sysReaders_) r->Stop();
    for (auto& r : bundleReaders_) r->Stop();
    sysReaders_.clear();
    bundleReaders_.clear();
}

// ---------------------------------------------------------------------------
// Apply and reset

void TfrmMainForm::applyPersistence(TCNDevice& dev) {
    // When the write fails, the value is read back and both boxes show what the unit holds. If
    // that read also fails, the boxes keep their ticks.
    if (dev.SetIntegerOID(kPersistenceOid, cb_Persistence2->isChecked() ? 1 : 0) != 0) {
        setPanel(2, "SNMP update failed");
        int32_t value = 0;
        if (dev.GetIntegerOID(kPersistenceOid, value) == 0) setPersistenceBoxes(value == 1);
    }
}

void TfrmMainForm::btn_SystemApplyClick() {
    TCNDevice* dev = commandDevice();
    if (!dev) {
        // Demo rows have nothing to write to; nor has a selection under
        // another unit's row or whose record has gone (the page is disabled).
        if (!selectedMac_) ShowFatalError("btn_SystemApplyClick: Node unselected");
        return;
    }
    // A write the record cannot build says so in a box, and the writes go on.
    RecordHold hold(recordsInUse_, *selectedMac_);
    const bool partner = dev->IsPartnerController();
    if (!partner) {
        QString tx, rx;
        for (int i = 0; i < 6; ++i) {
            tx += ed_SerialTxMac[i]->text();
            rx += ed_SerialRxMac[i]->text();
        }
        // Pasted text passes the key filter: only twelve hex digits are a MAC.
        if (!isHexMac(tx)) {
            Dialogs::ShowError("Destination MAC not selected", this);
            return;
        }
        if (!isHexMac(rx)) {
            Dialogs::ShowError("Source MAC not selected", this);
            return;
        }
        bool ok = false;
        // The rate counts only while a listed item is current. "Select Rate", or an unlisted rate
        // shown as text, has index -1, leaves ok false and is refused.
        const int baud = cmb_BaudRate->currentIndex() >= 0 ? cmb_BaudRate->currentText().toInt(&ok) : 0;
        if (!ok) {
            Dialogs::ShowError("Baud rate not selected", this);
            return;
        }
        const bool enabled = cmb_BridgeState->currentText() == "Enabled";
        // The combo index, 0 or 1, is sent as the bridge state. After a successful write the MAC
        // and baud controls are locked when the bridge is Enabled.
        if (dev->ConfigureSerialBridge(cmb_BridgeState->currentIndex(), baud, tx.toStdString(), rx.toStdString()) != 0)
            setPanel(2, "SNMP update failed");
        else
            EnableBridgeSettings(!enabled);
    }
    // Location and contact are written independently; a failure of either only sets status panel 2
    // and the rest still runs.
    const bool locationOk = dev->SetStringOID(kSysLocationOid, ed_SysLocation->text().toStdString()) == 0;
    if (!locationOk) setPanel(2, "SNMP update failed");
    if (dev->SetStringOID(kSysContactOid, ed_SysContact->text().toStdString()) != 0) setPanel(2, "SNMP update failed");
    // The list shows what the unit holds: only a written location goes there.
    if (locationOk) {
        if (DeviceWalk::Entry* e = walk_.find(*selectedMac_)) {
            e->row.location = ed_SysLocation->text().toStdString();
            syncRow(e->row);
        }
    }
    // A partner controller gets no bridge or persistence writes, matching the controls disabled
    // for it in FillPages.
    if (!partner) {
        EnableBridgeSettings(cmb_BridgeState->currentText() != "Enabled");
        applyPersistence(*dev);
    }
}

void TfrmMainForm::btn_ResetClick() {
    if (!selectedMac_) {
        ShowFatalError("btn_ResetClick: Unselected node");
        return;
    }
    // Returns quietly, since the page is already disabled under another unit's row.
    if (!highlightedIsSelected()) return;  // another unit's row: the page is disabled
    QTreeWidgetItem* item = itemByMac(*selectedMac_);
    const int state = item ? item->data(0, kStateRole).toInt() : -1;
    if (state != kStateActive && state != kStateFault) {
        ShowFatalError("btn_ResetClick: Device not active");
        return;
    }
    // With no record, as in demo mode, the row is read as a non-partner unit.
    TCNDevice* dev = SelectedDevice();
    const std::string ip = item->text(ColIp).toStdString();
    StartSystemRead(ip, dev && dev->IsPartnerController());
    StartBundleRead(ip);
}

void TfrmMainForm::btn_BundleApplyClick() {
    TCNDevice* dev = commandDevice();
    if (!dev) {
        if (!selectedMac_) ShowFatalError("BundleApplyClick: Unselected node");
        return;
    }
    try {
        // The bundle page's Apply writes only persistence, taken from the System page's box. An
        // exception from the write is shown in a box, not passed on.
        applyPersistence(*dev);
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString("Bundle Exception: ") + QString::fromLocal8Bit(e.what()), this);
    }
}

// ---------------------------------------------------------------------------
// MAC edit keys

bool TfrmMainForm::macKeyPress(QLineEdit* edit, QKeyEvent* key, QLineEdit* const (&row)[6]) {
    // Returns true when the key is consumed, whether dropped or inserted here; false lets the edit
    // handle it as usual.
    const QString text = key->text();
    // Keys without text (arrows, Tab, Delete) keep their usual meaning.
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    const bool backspace = c == QChar('\b');
    // Any printable non-hex key is swallowed, so only hex digits reach the edit by typing.
    if (!backspace && !isHexDigit(c)) return true;  // dropped
    if (backspace) return false;
    // Checked before the insert: an edit holding one character becomes full with this key, and
    // focus moves on.
    const bool moveOn = edit->text().size() == 1;
    edit->insert(QString(c));
    if (moveOn) {
        // The next edit comes from the last character of the object name. "ed_SerialTxMac3" moves
        // to 4, while 5 and 6 both move to 6, so focus stays in the row.
        const int number = edit->objectName().right(1).toInt();
        if (number >= 1 && number <= 6) {
            const int next = number >= 5 ? 6 : number + 1;
            row[next - 1]->setFocus();
        }
    }
    return true;
}

// Both handlers share macKeyPress and differ only in the row of six edits that focus moves along.
bool TfrmMainForm::ed_SerialTxMacKeyPress(QLineEdit* edit, QKeyEvent* key) {
    return macKeyPress(edit, key, ed_SerialTxMac);
}

bool TfrmMainForm::ed_SerialRxMacKeyPress(QLineEdit* edit, QKeyEvent* key) {
    return macKeyPress(edit, key, ed_SerialRxMac);
}

// The Grellan configuration dialog driven offscreen against scripted HID
// devices: finding each kind of device, reading and sending the setup (the
// exact report bytes), plugging and unplugging while it is open, and the
// lines it logs.
#include "GrellanConfigDlg.h"
#include "modal_helper.h"
#include "platform/hid/fake_hid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults give release 0x1A2, which the log prints as kFirmware's 0x1a2, and page 0xFF00 with
// usage 1; the mouse and keyboard test overrides page and usage.
Hid::DeviceInfo dev(const std::string& path, uint16_t vid, uint16_t pid, uint16_t release = 0x1A2,
                    uint16_t page = 0xFF00, uint16_t usage = 1) {
    return Hid::DeviceInfo{path, vid, pid, release, page, usage};
}

// Log lines the dialog writes on finding a four-channel device, on finding an eight-channel one,
// and for the default release.
const char* const kFour = "Grellan USB Device detected (4x2).";
const char* const kEight = "Grellan USB Device detected (1x8).";
const char* const kFirmware = "Firmware VersionNumber=0x1a2";

// Each test adds devices to the fake transport before open(), because the dialog searches as soon
// as it is built. dlg is declared last, so it is destroyed before the transport and watcher it was
// given.
class Rig : public testing::Test {
protected:
    // The dialog is shown so that keyboard focus and mouse clicks reach its widgets.
    void open() {
        dlg = std::make_unique<CGrellanConfigDlg>(hid, watcher);
        dlg->show();
    }
    QStringList log() const {
        QStringList out;
        for (int i = 0; i < dlg->m_lbLog->count(); ++i) out << dlg->m_lbLog->item(i)->text();
        return out;
    }
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < dlg->m_cbMode->count(); ++i) out << dlg->m_cbMode->itemText(i);
        return out;
    }
    void send() { QTest::mouseClick(dlg->m_btnSend, Qt::LeftButton); }
    // Returns only the set transfers, leaving out the get made when the setup is read.
    std::vector<Hid::FakeHidTransport::Transfer> sets() const {
        std::vector<Hid::FakeHidTransport::Transfer> out;
        for (const auto& t : hid.transfers)
            if (t.set) out.push_back(t);
        return out;
    }

    Hid::FakeHidTransport hid;
    Hid::FakeDeviceWatcher watcher;
    std::unique_ptr<CGrellanConfigDlg> dlg;
};

// ---- reading the setup ------------------------------------------------------

struct ReadCase {
    // code is the byte the fake device answers with. detected and line are the first and third log
    // lines expected, and row is the list index that should end up selected.
    const char* name;
    uint16_t vid;
    uint16_t pid;
    uint8_t code;
    const char* detected;
    const char* line;
    int row;
};

// gtest prints a parameter through this function, so a failing case shows only its name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadSetup : public Rig, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadSetup, LogsTheModeAndSelectsItsRow) {
    const ReadCase& c = GetParam();
    hid.add(dev("/dev/hidraw2", c.vid, c.pid)).code = c.code;
    open();
    EXPECT_EQ(log(), (QStringList{c.detected, kFirmware, c.line}));
    // The four-channel product id gets three rows; both other ids get the four eight-channel rows.
    const bool four = c.pid == 0x0000;
    const QStringList expected = four ? QStringList{"0 in; 4 out", "1 in; 3 out", "2 in; 2 out"}
                                      : QStringList{"8 out; 0 in", "6 out; 2 in", "4 out; 4 in", "2 out; 6 in"};
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(dlg->m_cbMode->currentIndex(), c.row);
    EXPECT_TRUE(dlg->m_cbMode->isEnabled());
    // One get of the device's length, from a zeroed buffer with report id 0.
    ASSERT_EQ(hid.transfers.size(), 1u);
    EXPECT_FALSE(hid.transfers[0].set);
    EXPECT_EQ(hid.transfers[0].bytes, Bytes(65, 0));
    // After a successful read the device stays open and the watcher is running.
    EXPECT_TRUE(hid.isOpen());
    EXPECT_TRUE(watcher.isRunning());
}

// Four-channel codes 0, 2 and 4 map to rows 0 to 2. Eight-channel codes 0, 2, 4 and 8 map to rows
// 0 to 3. Any other code, such as 8 or 0xFF on the four-channel device or 6 on the eight-channel
// one, is logged as not configured and selects row 0. The second vendor and product pair reads
// like the eight-channel one.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReadSetup,
    testing::Values(
        ReadCase{"four0", 0x208D, 0x0000, 0, kFour, "Grellan devices configured to 4-out mode.", 0},
        ReadCase{"four2", 0x208D, 0x0000, 2, kFour, "Grellan devices configured to 3-out, 1-in mode.", 1},
        ReadCase{"four4", 0x208D, 0x0000, 4, kFour, "Grellan devices configured to 2-out, 2-in mode.", 2},
        ReadCase{"four8", 0x208D, 0x0000, 8, kFour, "Grellan not configured, Default to 4-out mode", 0},
        ReadCase{"fourMinus1", 0x208D, 0x0000, 0xFF, kFour, "Grellan not configured, Default to 4-out mode", 0},
        ReadCase{"eight0", 0x208D, 0x0001, 0, kEight, "Grellan devices configured to 8-out mode.", 0},
        ReadCase{"eight2", 0x208D, 0x0001, 2, kEight, "Grellan devices configured to 6-out, 2-in mode.", 1},
        ReadCase{"eight4", 0x208D, 0x0001, 4, kEight, "Grellan devices configured to 4-out, 4-in mode.", 2},
        ReadCase{"eight8", 0x208D, 0x0001, 8, kEight, "Grellan devices configured to 2-out, 6-in mode.", 3},
        ReadCase{"eight6", 0x208D, 0x0001, 6, kEight, "Grellan not configured, Default to 8-out mode", 0},
        ReadCase{"second0", 0x1C40, 0x0FA1, 0, kEight, "Grellan devices configured to 8-out mode.", 0},
        ReadCase{"second2", 0x1C40, 0x0FA1, 2, kEight, "Grellan devices configured to 6-out, 2-in mode.", 1},
        ReadCase{"second4", 0x1C40, 0x0FA1, 4, kEight, "Grellan devices configured to 4-out, 4-in mode.", 2},
        ReadCase{"second8", 0x1C40, 0x0FA1, 8, kEight, "Grellan devices configured to 2-out, 6-in mode.", 3}),
    [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// ---- sending the setup ------------------------------------------------------

struct WriteCase {
    const char* name;
    uint16_t vid;
    uint16_t pid;
    int row;         // -1: nothing selected
    // The byte expected at offset 1 of the report.
    uint8_t code;
    const char* line;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteSetup : public Rig, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteSetup, SendsTheRowsCode) {
    const WriteCase& c = GetParam();
    // A feature length of 9 makes the sent report 9 bytes long: report id 0, then the code, then
    // zeros.
    hid.add(dev("/dev/hidraw2", c.vid, c.pid)).featureLength = 9;
    open();
    const int before = int(log().size());
    dlg->m_cbMode->setCurrentIndex(c.row);
    send();
    const QStringList after = log().mid(before);
    EXPECT_EQ(after, QStringList{c.line});
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets()[0].bytes, (Bytes{0, c.code, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(hid.isOpen());
    // Sending neither reads back nor refills the list.
    EXPECT_EQ(hid.transfers.size(), 2u);
    EXPECT_EQ(dlg->m_cbMode->currentIndex(), c.row);
}

// Rows map back to codes 0, 2, 4 and 8, the reverse of reading. With no row selected, the default
// code 0 goes out with its own log line.
INSTANTIATE_TEST_SUITE_P(
    Rows, WriteSetup,
    testing::Values(WriteCase{"four0", 0x208D, 0x0000, 0, 0, "Writing 4-out mode to Grellan."},
                    WriteCase{"four1", 0x208D, 0x0000, 1, 2, "Writing 3-out, 1-in mode to Grellan."},
                    WriteCase{"four2", 0x208D, 0x0000, 2, 4, "Writing 2-out, 2-in mode to Grellan."},
                    WriteCase{"fourNone", 0x208D, 0x0000, -1, 0, "Writing default 4-out mode to Grellan."},
                    WriteCase{"eight0", 0x208D, 0x0001, 0, 0, "Writing 8-out mode to Grellan."},
                    WriteCase{"eight1", 0x208D, 0x0001, 1, 2, "Writing 6-out, 2-in mode to Grellan."},
                    WriteCase{"eight2", 0x208D, 0x0001, 2, 4, "Writing 4-out, 4-in mode to Grellan."},
                    WriteCase{"eight3", 0x208D, 0x0001, 3, 8, "Writing 2-out, 6-in mode to Grellan."},
                    WriteCase{"eightNone", 0x208D, 0x0001, -1, 0, "Writing default 8-out mode to Grellan."},
                    WriteCase{"second3", 0x1C40, 0x0FA1, 3, 8, "Writing 2-out, 6-in mode to Grellan."}),
    [](const testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST_F(Rig, UserPicksARowWithTheKeyboardAndSends) {
    // A feature length of 4 makes the expected report 4 bytes long.
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0000)).featureLength = 4;
    open();
    dlg->m_cbMode->setFocus();
    // Two Down presses from the preselected row 0 land on row 2.
    QTest::keyClick(dlg->m_cbMode, Qt::Key_Down);
    QTest::keyClick(dlg->m_cbMode, Qt::Key_Down);
    EXPECT_EQ(dlg->m_cbMode->currentText(), "2 in; 2 out");
    send();
    EXPECT_EQ(log().last(), "Writing 2-out, 2-in mode to Grellan.");
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets()[0].bytes, (Bytes{0, 4, 0, 0}));
}

// ---- search ------------------------------------------------------------------

TEST_F(Rig, FirstAcceptedInterfaceThatOpensWins) {
    // The foreign receiver is passed over, and the accepted interface that can't be opened is
    // skipped, so hidraw2 wins; its release 0x0100 is logged as 0x100.
    hid.add(dev("/dev/hidraw0", 0x046D, 0xC52B));                  // a foreign receiver
    hid.add(dev("/dev/hidraw1", 0x208D, 0x0000)).openFails = true;  // no access
    hid.add(dev("/dev/hidraw2", 0x1C40, 0x0FA1, 0x0100)).code = 4;
    open();
    EXPECT_EQ(log(), (QStringList{kEight, "Firmware VersionNumber=0x100",
                                  "Grellan devices configured to 4-out, 4-in mode."}));
    EXPECT_EQ(hid.openPath(), "/dev/hidraw2");
}

TEST_F(Rig, SystemMouseOrKeyboardIsWarnedAbout) {
    // Usage 2 or 6 on page 1 puts the warning block between the firmware line and the mode line,
    // yet the device is still used. Each round has its own transport, watcher and a dialog that is
    // never shown.
    for (uint16_t usage : {uint16_t(2), uint16_t(6)}) {
        Hid::FakeHidTransport h;
        Hid::FakeDeviceWatcher w;
        h.add(dev("/dev/hidraw2", 0x208D, 0x0001, 0x1A2, 1, usage));
        CGrellanConfigDlg d(h, w);
        QStringList lines;
        for (int i = 0; i < d.m_lbLog->count(); ++i) lines << d.m_lbLog->item(i)->text();
        const QString what = usage == 2 ? "mouse" : "keyboard";
        EXPECT_EQ(lines, (QStringList{kEight, kFirmware, "", "*************************",
                                      "The device is a system " + what + ".",
                                      "Windows 2000 and Windows XP don't allow applications",
                                      "to directly request Input reports from or ",
                                      "write Output reports to these devices.", "*************************", "",
                                      "Grellan devices configured to 8-out mode."}));
        EXPECT_EQ(d.Controller().DeviceKind(), GrellanController::KindEightChannel);  // still accepted
    }
}

// With only a foreign device, the search logs one line, leaves the list empty but enabled, and
// never starts the watcher.
TEST_F(Rig, NoDeviceAtOpen) {
    hid.add(dev("/dev/hidraw0", 0x046D, 0xC52B));
    open();
    EXPECT_EQ(log(), QStringList{"Can't read from device"});
    EXPECT_EQ(dlg->m_cbMode->count(), 0);
    EXPECT_TRUE(dlg->m_cbMode->isEnabled());
    EXPECT_TRUE(hid.transfers.empty());
    EXPECT_FALSE(watcher.isRunning());
    // Send finds nothing either: nothing logged, nothing sent.
    send();
    EXPECT_EQ(log(), QStringList{"Can't read from device"});
    EXPECT_TRUE(hid.transfers.empty());
}

TEST_F(Rig, LatePlugInThenSendShowsTheSetupAndSendsNothing) {
    open();
    hid.add(dev("/dev/hidraw3", 0x208D, 0x0001)).code = 8;
    // Nobody watches before a device was found: the event goes unheard.
    watcher.emitArrived("/dev/hidraw3", 0x208D, 0x0001);
    EXPECT_EQ(log(), QStringList{"Can't read from device"});
    // Send searches first. Now that it finds a device, it reads and shows the setup instead of
    // writing, so code 8 selects row 3 and nothing is sent.
    send();
    EXPECT_EQ(log(), (QStringList{"Can't read from device", kEight, kFirmware,
                                  "Grellan devices configured to 2-out, 6-in mode."}));
    EXPECT_TRUE(sets().empty());  // the device's "2 out; 6 in" survives
    EXPECT_EQ(dlg->m_cbMode->currentIndex(), 3);
    // Now the user's choice goes out.
    dlg->m_cbMode->setCurrentIndex(1);
    send();
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets()[0].bytes[1], 2);
    EXPECT_EQ(log().last(), "Writing 6-out, 2-in mode to Grellan.");
}

// ---- failures and lengths ---------------------------------------------------

TEST_F(Rig, FailedOrShortGetClosesTheDevice) {
    // -1 fails the get, while 0 and 1 are short reads. Each case closes the device exactly once
    // and leaves no kind and no rows.
    for (int result : {-1, 0, 1}) {
        Hid::FakeHidTransport h;
        Hid::FakeDeviceWatcher w;
        h.add(dev("/dev/hidraw2", 0x208D, 0x0000)).getResult = result;
        CGrellanConfigDlg d(h, w);
        EXPECT_EQ(d.m_lbLog->item(d.m_lbLog->count() - 1)->text(), "Can't read from device") << result;
        EXPECT_FALSE(h.isOpen()) << result;
        EXPECT_EQ(h.closes, 1) << result;
        EXPECT_EQ(d.Controller().DeviceKind(), 0) << result;
        EXPECT_EQ(d.m_cbMode->count(), 0) << result;
    }
}

TEST_F(Rig, FailedOrShortSetClosesTheDeviceAndKeepsTheRows) {
    // -1 fails the set, while 0 and 5 are short writes. The write line is logged before the error,
    // and all four rows stay in the list.
    for (int result : {-1, 0, 5}) {
        Hid::FakeHidTransport h;
        Hid::FakeDeviceWatcher w;
        h.add(dev("/dev/hidraw2", 0x208D, 0x0001)).setResult = result;
        CGrellanConfigDlg d(h, w);
        d.m_cbMode->setCurrentIndex(2);
        d.OnSend();
        const int n = d.m_lbLog->count();
        EXPECT_EQ(d.m_lbLog->item(n - 2)->text(), "Writing 4-out, 4-in mode to Grellan.") << result;
        EXPECT_EQ(d.m_lbLog->item(n - 1)->text(), "Can't write to Grellan") << result;
        EXPECT_FALSE(h.isOpen()) << result;
        EXPECT_EQ(d.Controller().DeviceKind(), 0) << result;
        EXPECT_EQ(d.m_cbMode->count(), 4) << result;
    }
}

TEST_F(Rig, LengthsOutsideTheBufferAreRefusedWithoutATransfer) {
    struct Case {
        int length;
        bool moves;
    };
    // Lengths 2 and 256 are used as they stand for both the get and the set. 0, 1, 257 and 300 are
    // refused before any transfer, and the device is closed.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{256, true}, Case{257, false},
                         Case{300, false}}) {
        Hid::FakeHidTransport h;
        Hid::FakeDeviceWatcher w;
        h.add(dev("/dev/hidraw2", 0x208D, 0x0000)).featureLength = c.length;
        CGrellanConfigDlg d(h, w);
        const QString last = d.m_lbLog->item(d.m_lbLog->count() - 1)->text();
        if (c.moves) {
            ASSERT_EQ(h.transfers.size(), 1u) << c.length;
            EXPECT_EQ(h.transfers[0].bytes.size(), std::size_t(c.length));
            EXPECT_EQ(last, "Grellan devices configured to 4-out mode.");
            d.OnSend();
            ASSERT_EQ(h.transfers.size(), 2u) << c.length;
            EXPECT_EQ(h.transfers[1].bytes.size(), std::size_t(c.length));
        } else {
            EXPECT_TRUE(h.transfers.empty()) << c.length;
            EXPECT_EQ(last, "Can't read from device") << c.length;
            EXPECT_FALSE(h.isOpen()) << c.length;
            EXPECT_EQ(d.Controller().DeviceKind(), 0) << c.length;
        }
    }
}

// ---- arrival and removal ----------------------------------------------------

TEST_F(Rig, RemovalDisablesTheListAndReattachRefillsIt) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0001)).code = 2;
    open();
    hid.remove("/dev/hidraw2");
    // Removing the open path logs a line, closes the handle once, clears the kind and disables the
    // list.
    watcher.emitRemoved("/dev/hidraw2", 0x208D, 0x0001);
    EXPECT_EQ(log().last(), "Grellan USB device has been removed.");
    EXPECT_FALSE(dlg->m_cbMode->isEnabled());
    EXPECT_FALSE(hid.isOpen());
    EXPECT_EQ(hid.closes, 1);
    EXPECT_EQ(dlg->Controller().DeviceKind(), 0);

    const int before = int(log().size());
    hid.add(dev("/dev/hidraw5", 0x208D, 0x0001)).code = 4;
    // The arrival of an accepted device logs the attach line, then searches and reads as at open.
    // The list is enabled again and code 4 selects row 2.
    watcher.emitArrived("/dev/hidraw5", 0x208D, 0x0001);
    EXPECT_EQ(log().mid(before), (QStringList{"Grellan USB device has been attached.", kEight, kFirmware,
                                              "Grellan devices configured to 4-out, 4-in mode."}));
    EXPECT_TRUE(dlg->m_cbMode->isEnabled());
    EXPECT_EQ(dlg->m_cbMode->currentIndex(), 2);
    EXPECT_EQ(hid.openPath(), "/dev/hidraw5");
}

TEST_F(Rig, SecondInterfaceOfTheSameDeviceCountsAsTheOpenOne) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0000)).code = 2;
    open();
    const int enumerations = hid.enumerations;
    const int before = int(log().size());
    hid.add(dev("/dev/hidraw3", 0x208D, 0x0000));
    // A second interface with the open device's ids only reads the setup again through the handle
    // already open: no new enumeration and no detected or firmware line.
    watcher.emitArrived("/dev/hidraw3", 0x208D, 0x0000);
    EXPECT_EQ(log().mid(before), (QStringList{"Grellan USB device has been attached.",
                                              "Grellan devices configured to 3-out, 1-in mode."}));
    EXPECT_EQ(hid.enumerations, enumerations);  // no new search
    EXPECT_EQ(hid.openPath(), "/dev/hidraw2");
    EXPECT_EQ(dlg->m_cbMode->currentIndex(), 1);
}

TEST_F(Rig, ForeignArrivalWhileOpenDropsTheDevice) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0000));
    open();
    hid.add(dev("/dev/hidraw7", 0x046D, 0xC52B));
    watcher.emitArrived("/dev/hidraw7", 0x046D, 0xC52B);
    EXPECT_EQ(log().last(), "Attached device doesn't match Grellan USB.");
    EXPECT_EQ(dlg->Controller().DeviceKind(), 0);
    EXPECT_FALSE(hid.isOpen());
    // The rows stay; Send searches again and sends the row still chosen.
    dlg->m_cbMode->setCurrentIndex(2);
    // Send searches again, logs the detected and firmware lines, and writes the row still chosen:
    // row 2 goes out as code 4.
    send();
    EXPECT_EQ(log().mid(log().size() - 3),
              (QStringList{kFour, kFirmware, "Writing 2-out, 2-in mode to Grellan."}));
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(sets()[0].bytes[1], 4);
}

TEST_F(Rig, RemovalOfAnotherDeviceChangesNothing) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0001));
    open();
    const QStringList before = log();
    // Neither removal names the open path, so the log, list, handle and kind all stay as they
    // were.
    watcher.emitRemoved("/dev/hidraw7", 0x046D, 0xC52B);
    watcher.emitRemoved("/dev/hidraw8", 0, 0);  // a removal nobody could name
    EXPECT_EQ(log(), before);
    EXPECT_TRUE(dlg->m_cbMode->isEnabled());
    EXPECT_TRUE(hid.isOpen());
    EXPECT_EQ(dlg->Controller().DeviceKind(), GrellanController::KindEightChannel);
}

TEST_F(Rig, ClosingReleasesTheDeviceAndASecondDialogHearsEvents) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0001));
    open();
    ASSERT_TRUE(watcher.isRunning());
    // Rejecting closes the device and stops the watcher; the second dialog starts its own watcher
    // and reacts to removal of the path.
    dlg->reject();
    EXPECT_FALSE(hid.isOpen());
    EXPECT_FALSE(watcher.isRunning());

    Hid::FakeDeviceWatcher second;
    CGrellanConfigDlg d2(hid, second);
    EXPECT_TRUE(second.isRunning());
    second.emitRemoved("/dev/hidraw2", 0x208D, 0x0001);
    EXPECT_EQ(d2.m_lbLog->item(d2.m_lbLog->count() - 1)->text(), "Grellan USB device has been removed.");
    EXPECT_FALSE(hid.isOpen());
}

TEST_F(Rig, NewSearchClosesTheEarlierHandle) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0000));
    open();
    EXPECT_EQ(hid.opens, 1);
    // A new search closes the first handle before opening again, giving two opens and one close.
    dlg->Controller().FindDevice();
    EXPECT_EQ(hid.closes, 1);
    EXPECT_EQ(hid.opens, 2);
}

// ---- the log list and the About box ----------------------------------------

TEST_F(Rig, LogKeepsOrderWithNothingSelectedAndClears) {
    open();
    // Lines are appended in call order, not sorted, and none of them becomes selected or current.
    for (const char* t : {"zeta", "alpha", "mid"}) dlg->AddLogLine(t);
    EXPECT_EQ(log(), (QStringList{"Can't read from device", "zeta", "alpha", "mid"}));
    EXPECT_TRUE(dlg->m_lbLog->selectedItems().isEmpty());
    EXPECT_EQ(dlg->m_lbLog->currentRow(), -1);
    QTest::mouseClick(dlg->m_btnClearText, Qt::LeftButton);
    EXPECT_EQ(dlg->m_lbLog->count(), 0);
    QTest::mouseClick(dlg->m_btnClearText, Qt::LeftButton);  // empty: nothing happens
    EXPECT_EQ(dlg->m_lbLog->count(), 0);
}

// Returns the screenshots folder beside the build's bin folder, creating it if it is missing.
QString screenshots() {
    const QString dir = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    return dir;
}

TEST_F(Rig, AboutButtonShowsTheVersion) {
    hid.add(dev("/dev/hidraw2", 0x208D, 0x0001)).code = 8;
    open();
    EXPECT_EQ(dlg->windowTitle(), "Grellan USB Configuration Tool");
    EXPECT_FALSE(dlg->windowIcon().isNull());
    dlg->grab().save(screenshots() + "/grellan_config_dialog.png");
    QString title, version;
    bool seen = false;
    // The lambda gets the About box while it is open. It reads the title and the m_stVersion label
    // by object name, saves a picture and presses btnOK to close the box; seen proves that it ran.
    WhenModalDialogShows([&](QDialog* about) {
        seen = true;
        title = about->windowTitle();
        if (auto* v = about->findChild<QLabel*>("m_stVersion")) version = v->text();
        about->grab().save(screenshots() + "/grellan_about.png");
        QTest::mouseClick(about->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(dlg->m_btnAbout, Qt::LeftButton);
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, "About Grellan USB Mode Controller");
    EXPECT_EQ(version, "1.7");
}

}  // namespace

// The System and Bundles pages and the network commands of the device popup,
// driven as a user would against simulated units, asserting on the requests
// the units received.
#include "PagesTestSupport.h"

#include "Solluxnetworkform.h"
#include "tests/support/ThreadRefusal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

// Geometry in a failure message as x,y wxh.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

using namespace pagestest;
using cnsim::Value;

namespace {

// The tests compare journal entries against these identifiers by exact string. Each one must match
// what the form sends character for character, or a request matcher quietly finds nothing.
const std::string kLocation = "1.3.6.1.2.1.1.6.0";
const std::string kContact = "1.3.6.1.2.1.1.4.0";
const std::string kPersistence = "1.3.6.1.4.1.2680.1.1.2.7.0";
const std::string kTxMac = "1.3.6.1.4.1.2680.1.1.10.1.7.0";
const std::string kRxMac = "1.3.6.1.4.1.2680.1.1.10.1.4.0";
const std::string kBaud = "1.3.6.1.4.1.2680.1.1.10.1.2.0";
const std::string kBridge = "1.3.6.1.4.1.2680.1.1.10.1.1.0";
const std::string kStaticIp = "1.3.6.1.4.1.2680.1.1.9.2.1.0";
const std::string kCurrentAddress = "1.3.6.1.3.9999.0.3.0";
const std::string kStaticMask = "1.3.6.1.4.1.2680.1.1.9.2.3.0";
const std::string kStaticMask2 = "1.3.6.1.4.1.2680.1.1.9.2.4.0";

// Collects the object identifiers of one journal entry in stored varbind order. A test can then
// check both which objects a request named and their order. An entry with no varbinds gives an
// empty vector.
std::vector<std::string> oidsOf(const cnsim::JournalEntry& e) {
    std::vector<std::string> out;
    for (auto& [oid, v] : e.varbinds) out.push_back(oid);
    return out;
}

// The fixture adds nothing to SimWindow. Every page test reuses its start, selection, journal and
// dialog-recorder helpers.
class Pages : public SimWindow {};

// Covers the System page from the first read, through an apply refused for lack of a rate, to a
// full apply. The full apply must arrive as four separate SETs in a fixed order: the serial block,
// then location, contact and persistence. The checks below index s[0] to s[3] by that order.
TEST_F(Pages, SystemPageShowsTheReadAndApplyWritesBridgeThenTextsThenPersistence) {
    // Every object the page reads is given a value except the bridge, which keeps the simulator's
    // default. The bridge expectations later depend only on the index chosen before apply.
    start([](cnsim::Agent& a) {
        cnsim::Unit& u = a.addUnit("generic", "127.0.26.2");
        u.setValue(kLocation, Value::makeString("Rack A"));
        u.setValue(kContact, Value::makeString("Ops"));
        u.setValue(kPersistence, Value::makeInt(0));
        u.setValue(kTxMac, octets({0x00, 0x1e, 0xc2, 0xab, 0x01, 0xff}));
        u.setValue(kRxMac, octets({0x00, 0x60, 0x2b, 0x10, 0x20, 0x30}));
        u.setValue(kBaud, Value::makeInt(4800));
    });
    // selectActive gives null when the row never became active. Everything after assumes the pages
    // are bound to this unit.
    ASSERT_NE(selectActive("127.0.26.2"), nullptr);
    auto* location = child<QLineEdit>("ed_SysLocation");
    // The location text appearing shows the system read has come back. readersDone then makes sure
    // no reader is still running before the journal is inspected.
    ASSERT_TRUE(waitFor([&] { return location->text() == "Rack A"; }, 5000));
    ASSERT_TRUE(readersDone());

    // One GET of the seven objects, in this order.
    bool sawSystemGet = false;
    // Looks at every request of this kind the unit received. The identifier list must match in
    // content and order, so a read split over several requests or reordered fails.
    for (const auto& e : requests("127.0.26.2", 0xA0))
        if (oidsOf(e) == std::vector<std::string>{kContact, kLocation, kPersistence, kTxMac, kRxMac, kBaud, kBridge})
            sawSystemGet = true;
    EXPECT_TRUE(sawSystemGet);

    EXPECT_EQ(child<QLineEdit>("ed_SysContact")->text(), "Ops");
    EXPECT_EQ(child<QLabel>("labelSysDesc")->text(), "Quenlor Vida Generic ");
    EXPECT_FALSE(child<QCheckBox>("cb_Persistence2")->isChecked());
    // The octets 00 1e c2 ab 01 ff written above come back upper-case, two digits per edit.
    // ed_SerialTxMac1 holds "00" and ed_SerialTxMac6 holds "FF".
    const char* tx[6] = {"00", "1E", "C2", "AB", "01", "FF"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(child<QLineEdit>(qPrintable(QString("ed_SerialTxMac%1").arg(i + 1)))->text(), tx[i]);
    // Only the third Rx octet is checked: 0x2b from 00 60 2b … is shown as "2B".
    EXPECT_EQ(child<QLineEdit>("ed_SerialRxMac3")->text(), "2B");
    auto* baud = child<QComboBox>("cmb_BaudRate");
    EXPECT_EQ(baud->currentIndex(), -1);
    EXPECT_EQ(baud->currentText(), "4800");  // outside the list: shown, nothing chosen
    EXPECT_TRUE(child<QWidget>("TabSheetSystem")->isEnabled());
    EXPECT_TRUE(baud->isEnabled());
    // The second tab is current only for the screenshot. The first is restored so later clicks run
    // from the same page as before.
    child<QTabWidget>("PageControl")->setCurrentIndex(1);
    screenshot(form_.get(), "mainform_system_page");
    child<QTabWidget>("PageControl")->setCurrentIndex(0);

    // A rate must be chosen before anything is written.
    agent_->clearJournal();
    // The combo is still at index -1 because 4800 is not in its list. Apply treats that as no rate
    // chosen.
    child<QPushButton>("btn_SystemApply")->click();
    ASSERT_FALSE(boxes_.Requests().empty());
    EXPECT_EQ(boxes_.Requests().back().text, "Baud rate not selected");
    EXPECT_TRUE(sets("127.0.26.2").empty());

    location->setText("Hall B");
    child<QLineEdit>("ed_SysContact")->setText("Crew");
    // The value written in the third varbind of s[0] confirms this is the 9600 entry.
    baud->setCurrentIndex(4);  // 9600
    // Index 1 is written as the integer 1 in the fourth varbind of the first SET.
    child<QComboBox>("cmb_BridgeState")->setCurrentIndex(1);
    child<QCheckBox>("cb_Persistence2")->setChecked(true);
    child<QPushButton>("btn_SystemApply")->click();

    // sets() holds only the write requests this address received since the journal was cleared, in
    // arrival order.
    const auto s = sets("127.0.26.2");
    ASSERT_EQ(s.size(), 4u);
    ASSERT_EQ(oidsOf(s[0]), (std::vector<std::string>{kTxMac, kRxMac, kBaud, kBridge}));
    // The MAC octets are written back exactly as read, even though no MAC edit was touched.
    EXPECT_EQ(s[0].varbinds[0].second, octets({0x00, 0x1e, 0xc2, 0xab, 0x01, 0xff}));
    EXPECT_EQ(s[0].varbinds[1].second, octets({0x00, 0x60, 0x2b, 0x10, 0x20, 0x30}));
    EXPECT_EQ(s[0].varbinds[2].second, Value::makeInt(9600));
    EXPECT_EQ(s[0].varbinds[3].second, Value::makeInt(1));
    EXPECT_EQ(oidsOf(s[1]), std::vector<std::string>{kLocation});
    EXPECT_EQ(s[1].varbinds[0].second, Value::makeString("Hall B"));
    EXPECT_EQ(oidsOf(s[2]), std::vector<std::string>{kContact});
    EXPECT_EQ(s[2].varbinds[0].second, Value::makeString("Crew"));
    EXPECT_EQ(oidsOf(s[3]), std::vector<std::string>{kPersistence});
    EXPECT_EQ(s[3].varbinds[0].second, Value::makeInt(1));
    // The list row's location column takes the newly written value once the write succeeds.
    EXPECT_EQ(row("127.0.26.2")->text(TfrmMainForm::ColLocation), "Hall B");
    // An enabled bridge locks its settings until it is disabled again.
    EXPECT_FALSE(baud->isEnabled());
    EXPECT_FALSE(child<QLineEdit>("ed_SerialTxMac1")->isEnabled());
}

// Setting text directly bypasses the edits' key filtering, so apply itself must validate each
// octet. Non-hex "zz", the lone digit "0" and "g1" are each refused with a box naming the Tx or Rx
// MAC.
TEST_F(Pages, PastedMacTextIsRefusedBeforeAnythingIsSent) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.3"); });
    ASSERT_NE(selectActive("127.0.26.3"), nullptr);
    ASSERT_TRUE(waitFor([&] { return child<QWidget>("TabSheetSystem")->isEnabled(); }, 5000));
    ASSERT_TRUE(readersDone());
    // Any listed rate gets past the baud check, so each case reaches the MAC check.
    child<QComboBox>("cmb_BaudRate")->setCurrentIndex(0);
    struct Case { const char* edit; const char* text; const char* message; };
    const Case cases[] = {
        {"ed_SerialTxMac2", "zz", "Destination MAC not selected"},
        {"ed_SerialTxMac2", "0", "Destination MAC not selected"},
        {"ed_SerialRxMac6", "g1", "Source MAC not selected"},
    };
    agent_->clearJournal();
    for (const Case& c : cases) {
        auto* e = child<QLineEdit>(c.edit);
        // The octet is saved and restored around each case, so the case's edit is the only invalid
        // field.
        const QString before = e->text();
        e->setText(c.text);  // as a paste would
        // The recorder is cleared per case, so exactly one box per click can be asserted.
        boxes_.Clear();
        child<QPushButton>("btn_SystemApply")->click();
        ASSERT_EQ(boxes_.Requests().size(), 1u) << c.text;
        EXPECT_EQ(boxes_.Requests()[0].text, c.message) << c.text;
        e->setText(before);
    }
    // After all three refusals no SET has reached the unit.
    EXPECT_TRUE(sets("127.0.26.3").empty());
}

// Location and persistence are read-only on this unit, so their writes fail. The status panel
// reports it, and the list row keeps the value read, not the one typed.
TEST_F(Pages, FailedWritesAreReportedAndTheListKeepsTheOldLocation) {
    start([](cnsim::Agent& a) {
        cnsim::Unit& u = a.addUnit("generic", "127.0.26.4");
        // addObject with ReadOnly makes the simulator reject writes to the object, which setValue
        // alone does not.
        u.addObject(kLocation, Value::makeString("Rack A"), cnsim::Access::ReadOnly);
        u.addObject(kPersistence, Value::makeInt(0), cnsim::Access::ReadOnly);
    });
    ASSERT_NE(selectActive("127.0.26.4"), nullptr);
    auto* location = child<QLineEdit>("ed_SysLocation");
    ASSERT_TRUE(waitFor([&] { return location->text() == "Rack A"; }, 5000));
    ASSERT_TRUE(readersDone());
    // Index 0 only serves to pass the baud check so the writes are attempted.
    child<QComboBox>("cmb_BaudRate")->setCurrentIndex(0);
    location->setText("Elsewhere");
    child<QCheckBox>("cb_Persistence2")->setChecked(true);
    child<QPushButton>("btn_SystemApply")->click();
    // Panel 2 of the status bar carries the failure text.
    EXPECT_EQ(form_->PanelText(2), "SNMP update failed");
    EXPECT_EQ(row("127.0.26.4")->text(TfrmMainForm::ColLocation), "Rack A");
    // Persistence was read back after the failed write.
    EXPECT_FALSE(child<QCheckBox>("cb_Persistence2")->isChecked());
    // The second persistence check box also reflects the read-back value, so both must be clear.
    EXPECT_FALSE(child<QCheckBox>("cb_Persistence1")->isChecked());
}

TEST_F(Pages, AFailedReadShowsTheMarkers) {
    // The unit drops every request naming the contact object. The one system read, which names it,
    // never gets an answer.
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.5").dropRequestsNaming(kContact, true); });
    ASSERT_NE(selectActive("127.0.26.5"), nullptr);
    // "?**?" is the marker put into fields whose read failed. Waiting on it gives the read time to
    // fail.
    ASSERT_TRUE(waitFor([&] { return child<QLineEdit>("ed_SysContact")->text() == "?**?"; }, 5000));
    EXPECT_EQ(child<QLineEdit>("ed_SysLocation")->text(), "?**?");
    EXPECT_EQ(form_->PanelText(2), "SNMP get fail: System data");
    // After a failed read the System page is disabled, yet the serial bridge group is not hidden
    // for this unit.
    EXPECT_FALSE(child<QWidget>("TabSheetSystem")->isEnabled());
    EXPECT_FALSE(child<QGroupBox>("gb_SerialBridge")->isHidden());
}

// The unit type fixes the channel counts. All eight receiver edits are shown, but only the first
// three transmitter edits.
TEST_F(Pages, BundlesPageShowsAsManyEditsAsTheUnitHas) {
    start([](cnsim::Agent& a) {
        cnsim::Unit& u = a.addUnit("Pravik K8", "127.0.26.6");  // 8 receivers, 3 transmitters
        // These two per-channel values must land in ed_TX2 and ed_RX8. The test relies only on
        // where they appear.
        u.setValue("1.3.6.1.4.1.2680.1.1.7.1.1.2.2", Value::makeInt(1234));
        u.setValue("1.3.6.1.4.1.2680.1.1.6.1.1.2.8", Value::makeInt(77));
    });
    ASSERT_NE(selectActive("127.0.26.6"), nullptr);
    ASSERT_TRUE(waitFor([&] { return child<QLineEdit>("ed_TX2")->text() == "1234"; }, 5000));
    ASSERT_TRUE(readersDone());
    for (int i = 1; i <= 8; ++i) {
        // isVisibleTo(form) is used instead of isVisible, so the check does not depend on which
        // tab is current.
        EXPECT_EQ(child<QLineEdit>(qPrintable(QString("ed_TX%1").arg(i)))->isVisibleTo(form_.get()), i <= 3) << i;
        EXPECT_TRUE(child<QLineEdit>(qPrintable(QString("ed_RX%1").arg(i)))->isVisibleTo(form_.get())) << i;
    }
    EXPECT_EQ(child<QLineEdit>("ed_RX8")->text(), "77");
    screenshot(form_.get(), "mainform_bundles_page");
    // The bundle edits display values but are not editable.
    EXPECT_FALSE(child<QLineEdit>("ed_TX1")->isEnabled());
}

// Two rows are selected back to back while the first unit answers slowly. A late reply for the
// first row must not overwrite the second row's location on the page.
TEST_F(Pages, OnlyTheLastSelectedRowsResultsAreShown) {
    start([](cnsim::Agent& a) {
        a.addUnit("generic", "127.0.26.7").setValue(kLocation, Value::makeString("First"));
        a.addUnit("generic", "127.0.26.8").setValue(kLocation, Value::makeString("Second"));
    });
    // Both rows must reach state 3, the state the other tests wait for, before either is selected.
    ASSERT_TRUE(waitFor([&] { return state(row("127.0.26.7")) == 3 && state(row("127.0.26.8")) == 3; }, 15000));
    // The 120 ms delay makes the first unit's reply arrive after the second selection has been
    // made.
    agent_->unit("127.0.26.7")->setDelay(std::chrono::milliseconds(120));
    form_->lv_Devices()->setCurrentItem(row("127.0.26.7"));
    form_->lv_Devices()->setCurrentItem(row("127.0.26.8"));
    ASSERT_TRUE(readersDone());
    // The extra 50 ms lets any queued result from the delayed unit be delivered before the check.
    QTest::qWait(50);
    EXPECT_EQ(child<QLineEdit>("ed_SysLocation")->text(), "Second");
}

// Only hex keys are taken. Two digits fill an edit and move focus to the next one, except in the
// last edit, which keeps focus. "g0" then "1" gives "01" because the g is dropped.
TEST_F(Pages, MacEditsTakeHexDigitsAndMoveOn) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.9"); });
    ASSERT_NE(selectActive("127.0.26.9"), nullptr);
    ASSERT_TRUE(waitFor([&] { return child<QWidget>("TabSheetSystem")->isEnabled(); }, 5000));
    ASSERT_TRUE(readersDone());
    // Focus and key events only take effect in the active window, so the form is activated first.
    QApplication::setActiveWindow(form_.get());
    auto* page = child<QTabWidget>("PageControl");
    // The MAC edits are on the second tab, which must be current for them to take focus.
    page->setCurrentIndex(1);
    QLineEdit* mac[6];
    for (int i = 0; i < 6; ++i) {
        mac[i] = child<QLineEdit>(qPrintable(QString("ed_SerialTxMac%1").arg(i + 1)));
        // Each edit starts empty, so the typed digits are its whole text.
        mac[i]->clear();
    }
    mac[0]->setFocus();
    QTest::keyClicks(mac[0], "g0");
    QTest::keyClick(mac[0], Qt::Key_1);
    EXPECT_EQ(mac[0]->text(), "01");
    EXPECT_TRUE(mac[1]->hasFocus());
    // 5 moves on to 6, and 6 stays.
    mac[4]->setFocus();
    // Case is kept as typed, so "aB" stays "aB", unlike the upper-case text shown after a read.
    QTest::keyClicks(mac[4], "aB");
    EXPECT_EQ(mac[4]->text(), "aB");
    EXPECT_TRUE(mac[5]->hasFocus());
    QTest::keyClicks(mac[5], "c9");
    EXPECT_EQ(mac[5]->text(), "c9");
    EXPECT_TRUE(mac[5]->hasFocus());
    // Backspace still works in the last edit once it is full.
    QTest::keyClick(mac[5], Qt::Key_Backspace);
    EXPECT_EQ(mac[5]->text(), "c");
}

// A unit without bundle channels (a partner controller) hides every bundle
// edit and its serial bridge: nothing else in the window moves. The list
// keeps its height and the buttons beside the pages stay under the pointer,
// for that unit and the next.
TEST_F(Pages, TheWindowKeepsItsLayoutWhicheverUnitIsSelected) {
    // The two units are selected in the order with bundles, without, with again. Each change of
    // unit type is crossed in both directions.
    start([](cnsim::Agent& a) {
        a.addUnit("Vexholt MOVC", "127.0.26.22");
        a.addUnit("Pravik K8", "127.0.26.23");
    });
    ASSERT_TRUE(waitFor([&] { return state(row("127.0.26.22")) == 3 && state(row("127.0.26.23")) == 3; }, 15000));
    auto* setup = child<QPushButton>("btn_BundleSetup");
    auto* config = child<QPushButton>("btn_DeviceConfig");
    auto* pages = child<QTabWidget>("PageControl");
    // Pending layout requests are flushed first. Without that, the geometry of the two buttons,
    // the list and the tabs could still reflect the previous selection.
    auto layout = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return std::vector<QRect>{setup->geometry(), config->geometry(), form_->lv_Devices()->geometry(),
                                  pages->geometry()};
    };
    // The reference geometry is taken before any unit is selected. Every step must reproduce it
    // exactly.
    const std::vector<QRect> shown = layout();
    auto* rx1 = child<QLineEdit>("ed_RX1");
    struct Step {
        const char* address;
        bool edits;
    };
    // Each step gives an address and whether the bundle edits should show for it. ed_RX1 becoming
    // visible or hidden is the sign that the page has adjusted.
    for (const Step step : {Step{"127.0.26.23", true}, Step{"127.0.26.22", false}, Step{"127.0.26.23", true}}) {
        form_->lv_Devices()->setCurrentItem(row(step.address));
        ASSERT_TRUE(readersDone());
        ASSERT_TRUE(waitFor([&] { return rx1->isVisibleTo(form_.get()) == step.edits; }, 5000)) << step.address;
        EXPECT_EQ(layout(), shown) << step.address;
        // For the unit without bundles the System tab is checked as well. The serial bridge group
        // must be hidden there, with the layout still unchanged.
        if (!step.edits) {
            screenshot(form_.get(), "mainform_unit_without_bundles");
            pages->setCurrentIndex(1);
            EXPECT_TRUE(waitFor([&] { return child<QGroupBox>("gb_SerialBridge")->isHidden(); }, 5000));
            EXPECT_EQ(layout(), shown) << step.address << ", System page";
            pages->setCurrentIndex(0);
        }
    }
}

// The system refuses the page readers' threads as the row is selected: the
// selection goes on (no exception leaves it, which would end the program),
// the status bar says what was not read, and nothing is left listed that
// would keep the next selection from asking again.
TEST_F(Pages, APageReaderTheSystemRefusesIsSaidAndAskedForAgain) {
    start([](cnsim::Agent& a) {
        a.addUnit("generic", "127.0.26.10").setValue(kLocation, Value::makeString("Rack R"));
    });
    ASSERT_TRUE(waitFor([&] { return state(row("127.0.26.10")) == 3; }, 15000));
    // The same item is selected again after the refusal ends, to show that asking again works.
    QTreeWidgetItem* item = row("127.0.26.10");
    // Shown throughout: the window keeps painting while threads are refused.
    {
        // While refusal is in scope the readers' threads are refused. If Refused() reports this
        // could not be arranged, the test is skipped rather than run without the condition it
        // needs.
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        EXPECT_NO_THROW(form_->lv_Devices()->setCurrentItem(item));
        // Only the end of the text is compared: the system's reason after "not read:". The part
        // naming what was not read may vary.
        EXPECT_TRUE(form_->PanelText(2).endsWith("not read: Resource temporarily unavailable"))
            << form_->PanelText(2).toStdString();
        // Both counters must be zero. A read counted as pending with no thread behind it would
        // stop the next selection from asking again.
        EXPECT_EQ(form_->OutstandingSystemReads(), 0);
        EXPECT_EQ(form_->OutstandingBundleReads(), 0);
    }
    EXPECT_TRUE(form_->HasSelectedDevice());
    auto* location = child<QLineEdit>("ed_SysLocation");
    // No reader ran, so the location was never filled in.
    EXPECT_NE(location->text(), "Rack R");
    // Clearing the selection and choosing the same item makes a fresh selection. With threads
    // allowed again, it must read the unit and enable the page.
    form_->lv_Devices()->clearSelection();
    form_->lv_Devices()->setCurrentItem(item);
    ASSERT_TRUE(waitFor([&] { return location->text() == "Rack R"; }, 5000));
    EXPECT_TRUE(readersDone());
    EXPECT_TRUE(child<QWidget>("TabSheetSystem")->isEnabled());
}

// ---------------------------------------------------------------------------
// Network commands

class Commands : public SimWindow {};

TEST_F(Commands, NewAddressIsCheckedStrictlyThenSetThroughDiscovery) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.12"); });
    QTreeWidgetItem* item = selectActive("127.0.26.12");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(readersDone());
    agent_->clearJournal();
    // Answers are queued before the handler runs because it shows its input box synchronously.
    boxes_.AnswerText("10.0.0.0");
    form_->menu_NewIPAddrClick();
    // Two boxes appear: the prompt, prefilled with the unit's present address, then the error.
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[0].caption, "New IP Address...");
    EXPECT_EQ(boxes_.Requests()[0].value, "127.0.26.12");
    EXPECT_EQ(boxes_.Requests()[1].text, "Invalid IP Address entered");
    EXPECT_TRUE(sets("127.0.26.12").empty());
    EXPECT_TRUE(form_->deviceUpdater()->isActive());

    boxes_.Clear();
    boxes_.AnswerText("127.0.26.40");
    form_->menu_NewIPAddrClick();
    // Only the prompt appears this time. A successful write shows no further box.
    EXPECT_EQ(boxes_.Requests().size(), 1u);
    const auto s = sets("127.0.26.12");
    ASSERT_EQ(s.size(), 1u);
    // The current address only: the stored static one is not touched.
    EXPECT_EQ(oidsOf(s[0]), std::vector<std::string>{kCurrentAddress});
    EXPECT_EQ(s[0].varbinds[0].second, ip(127, 0, 26, 40));
    // The unit moved at once; its stored static address is the old one.
    ASSERT_NE(agent_->unit("127.0.26.40"), nullptr);
    EXPECT_EQ(agent_->unit("127.0.26.40")->value(kStaticIp), ip(127, 0, 26, 12));
    // The row starts over and the timer follows the unit.
    EXPECT_EQ(state(item), 1);
    EXPECT_EQ(item->text(TfrmMainForm::ColIp), " ");
    EXPECT_EQ(item->text(TfrmMainForm::ColError), "/");
}

// End to end: the unit takes the new address at once, discovery finds it
// there, and the same row follows it with its status thread asking the new
// address.
TEST_F(Commands, NewAddressMovesTheUnitAndItsRowFollows) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.14"); });
    QTreeWidgetItem* item = selectActive("127.0.26.14");
    ASSERT_NE(item, nullptr);
    // The MAC is kept to prove the row that follows the unit is the same record.
    const QString mac = item->text(TfrmMainForm::ColMac);
    ASSERT_TRUE(readersDone());
    boxes_.AnswerText("127.0.26.41");
    form_->menu_NewIPAddrClick();
    EXPECT_EQ(boxes_.Requests().size(), 1u);
    ASSERT_NE(agent_->unit("127.0.26.41"), nullptr);
    // Cleared after the move, so the later check sees only requests sent to the new address.
    agent_->clearJournal();
    ASSERT_TRUE(waitFor([&] { return state(row("127.0.26.41")) == 3; }, 15000));
    // The same item and a single row show that the move updated the row instead of adding one.
    EXPECT_EQ(row("127.0.26.41"), item);
    EXPECT_EQ(item->text(TfrmMainForm::ColMac), mac);
    EXPECT_EQ(form_->lv_Devices()->topLevelItemCount(), 1);
    // Status polling has reached the unit at its new address.
    EXPECT_FALSE(requests("127.0.26.41", 0xA0).empty());
    // Restarted, the unit is back on its stored address and the row with it.
    agent_->unit("127.0.26.41")->restart();
    // After the restart the row returns to the old address and is still the same item.
    ASSERT_TRUE(waitFor([&] { return state(row("127.0.26.14")) == 3; }, 15000));
    EXPECT_EQ(row("127.0.26.14"), item);
}

// The unit moved by the New IP command while the system refuses threads: its
// record cannot start a status thread at the new address. The row follows
// the unit and says it is not monitored rather than show it active with
// readings nothing takes; the pages go from the moment the row starts over;
// the box comes once however many passes are refused; and once a thread can
// be had the row is active again and the pages refill from the new address.
TEST_F(Commands, AUnitMovedWhileThreadsAreRefusedIsShownNotMonitoredUntilItsThreadRuns) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.24").setValue(kLocation, Value::makeString("Rack M")); });
    QTreeWidgetItem* item = selectActive("127.0.26.24");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(readersDone());
    auto* system = child<QWidget>("TabSheetSystem");
    auto* location = child<QLineEdit>("ed_SysLocation");
    ASSERT_TRUE(waitFor([&] { return system->isEnabled() && location->text() == "Rack M"; }, 5000));
    // Counts ticks of the device updater, so the test can wait for several refused passes.
    int passes = 0;
    QObject::connect(form_->deviceUpdater(), &QTimer::timeout, [&] { ++passes; });
    // Shown throughout: the window keeps painting while threads are refused.
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        // stderr is captured so the log line about units that cannot be monitored can be checked.
        testing::internal::CaptureStderr();
        boxes_.AnswerText("127.0.26.42");
        form_->menu_NewIPAddrClick();
        // Each condition is stored in a local and asserted only after GetCapturedStderr. No ASSERT
        // can leave the test while stderr is still captured.
        const bool moved = agent_->unit("127.0.26.42") != nullptr;
        // The row starts over at once, and the pages go with it.
        const bool reset = state(item) == 1 && !system->isEnabled();
        const bool said = waitFor(
            [&] {
                return item->text(TfrmMainForm::ColIp) == "127.0.26.42" &&
                       item->text(TfrmMainForm::ColDescription).startsWith("Not monitored: ");
            },
            10000);
        const int seen = passes;
        // Three more passes after the row first reads "Not monitored" show that neither the box
        // nor the log line repeats each pass.
        const bool refusedPasses = waitFor([&] { return passes >= seen + 3; }, 5000);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(moved);
        EXPECT_TRUE(reset);
        ASSERT_TRUE(said) << item->text(TfrmMainForm::ColIp).toStdString() << " "
                          << item->text(TfrmMainForm::ColDescription).toStdString();
        ASSERT_TRUE(refusedPasses);
        EXPECT_EQ(item->text(TfrmMainForm::ColDescription), "Not monitored: Resource temporarily unavailable");
        EXPECT_EQ(state(item), 1);
        EXPECT_FALSE(system->isEnabled());
        // The log counts affected units, and here there is one.
        EXPECT_NE(log.find("1 unit cannot be monitored now: Resource temporarily unavailable"), std::string::npos)
            << log;
    }
    // Once refusal leaves scope threads can be created again, and a later pass must bring the row
    // to state 3.
    ASSERT_TRUE(waitFor([&] { return state(item) == 3; }, 15000)) << item->text(TfrmMainForm::ColDescription).toStdString();
    EXPECT_EQ(row("127.0.26.42"), item);
    EXPECT_FALSE(item->text(TfrmMainForm::ColDescription).startsWith("Not monitored"));
    EXPECT_TRUE(waitFor([&] { return system->isEnabled() && location->text() == "Rack M"; }, 5000));
    // Panel 1 shows the selected unit's new address.
    EXPECT_EQ(form_->PanelText(1), "127.0.26.42");
    // Only two boxes appear over the whole test: the address prompt and a single warning, however
    // many passes were refused.
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[0].caption, "New IP Address...");
    EXPECT_EQ(boxes_.Requests()[1].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(boxes_.Requests()[1].text, "Units cannot all be monitored: Resource temporarily unavailable.\nThe "
                                         "units concerned are tried again on every pass.");
}

// For a unit with a user DSP, four boxes come in order: the persistence question (answered Yes),
// the address, the mask and a closing OK. The unit then receives persistence, static address,
// static mask and finally current address, each as its own SET.
TEST_F(Commands, StaticAddressOfAUserDspUnitAsksForTheMaskAndWritesBoth) {
    start([](cnsim::Agent& a) {
        cnsim::Unit& u = a.addUnit("Pravik K8", "127.0.26.13");
        u.setValue(kPersistence, Value::makeInt(0));
        u.setValue(kStaticMask, ip(0, 0, 0, 0));  // cleared: the adapter's mask is offered
    });
    ASSERT_NE(selectActive("127.0.26.13"), nullptr);
    ASSERT_TRUE(readersDone());
    // HasUserDSP is true only once the reads complete. This flow applies only then.
    ASSERT_TRUE(waitFor([&] { return form_->SelectedDevice() && form_->SelectedDevice()->HasUserDSP(); }, 5000));
    agent_->clearJournal();
    boxes_.Answer(Dialogs::Yes);
    boxes_.AnswerText("127.0.26.50");
    boxes_.AnswerText("255.255.255.0");
    boxes_.Answer(Dialogs::Ok);
    form_->menu_StaticIPModeClick();
    const auto& r = boxes_.Requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].caption, "Static IP Address");
    EXPECT_EQ(r[1].value, "127.0.26.13");
    EXPECT_EQ(r[2].text, "Subnet mask");
    EXPECT_EQ(r[2].value, "255.0.0.0");
    EXPECT_EQ(r[3].text, "Static IP set.  Wait for persistence to take effect before powering down device");
    // Answering Yes turns persistence on, and the page's check box shows it.
    EXPECT_TRUE(child<QCheckBox>("cb_Persistence1")->isChecked());

    const auto s = sets("127.0.26.13");
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(oidsOf(s[0]), std::vector<std::string>{kPersistence});
    EXPECT_EQ(oidsOf(s[1]), std::vector<std::string>{kStaticIp});
    EXPECT_EQ(s[1].varbinds[0].second, ip(127, 0, 26, 50));
    EXPECT_EQ(oidsOf(s[2]), std::vector<std::string>{kStaticMask});
    EXPECT_EQ(s[2].varbinds[0].second, ip(255, 255, 255, 0));
    EXPECT_EQ(oidsOf(s[3]), std::vector<std::string>{kCurrentAddress});  // discovery moves the unit
}

// A record's list-creation failure is a warning box, and the program ends.
TEST_F(Commands, ListCreationFailureOfARecordIsAWarningThatEndsTheProgram) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.19"); });
    ASSERT_NE(selectActive("127.0.26.19"), nullptr);
    ASSERT_TRUE(readersDone());
    ASSERT_NE(form_->SelectedDevice(), nullptr);
    boxes_.Clear();
    // An empty object identifier makes the record's list creation fail. The call returns nonzero,
    // shows one warning box and requests program termination.
    EXPECT_NE(form_->SelectedDevice()->SetIPOID("", "10.0.0.1"), 0);
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(boxes_.Requests()[0].text, "SetIPOID: List creation failure");
    EXPECT_TRUE(AppServices::TerminateRequested());
}

// The unit is gone from discovery, so the static command shows one box, writes nothing, and leaves
// the unit's stored address as it was.
TEST_F(Commands, StaticAddressWritesNothingForAUnitDiscoveryNoLongerLists) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.18"); });
    ASSERT_NE(selectActive("127.0.26.18"), nullptr);
    ASSERT_TRUE(readersDone());
    ASSERT_NE(form_->SelectedDevice(), nullptr);
    // Polling stops first so no pass changes the row while the entry is removed from the adapter's
    // list.
    form_->deviceUpdater()->stop();
    agent_->unit("127.0.26.18")->unplug();
    ASSERT_EQ(form_->CurrentAdapter()->device_remove(form_->SelectedDevice()->GetMACAddress()), discovery::S_OK);
    agent_->clearJournal();
    boxes_.AnswerText("127.0.26.52");
    form_->menu_StaticIPModeClick();
    EXPECT_TRUE(sets("127.0.26.18").empty());
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "Unable to set new address");
    EXPECT_EQ(agent_->unit("127.0.26.18")->value(kStaticIp), ip(127, 0, 26, 18));
}

TEST_F(Commands, StaticAddressOfAPlainUnitGetsTheHostMaskUnasked) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.14").setValue(kStaticMask, ip(255, 0, 0, 0)); });
    ASSERT_NE(selectActive("127.0.26.14"), nullptr);
    ASSERT_TRUE(readersDone());
    child<QCheckBox>("cb_Persistence2")->setChecked(true);
    agent_->clearJournal();
    boxes_.AnswerText("127.0.26.51");
    boxes_.Answer(Dialogs::Ok);
    form_->menu_StaticIPModeClick();
    ASSERT_EQ(boxes_.Requests().size(), 2u);  // no persistence question, no mask question
    const auto s = sets("127.0.26.14");
    // Three SETs are sent; only the second, the mask, is examined.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(oidsOf(s[1]), std::vector<std::string>{kStaticMask});
    EXPECT_EQ(s[1].varbinds[0].second, ip(255, 255, 255, 255));
}

TEST_F(Commands, DynamicAddressingClearsBothAndStopsAtTheFirstFailure) {
    start([](cnsim::Agent& a) {
        a.addUnit("generic", "127.0.26.15");
        a.addUnit("generic", "127.0.26.16").addObject(kStaticIp, ip(127, 0, 26, 16), cnsim::Access::ReadOnly);
    });
    ASSERT_NE(selectActive("127.0.26.15"), nullptr);
    ASSERT_TRUE(readersDone());
    agent_->clearJournal();
    boxes_.Answer(Dialogs::Yes);
    form_->menu_DynamicIPClick();
    auto s = sets("127.0.26.15");
    ASSERT_EQ(s.size(), 2u);
    // Only the value of the first SET is compared, not which object it named.
    EXPECT_EQ(s[0].varbinds[0].second, ip(0, 0, 0, 0));
    EXPECT_EQ(oidsOf(s[1]), std::vector<std::string>{kStaticMask});
    EXPECT_EQ(s[1].varbinds[0].second, ip(255, 255, 255, 255));
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[1].text, "The device will need to be reset for the new settings to take affect");

    ASSERT_NE(selectActive("127.0.26.16"), nullptr);
    ASSERT_TRUE(readersDone());
    boxes_.Clear();
    boxes_.Answer(Dialogs::Yes);
    form_->menu_DynamicIPClick();
    s = sets("127.0.26.16");
    ASSERT_EQ(s.size(), 1u);  // the mask is not written after the address failed
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[1].text, "Unable to clear static IP");
}

// Both mask objects are written with the same value. A mask with an octet over 255 is refused with
// a box. A read-only second mask object gives a failure box.
TEST_F(Commands, StaticMaskWritesBothObjectsAndReportsAFailure) {
    start([](cnsim::Agent& a) {
        a.addUnit("Pravik K8", "127.0.26.17");
        a.addUnit("Pravik K8", "127.0.26.18").addObject(kStaticMask2, ip(255, 0, 0, 0), cnsim::Access::ReadOnly);
    });
    ASSERT_NE(selectActive("127.0.26.17"), nullptr);
    ASSERT_TRUE(readersDone());
    agent_->clearJournal();
    boxes_.AnswerText("255.255.255.0");
    form_->menu_AssignStaticSubnetMaskClick();
    auto s = sets("127.0.26.17");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(oidsOf(s[0]), std::vector<std::string>{kStaticMask});
    // Only the second object's value is compared. The first SET is checked by identifier alone.
    EXPECT_EQ(oidsOf(s[1]), std::vector<std::string>{kStaticMask2});
    EXPECT_EQ(s[1].varbinds[0].second, ip(255, 255, 255, 0));
    EXPECT_EQ(boxes_.Requests().size(), 1u);

    boxes_.Clear();
    // The last octet, 300, exceeds 255, so the mask check refuses it.
    boxes_.AnswerText("255.255.0.300");
    form_->menu_AssignStaticSubnetMaskClick();
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[1].text, "Invalid subnet mask");

    ASSERT_NE(selectActive("127.0.26.18"), nullptr);
    ASSERT_TRUE(readersDone());
    boxes_.Clear();
    boxes_.AnswerText("255.255.0.0");
    form_->menu_AssignStaticSubnetMaskClick();
    ASSERT_EQ(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[1].text, "Unable to set static mask");
}

// The second unit is added as the host of the first. The setup dialog opened from the first unit's
// row shows the host's address, 127.0.26.21.
TEST_F(Commands, NetworkSetupMenuOpensTheSolluxDialogForTheRow) {
    start([](cnsim::Agent& a) {
        a.addUnit("Sollux 18/6", "127.0.26.20");
        a.addUnit("Sollux 18/6 Host", "127.0.26.21");
    });
    ASSERT_NE(selectActive("127.0.26.20"), nullptr);
    ASSERT_TRUE(readersDone());
    QString shown;
    // The handler runs when the modal dialog opens. It records the label and rejects, so the menu
    // call returns and the test goes on.
    onModal<Tfrm_SolluxNetworkSetup>([&](Tfrm_SolluxNetworkSetup* d) {
        shown = d->lbl_SolluxIP->text();
        d->reject();
    });
    form_->menu_NetworkSetupClick();
    EXPECT_EQ(shown, "127.0.26.21");
}

// A plain test without the fixture. It builds its own form whose discovery manager sees only the
// loopback interface, then triggers the monitor menu action.
TEST(GrellanMenu, OpensTheMonitorDialog) {
    // The temporary config home keeps the form's settings out of the real configuration for the
    // whole test.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    Dialogs::Recorder boxes;
    TfrmMainForm::Options opts;
    opts.makeManager = [] {
        discovery::Config cfg;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        return std::make_unique<discovery::Manager>(cfg, [] { return std::vector<discovery::InterfaceInfo>{loopback()}; });
    };
    TfrmMainForm form(opts);
    ASSERT_TRUE(form.CreatedOk());
    form.show();
    auto* action = form.findChild<QAction*>("menu_GrellanMonitor");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    QString opened;
    onModal<TGrellanCtlForm>([&](TGrellanCtlForm* d) {
        // The class name proves which dialog type opened, and the dialog must carry a window icon.
        opened = d->metaObject()->className();
        EXPECT_FALSE(d->windowIcon().isNull());
        d->reject();
    });
    action->trigger();
    EXPECT_EQ(opened, "TGrellanCtlForm");
    // The terminate flag is cleared so it does not carry into later tests in the same process.
    AppServices::ResetTerminateRequest();
}

}  // namespace

PAGESTEST_MAIN()

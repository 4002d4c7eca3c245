// Which unit a command acts on, driven as a user would against simulated
// units: only the unit whose row is highlighted, and only while it is the
// selected device; a command that asks a question never works through a
// record freed under it; the shown window keeps painting when threads are
// refused, and a program whose threads were refused at start still ends.
#include "DescriptorLimit.h"
#include "PagesTestSupport.h"

#include "tests/support/Spawn.h"
#include "tests/support/ThreadRefusal.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

// Texts in a failure message as they read.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace pagestest;
using cnsim::Value;

namespace {

const QString kWaitingText = "Not monitored: open-file limit";
const std::string kLocation = "1.3.6.1.2.1.1.6.0";
const std::string kUserDsp = "1.3.6.1.4.1.2680.1.4.1.1.0";
// What the commands read or write on a unit; the status threads, discovery
// and the page readers of a row not selected ask none of them.
const std::vector<std::string> kCommandObjects = {
    "1.3.6.1.4.1.2680.1.1.9.2.1.0",  // static address
    "1.3.6.1.4.1.2680.1.1.9.2.3.0",  // static mask
    "1.3.6.1.4.1.2680.1.1.9.2.4.0",  // second mask
    "1.3.6.1.4.1.2680.1.1.2.7.0",    // persistence
    kUserDsp,
    "1.3.6.1.4.1.2680.1.3.3.1.1.0",  // firmware version
    "1.3.6.1.4.1.2680.1.3.3.1.2.0",
    "1.3.6.1.3.9999.0.3.0",          // the current address, set through discovery
};

class Selection : public SimWindow {
protected:
    // Units of MODEL at ADDRESSES, each with its own location and the user
    // DSP off (so a DSP check would ask), and the window with room to
    // monitor PLACES of them (all when 0). The program folder is empty: no
    // plug-in panel opens.
    void startUnits(std::initializer_list<const char*> addresses, int places, const char* model = "Pravik K8") {
        std::vector<std::string> list(addresses.begin(), addresses.end());
        start(
            [&](cnsim::Agent& a) {
                for (const std::string& at : list) {
                    cnsim::Unit& u = a.addUnit(model, at);
                    u.setValue(kLocation, Value::makeString("Rack " + at));
                    u.setValue(kUserDsp, Value::makeInt(0));
                }
            },
            {loopback()}, {},
            [this, places](TfrmMainForm::Options& o) {
                if (places > 0) o.descriptorCeiling = halvane::DescriptorsNeeded(uint64_t(places));
                o.programDir = programDir_.path();
            });
        boxes_.Clear();  // the open-file note
    }

    // Rows that read active and rows that wait for a place, once there are
    // so many of each.
    bool monitoredAndWaiting(const std::vector<QString>& addresses, size_t monitored,
                             std::vector<QTreeWidgetItem*>* active, std::vector<QTreeWidgetItem*>* waiting) {
        active->clear();
        waiting->clear();
        for (const QString& a : addresses) {
            QTreeWidgetItem* r = row(a);
            if (!r) return false;
            if (state(r) == 3)
                active->push_back(r);
            else if (state(r) == 1 && r->text(TfrmMainForm::ColDescription) == kWaitingText)
                waiting->push_back(r);
        }
        return active->size() == monitored && waiting->size() == addresses.size() - monitored;
    }

    std::string rowsShown() {
        std::string out;
        QTreeWidget* lv = form_->lv_Devices();
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            QTreeWidgetItem* r = lv->topLevelItem(i);
            out += "\n  " + r->text(TfrmMainForm::ColIp).toStdString() + " " + std::to_string(state(r)) + " " +
                   r->text(TfrmMainForm::ColDescription).toStdString();
        }
        return out;
    }

    static std::string ipOf(QTreeWidgetItem* r) { return r->text(TfrmMainForm::ColIp).toStdString(); }
    long age(QTreeWidgetItem* r) const {
        return form_->DeviceAge(r->text(TfrmMainForm::ColMac).toStdString());
    }
    std::string selectedIp() const {
        TCNDevice* dev = form_->SelectedDevice();
        return dev ? dev->GetIPAddress() : std::string("none");
    }

    void click(QTreeWidgetItem* r) {
        QTreeWidget* lv = form_->lv_Devices();
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(r).center());
    }

    // Clicks the unit's row and waits until its pages show what it holds.
    bool select(QTreeWidgetItem* r) {
        click(r);
        auto* system = child<QWidget>("TabSheetSystem");
        auto* location = child<QLineEdit>("ed_SysLocation");
        return waitFor([&] { return system->isEnabled() && location->text() == "Rack " + r->text(TfrmMainForm::ColIp); },
                       10000) &&
               readersDone();
    }

    // The device popup as a user opens it: a right click on the row.
    QMenu* openPopup(QTreeWidgetItem* r) {
        QTreeWidget* lv = form_->lv_Devices();
        const QPoint at = lv->visualItemRect(r).center();
        QMenu* menu = form_->deviceListPopupMenu();
        QTest::mouseClick(lv->viewport(), Qt::RightButton, {}, at);
        if (!menu->isVisible()) {
            // QTest's right click comes without the context menu event
            // the window system makes of a real one: sent as it would.
            QContextMenuEvent ev(QContextMenuEvent::Mouse, at, lv->viewport()->mapToGlobal(at));
            QApplication::sendEvent(lv->viewport(), &ev);
        }
        return waitFor([&] { return menu->isVisible(); }, 2000) ? menu : nullptr;
    }

    static void closeMenus() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) m->close();
    }

    // Clicks the popup item NAME as a user would: shown items only (a
    // disabled one takes the click and does nothing); an item of the
    // "IP Address Mode" submenu through the submenu.
    void clickPopupItem(QTreeWidgetItem* r, const char* name) {
        QMenu* menu = openPopup(r);
        ASSERT_NE(menu, nullptr);
        auto* item = form_->findChild<QAction*>(name);
        ASSERT_NE(item, nullptr) << name;
        QMenu* in = menu;
        auto* mode = form_->findChild<QAction*>("menu_IPAddressMode");
        if (mode->menu()->actions().contains(item)) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(mode).center());
            in = mode->menu();
            if (!waitFor([&] { return in->isVisible(); }, 500)) {
                EXPECT_FALSE(mode->isEnabled()) << "the submenu of an enabled item did not open";
                closeMenus();
                return;
            }
        }
        if (item->isVisible()) QTest::mouseClick(in, Qt::LeftButton, {}, in->actionGeometry(item).center());
        closeMenus();
    }

    // Requests since the journal was cleared that a command would make.
    std::vector<std::string> commandRequests() const {
        std::vector<std::string> out;
        for (const auto& e : agent_->journal()) {
            bool named = e.pduType == 0xA3;
            for (const auto& [oid, v] : e.varbinds)
                named = named || std::find(kCommandObjects.begin(), kCommandObjects.end(), oid) != kCommandObjects.end();
            if (!named) continue;
            std::string line = (e.pduType == 0xA3 ? "SET to " : "GET to ") + e.unitAddress + ":";
            for (const auto& [oid, v] : e.varbinds) line += " " + oid;
            out.push_back(line);
        }
        return out;
    }

    // Every modal dialog that opens is noted and closed.
    void watchDialogs() {
        auto* poll = new QTimer(form_.get());
        QObject::connect(poll, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            dialogs_.append(d->windowTitle());
            d->reject();
        });
        poll->start(10);
    }

    QStringList boxTexts() const {
        QStringList out;
        for (const auto& r : boxes_.Requests())
            out.append(r.kind == Dialogs::Kind::Input ? r.text + " [" + r.value + "]" : r.text);
        return out;
    }

    // The popup over a row that is not the selected device offers what it
    // offers with no device selected: "New IP Address..." for a found row,
    // nothing else.
    void expectPopupAsWithNoDeviceSelected(QTreeWidgetItem* r) {
        QMenu* menu = openPopup(r);
        ASSERT_NE(menu, nullptr);
        struct Item {
            const char* name;
            bool visible;
            bool enabled;
        };
        const bool found = state(r) == 1;
        const Item items[] = {
            {"menu_DeviceConfig", true, false},   {"menu_NewIPAddr", true, found},
            {"menu_IPAddressMode", true, false},  {"menu_AssignStaticSubnetMask", true, false},
            {"menu_NetworkSetup", false, false},  {"menu_EnableRoute", false, false},
            {"menu_UpdateFirmware", false, false}, {"menu_RstErrCount", true, false},
        };
        for (const Item& it : items) {
            auto* a = form_->findChild<QAction*>(it.name);
            EXPECT_EQ(a->isVisible(), it.visible) << it.name;
            if (it.visible) {
                EXPECT_EQ(a->isEnabled(), it.enabled) << it.name;
            }
        }
        closeMenus();
    }

    // Every command of the popup and the buttons, with R highlighted while
    // another unit is the selected device: nothing is asked of any unit and
    // no dialog opens; the only boxes are the ones EXPECTED names.
    void everyCommandActsOnNothing(QTreeWidgetItem* r, const std::map<std::string, QStringList>& expected) {
        const std::string other = selectedIp();
        ASSERT_NE(other, ipOf(r));
        expectPopupAsWithNoDeviceSelected(r);
        struct Command {
            const char* name;
            std::function<void()> run;
        };
        auto popup = [this, r](const char* name) { return [this, r, name] { clickPopupItem(r, name); }; };
        auto button = [this](const char* name) {
            return [this, name] { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); };
        };
        const Command commands[] = {
            {"popup Device Config", popup("menu_DeviceConfig")},
            {"New IP Address...", popup("menu_NewIPAddr")},
            {"Static IP...", popup("menu_StaticIPMode")},
            {"Dynamic IP...", popup("menu_DynamicIP")},
            {"Static Subnet Mask...", popup("menu_AssignStaticSubnetMask")},
            {"Network Setup", popup("menu_NetworkSetup")},
            {"Enable Route", popup("menu_EnableRoute")},
            {"Update Firmware", popup("menu_UpdateFirmware")},
            {"Reset Error Count", popup("menu_RstErrCount")},
            {"Bundle Setup", button("btn_BundleSetup")},
            {"Device Config", button("btn_DeviceConfig")},
            {"System Apply", button("btn_SystemApply")},
            {"System Reset", button("btn_SystemReset")},
        };
        for (const Command& c : commands) {
            agent_->clearJournal();
            boxes_.Clear();
            dialogs_.clear();
            c.run();
            QTest::qWait(60);
            ASSERT_EQ(form_->lv_Devices()->currentItem(), r) << c.name;
            for (const std::string& line : commandRequests()) ADD_FAILURE() << c.name << ": " << line;
            EXPECT_TRUE(dialogs_.isEmpty()) << c.name << ": " << dialogs_.join(" | ").toStdString();
            const auto want = expected.find(c.name);
            EXPECT_EQ(boxTexts(), want == expected.end() ? QStringList() : want->second) << c.name;
            EXPECT_EQ(selectedIp(), other) << c.name;
        }
        // The pages show nothing of the selected unit, and nothing can be applied.
        EXPECT_FALSE(child<QWidget>("TabSheetSystem")->isEnabled());
        EXPECT_TRUE(child<QLineEdit>("ed_SysLocation")->text().isEmpty());
    }

    QStringList dialogs_;
    QTemporaryDir programDir_;
};

// The question of "Dynamic IP..." is open while the selected unit goes
// silent at the open-file limit: it gives its place, and its record, to a
// waiting unit, and so does that one to the third. "Yes" then writes nothing
// to any unit (not through the freed record, not to the unit that took the
// place) and says the unit is gone.
TEST_F(Selection, DynamicIpAnsweredAfterTheSelectedUnitGaveUpItsPlace) {
    startUnits({"127.0.63.2", "127.0.63.3", "127.0.63.4"}, 1, "generic");
    const std::vector<QString> all{"127.0.63.2", "127.0.63.3", "127.0.63.4"};
    std::vector<QTreeWidgetItem*> active, waiting;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(all, 1, &active, &waiting); }, 20000)) << rowsShown();
    QTreeWidgetItem* a = active[0];
    ASSERT_TRUE(select(a));
    ASSERT_EQ(selectedIp(), ipOf(a));

    bool handedOn = false;
    boxes_.onRequest = [&](const Dialogs::Request& q) {
        if (!q.text.startsWith("This will clear any static IP address settings")) return;
        agent_->unit(ipOf(a))->unplug();
        QTreeWidgetItem* next = nullptr;
        handedOn = waitFor(
            [&] {
                if (state(a) != 0) return false;
                for (QTreeWidgetItem* w : waiting)
                    if (state(w) == 3) next = w;
                return next != nullptr;
            },
            20000);
        if (handedOn) {
            // The unit that took the place goes too, and the third takes it.
            agent_->unit(ipOf(next))->unplug();
            QTreeWidgetItem* third = waiting[0] == next ? waiting[1] : waiting[0];
            handedOn = waitFor([&] { return state(next) == 0 && state(third) == 3; }, 20000);
            QTest::qWait(1000);  // passes enough to free the records given up
        }
        agent_->clearJournal();
        boxes_.Answer(Dialogs::Yes);
    };
    clickPopupItem(a, "menu_DynamicIP");
    boxes_.onRequest = nullptr;
    ASSERT_TRUE(handedOn) << rowsShown();
    QTest::qWait(300);
    for (const std::string& line : commandRequests()) ADD_FAILURE() << line;
    EXPECT_EQ(boxTexts(), (QStringList{"This will clear any static IP address settings.  OK to proceed?",
                                       "Device selected is not active"}));
}

// The popup is opened over the selected unit, which goes silent at the
// open-file limit and gives its record up while the menu is still open:
// "Reset Error Count" then resets nothing, says so, and the program goes on.
TEST_F(Selection, ResetErrorCountFromAPopupOpenedBeforeTheRecordWentEndsNothing) {
    startUnits({"127.0.63.13", "127.0.63.14"}, 1, "generic");
    const std::vector<QString> all{"127.0.63.13", "127.0.63.14"};
    std::vector<QTreeWidgetItem*> active, waiting;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(all, 1, &active, &waiting); }, 20000)) << rowsShown();
    QTreeWidgetItem* a = active[0];
    QTreeWidgetItem* b = waiting[0];
    ASSERT_TRUE(select(a));
    QMenu* menu = openPopup(a);
    ASSERT_NE(menu, nullptr);
    auto* reset = form_->findChild<QAction*>("menu_RstErrCount");
    ASSERT_TRUE(reset->isVisible() && reset->isEnabled());
    agent_->unit(ipOf(a))->unplug();
    ASSERT_TRUE(waitFor([&] { return state(a) == 0 && state(b) == 3; }, 20000)) << rowsShown();
    QTest::qWait(600);  // passes enough to free the record given up
    ASSERT_TRUE(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(reset).center());
    EXPECT_FALSE(AppServices::TerminateRequested());
    EXPECT_EQ(boxTexts(), QStringList{"menuRstErrCountClick: Node unselected"});
}

// Device Config's DSP question is open while the selected unit goes silent
// at the open-file limit: the command holds the unit's record, so the
// waiting unit waits until the question is answered, and "Yes" goes to the
// silent unit through its own record.
TEST_F(Selection, DeviceConfigHoldsItsRecordAcrossTheDspQuestion) {
    startUnits({"127.0.63.5", "127.0.63.6"}, 1);
    const std::vector<QString> all{"127.0.63.5", "127.0.63.6"};
    std::vector<QTreeWidgetItem*> active, waiting;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(all, 1, &active, &waiting); }, 20000)) << rowsShown();
    QTreeWidgetItem* a = active[0];
    QTreeWidgetItem* b = waiting[0];
    ASSERT_TRUE(select(a));
    bool lost = false, kept = false;
    boxes_.onRequest = [&](const Dialogs::Request& q) {
        if (!q.text.startsWith("In order to function properly")) return;
        agent_->unit(ipOf(a))->unplug();
        lost = waitFor([&] { return state(a) == 0; }, 20000);
        QTest::qWait(1500);  // passes enough to hand the place over
        kept = state(b) == 1 && b->text(TfrmMainForm::ColDescription) == kWaitingText;
        agent_->clearJournal();
        boxes_.Answer(Dialogs::Yes);
    };
    QTest::mouseClick(child<QPushButton>("btn_DeviceConfig"), Qt::LeftButton);
    boxes_.onRequest = nullptr;
    EXPECT_TRUE(lost) << rowsShown();
    EXPECT_TRUE(kept) << rowsShown();
    // The enabling SET went to the unit asked about, which no longer answers.
    bool toA = false;
    for (const auto& e : agent_->journal()) {
        if (e.pduType != 0xA3) continue;
        EXPECT_EQ(e.unitAddress, ipOf(a));
        toA = toA || (e.varbinds.size() == 1 && e.varbinds[0].first == kUserDsp);
    }
    EXPECT_TRUE(toA);
    ASSERT_GE(boxes_.Requests().size(), 2u);
    EXPECT_EQ(boxes_.Requests()[1].text, "Could not enable DSP.  Device setup form cannot be opened");
    // Closed, the command lets the record go, and the waiting unit takes the place.
    EXPECT_TRUE(waitFor([&] { return state(b) == 3; }, 20000)) << rowsShown();
}

// With a row highlighted that is not the selected device (a unit waiting
// for a place, an active unit not heard for 2 s, a lost unit), every
// command acts as with no device selected: nothing goes to any unit, no
// dialog opens for another unit, and the boxes say what is missing.
TEST_F(Selection, EveryCommandUnderARowThatIsNotTheSelectedDeviceActsOnNothing) {
    startUnits({"127.0.63.7", "127.0.63.8", "127.0.63.9"}, 2);
    const std::vector<QString> all{"127.0.63.7", "127.0.63.8", "127.0.63.9"};
    std::vector<QTreeWidgetItem*> active, waiting;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(all, 2, &active, &waiting); }, 20000)) << rowsShown();
    QTreeWidgetItem* a = active[0];
    QTreeWidgetItem* b = active[1];
    QTreeWidgetItem* c = waiting[0];
    watchDialogs();

    {
        SCOPED_TRACE("a unit waiting for a place");
        ASSERT_TRUE(select(a));
        click(c);
        everyCommandActsOnNothing(c, {{"New IP Address...", {"IP Address [" + c->text(TfrmMainForm::ColIp) + "]"}},
                                      {"Bundle Setup", {"Device selected is not active"}},
                                      {"Device Config", {"Device not selected"}}});
    }
    {
        SCOPED_TRACE("an active unit not heard for 2 s");
        ASSERT_TRUE(select(a));
        // No pass runs meanwhile: the row reads active as long as needed.
        form_->deviceUpdater()->setInterval(600000);
        agent_->unit(ipOf(b))->unplug();
        ASSERT_TRUE(waitFor([&] { return age(b) > 2100; }, 10000));
        click(b);
        ASSERT_EQ(state(b), 3);
        everyCommandActsOnNothing(b, {{"Bundle Setup", {"Device not selected"}}, {"Device Config", {"Device not selected"}}});
        form_->deviceUpdater()->setInterval(250);
    }
    {
        SCOPED_TRACE("a lost unit");
        ASSERT_TRUE(waitFor([&] { return state(b) == 0; }, 20000)) << rowsShown();
        ASSERT_TRUE(select(a));
        click(b);
        everyCommandActsOnNothing(b, {{"Bundle Setup", {"Device selected is not active"}},
                                      {"Device Config", {"Device not selected"}}});
    }
}

// A row clicked while its unit was not heard for 2 s is not selected; once
// the unit is heard again, the next pass selects it, pages and all. So is
// the selected unit's own row, clicked back after such a click cleared its
// pages while it was not heard either. No pass runs while the units are
// silent, so the rows read active throughout and no unit passes through
// "found" (whose step to active fills the pages on its own).
TEST_F(Selection, AHighlightedRowIsSelectedOnceItsUnitIsHeardAgain) {
    startUnits({"127.0.63.10", "127.0.63.11", "127.0.63.15"}, 0, "generic");
    const std::vector<QString> all{"127.0.63.10", "127.0.63.11", "127.0.63.15"};
    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(all.begin(), all.end(), [&](const QString& a) { return state(row(a)) == 3; }); },
        20000))
        << rowsShown();
    struct Case {
        const char* name;
        const char* selected;  // selected, pages filled, to begin with
        const char* other;     // clicked while not heard
        bool clickedBack;      // then the selected unit's row, not heard either
    };
    const Case cases[] = {
        {"another unit's row", "127.0.63.10", "127.0.63.11", false},
        {"the selected unit's row clicked back", "127.0.63.11", "127.0.63.15", true},
    };
    auto* system = child<QWidget>("TabSheetSystem");
    auto* location = child<QLineEdit>("ed_SysLocation");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem* a = row(c.selected);
        QTreeWidgetItem* b = row(c.other);
        ASSERT_TRUE(select(a));
        form_->deviceUpdater()->setInterval(600000);
        agent_->unit(ipOf(b))->unplug();
        if (c.clickedBack) agent_->unit(ipOf(a))->unplug();
        ASSERT_TRUE(waitFor([&] { return age(b) > 2100 && (!c.clickedBack || age(a) > 2100); }, 10000));
        click(b);
        if (c.clickedBack) click(a);
        EXPECT_EQ(selectedIp(), ipOf(a));
        EXPECT_FALSE(system->isEnabled());
        EXPECT_TRUE(location->text().isEmpty());
        EXPECT_TRUE(form_->PanelText(1).isEmpty());

        // The highlighted row's unit answers again, before it could read lost.
        QTreeWidgetItem* heard = c.clickedBack ? a : b;
        agent_->unit(ipOf(heard))->replug();
        ASSERT_TRUE(waitFor([&] { return age(heard) < 1000; }, 10000));
        form_->deviceUpdater()->setInterval(250);
        EXPECT_TRUE(waitFor([&] { return selectedIp() == ipOf(heard); }, 10000)) << selectedIp();
        EXPECT_TRUE(waitFor([&] { return system->isEnabled() && location->text() == "Rack " + heard->text(TfrmMainForm::ColIp); },
                            10000))
            << location->text().toStdString();
        EXPECT_TRUE(readersDone());
        EXPECT_EQ(state(heard), 3);
        EXPECT_EQ(form_->PanelText(1), heard->text(TfrmMainForm::ColIp));
        EXPECT_EQ(form_->lv_Devices()->currentItem(), heard);
        EXPECT_TRUE(boxes_.Requests().empty());
        for (QTreeWidgetItem* r : {a, b}) agent_->unit(ipOf(r))->replug();
        ASSERT_TRUE(waitFor([&] { return age(a) < 1000 && age(b) < 1000 && state(a) == 3 && state(b) == 3; }, 20000))
            << rowsShown();
    }
}

// Ends the process with a message when a step takes too long: a paint that
// waits on a thread the system refused never returns, and the test must fail
// rather than hang. Its thread is started before threads are refused.
class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock l(mu_);
              if (!cv_.wait_for(l, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s: still waiting after %lld s\n", what, (long long)limit.count());
                  ::_exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard l(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Threads refused after a quiet spell longer than the toolkit keeps its idle
// painting threads (shortened here from 30 s): the shown window still paints.
TEST_F(Selection, TheShownWindowPaintsWhileThreadsAreRefusedAfterAQuietSpell) {
    // No pool thread is left from earlier tests, and idle ones end at once.
    QThreadPool::globalInstance()->waitForDone();
    QThreadPool::globalInstance()->setExpiryTimeout(100);
    startUnits({"127.0.63.12"}, 0, "generic");
    ASSERT_TRUE(waitFor([&] { return state(row("127.0.63.12")) == 3; }, 20000)) << rowsShown();
    ASSERT_TRUE(select(row("127.0.63.12")));
    QTest::qWait(600);  // well past the idle threads' time
    QImage shot;
    {
        Watchdog watch("painting while threads are refused", std::chrono::seconds(20));
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        form_->repaint();
        shot = form_->grab().toImage();
        // The timer's passes go on meanwhile, and the window with them.
        QTest::qWait(1000);
        form_->repaint();
    }
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), form_->size());
    EXPECT_EQ(state(row("127.0.63.12")), 3);
    screenshot(form_.get(), "threads_refused_window_shown");
}

// The window built while the system refuses threads, which are then allowed
// again: the program still ends at Quit, as its own process (the toolkit's
// wait at exit for its pool would otherwise never end), having said once why
// it ends without waiting. Started as a child, so that a hang fails the test
// instead of stopping it.
TEST(PaintThreads, AProgramWhoseThreadsWereRefusedAtStartEndsAtQuit) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const std::string out = config.filePath("output").toStdString();
    testsupport::Spawned child;
    testsupport::Spawned::Options o;
    o.env = {{"XDG_CONFIG_HOME", config.path().toStdString()}, {"QT_QPA_PLATFORM", "offscreen"}};
    o.output = out;
    const std::string program = (QCoreApplication::applicationDirPath() + "/refused_start_child").toStdString();
    ASSERT_TRUE(child.start(program, {}, o)) << program;
    // A child that ends at all ends within seconds; one that does not, never.
    const bool ended = child.wait(std::chrono::seconds(90));
    if (!ended) child.stop();
    const std::string said = child.output();
    ASSERT_TRUE(ended) << "still running at Quit; its output:\n" << said;
    if (child.exitCode() == 77) GTEST_SKIP() << "threads could not be refused here";
    EXPECT_TRUE(child.exitedNormally());
    EXPECT_EQ(child.exitCode(), 0) << said;
    const std::string line = "and at Quit the program ends without waiting for the toolkit's threads";
    const size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
}

}  // namespace

PAGESTEST_MAIN()

// The adapter dialog: what it shows from the settings, its range checks, what
// OK writes, the mode-change note, and the main window moving discovery to
// the new adapter.
#include "PagesTestSupport.h"

#include "Adapterform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

using namespace pagestest;

namespace {

// Two loopback adapters: the whole of 127/8 and a /24 inside it.
std::vector<discovery::InterfaceInfo> twoAdapters() {
    return {loopback(), iface("lo:26", 2, 0x7F001A01u, 0xFFFFFF00u)};
}

class AdapterDialog : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        discovery::Config cfg;
        cfg.snmpPort = 1;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        manager_ = std::make_unique<discovery::Manager>(cfg, [] { return twoAdapters(); });
    }
    void store(int demo, int index, const QString& name, int autoAssign, const QString& start, const QString& end) {
        const halvane::registry::Key k;
        ASSERT_TRUE(k.writeInteger("DemoMode", demo).ok);
        ASSERT_TRUE(k.writeInteger("NetworkAdapterIndex", index).ok);
        ASSERT_TRUE(k.writeString("NetworkAdapterName", name).ok);
        ASSERT_TRUE(k.writeInteger("NetworkAdapterAutoAssign", autoAssign).ok);
        ASSERT_TRUE(k.writeString("NetworkAdapterIPStart", start).ok);
        ASSERT_TRUE(k.writeString("NetworkAdapterIPEnd", end).ok);
        ASSERT_TRUE(k.writeInteger("NetworkAdapterSolluxPort", 1316).ok);
    }
    static void octets(QLineEdit* const (&edits)[4], const QString& dotted) {
        const QStringList p = dotted.split('.');
        for (int i = 0; i < 4; ++i) edits[i]->setText(i < p.size() ? p[i] : QString());
    }
    QString stored(const char* name) { return halvane::registry::Key().readString(name, "<none>").value; }
    int storedInt(const char* name) { return halvane::registry::Key().readInteger(name, -99).value; }

    Dialogs::Recorder boxes_;
    QTemporaryDir config_;
    std::unique_ptr<discovery::Manager> manager_;
};

TEST_F(AdapterDialog, RangeChecksTable) {
    struct Case { const char* start; const char* end; bool accepted; };
    const Case cases[] = {
        {"127.0.26.50", "127.0.26.60", true},
        {"127.0.26.60", "127.0.26.50", true},    // only equal texts are refused
        {"127.0.26.50", "127.0.26.50", false},
        {"127.0.26.50", "127.0.27.60", false},   // another subnet of the /24
        {"0.0.26.50", "0.0.26.60", false},
        {"127.0.26.0", "127.0.26.60", false},
        {"127.0.26.5a", "127.0.26.60", false},   // letters: invalid, no exception
        {"127.0.26.", "127.0.26.60", false},
    };
    for (const Case& c : cases) {
        store(0, 1, "lo:26", 0, "0.0.0.0", "0.0.0.0");
        boxes_.Clear();
        Tfrm_Adapter dlg(nullptr, manager_.get());
        dlg.show();
        ASSERT_TRUE(dlg.rb_NormalMode->isChecked());
        dlg.cb_AutoAssign->setChecked(true);
        octets(dlg.edit_StartIP, c.start);
        octets(dlg.edit_EndIP, c.end);
        dlg.btn_Find->click();
        if (c.accepted) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.start << " " << c.end;
            EXPECT_TRUE(boxes_.Requests().empty()) << c.start;
            EXPECT_EQ(stored("NetworkAdapterIPStart"), c.start);
            EXPECT_EQ(stored("NetworkAdapterIPEnd"), c.end);
            EXPECT_EQ(storedInt("NetworkAdapterAutoAssign"), 1);
        } else {
            ASSERT_EQ(boxes_.Requests().size(), 1u) << c.start << " " << c.end;
            EXPECT_EQ(boxes_.Requests()[0].text, "Invalid range for auto assigment");
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(stored("NetworkAdapterIPStart"), "0.0.0.0");
        }
    }
}

TEST_F(AdapterDialog, StoredSetupIsShown) {
    store(0, 1, "lo:26", 1, "127.0.26.100", "127.0.26.120");
    Tfrm_Adapter dlg(nullptr, manager_.get());
    dlg.show();
    EXPECT_EQ(dlg.cmb_Adapter->currentText(), "lo:26");
    EXPECT_TRUE(dlg.cb_AutoAssign->isChecked());
    EXPECT_EQ(dlg.edit_StartIP[3]->text(), "100");
    EXPECT_EQ(dlg.edit_EndIP[3]->text(), "120");
    EXPECT_TRUE(dlg.btn_DefaultIPRange->isEnabled());
    EXPECT_FALSE(dlg.ed_SolluxPort->isVisible());
    screenshot(&dlg, "adapter_options");
}

TEST_F(AdapterDialog, NoStoredAdapterClearsTheRangeUntilOneIsPicked) {
    store(0, -1, "", 1, "127.0.26.100", "127.0.26.120");
    Tfrm_Adapter dlg(nullptr, manager_.get());
    dlg.show();
    EXPECT_FALSE(dlg.cb_AutoAssign->isChecked());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg.edit_StartIP[i]->text(), "0");
    EXPECT_FALSE(dlg.btn_DefaultIPRange->isEnabled());
    dlg.cmb_Adapter->setCurrentIndex(1);
    ASSERT_TRUE(dlg.btn_DefaultIPRange->isEnabled());
    dlg.btn_DefaultIPRange->click();
    std::shared_ptr<discovery::Adapter> a;
    ASSERT_EQ(manager_->adapter_get("lo:26", &a), discovery::S_OK);
    std::string start;
    a->get_ip_start_default(&start);
    EXPECT_EQ(dlg.RangeStart(), start);
    EXPECT_EQ(dlg.edit_StartIP[3]->text().toStdString(), start.substr(start.rfind('.') + 1));
    // OK with no adapter refused, shown here by taking the choice away.
    dlg.cmb_Adapter->setCurrentIndex(-1);
    dlg.btn_Find->click();
    ASSERT_FALSE(boxes_.Requests().empty());
    EXPECT_EQ(boxes_.Requests().back().text, "Adapter not selected");
}

TEST_F(AdapterDialog, WithoutAdaptersDemoIsWrittenAlone) {
    store(0, 1, "lo:26", 1, "127.0.26.100", "127.0.26.120");
    discovery::Manager none(discovery::Config{}, [] { return std::vector<discovery::InterfaceInfo>{}; });
    Tfrm_Adapter dlg(nullptr, &none);
    dlg.show();
    EXPECT_TRUE(dlg.rb_DemoMode->isChecked());
    EXPECT_FALSE(dlg.cmb_Adapter->isEnabled());
    dlg.btn_Find->click();
    EXPECT_EQ(storedInt("DemoMode"), 1);
    EXPECT_EQ(storedInt("NetworkAdapterIndex"), 1);
    EXPECT_EQ(stored("NetworkAdapterIPStart"), "127.0.26.100");
}

TEST_F(AdapterDialog, ModeChangeIsNotedOnlyWhenItWasWritten) {
    store(0, 0, "lo", 0, "0.0.0.0", "0.0.0.0");
    {
        Tfrm_Adapter dlg(nullptr, manager_.get());
        dlg.show();
        dlg.rb_DemoMode->click();
        EXPECT_FALSE(dlg.cmb_Adapter->isEnabled());
        dlg.close();  // the close box: nothing written, nothing to note
        EXPECT_TRUE(boxes_.Requests().empty());
        EXPECT_EQ(storedInt("DemoMode"), 0);
    }
    Tfrm_Adapter dlg(nullptr, manager_.get());
    dlg.show();
    dlg.rb_DemoMode->click();
    dlg.btn_Find->click();
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "Demo mode enabled\nMode change won't take effect until application is restarted");
    EXPECT_EQ(storedInt("DemoMode"), 1);
}

TEST_F(AdapterDialog, PickingAnAdapterOnAnotherNetworkWarnsAboutTheRange) {
    store(0, 0, "lo", 1, "127.0.0.200", "127.0.0.249");
    Tfrm_Adapter dlg(nullptr, manager_.get());
    dlg.show();
    dlg.cmb_Adapter->setCurrentIndex(1);
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text,
              "The adapter selected has an IP address that may be incompatible with the current selected range");
    EXPECT_EQ(dlg.AdapterIP(), "127.0.26.1");
}

// The main window moves discovery: the old adapter stops first.
class AdapterSwitch : public SimWindow {};

TEST_F(AdapterSwitch, DiscoveryRestartsOnTheNewAdapter) {
    // Both on 127/8, whose broadcast the simulated units hear.
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.70"); },
          {loopback(), iface("lo:b", 2, 0x7F001A01u, 0xFF000000u)});
    ASSERT_NE(selectActive("127.0.26.70"), nullptr);
    ASSERT_TRUE(readersDone());
    // Held here too, so that it can still be asked after the window lets it go.
    std::shared_ptr<discovery::Adapter> old;
    ASSERT_EQ(manager_->adapter_get("lo", &old), discovery::S_OK);
    ASSERT_EQ(old.get(), form_->CurrentAdapter());
    ASSERT_TRUE(old->running());
    bool oldStoppedFirst = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfrm_Adapter*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(form_->deviceUpdater()->isActive());
        dlg->cmb_Adapter->setCurrentIndex(1);
        dlg->btn_Find->click();
        oldStoppedFirst = true;
    });
    form_->menu_AdapterOptionsClick();
    ASSERT_TRUE(oldStoppedFirst);
    EXPECT_FALSE(old->running());
    ASSERT_NE(form_->CurrentAdapter(), old.get());
    EXPECT_EQ(form_->CurrentAdapter()->name(), "lo:b");
    EXPECT_TRUE(form_->CurrentAdapter()->running());
    EXPECT_TRUE(form_->DiscoveryStarted());
    EXPECT_EQ(form_->Settings().NetworkAdapterIndex, 1);
    EXPECT_EQ(form_->Settings().NetworkAdapterName, "lo:b");
    EXPECT_FALSE(form_->HasSelectedDevice());
    EXPECT_TRUE(form_->deviceUpdater()->isActive());
    EXPECT_EQ(halvane::registry::Key().readInteger("NetworkAdapterIndex", -99).value, 1);
    // The unit is found again on the new adapter.
    EXPECT_TRUE(waitFor([&] { return state(row("127.0.26.70")) == 3; }, 15000));
}

// The dialog lists the adapters as they are when it opens; the window takes
// the chosen one by its name from that list, not from the one read at start.
TEST_F(AdapterSwitch, AnAdapterPluggedInLaterIsTakenAndLoopbackPeersEndWithLoopback) {
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.71"); });
    ASSERT_NE(selectActive("127.0.26.71"), nullptr);
    EXPECT_TRUE(TCNDevice::LoopbackPeersAllowed());
    EXPECT_TRUE(TCNDevice::IsHostProcessorAddressAllowed("127.0.26.99"));
    // Plugged in now, listed first (a lower interface index): indexes shift.
    setInterfaces({iface("usb0", 0, 0x0A630001u, 0xFFFFFF00u), loopback()});
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfrm_Adapter*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->cmb_Adapter->count(), 2);
        dlg->cmb_Adapter->setCurrentIndex(0);
        ASSERT_EQ(dlg->cmb_Adapter->currentText(), "usb0");
        dlg->btn_Find->click();
    });
    form_->menu_AdapterOptionsClick();
    ASSERT_NE(form_->CurrentAdapter(), nullptr);
    EXPECT_EQ(form_->CurrentAdapter()->name(), "usb0");
    EXPECT_EQ(form_->Settings().NetworkAdapterName, "usb0");
    // Away from loopback, a loopback host processor is no peer any more, and
    // only the new adapter's network is.
    EXPECT_FALSE(TCNDevice::LoopbackPeersAllowed());
    EXPECT_FALSE(TCNDevice::IsHostProcessorAddressAllowed("127.0.26.99"));
    EXPECT_TRUE(TCNDevice::IsHostProcessorAddressAllowed("10.99.0.20"));
    EXPECT_FALSE(TCNDevice::IsHostProcessorAddressAllowed("10.98.0.20"));
}

// Unplugged between choosing it and OK: nothing discovers rather than the
// wrong adapter, the window says so, and discovery starts by itself on the
// chosen adapter when it is back.
TEST_F(AdapterSwitch, AnAdapterGoneBeforeOkIsTakenWhenItReturns) {
    const discovery::InterfaceInfo dock = iface("lo:dock", 2, 0x7F001A01u, 0xFF000000u);
    start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.72"); }, {loopback(), dock});
    ASSERT_NE(selectActive("127.0.26.72"), nullptr);
    boxes_.Clear();
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfrm_Adapter*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->cmb_Adapter->setCurrentIndex(1);
        setInterfaces({loopback()});
        dlg->btn_Find->click();
    });
    form_->menu_AdapterOptionsClick();
    EXPECT_FALSE(form_->DiscoveryStarted());
    EXPECT_EQ(form_->CurrentAdapter(), nullptr);
    EXPECT_EQ(form_->lv_Devices()->topLevelItemCount(), 0);
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(boxes_.Requests()[0].text, "The network adapter \"lo:dock\" is not present now. Device discovery "
                                         "starts on it by itself when it returns.");
    EXPECT_TRUE(form_->deviceUpdater()->isActive());
    // Passes go by without a word while it is away.
    int passes = 0;
    QObject::connect(form_->deviceUpdater(), &QTimer::timeout, [&] { ++passes; });
    ASSERT_TRUE(waitFor([&] { return passes >= 3; }, 10000));
    EXPECT_FALSE(form_->DiscoveryStarted());
    EXPECT_EQ(boxes_.Requests().size(), 1u);

    setInterfaces({loopback(), dock});
    ASSERT_TRUE(waitFor([&] { return form_->DiscoveryStarted(); }, 10000));
    ASSERT_NE(form_->CurrentAdapter(), nullptr);
    EXPECT_EQ(form_->CurrentAdapter()->name(), "lo:dock");
    EXPECT_TRUE(form_->CurrentAdapter()->running());
    EXPECT_TRUE(waitFor([&] { return state(row("127.0.26.72")) == 3; }, 15000));
    EXPECT_EQ(boxes_.Requests().size(), 1u);
}

// The same with automatic assignment ticked: the range cannot be checked
// against an adapter that is not there, so the dialog takes it as it takes
// the choice, and the window checks it when discovery starts on the adapter
// that has returned: a valid range is served, an invalid one is said then
// and discovery runs without it.
TEST_F(AdapterSwitch, AnAdapterGoneBeforeOkWithAutomaticAssignmentIsTakenWhenItReturns) {
    struct Case {
        const char* start;
        const char* end;
        bool served;
    };
    for (const Case c : {Case{"127.0.26.200", "127.0.26.210", true}, Case{"127.0.26.200", "127.0.26.200", false}}) {
        SCOPED_TRACE(c.start + std::string("-") + c.end);
        const discovery::InterfaceInfo dock = iface("lo:dock", 2, 0x7F001A01u, 0xFF000000u);
        form_.reset();
        agent_.reset();
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        ASSERT_TRUE(halvane::registry::Key().writeInteger("NetworkAdapterAutoAssign", 0).ok);
        start([](cnsim::Agent& a) { a.addUnit("generic", "127.0.26.73"); }, {loopback(), dock});
        ASSERT_NE(selectActive("127.0.26.73"), nullptr);
        boxes_.Clear();
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<Tfrm_Adapter*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->cmb_Adapter->setCurrentIndex(1);
            dlg->cb_AutoAssign->setChecked(true);
            const QStringList s = QString(c.start).split('.'), e = QString(c.end).split('.');
            for (int i = 0; i < 4; ++i) {
                dlg->edit_StartIP[i]->setText(s[i]);
                dlg->edit_EndIP[i]->setText(e[i]);
            }
            setInterfaces({loopback()});
            dlg->btn_Find->click();
            // Had the dialog refused, it would still be open: close it so the
            // test goes on to say so.
            if (dlg->isVisible()) dlg->reject();
        });
        form_->menu_AdapterOptionsClick();
        ASSERT_FALSE(boxes_.Requests().empty());
        ASSERT_EQ(boxes_.Requests().size(), 1u) << boxes_.Requests().back().text.toStdString();
        EXPECT_EQ(boxes_.Requests()[0].text, "The network adapter \"lo:dock\" is not present now. Device discovery "
                                             "starts on it by itself when it returns.");
        EXPECT_EQ(form_->Settings().NetworkAdapterName, "lo:dock");
        EXPECT_EQ(form_->Settings().NetworkAdapterAutoAssign, 1);
        EXPECT_EQ(form_->Settings().NetworkAdapterIPStart, c.start);
        EXPECT_EQ(form_->Settings().NetworkAdapterIPEnd, c.end);
        EXPECT_EQ(halvane::registry::Key().readInteger("NetworkAdapterAutoAssign", -99).value, 1);
        EXPECT_FALSE(form_->DiscoveryStarted());

        setInterfaces({loopback(), dock});
        ASSERT_TRUE(waitFor([&] { return form_->DiscoveryStarted(); }, 10000));
        EXPECT_EQ(form_->CurrentAdapter()->name(), "lo:dock");
        if (c.served) {
            EXPECT_TRUE(waitFor(
                [&] { return form_->CurrentAdapter()->bootp_status() == discovery::Adapter::BootpStatus::Serving; },
                5000));
            EXPECT_EQ(boxes_.Requests().size(), 1u);
        } else {
            ASSERT_EQ(boxes_.Requests().size(), 2u);
            EXPECT_EQ(boxes_.Requests()[1].text,
                      "Auto assignment address range invalid.\n\r IP address auto assignment is disabled");
            EXPECT_EQ(form_->CurrentAdapter()->bootp_status(), discovery::Adapter::BootpStatus::Off);
        }
        EXPECT_TRUE(waitFor([&] { return state(row("127.0.26.73")) == 3; }, 15000));
    }
}

}  // namespace

PAGESTEST_MAIN()

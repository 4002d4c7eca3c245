// The device list against simulated units on loopback: units appear with
// their state, texts and error counts, an unplugged unit is shown lost once
// its age reaches 5000 ms and comes back, and Refresh rebuilds the list.
#include "Mainform.h"

#include "app/device/TCNDevice.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"
#include "sim/cnsim.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {


bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(25);
    }
    return true;
}

QTreeWidgetItem* rowByIp(QTreeWidget* lv, const QString& ip) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(TfrmMainForm::ColIp) == ip) return lv->topLevelItem(i);
    return nullptr;
}

int stateOf(QTreeWidget* lv, const QString& ip) {
    QTreeWidgetItem* item = rowByIp(lv, ip);
    return item ? item->data(0, Qt::UserRole + 1).toInt() : -1;
}

// Only the loopback adapter, so nothing is ever sent elsewhere.
std::vector<discovery::InterfaceInfo> loopbackOnly() {
    std::vector<discovery::InterfaceInfo> out;
    for (const auto& i : discovery::systemInterfaces())
        if ((i.ip >> 24) == 127) out.push_back(i);
    return out;
}

// What a case adds to the two units every case has.
enum class Extra { None, Kinds, Scrolled, Full };
Extra extraFor(const std::string& test) {
    if (test.find("Kinds") != std::string::npos) return Extra::Kinds;
    if (test.find("Scrolled") != std::string::npos) return Extra::Scrolled;
    if (test.find("Full") != std::string::npos) return Extra::Full;
    return Extra::None;
}

// The partner amplifier's status objects, as its description file names them.
QString wdxObject(const QString& param) {
    QFile f(QString(HALVANE_BIN_DIR) + "/WDX[DSP].xml");
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QRegularExpression re("<Param name=\"" + param + "\" oid=\"\\.?([0-9.]+)\"");
    const auto m = re.match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

class SimulatedUnits : public ::testing::Test {
protected:
    void SetUp() override {
        const Extra extra = extraFor(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The agent takes a free port, so cases and test runs side by side
        // (each case is a process of its own) never meet on one.
        cnsim::Options o;
        o.port = 0;
        agent_ = std::make_unique<cnsim::Agent>(o);
        cnsim::Unit& a = agent_->addUnit("generic", "127.0.21.2");
        a.setValue("1.3.6.1.2.1.1.6.0", cnsim::Value::makeString("Rack A"));
        a.setValue("1.3.6.1.4.1.2680.1.1.3.3.0", cnsim::Value::makeInt(3));
        a.setValue("1.3.6.1.4.1.2680.1.1.3.4.0", cnsim::Value::makeInt(9));
        cnsim::Unit& b = agent_->addUnit("generic", "127.0.21.3");
        b.setValue("1.3.6.1.2.1.1.6.0", cnsim::Value::makeString("<b>Stage</b> left"));
        if (extra == Extra::Kinds) {
            // The simulator and the status threads look for the description
            // file beside the running program.
            const QString here = QCoreApplication::applicationDirPath() + "/WDX[DSP].xml";
            if (!QFile::exists(here)) QFile::copy(QString(HALVANE_BIN_DIR) + "/WDX[DSP].xml", here);
            // A Sollux unit whose host processor (on the next address) is
            // silent at first, and a partner amplifier reporting a fault.
            agent_->addUnit("Sollux 18/6", "127.0.21.10");
            agent_->addUnit("Sollux 18/6 Host", "127.0.21.11").unplug();
            cnsim::Unit& amp = agent_->addUnit("Vexholt WDX", "127.0.21.12");
            const QString gain = wdxObject("user_int_8");
            ASSERT_FALSE(gain.isEmpty());
            amp.setValue(gain.toStdString(), cnsim::Value::makeInt(0));
        }
        if (extra == Extra::Scrolled) {
            for (int i = 20; i < 60; ++i) agent_->addUnit("generic", "127.0.21." + std::to_string(i));
            a.unplug();  // comes later: the row it adds sorts first
        }
        if (extra == Extra::Full)
            for (int i = 4; i < 8; ++i) agent_->addUnit("generic", "127.0.21." + std::to_string(i));
        agent_->start();
        const uint16_t kPort = agent_->port();
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        const halvane::registry::Key key;
        ASSERT_TRUE(key.writeInteger("SnmpPort", kPort).ok);
        ASSERT_TRUE(key.writeInteger("NetworkAdapterIndex", 0).ok);
        ASSERT_FALSE(loopbackOnly().empty());
        ASSERT_TRUE(key.writeString("NetworkAdapterName", QString::fromStdString(loopbackOnly()[0].name)).ok);

        TfrmMainForm::Options opts;
        opts.makeManager = [kPort, extra] {
            discovery::Config cfg;
            cfg.snmpPort = kPort;
            cfg.bootpServerPort = 0;
            cfg.bootpClientPort = 0;
            if (extra == Extra::Full) cfg.maxUnits = 4;  // six units answer
            return std::make_unique<discovery::Manager>(cfg, [] { return loopbackOnly(); });
        };
        form_ = std::make_unique<TfrmMainForm>(opts);
        ASSERT_TRUE(form_->CreatedOk());
        ASSERT_TRUE(form_->DiscoveryStarted()) << "discovery did not start on loopback";
        form_->CurrentAdapter()->set_probe_period(std::chrono::milliseconds(200));
        form_->deviceUpdater()->setInterval(250);
    }

    void TearDown() override {
        form_.reset();
        agent_.reset();
        AppServices::ResetTerminateRequest();
    }

    bool bothActive() {
        QTreeWidget* lv = form_->lv_Devices();
        return stateOf(lv, "127.0.21.2") == 3 && stateOf(lv, "127.0.21.3") == 3;
    }

    Dialogs::Recorder boxes_;
    QTemporaryDir config_;
    std::unique_ptr<cnsim::Agent> agent_;
    std::unique_ptr<TfrmMainForm> form_;
};

TEST_F(SimulatedUnits, UnitsAppearAreLostAndComeBack) {
    form_->show();
    QTreeWidget* lv = form_->lv_Devices();
    ASSERT_TRUE(waitFor([&] { return bothActive(); }, 15000)) << "rows: " << lv->topLevelItemCount();

    QTreeWidgetItem* a = rowByIp(lv, "127.0.21.2");
    EXPECT_EQ(a->text(TfrmMainForm::ColDescription), "Quenlor Vida Generic CobraNet version 2.11.4");
    EXPECT_EQ(a->text(TfrmMainForm::ColLocation), "Rack A");
    EXPECT_EQ(a->text(TfrmMainForm::ColMac).size(), 12);
    EXPECT_FALSE(a->icon(0).isNull());
    // Device text stays text.
    EXPECT_EQ(rowByIp(lv, "127.0.21.3")->text(TfrmMainForm::ColLocation), "<b>Stage</b> left");
    EXPECT_EQ(form_->PanelText(0), "2 / 2");
    // The first counted reading is the baseline of the count.
    EXPECT_TRUE(waitFor([&] { return a->text(TfrmMainForm::ColError) == "3 / 0"; }, 10000))
        << a->text(TfrmMainForm::ColError).toStdString();

    lv->setCurrentItem(a);
    EXPECT_TRUE(form_->HasSelectedDevice());
    ASSERT_NE(form_->SelectedDevice(), nullptr);
    EXPECT_EQ(form_->SelectedDevice()->GetIPAddress(), "127.0.21.2");
    EXPECT_EQ(form_->PanelText(1), "127.0.21.2");

    // Unplugged: lost once its age reaches 5000 ms, not before.
    QElapsedTimer since;
    agent_->unit("127.0.21.3")->unplug();
    since.start();
    ASSERT_TRUE(waitFor([&] { return stateOf(lv, "127.0.21.3") == 0; }, 12000));
    EXPECT_GE(since.elapsed(), 4500);  // its last answer may predate the unplug by one probe period
    EXPECT_EQ(stateOf(lv, "127.0.21.2"), 3);
    EXPECT_TRUE(waitFor([&] { return form_->PanelText(0) == "1 / 2"; }, 2000));

    agent_->unit("127.0.21.3")->replug();
    ASSERT_TRUE(waitFor([&] { return stateOf(lv, "127.0.21.3") == 3; }, 15000));
    EXPECT_EQ(form_->PanelText(0), "2 / 2");
}

TEST_F(SimulatedUnits, RefreshRebuildsTheList) {
    form_->show();
    QTreeWidget* lv = form_->lv_Devices();
    ASSERT_TRUE(waitFor([&] { return bothActive(); }, 15000));
    lv->setCurrentItem(rowByIp(lv, "127.0.21.2"));
    ASSERT_TRUE(form_->HasSelectedDevice());

    form_->menuRefeshClick();
    EXPECT_EQ(lv->topLevelItemCount(), 0);
    EXPECT_FALSE(form_->HasSelectedDevice());
    EXPECT_EQ(form_->PanelText(0), "0 / 0");
    EXPECT_TRUE(form_->deviceUpdater()->isActive());
    ASSERT_TRUE(waitFor([&] { return bothActive(); }, 15000));
    EXPECT_TRUE(boxes_.Requests().empty());
}

TEST_F(SimulatedUnits, KindsOfUnitShowTheirStates) {
    form_->show();
    QTreeWidget* lv = form_->lv_Devices();
    // The Sollux unit waits for its host processor.
    ASSERT_TRUE(waitFor([&] { return stateOf(lv, "127.0.21.10") == 2; }, 15000))
        << stateOf(lv, "127.0.21.10");
    QTest::qWait(800);
    EXPECT_EQ(stateOf(lv, "127.0.21.10"), 2);
    // The partner amplifier's status registers report a fault.
    EXPECT_TRUE(waitFor([&] { return stateOf(lv, "127.0.21.12") == 4; }, 15000)) << stateOf(lv, "127.0.21.12");
    EXPECT_TRUE(rowByIp(lv, "127.0.21.12")->text(TfrmMainForm::ColDescription).startsWith("Vexholt"));

    agent_->unit("127.0.21.11")->replug();
    EXPECT_TRUE(waitFor([&] { return stateOf(lv, "127.0.21.10") == 3; }, 10000));
    EXPECT_EQ(rowByIp(lv, "127.0.21.11"), nullptr);  // the host processor is no CobraNet unit

    // The screenshot of the window listing every kind.
    lv->setCurrentItem(rowByIp(lv, "127.0.21.2"));
    const QString shots = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(shots);
    EXPECT_TRUE(form_->grab().save(shots + "/main.png"));
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Many units found in one pass: the list is scrolled to the rows it added,
// once at the end of the pass; a pass that adds nothing leaves the view where
// the user put it.
TEST_F(SimulatedUnits, FoundUnitsAreScrolledIntoView) {
    form_->show();
    QTreeWidget* lv = form_->lv_Devices();
    ASSERT_TRUE(waitFor([&] { return lv->topLevelItemCount() == 41; }, 15000)) << lv->topLevelItemCount();
    auto inView = [&](QTreeWidgetItem* item) {
        QCoreApplication::processEvents();
        return item && lv->viewport()->rect().intersects(lv->visualItemRect(item));
    };
    lv->scrollToBottom();
    ASSERT_FALSE(inView(lv->topLevelItem(0)));  // the list is longer than its view
    const int bottom = lv->verticalScrollBar()->value();
    int passes = 0;
    QObject::connect(form_->deviceUpdater(), &QTimer::timeout, [&] { ++passes; });
    ASSERT_TRUE(waitFor([&] { return passes >= 2; }, 5000));
    EXPECT_EQ(lv->verticalScrollBar()->value(), bottom);

    // The unit found last sorts first, out of view: it is scrolled to.
    agent_->unit("127.0.21.2")->replug();
    ASSERT_TRUE(waitFor([&] { return lv->topLevelItemCount() == 42; }, 15000));
    QTreeWidgetItem* added = rowByIp(lv, "127.0.21.2");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(lv->indexOfTopLevelItem(added), 0);
    EXPECT_TRUE(inView(added));
    EXPECT_FALSE(inView(lv->topLevelItem(41)));
}

// More units answer than the adapter lists: the list stops at its bound and
// the window says so once, whatever later passes see.
TEST_F(SimulatedUnits, AFullListIsSaidOnce) {
    form_->show();
    QTreeWidget* lv = form_->lv_Devices();
    ASSERT_TRUE(waitFor([&] { return !boxes_.Requests().empty(); }, 15000)) << lv->topLevelItemCount();
    int passes = 0;
    QObject::connect(form_->deviceUpdater(), &QTimer::timeout, [&] { ++passes; });
    ASSERT_TRUE(waitFor([&] { return passes >= 4; }, 10000));
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(boxes_.Requests()[0].text,
              "The device list is full: 4 units are listed on this adapter, and further units are not shown.");
    EXPECT_EQ(lv->topLevelItemCount(), 4);
    EXPECT_EQ(form_->PanelText(0), "4 / 4");
}

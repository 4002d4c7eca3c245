// The main window driven offscreen as a user would: start-up with and without
// settings, demo mode, the single-instance message, the timer pause, and the
// device list against simulated units on loopback.
#include "Aboutbox.h"
#include "Adapterform.h"
#include "BootpAdvice.h"
#include "DescriptorLimit.h"
#include "Mainform.h"
#include "StateIcons.h"

#include "app/device/TCNDevice.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/instance/instance.h"
#include "platform/registry/registry.h"
#include "QLGB_API.h"
#include "sim/cnsim.h"
#include "tests/support/PanelWatch.h"
#include "tests/support/Spawn.h"
#include "tests/support/ThreadRefusal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using discovery::InterfaceInfo;

// Each test gets a settings folder of its own.
class Settings {
public:
    Settings() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    void setInt(const char* name, int v) { ASSERT_TRUE(halvane::registry::Key().writeInteger(name, v).ok); }
    void setString(const char* name, const QString& v) {
        ASSERT_TRUE(halvane::registry::Key().writeString(name, v).ok);
    }
    QString file() const { return dir_.path() + "/Quenlor Vida/Halvane.conf"; }

private:
    QTemporaryDir dir_;
};

InterfaceInfo loopback() {
    InterfaceInfo lo;
    lo.name = "lo";
    lo.index = 1;
    lo.ip = 0x7F000001u;
    lo.mask = 0xFF000000u;
    lo.broadcast = 0x7FFFFFFFu;
    return lo;
}

// A manager that sees the interfaces the source gives and talks on a test port.
TfrmMainForm::Options managerOn(discovery::InterfaceSource source, uint16_t snmpPort = 21999) {
    TfrmMainForm::Options o;
    o.makeManager = [source, snmpPort] {
        discovery::Config cfg;
        cfg.snmpPort = snmpPort;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        return std::make_unique<discovery::Manager>(cfg, source);
    };
    return o;
}

TfrmMainForm::Options managerOn(std::vector<InterfaceInfo> ifaces, uint16_t snmpPort = 21999) {
    return managerOn(discovery::InterfaceSource([ifaces] { return ifaces; }), snmpPort);
}

bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

QTreeWidgetItem* rowByMac(QTreeWidget* lv, const QString& mac) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(TfrmMainForm::ColMac) == mac) return lv->topLevelItem(i);
    return nullptr;
}

int rowState(QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole + 1).toInt() : -1;
}

class MainForm : public ::testing::Test {
protected:
    void TearDown() override {
        AppServices::ResetTerminateRequest();
        // A requested exit also marks the thread's loops as quitting until
        // the application's own loop runs again: let it run once.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    Dialogs::Recorder boxes;
};

// ---------------------------------------------------------------------------

TEST_F(MainForm, FirstStartWritesTheSevenDefaultsAndStartsNoDiscovery) {
    Settings settings;
    ASSERT_FALSE(QFile::exists(settings.file()));
    TfrmMainForm form(managerOn({loopback()}));
    ASSERT_TRUE(form.CreatedOk());
    form.show();

    QSettings ini(settings.file(), QSettings::IniFormat);
    EXPECT_EQ(ini.allKeys().size(), 7);
    const halvane::registry::Key key;
    struct Int { const char* name; int value; };
    for (const Int& v : {Int{"DemoMode", 0}, Int{"NetworkAdapterIndex", -1}, Int{"NetworkAdapterAutoAssign", 0},
                         Int{"NetworkAdapterSolluxPort", 1316}}) {
        const auto r = key.readInteger(v.name, 12345);
        EXPECT_TRUE(r.existed) << v.name;
        EXPECT_EQ(r.value, v.value) << v.name;
    }
    struct Str { const char* name; const char* value; };
    for (const Str& v : {Str{"NetworkAdapterName", ""}, Str{"NetworkAdapterIPStart", "0.0.0.0"},
                         Str{"NetworkAdapterIPEnd", "0.0.0.0"}}) {
        const auto r = key.readString(v.name, "x");
        EXPECT_TRUE(r.existed) << v.name;
        EXPECT_EQ(r.value, v.value) << v.name;
    }
    EXPECT_FALSE(form.DiscoveryStarted());
    EXPECT_FALSE(form.deviceUpdater()->isActive());
    EXPECT_EQ(form.PanelText(0), "0");
    EXPECT_EQ(form.lv_Devices()->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.Requests().empty());
}

struct StoredAdapter {
    const char* name;
    int index;
    const char* adapter;
};

class StoredAdapterChoice : public MainForm, public ::testing::WithParamInterface<StoredAdapter> {};

TEST_P(StoredAdapterChoice, InvalidChoiceGivesNoDiscovery) {
    Settings settings;
    settings.setInt("NetworkAdapterIndex", GetParam().index);
    settings.setString("NetworkAdapterName", GetParam().adapter);
    settings.setInt("NetworkAdapterAutoAssign", 1);
    settings.setString("NetworkAdapterIPStart", "127.0.0.200");
    settings.setString("NetworkAdapterIPEnd", "127.0.0.210");
    InterfaceInfo second = loopback();
    second.name = "lo2";
    second.index = 7;
    TfrmMainForm form(managerOn({loopback(), second}));
    ASSERT_TRUE(form.CreatedOk());
    form.show();
    QTest::qWait(50);
    EXPECT_EQ(form.Settings().NetworkAdapterIndex, -1);
    EXPECT_EQ(form.Settings().NetworkAdapterAutoAssign, 0);
    EXPECT_EQ(form.Settings().NetworkAdapterIPStart, "0.0.0.0");
    EXPECT_EQ(form.Settings().NetworkAdapterIPEnd, "0.0.0.0");
    EXPECT_FALSE(form.DiscoveryStarted());
    EXPECT_FALSE(form.deviceUpdater()->isActive());
    EXPECT_EQ(form.PanelText(0), "0");
    // The stored values stay as they were.
    EXPECT_EQ(halvane::registry::Key().readInteger("NetworkAdapterIndex", 0).value, GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredAdapterChoice,
                         ::testing::Values(StoredAdapter{"index_equals_length", 2, "lo"},
                                           StoredAdapter{"index_far_out", 40, "lo"},
                                           StoredAdapter{"name_differs", 0, "eth0"},
                                           StoredAdapter{"name_case_differs", 1, "LO2"},
                                           StoredAdapter{"names_swapped", 1, "lo"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainForm, DiscoveryThatCannotInitialiseStopsStartUp) {
    Settings settings;
    TfrmMainForm::Options o;
    o.makeManager = [] { return std::unique_ptr<discovery::Manager>(); };
    TfrmMainForm form(o);
    EXPECT_FALSE(form.CreatedOk());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(boxes.Requests()[0].text, "Disco: Unable to initialise");
    EXPECT_TRUE(AppServices::TerminateRequested());
    // Nothing ran on the objects that were not created.
    EXPECT_FALSE(QFile::exists(settings.file()));
    EXPECT_FALSE(form.DiscoveryStarted());
}

TEST_F(MainForm, AdapterWithoutAddressCannotStartDiscovery) {
    Settings settings;
    InterfaceInfo down;
    down.name = "dummy0";
    down.index = 3;
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "dummy0");
    TfrmMainForm form(managerOn({down}));
    ASSERT_TRUE(form.CreatedOk());
    EXPECT_FALSE(form.DiscoveryStarted());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(boxes.Requests()[0].text, "Cannot start device Discovery: Network adapter has invalid IP setup");
}

// Loopback without an address until *LEASED: a DHCP lease that comes late.
discovery::InterfaceSource lateLease(std::shared_ptr<std::atomic<bool>> leased) {
    return discovery::InterfaceSource([leased] {
        InterfaceInfo lo = loopback();
        if (!leased->load()) lo.ip = lo.mask = lo.broadcast = 0;
        return std::vector<InterfaceInfo>{lo};
    });
}

// A DHCP lease that comes after start-up: the error is said once, and
// discovery starts by itself when the adapter has its address.
TEST_F(MainForm, ALateLeaseStartsDiscoveryByItself) {
    Settings settings;
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    auto leased = std::make_shared<std::atomic<bool>>(false);
    TfrmMainForm form(managerOn(lateLease(leased)));
    ASSERT_TRUE(form.CreatedOk());
    EXPECT_FALSE(form.DiscoveryStarted());
    form.deviceUpdater()->setInterval(20);
    form.show();
    QTest::qWait(100);
    EXPECT_FALSE(form.DiscoveryStarted());
    leased->store(true);
    ASSERT_TRUE(waitFor([&] { return form.DiscoveryStarted(); }, 5000));
    EXPECT_TRUE(form.CurrentAdapter()->running());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Cannot start device Discovery: Network adapter has invalid IP setup");
}

// A window whose adapter gets its lease late, with a fast timer whose passes
// are counted; the lease comes while the system refuses threads, and PASSES
// timer passes go by under the refusal (what they wrote to stderr kept).
struct LateLeaseWindow {
    std::shared_ptr<std::atomic<bool>> leased = std::make_shared<std::atomic<bool>>(false);
    TfrmMainForm form{managerOn(lateLease(leased))};
    int passes = 0;
    LateLeaseWindow() {
        form.deviceUpdater()->setInterval(20);
        QObject::connect(form.deviceUpdater(), &QTimer::timeout, [this] { ++passes; });
        form.show();
        QTest::qWait(100);
    }
    struct Refused {
        bool refused = false, went = false;
        bool startedMeanwhile = true, runningMeanwhile = true;   // while threads were refused
        std::string log;
    };
    Refused leaseWhileThreadsAreRefused(int passesWanted) {
        Refused r;
        halvane::test::ThreadRefusal refusal;
        if (!(r.refused = refusal.Refused()))
            return r;
        testing::internal::CaptureStderr();
        leased->store(true);
        const int seen = passes;
        r.went = waitFor([&] { return passes >= seen + passesWanted; }, 5000);
        r.log = testing::internal::GetCapturedStderr();
        r.startedMeanwhile = form.DiscoveryStarted();
        r.runningMeanwhile = form.CurrentAdapter()->running();
        return r;
    }
};

// The lease comes while the system refuses threads: discovery's own thread
// cannot start. The timer's slot goes on (an exception leaving it would end
// the program), says so once, and starts discovery once a thread can be had.
TEST_F(MainForm, ADiscoveryThreadTheSystemRefusesIsSaidOnceAndTriedAgain) {
    Settings settings;
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    LateLeaseWindow w;
    ASSERT_TRUE(w.form.CreatedOk());
    const LateLeaseWindow::Refused r = w.leaseWhileThreadsAreRefused(5);
    if (!r.refused) GTEST_SKIP() << "threads could not be refused here";
    ASSERT_TRUE(r.went);
    EXPECT_FALSE(r.startedMeanwhile);
    EXPECT_FALSE(r.runningMeanwhile);
    EXPECT_NE(r.log.find("device discovery cannot start now"), std::string::npos) << r.log;
    ASSERT_TRUE(waitFor([&] { return w.form.DiscoveryStarted(); }, 5000));
    EXPECT_TRUE(w.form.CurrentAdapter()->running());
    ASSERT_EQ(boxes.Requests().size(), 2u);
    EXPECT_EQ(boxes.Requests()[0].text, "Cannot start device Discovery: Network adapter has invalid IP setup");
    EXPECT_EQ(boxes.Requests()[1].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(boxes.Requests()[1].text,
              "Device discovery cannot start now: Resource temporarily unavailable.\nIt is tried again every few "
              "seconds.");
}

// The same with automatic assignment on and a stored range its check
// refuses: the range is checked at every try, and said once.
TEST_F(MainForm, AnInvalidStoredRangeIsSaidOnceWhileDiscoveryIsTriedAgain) {
    Settings settings;
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    settings.setInt("NetworkAdapterAutoAssign", 1);
    settings.setString("NetworkAdapterIPStart", "127.0.0.200");
    settings.setString("NetworkAdapterIPEnd", "127.0.0.200");
    LateLeaseWindow w;
    ASSERT_TRUE(w.form.CreatedOk());
    const LateLeaseWindow::Refused r = w.leaseWhileThreadsAreRefused(10);
    if (!r.refused) GTEST_SKIP() << "threads could not be refused here";
    ASSERT_TRUE(r.went);
    EXPECT_FALSE(r.startedMeanwhile);
    ASSERT_TRUE(waitFor([&] { return w.form.DiscoveryStarted(); }, 5000));
    const int seen = w.passes;
    ASSERT_TRUE(waitFor([&] { return w.passes >= seen + 3; }, 5000));
    EXPECT_TRUE(w.form.CurrentAdapter()->running());
    EXPECT_EQ(w.form.CurrentAdapter()->bootp_status(), discovery::Adapter::BootpStatus::Off);
    std::vector<std::string> texts;
    for (const auto& r : boxes.Requests()) texts.push_back(r.text.toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Cannot start device Discovery: Network adapter has invalid IP setup",
                         "Auto assignment address range invalid.\n\r IP address auto assignment is disabled",
                         "Device discovery cannot start now: Resource temporarily unavailable.\nIt is tried again "
                         "every few seconds."}));
}

// The BOOTP server port held by another program: the window says so once,
// names the cause, and discovery goes on.
TEST_F(MainForm, AnUnbindableBootpPortIsSaidOnceInTheWindow) {
    Settings settings;
    const int occupant = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(occupant, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ASSERT_EQ(::bind(occupant, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(occupant, reinterpret_cast<sockaddr*>(&sa), &len);
    const uint16_t port = ntohs(sa.sin_port);
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    settings.setInt("NetworkAdapterAutoAssign", 1);
    settings.setString("NetworkAdapterIPStart", "127.0.0.200");
    settings.setString("NetworkAdapterIPEnd", "127.0.0.210");
    TfrmMainForm::Options o = managerOn({loopback()});
    o.makeManager = [port] {
        discovery::Config cfg;
        cfg.snmpPort = 21999;
        cfg.bootpServerPort = port;
        cfg.bootpClientPort = 0;
        return std::make_unique<discovery::Manager>(cfg, [] { return std::vector<InterfaceInfo>{loopback()}; });
    };
    testing::internal::CaptureStderr();
    {
        TfrmMainForm form(o);
        ASSERT_TRUE(form.CreatedOk());
        ASSERT_TRUE(form.DiscoveryStarted());
        form.deviceUpdater()->setInterval(50);
        int ticks = 0;
        QObject::connect(form.deviceUpdater(), &QTimer::timeout, [&] { ++ticks; });
        form.show();
        ASSERT_TRUE(waitFor([&] { return !boxes.Requests().empty(); }, 10000));
        // Said once: the list's later passes do not repeat it.
        const int seen = ticks;
        ASSERT_TRUE(waitFor([&] { return ticks >= seen + 5; }, 10000));
        ASSERT_EQ(boxes.Requests().size(), 1u);
        EXPECT_EQ(boxes.Requests()[0].kind, Dialogs::Kind::Warning);
        const QString text = boxes.Requests()[0].text;
        EXPECT_TRUE(text.startsWith("Automatic address assignment is off: BOOTP server port " + QString::number(port) +
                                    " cannot be bound: Address already in use."))
            << text.toStdString();
        // Taken, not refused: no advice about rights, which would change nothing.
        EXPECT_TRUE(text.contains("Another program on this computer holds the port")) << text.toStdString();
        EXPECT_FALSE(text.contains("below 1024") || text.contains("helper")) << text.toStdString();
        EXPECT_FALSE(text.contains("sysctl")) << text.toStdString();
        EXPECT_EQ(form.PanelText(2), "Automatic address assignment is off");
        EXPECT_TRUE(form.CurrentAdapter()->running());
    }
    testing::internal::GetCapturedStderr();
    ::close(occupant);
}

// The box as the dialogs layer shows a warning, saved to build/screenshots
// for a look by eye.
void boxShot(const QString& text, const QString& name) {
    QMessageBox box(QMessageBox::Warning, "Warning", text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.show();
    QCoreApplication::processEvents();
    const QString dir = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(box.grab().save(dir + "/" + name + ".png"));
}

// The advice that goes with an unbindable BOOTP port fits its cause: the
// helper and its group only when port 67 is refused for lack of right.
TEST(BootpAdvice, FitsTheCause) {
    using discovery::BootpFailure;
    const std::string helper = "/opt/h/lib/halvane/halvane-bootp-helper";
    struct Case {
        BootpFailure cause;
        uint16_t port;
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    };
    const std::vector<const char*> rights = {"helper", "usermod", "below 1024", "group"};
    const Case cases[] = {
        {BootpFailure::NoRight, 67,
         {"below 1024", "the members of the group \"halvane-bootp\"", "\"Privileges\" in the README",
          ". The helper is\n/opt/h/lib/halvane/halvane-bootp-helper"},
         {"usermod", "Another program"}},
        {BootpFailure::NoRight, 500, {}, rights},
        {BootpFailure::NotInGroup, 67,
         {"only the members of the group \"netops\" may run", "    sudo usermod -aG netops alice\n",
          "next login"},
         {"below 1024", "README", "Another program"}},
        {BootpFailure::InUse, 67, {"Another program on this computer holds the port"}, rights},
        {BootpFailure::InUse, 6767, {"Another program on this computer holds the port"}, rights},
        {BootpFailure::Other, 67, {}, {"helper", "usermod", "Another program"}},
    };
    for (const Case& c : cases) {
        discovery::BootpBindError failure;
        failure.cause = c.cause;
        failure.port = c.port;
        if (c.cause == BootpFailure::NotInGroup) failure.group = "netops";
        const std::string error = "BOOTP server port " + std::to_string(c.port) + " cannot be bound: why";
        const std::string text = halvane::BootpWarningText(failure, error, helper, "halvane-bootp", "alice");
        const std::string label = std::to_string(int(c.cause)) + "/" + std::to_string(c.port);
        EXPECT_EQ(text.rfind("Automatic address assignment is off: " + error + ".", 0), 0u) << label << ": " << text;
        for (const char* want : c.says) EXPECT_NE(text.find(want), std::string::npos) << label << ": " << text;
        for (const char* not_ : c.saysNot) EXPECT_EQ(text.find(not_), std::string::npos) << label << ": " << text;
        if (c.says.empty()) {
            EXPECT_EQ(text, "Automatic address assignment is off: " + error + ".") << label;
        }
        if (c.port == 67 && c.cause != BootpFailure::Other)
            boxShot(QString::fromStdString(text), "bootp_advice_" + QString::number(int(c.cause)));
    }
}

// At start the soft limit of open files goes up to the hard one: a desktop
// session's 1,024 is too few for a thousand units.
TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardLimit) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const uint64_t ceiling = halvane::DescriptorCeiling();
    if (ceiling <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit low = before;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(halvane::RaiseDescriptorLimit(), ceiling);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(uint64_t(after.rlim_cur), ceiling);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

// When even the hard limit is too low for the adapter's bound, the window
// says so once, with the figures; otherwise it says nothing.
TEST_F(MainForm, TooFewDescriptorsForTheBoundAreSaidOnce) {
    struct Case {
        uint64_t ceiling;
        bool said;
    };
    const uint64_t needed = halvane::DescriptorsNeeded(discovery::kMaxUnitsPerAdapter);
    for (const Case c : {Case{1024, true}, Case{needed - 1, true}, Case{needed, false}, Case{1 << 20, false}}) {
        boxes.Clear();
        Settings settings;
        settings.setInt("NetworkAdapterIndex", 0);
        settings.setString("NetworkAdapterName", "lo");
        TfrmMainForm::Options o = managerOn({loopback()});
        o.descriptorCeiling = c.ceiling;
        TfrmMainForm form(o);
        ASSERT_TRUE(form.CreatedOk());
        ASSERT_TRUE(form.DiscoveryStarted());
        if (!c.said) {
            EXPECT_TRUE(boxes.Requests().empty()) << c.ceiling;
            continue;
        }
        ASSERT_EQ(boxes.Requests().size(), 1u) << c.ceiling;
        EXPECT_EQ(boxes.Requests()[0].kind, Dialogs::Kind::Warning);
        EXPECT_EQ(boxes.Requests()[0].text,
                  QString("This computer lets the program open at most %1 files and network connections, enough to "
                          "monitor %2 units; this adapter lists up to 4096. Units beyond the first %2 are listed as "
                          "\"Not monitored: open-file limit\"; a monitored unit that stops answering gives its "
                          "place to the first of them that answers, and Refresh (F5) starts the list again from "
                          "the units that answer. To monitor them all, raise the hard limit of open files "
                          "(\"nofile\") to at least %3 and start the program again.")
                      .arg(c.ceiling)
                      .arg(halvane::UnitsWithin(c.ceiling))
                      .arg(needed));
        if (c.ceiling == 1024) boxShot(boxes.Requests()[0].text, "descriptor_note");
        // Discovery started again (Refresh, another adapter): not said again.
        form.InitiateDiscovery(form.Settings());
        EXPECT_EQ(boxes.Requests().size(), 1u);
    }
}

// Live status threads of the device records in this process.
int statusThreads() {
    int n = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "CNDeviceThread") ++n;
    }
    return n;
}

// A BOOTP request of a unit without an address, as any host of the LAN can send.
void sendBootpRequest(uint16_t port, const std::array<uint8_t, 6>& mac) {
    std::vector<uint8_t> p(300, 0);
    p[0] = 1, p[1] = 1, p[2] = 6;
    p[7] = mac[5];
    std::copy(mac.begin(), mac.end(), p.begin() + 28);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7FFFFFFFu);
    to.sin_port = htons(port);
    ::sendto(s, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(s);
}

// A host sending BOOTP requests with made-up MACs, a new lot each time
// discovery has forgotten the last one (ten minutes, on discovery's clock):
// the window's rows and status threads stay within the adapter's bound, and
// the rows of forgotten units read lost.
TEST_F(MainForm, MadeUpBootpRequestsStayWithinTheBound) {
    Settings settings;
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    settings.setInt("NetworkAdapterAutoAssign", 1);
    settings.setString("NetworkAdapterIPStart", "127.0.0.200");
    settings.setString("NetworkAdapterIPEnd", "127.0.0.249");
    constexpr int kBound = 12;
    constexpr int kLot = 8;
    auto minutes = std::make_shared<std::atomic<int>>(0);
    const auto t0 = std::chrono::steady_clock::now();
    TfrmMainForm::Options o;
    o.makeManager = [minutes, t0] {
        discovery::Config cfg;
        cfg.snmpPort = 21999;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        cfg.maxUnits = kBound;
        cfg.clock = [minutes, t0] { return t0 + std::chrono::minutes(minutes->load()); };
        return std::make_unique<discovery::Manager>(cfg, [] { return std::vector<InterfaceInfo>{loopback()}; });
    };
    TfrmMainForm form(o);
    ASSERT_TRUE(form.CreatedOk());
    ASSERT_TRUE(form.DiscoveryStarted());
    const uint16_t port = form.CurrentAdapter()->bootp_port();
    ASSERT_NE(port, 0);
    QTreeWidget* lv = form.lv_Devices();
    int mostRows = 0;
    QObject::connect(form.deviceUpdater(), &QTimer::timeout,
                     [&] { mostRows = std::max(mostRows, lv->topLevelItemCount()); });
    form.deviceUpdater()->setInterval(50);
    form.show();

    auto macOf = [](int lot, int i) { return std::array<uint8_t, 6>{0x02, 0, 0, 0, uint8_t(lot), uint8_t(i)}; };
    auto textOf = [](int lot, int i) { return QString::asprintf("02000000%02x%02x", lot, i); };
    constexpr int kLots = 4;
    for (int lot = 0; lot < kLots; ++lot) {
        minutes->store(11 * lot);
        for (int i = 0; i < kLot; ++i) sendBootpRequest(port, macOf(lot, i));
        ASSERT_TRUE(waitFor(
            [&] {
                for (int i = 0; i < kLot; ++i)
                    if (rowState(rowByMac(lv, textOf(lot, i))) != 1) return false;
                return true;
            },
            10000))
            << "lot " << lot << ", rows " << lv->topLevelItemCount();
        EXPECT_LE(lv->topLevelItemCount(), kBound) << "lot " << lot;
    }
    // Only the units discovery still lists keep a thread.
    EXPECT_TRUE(waitFor([&] { return statusThreads() == kLot; }, 5000)) << statusThreads();
    EXPECT_LE(mostRows, kBound);
    EXPECT_EQ(lv->topLevelItemCount(), kBound);
    int forgottenShown = 0;
    for (int i = 0; i < kLot; ++i)
        if (QTreeWidgetItem* row = rowByMac(lv, textOf(kLots - 2, i))) {
            ++forgottenShown;
            EXPECT_EQ(rowState(row), 0) << textOf(kLots - 2, i).toStdString();
        }
    EXPECT_EQ(forgottenShown, kBound - kLot);
    // Units without an address are not counted active after their first pass.
    EXPECT_TRUE(waitFor([&] { return form.PanelText(0) == QString("0 / %1").arg(kLot); }, 2000))
        << form.PanelText(0).toStdString();
    EXPECT_TRUE(boxes.Requests().empty());
}

// While it lives, this process may hold no more than N descriptors (its soft
// limit; the hard one stays, so the old limit comes back).
class SoftDescriptorLimit {
public:
    explicit SoftDescriptorLimit(rlim_t n) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0 && n <= saved_.rlim_cur && set(n);
    }
    ~SoftDescriptorLimit() {
        if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    SoftDescriptorLimit(const SoftDescriptorLimit&) = delete;
    SoftDescriptorLimit& operator=(const SoftDescriptorLimit&) = delete;
    bool ok() const { return ok_; }
    bool set(rlim_t n) {
        rlimit l = saved_;
        l.rlim_cur = n;
        return ::setrlimit(RLIMIT_NOFILE, &l) == 0;
    }

private:
    rlimit saved_{};
    bool ok_ = false;
};

int openDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// As many units as the open-file limit: monitoring takes no more descriptors
// than the limit leaves after the program's own reserve. (Monitoring them
// all, the program sat at its limit and ended when Qt could not get a
// descriptor for a thread it starts to paint the list.) The units beyond are
// listed as not monitored, the window paints its list, opens a panel and
// saves its settings, and more units are taken up once the limit allows.
TEST_F(MainForm, MonitoringKeepsToTheOpenFileLimit) {
    constexpr int kUnits = 400;
    constexpr rlim_t kLimit = 400;
    const int kMonitored = int(halvane::UnitsWithin(kLimit));
    ASSERT_EQ(kMonitored, 72);
    const QString kWaiting = "Not monitored: open-file limit";

    // The units in a program of their own, started before the limit is
    // lowered: their sockets are not this process's. It ends with this
    // process, should this one end first.
    QTemporaryDir work;
    testsupport::Spawned sim;
    testsupport::Spawned::Options so;
    so.output = work.filePath("cnsim.log").toStdString();
    std::vector<std::string> args{"--pdeathsig", "TERM", HALVANE_BIN_DIR "/cnsim", "--port", "0"};
    for (int i = 0; i < kUnits; ++i) {
        args.push_back("--unit");
        args.push_back("Ombrell TRQ100-2@127.0." + std::to_string(50 + i / 250) + "." + std::to_string(2 + i % 250));
    }
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    ASSERT_FALSE(setpriv.isEmpty()) << "setpriv (util-linux) is needed";
    ASSERT_TRUE(sim.start(setpriv.toStdString(), args, so));
    const QRegularExpression serving("cnsim: serving .* on [0-9.]+:(\\d+)");
    uint16_t port = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const QString out = QString::fromStdString(sim.output());
            if (out.count("cnsim: serving") < kUnits) return false;
            port = uint16_t(serving.match(out).captured(1).toUInt());
            return true;
        },
        20000))
        << sim.output();
    ASSERT_NE(port, 0);

    Settings settings;
    settings.setInt("SnmpPort", port);
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    {
        SoftDescriptorLimit limit(kLimit);
        if (!limit.ok()) GTEST_SKIP() << "the open-file limit is below " << kLimit << " here already";
        TfrmMainForm::Options o = managerOn({loopback()}, port);
        o.programDir = QStringLiteral(HALVANE_BIN_DIR);
        TfrmMainForm form(o);
        ASSERT_TRUE(form.CreatedOk());
        ASSERT_TRUE(form.DiscoveryStarted());
        ASSERT_EQ(boxes.Requests().size(), 1u);
        EXPECT_TRUE(boxes.Requests()[0].text.contains("enough to monitor 72 units; this adapter lists up to 4096. "
                                                      "Units beyond the first 72 are listed as \"" +
                                                      kWaiting + "\"; a monitored unit that stops answering"))
            << boxes.Requests()[0].text.toStdString();
        boxes.Clear();
        form.CurrentAdapter()->set_probe_period(std::chrono::milliseconds(200));
        form.deviceUpdater()->setInterval(250);
        form.show();

        QTreeWidget* lv = form.lv_Devices();
        int most = 0;
        // What the rows show, as "state description" and how many, for a failure message.
        auto shown = [lv] {
            std::map<std::string, int> n;
            for (int i = 0; i < lv->topLevelItemCount(); ++i)
                ++n[std::to_string(rowState(lv->topLevelItem(i))) + " " +
                    lv->topLevelItem(i)->text(TfrmMainForm::ColDescription).toStdString()];
            std::string out;
            for (const auto& [k, v] : n) out += "\n  " + std::to_string(v) + " x " + k;
            return out;
        };
        auto listed = [&](int active, int waiting) {
            most = std::max(most, openDescriptors());
            int a = 0, w = 0;
            for (int i = 0; i < lv->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = lv->topLevelItem(i);
                if (rowState(row) == 3) ++a;
                if (row->text(TfrmMainForm::ColDescription) == kWaiting && rowState(row) == 1) ++w;
            }
            return lv->topLevelItemCount() == kUnits && a == active && w == waiting;
        };
        // Generous bounds: under a sanitizer on a busy machine the first
        // readings of 72 units take a while.
        const bool steady = waitFor([&] { return listed(kMonitored, kUnits - kMonitored); }, 90000);
        ASSERT_TRUE(steady) << form.PanelText(0).toStdString() << shown();
        // The readings go on for a while: still within the bound.
        QElapsedTimer more;
        more.start();
        while (more.elapsed() < 2000) {
            ASSERT_TRUE(listed(kMonitored, kUnits - kMonitored));
            QTest::qWait(50);
        }
        EXPECT_EQ(statusThreads(), kMonitored);
        EXPECT_LT(most, int(kLimit) - 128) << "descriptors held at most";

        // The list painted, scrolled to its end (rows that wait) and back.
        lv->scrollToItem(lv->topLevelItem(0));
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(lv->topLevelItem(0)).center());
        ASSERT_EQ(lv->currentItem(), lv->topLevelItem(0));
        QTest::keyClick(lv, Qt::Key_End);
        ASSERT_EQ(lv->currentItem(), lv->topLevelItem(kUnits - 1));
        lv->viewport()->repaint();
        const QString shots = QString(HALVANE_BIN_DIR) + "/../screenshots";
        QDir().mkpath(shots);
        EXPECT_TRUE(form.grab().save(shots + "/open_file_limit.png"));
        QTest::keyClick(lv, Qt::Key_Home);

        // A monitored unit selected with the mouse, its panel opened with the
        // Device Config button through the window's plug-in host.
        QTreeWidgetItem* unit = nullptr;
        for (int i = 0; i < lv->topLevelItemCount() && !unit; ++i)
            if (rowState(lv->topLevelItem(i)) == 3) unit = lv->topLevelItem(i);
        ASSERT_NE(unit, nullptr);
        // Under a sanitizer on a busy machine the page's read (50 ms, three
        // tries, among 72 polling threads) or the selection itself (a unit
        // not heard for two seconds is not selected) may not take at the
        // first click: the unit is selected again, as a user would, until
        // its page is read, within a bound.
        QWidget* system = form.findChild<QWidget*>("TabSheetSystem");
        auto clickUnit = [&](Qt::KeyboardModifiers keys) {
            lv->scrollToItem(unit);
            QTest::mouseClick(lv->viewport(), Qt::LeftButton, keys, lv->visualItemRect(unit).center());
        };
        auto pageRead = [&] { return form.HasSelectedDevice() && system->isEnabled(); };
        int selections = 0;
        QElapsedTimer reading;
        reading.start();
        while (!pageRead() && reading.elapsed() < 90000) {
            if (unit->isSelected()) clickUnit(Qt::ControlModifier);  // taken off, to be selected again
            clickUnit({});
            ++selections;
            // Until its readers have ended, one way or the other.
            waitFor([&] { return pageRead() || (form.OutstandingSystemReads() == 0 && form.OutstandingBundleReads() == 0); },
                    15000);
            if (!pageRead()) QTest::qWait(250);
        }
        ASSERT_TRUE(pageRead()) << selections << " selections; panel 2: " << form.PanelText(2).toStdString();
        if (selections > 1) std::printf("the System page was read at selection %d\n", selections);
        QString panel;
        halvane::test::PanelWatch watch({}, [&](QDialog* d) {
            panel = d->objectName() + "|" + d->windowTitle();
            most = std::max(most, openDescriptors());
            d->close();
        });
        // Its first read may time out the same way (error 40, said in a
        // box): it is opened again. Any other box is a failure.
        auto timedOut = [&] {
            if (boxes.Requests().empty()) return false;
            for (const auto& r : boxes.Requests())
                if (!r.text.startsWith("errorStatus:40 ")) return false;
            return true;
        };
        int openings = 0;
        QElapsedTimer opening;
        opening.start();
        do {
            if (openings > 0) QTest::qWait(250);
            boxes.Clear();
            QTest::mouseClick(form.findChild<QPushButton*>("btn_DeviceConfig"), Qt::LeftButton);
            ++openings;
        } while (timedOut() && opening.elapsed() < 90000);
        EXPECT_EQ(watch.seen, openings);
        EXPECT_TRUE(panel.startsWith("OmbrellTRQ100CtlForm|")) << panel.toStdString();
        for (const auto& r : boxes.Requests()) ADD_FAILURE() << r.text.toStdString();
        if (openings > 1) std::printf("the panel read its unit at opening %d\n", openings);

        // The settings saved from the adapter dialog's OK.
        bool dialog = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<Tfrm_Adapter*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dialog = true;
            dlg->cb_AutoAssign->setChecked(true);
            const QStringList from = QString("127.0.60.10").split('.'), to = QString("127.0.60.20").split('.');
            for (int i = 0; i < 4; ++i) {
                dlg->edit_StartIP[i]->setText(from[i]);
                dlg->edit_EndIP[i]->setText(to[i]);
            }
            QTest::mouseClick(dlg->btn_Find, Qt::LeftButton);
        });
        form.findChild<QAction*>("menu_AdapterOptions")->trigger();
        ASSERT_TRUE(dialog);
        for (const auto& r : boxes.Requests()) ADD_FAILURE() << r.text.toStdString();
        QSettings stored(settings.file(), QSettings::IniFormat);
        EXPECT_EQ(stored.value("NetworkAdapterIPStart").toString(), "127.0.60.10");
        EXPECT_EQ(stored.value("NetworkAdapterIPEnd").toString(), "127.0.60.20");
        EXPECT_EQ(stored.value("NetworkAdapterAutoAssign").toInt(), 1);

        // Discovery started again on the saved choice, within the bound; a
        // limit raised meanwhile lets the next waiting units in.
        ASSERT_TRUE(waitFor([&] { return listed(kMonitored, kUnits - kMonitored); }, 90000))
            << form.PanelText(0).toStdString() << shown();
        ASSERT_TRUE(limit.set(kLimit + 60));
        const int raised = int(halvane::UnitsWithin(kLimit + 60));
        EXPECT_TRUE(waitFor([&] { return listed(raised, kUnits - raised); }, 90000))
            << form.PanelText(0).toStdString() << shown();
        EXPECT_EQ(statusThreads(), raised);
        EXPECT_LT(most, int(kLimit + 60) - 128) << "descriptors held at most";
    }
    sim.stop();
    EXPECT_EQ(sim.exitCode(), 0) << sim.output();
}

// Simulated units in this process (generic ones by default, each with its own
// location, a serial bridge at 9600 baud to be written back as it is), and
// the window on loopback with room to monitor `places` of them.
const std::string kLocationOid = "1.3.6.1.2.1.1.6.0";

std::unique_ptr<cnsim::Agent> unitsAt(std::initializer_list<const char*> addresses,
                                      const std::function<void(cnsim::Unit&)>& before = {},
                                      const char* model = "generic") {
    cnsim::Options o;
    o.port = 0;
    o.dataDir = HALVANE_BIN_DIR;
    auto agent = std::make_unique<cnsim::Agent>(o);
    for (const char* a : addresses) {
        cnsim::Unit& u = agent->addUnit(model, a);
        u.setValue(kLocationOid, cnsim::Value::makeString(std::string("Rack ") + a));
        u.setValue("1.3.6.1.4.1.2680.1.1.10.1.2.0", cnsim::Value::makeInt(9600));
        u.setValue("1.3.6.1.4.1.2680.1.1.10.1.7.0", cnsim::Value::makeString(std::string("\x00\x1e\xc2\x01\x02\x03", 6)));
        u.setValue("1.3.6.1.4.1.2680.1.1.10.1.4.0", cnsim::Value::makeString(std::string("\x00\x1e\xc2\x04\x05\x06", 6)));
        if (before) before(u);
    }
    agent->start();
    return agent;
}

std::unique_ptr<TfrmMainForm> windowWithPlaces(Settings& settings, uint16_t port, int places) {
    settings.setInt("SnmpPort", port);
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    TfrmMainForm::Options o = managerOn({loopback()}, port);
    o.descriptorCeiling = halvane::DescriptorsNeeded(uint64_t(places));
    auto form = std::make_unique<TfrmMainForm>(o);
    if (!form->CreatedOk() || !form->DiscoveryStarted()) return nullptr;
    form->CurrentAdapter()->set_probe_period(std::chrono::milliseconds(200));
    form->deviceUpdater()->setInterval(250);
    form->show();
    return form;
}

QTreeWidgetItem* rowAt(QTreeWidget* lv, const QString& ip) {
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(TfrmMainForm::ColIp) == ip) return lv->topLevelItem(i);
    return nullptr;
}

// Every row as "ip state description", for a failure message.
std::string rowsShown(QTreeWidget* lv) {
    std::string out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = lv->topLevelItem(i);
        out += "\n  " + r->text(TfrmMainForm::ColIp).toStdString() + " " + std::to_string(rowState(r)) + " " +
               r->text(TfrmMainForm::ColDescription).toStdString();
    }
    return out;
}

const QString kWaitingText = "Not monitored: open-file limit";

// Of two units with one place, the monitored row and the waiting one, once
// the list shows them so.
bool monitoredAndWaiting(QTreeWidget* lv, const QString& a, const QString& b, QTreeWidgetItem** monitored,
                         QTreeWidgetItem** waiting) {
    QTreeWidgetItem* ra = rowAt(lv, a);
    QTreeWidgetItem* rb = rowAt(lv, b);
    if (!ra || !rb) return false;
    for (auto [m, w] : {std::pair{ra, rb}, std::pair{rb, ra}}) {
        if (rowState(m) == 3 && rowState(w) == 1 && w->text(TfrmMainForm::ColDescription) == kWaitingText) {
            *monitored = m;
            *waiting = w;
            return true;
        }
    }
    return false;
}

// One place, two units: the monitored unit is switched off and gives its
// place to the waiting one, keeping its lost row with what it last showed
// and its status thread ended; switched on again, it waits, and it takes the
// place again once the other is switched off.
TEST_F(MainForm, ALostUnitGivesItsPlaceToAWaitingUnitAndTakesItAgainWhenItAnswers) {
    Settings settings;
    auto agent = unitsAt({"127.0.54.2", "127.0.54.3"});
    auto form = windowWithPlaces(settings, agent->port(), 1);
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(boxes.Requests().size(), 1u);  // the open-file note
    EXPECT_TRUE(boxes.Requests()[0].text.contains("Refresh (F5)")) << boxes.Requests()[0].text.toStdString();
    boxes.Clear();
    QTreeWidget* lv = form->lv_Devices();
    QTreeWidgetItem *first = nullptr, *second = nullptr;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(lv, "127.0.54.2", "127.0.54.3", &first, &second); }, 15000))
        << rowsShown(lv);
    const std::string a = first->text(TfrmMainForm::ColIp).toStdString();
    const std::string b = second->text(TfrmMainForm::ColIp).toStdString();
    const QString shown = first->text(TfrmMainForm::ColDescription);
    ASSERT_TRUE(shown.startsWith("Quenlor Vida ")) << shown.toStdString();
    EXPECT_EQ(statusThreads(), 1);

    agent->unit(a)->unplug();
    ASSERT_TRUE(waitFor([&] { return rowState(first) == 0 && rowState(second) == 3; }, 20000)) << rowsShown(lv);
    EXPECT_EQ(first->text(TfrmMainForm::ColDescription), shown);
    EXPECT_EQ(first->text(TfrmMainForm::ColLocation).toStdString(), "Rack " + a);
    EXPECT_EQ(second->text(TfrmMainForm::ColLocation).toStdString(), "Rack " + b);
    // The lost unit's thread has ended: one unit is asked, the one that answers.
    EXPECT_TRUE(waitFor([] { return statusThreads() == 1; }, 5000)) << statusThreads();

    agent->unit(a)->replug();
    ASSERT_TRUE(waitFor([&] { return rowState(first) == 1 && first->text(TfrmMainForm::ColDescription) == kWaitingText; },
                        15000))
        << rowsShown(lv);
    EXPECT_EQ(rowState(second), 3);

    agent->unit(b)->unplug();
    ASSERT_TRUE(waitFor([&] { return rowState(first) == 3 && rowState(second) == 0; }, 20000)) << rowsShown(lv);
    EXPECT_EQ(first->text(TfrmMainForm::ColLocation).toStdString(), "Rack " + a);
    EXPECT_TRUE(waitFor([] { return statusThreads() == 1; }, 5000)) << statusThreads();
    EXPECT_EQ(form->PanelText(0), "1 / 2");
    EXPECT_TRUE(boxes.Requests().empty());
}

// Made-up BOOTP requests (units without an address, which hold no
// connection) come first and the only place stays free for a real unit.
TEST_F(MainForm, UnitsWithoutAnAddressHoldNoPlace) {
    Settings settings;
    settings.setInt("NetworkAdapterAutoAssign", 1);
    settings.setString("NetworkAdapterIPStart", "127.0.0.200");
    settings.setString("NetworkAdapterIPEnd", "127.0.0.249");
    auto agent = unitsAt({"127.0.54.4"}, [](cnsim::Unit& u) { u.unplug(); });
    auto form = windowWithPlaces(settings, agent->port(), 1);
    ASSERT_NE(form, nullptr);
    const uint16_t port = form->CurrentAdapter()->bootp_port();
    ASSERT_NE(port, 0);
    QTreeWidget* lv = form->lv_Devices();
    const std::array<std::array<uint8_t, 6>, 3> fakes{{{0x02, 0, 0, 0x54, 0, 1}, {0x02, 0, 0, 0x54, 0, 2}, {0x02, 0, 0, 0x54, 0, 3}}};
    QTimer asking;
    QObject::connect(&asking, &QTimer::timeout, [&] {
        for (const auto& m : fakes) sendBootpRequest(port, m);
    });
    asking.start(500);
    auto fakesListed = [&] {
        for (int i = 1; i <= 3; ++i) {
            QTreeWidgetItem* r = rowByMac(lv, QString::asprintf("0200005400%02x", i));
            if (rowState(r) != 1 || r->text(TfrmMainForm::ColIp) != "0.0.0.0") return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(fakesListed, 10000)) << rowsShown(lv);
    agent->unit("127.0.54.4")->replug();
    ASSERT_TRUE(waitFor([&] { return rowState(rowAt(lv, "127.0.54.4")) == 3; }, 15000)) << rowsShown(lv);
    EXPECT_TRUE(fakesListed()) << rowsShown(lv);
    EXPECT_EQ(rowAt(lv, "127.0.54.4")->text(TfrmMainForm::ColLocation), "Rack 127.0.54.4");
}

// A waiting row clicked after a monitored one: the monitored unit stays the
// selected device, but its values leave the pages, which cannot be applied;
// nothing is written to it. Clicked again, it is read afresh.
TEST_F(MainForm, AWaitingRowClickedAfterAMonitoredOneShowsAndAppliesNothingOfIt) {
    Settings settings;
    auto agent = unitsAt({"127.0.54.5", "127.0.54.6"});
    auto form = windowWithPlaces(settings, agent->port(), 1);
    ASSERT_NE(form, nullptr);
    boxes.Clear();
    QTreeWidget* lv = form->lv_Devices();
    QTreeWidgetItem *monitored = nullptr, *waiting = nullptr;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(lv, "127.0.54.5", "127.0.54.6", &monitored, &waiting); }, 15000))
        << rowsShown(lv);
    const QString a = monitored->text(TfrmMainForm::ColIp);
    auto* system = form->findChild<QWidget*>("TabSheetSystem");
    auto* location = form->findChild<QLineEdit*>("ed_SysLocation");
    auto* apply = form->findChild<QPushButton*>("btn_SystemApply");
    auto* tabs = form->findChild<QTabWidget*>("PageControl");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    auto click = [&](QTreeWidgetItem* row) {
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(row).center());
    };
    click(monitored);
    ASSERT_TRUE(waitFor([&] { return system->isEnabled() && location->text() == "Rack " + a; }, 10000))
        << location->text().toStdString() << " / " << form->PanelText(2).toStdString();
    EXPECT_EQ(form->PanelText(1), a);
    location->selectAll();
    QTest::keyClicks(location, "Hall C");
    ASSERT_EQ(location->text(), "Hall C");

    agent->clearJournal();
    click(waiting);
    ASSERT_EQ(lv->currentItem(), waiting);
    EXPECT_TRUE(form->HasSelectedDevice());  // a row below state 2 is not selected
    EXPECT_FALSE(system->isEnabled());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(location->text().isEmpty()) << location->text().toStdString();
    EXPECT_TRUE(form->PanelText(1).isEmpty()) << form->PanelText(1).toStdString();
    QTest::mouseClick(apply, Qt::LeftButton);
    QTest::keyClick(location, Qt::Key_Return);
    QTest::qWait(300);
    for (const auto& e : agent->journal()) EXPECT_NE(int(e.pduType), 0xA3) << "a SET to " << e.unitAddress;
    {
        const QString shots = QString(HALVANE_BIN_DIR) + "/../screenshots";
        QDir().mkpath(shots);
        EXPECT_TRUE(form->grab().save(shots + "/waiting_row_selected.png"));
    }

    click(monitored);
    EXPECT_TRUE(waitFor([&] { return system->isEnabled() && location->text() == "Rack " + a; }, 10000))
        << location->text().toStdString();
    EXPECT_EQ(form->PanelText(1), a);
    for (const auto& e : agent->journal()) EXPECT_NE(int(e.pduType), 0xA3) << "a SET to " << e.unitAddress;
    EXPECT_TRUE(boxes.Requests().empty());
}

// The Bundle Setup dialog works on the selected unit's record while the
// timer runs under it: switched off meanwhile, the unit keeps its record and
// its place until the dialog is closed; then the waiting unit takes it.
TEST_F(MainForm, ALostUnitKeepsItsPlaceWhileADialogWorksOnIt) {
    Settings settings;
    auto agent = unitsAt({"127.0.54.9", "127.0.54.10"}, {}, "Tessaro 4/2 Rev 2");  // a unit with bundles
    auto form = windowWithPlaces(settings, agent->port(), 1);
    ASSERT_NE(form, nullptr);
    QTreeWidget* lv = form->lv_Devices();
    QTreeWidgetItem *monitored = nullptr, *waiting = nullptr;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(lv, "127.0.54.9", "127.0.54.10", &monitored, &waiting); }, 15000))
        << rowsShown(lv);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(monitored).center());
    ASSERT_TRUE(form->HasSelectedDevice());
    boxes.Clear();
    bool seen = false, lost = false, kept = false;
    auto* poll = new QTimer(&*form);
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll->stop();
        seen = true;
        agent->unit(monitored->text(TfrmMainForm::ColIp).toStdString())->unplug();
        lost = waitFor([&] { return rowState(monitored) == 0; }, 15000);
        QTest::qWait(1500);  // passes enough to hand the place over
        kept = rowState(waiting) == 1 && waiting->text(TfrmMainForm::ColDescription) == kWaitingText &&
               statusThreads() == 1;
        dialog->reject();
    });
    poll->start(20);
    // Pressed again while the unit's bundle counts are still being read.
    for (int i = 0; i < 50 && !seen; ++i) {
        boxes.Clear();
        QTest::mouseClick(form->findChild<QPushButton*>("btn_BundleSetup"), Qt::LeftButton);
        if (!seen) QTest::qWait(200);
    }
    for (const auto& r : boxes.Requests()) ADD_FAILURE() << r.text.toStdString();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(lost) << rowsShown(lv);
    EXPECT_TRUE(kept) << rowsShown(lv);
    EXPECT_TRUE(waitFor([&] { return rowState(waiting) == 3; }, 15000)) << rowsShown(lv);
    EXPECT_EQ(rowState(monitored), 0);
}

// Room made for a waiting unit while the system refuses threads: its row
// says why it is not monitored, not the open-file limit, and once threads
// can be had it is monitored.
TEST_F(MainForm, AWaitingUnitGivenAPlaceWhileThreadsAreRefusedSaysWhy) {
    Settings settings;
    auto agent = unitsAt({"127.0.54.7", "127.0.54.8"});
    auto form = windowWithPlaces(settings, agent->port(), 1);
    ASSERT_NE(form, nullptr);
    boxes.Clear();
    QTreeWidget* lv = form->lv_Devices();
    QTreeWidgetItem *monitored = nullptr, *waiting = nullptr;
    ASSERT_TRUE(waitFor([&] { return monitoredAndWaiting(lv, "127.0.54.7", "127.0.54.8", &monitored, &waiting); }, 15000))
        << rowsShown(lv);
    // Shown throughout: the window keeps painting while threads are refused.
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        agent->unit(monitored->text(TfrmMainForm::ColIp).toStdString())->unplug();
        const bool said = waitFor(
            [&] {
                return rowState(monitored) == 0 &&
                       waiting->text(TfrmMainForm::ColDescription) == "Not monitored: Resource temporarily unavailable";
            },
            20000);
        refusal.Lift();
        ASSERT_TRUE(said) << rowsShown(lv);
        EXPECT_EQ(rowState(waiting), 1);
    }
    EXPECT_TRUE(waitFor([&] { return rowState(waiting) == 3; }, 15000)) << rowsShown(lv);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Units cannot all be monitored: Resource temporarily unavailable.\nThe units "
                                        "concerned are tried again on every pass.");
}

TEST_F(MainForm, DemoModeShowsTheThirteenRowsAndSendsNothing) {
    Settings settings;
    settings.setInt("DemoMode", 1);
    settings.setInt("NetworkAdapterIndex", 0);
    settings.setString("NetworkAdapterName", "lo");
    TfrmMainForm form(managerOn({loopback()}));
    ASSERT_TRUE(form.CreatedOk());
    form.show();
    QTreeWidget* lv = form.lv_Devices();
    ASSERT_EQ(lv->topLevelItemCount(), 13);
    EXPECT_FALSE(form.DiscoveryStarted());
    EXPECT_FALSE(form.CurrentAdapter() && form.CurrentAdapter()->running());
    EXPECT_EQ(form.PanelText(0), "Demo");
    QTreeWidgetItem* last = rowByMac(lv, "001ec20000D");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(TfrmMainForm::ColIp), "192.168.2.14");
    EXPECT_EQ(last->text(TfrmMainForm::ColDescription), "Ombrell Audio TRQ100-2 version Demo");
    EXPECT_EQ(last->text(TfrmMainForm::ColError), "0/0");
    EXPECT_EQ(rowState(last), 3);
    // Sorted by caption (the MAC).
    EXPECT_EQ(lv->topLevelItem(0)->text(TfrmMainForm::ColMac), "001ec200001");
    EXPECT_FALSE(form.findChild<QMenu*>("menu_Grellan")->isEnabled());
    // Another pass adds nothing.
    form.deviceUpdaterTimer();
    EXPECT_EQ(lv->topLevelItemCount(), 13);

    // Selecting a demo row selects no record, and nothing indexes one.
    lv->setCurrentItem(last);
    EXPECT_TRUE(form.HasSelectedDevice());
    EXPECT_EQ(form.SelectedDevice(), nullptr);
    form.deviceListPopupMenuPopup();
    form.menu_RstErrCountClick();
    EXPECT_TRUE(boxes.Requests().empty());
    EXPECT_FALSE(AppServices::TerminateRequested());
}

TEST_F(MainForm, PopupStartsFromTheBaselineEveryTime) {
    Settings settings;
    settings.setInt("DemoMode", 1);
    TfrmMainForm form(managerOn({loopback()}));
    form.show();
    QTreeWidget* lv = form.lv_Devices();
    auto* networkSetup = form.findChild<QAction*>("menu_NetworkSetup");
    auto* newIp = form.findChild<QAction*>("menu_NewIPAddr");
    auto* update = form.findChild<QAction*>("menu_UpdateFirmware");
    ASSERT_TRUE(networkSetup && newIp && update);

    lv->setCurrentItem(rowByMac(lv, "001ec200008"));  // Sollux 18/6
    form.deviceListPopupMenuPopup();
    EXPECT_TRUE(networkSetup->isVisible());
    EXPECT_FALSE(networkSetup->isEnabled());  // demo mode
    EXPECT_FALSE(newIp->isVisible());

    lv->setCurrentItem(rowByMac(lv, "001ec20000D"));  // Ombrell Audio: nothing of the Sollux popup stays
    form.deviceListPopupMenuPopup();
    EXPECT_FALSE(networkSetup->isVisible());
    EXPECT_TRUE(newIp->isVisible());
    EXPECT_TRUE(newIp->isEnabled());
    EXPECT_FALSE(update->isVisible());

    lv->setCurrentItem(rowByMac(lv, "001ec200004"));  // Pravik K8
    form.deviceListPopupMenuPopup();
    EXPECT_TRUE(update->isVisible());
    EXPECT_FALSE(update->isEnabled());
    EXPECT_FALSE(networkSetup->isVisible());
}

TEST_F(MainForm, MouseHeldOnTheWindowPausesTheTimer) {
    Settings settings;
    settings.setInt("DemoMode", 1);
    TfrmMainForm form(managerOn({loopback()}));
    form.show();
    ASSERT_TRUE(form.deviceUpdater()->isActive());
    QWidget* background = form.centralWidget();
    const QPoint margin(2, 2);  // the window's own background, not a control
    QTest::mousePress(background, Qt::LeftButton, {}, margin);
    EXPECT_FALSE(form.deviceUpdater()->isActive());
    QTest::mouseRelease(background, Qt::LeftButton, {}, margin);
    EXPECT_TRUE(form.deviceUpdater()->isActive());

    form.deviceUpdater()->stop();
    QTest::mousePress(background, Qt::LeftButton, {}, margin);
    QTest::mouseRelease(background, Qt::LeftButton, {}, margin);
    EXPECT_FALSE(form.deviceUpdater()->isActive());  // a stopped timer stays stopped
}

TEST_F(MainForm, HiddenItemsKeepTheirShortcuts) {
    Settings settings;
    settings.setInt("DemoMode", 1);
    TfrmMainForm form(managerOn({loopback()}));
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_FALSE(form.findChild<QAction*>("menuRefresh")->isVisible());
    EXPECT_FALSE(form.findChild<QAction*>("menu_DebugMode")->isVisible());
    ASSERT_EQ(form.lv_Devices()->topLevelItemCount(), 13);
    QTest::keyClick(&form, Qt::Key_F5);  // Refresh empties the list; the next pass refills it
    EXPECT_EQ(form.lv_Devices()->topLevelItemCount(), 0);
    EXPECT_EQ(form.PanelText(0), "0 / 0");
    QTest::keyClick(&form, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form.findChild<QAction*>("menu_DebugMode")->isChecked());
}

TEST_F(MainForm, WindowShape) {
    Settings settings;
    TfrmMainForm form(managerOn({loopback()}));
    form.show();
    EXPECT_EQ(form.windowTitle(), "Quenlor Vida Halvane");
    EXPECT_EQ(form.width(), 665);
    EXPECT_EQ(form.height() - form.menuBar()->height(), 540);
    EXPECT_EQ(form.deviceUpdater()->interval(), 3000);
    EXPECT_FALSE(form.windowIcon().isNull());
    for (const char* name : {"lv_Devices", "TabSheetBundles", "TabSheetSystem", "btn_BundleSetup", "btn_DeviceConfig",
                             "StatusBar", "deviceUpdater", "deviceListPopupMenu", "menu_Quit", "menuRefresh",
                             "menu_AdapterOptions", "menu_GrellanDeviceConfig", "menu_GrellanMonitor",
                             "menu_ShowHints", "menu_DebugMode", "menu_About", "menu_RstErrCount",
                             "menu_UpdateFirmware", "menu_NetworkSetup", "menu_EnableRoute"})
        EXPECT_NE(form.findChild<QObject*>(name), nullptr) << name;
    EXPECT_TRUE(form.findChild<QAction*>("menu_ShowHints")->isChecked());
    EXPECT_TRUE(form.findChild<QMenu*>("menu_Grellan")->isEnabled());
    EXPECT_EQ(form.findChild<QAction*>("menu_GrellanMonitor")->shortcut(), QKeySequence("Ctrl+M"));
}

TEST_F(MainForm, SecondInstanceEndsWithZeroAndRaisesTheFirst) {
    Settings settings;
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    TSingleInstance guard(runtime.path());
    ASSERT_EQ(guard.Start(), TSingleInstance::Outcome::First);
    TfrmMainForm form(managerOn({loopback()}));
    form.show();
    QObject::connect(&guard, &TSingleInstance::raiseRequested, &form, &TfrmMainForm::OnlyOneMessage);

    // Through posix_spawn, so that the test runs in the ThreadSanitizer tree
    // (tests/support/Spawn.h).
    testsupport::Spawned second;
    testsupport::Spawned::Options o;
    o.env = {{"XDG_RUNTIME_DIR", runtime.path().toStdString()},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"HALVANE_SPLASH_MS", "0"}};
    ASSERT_TRUE(second.start(HALVANE_BIN_DIR "/Halvane", {}, o));
    ASSERT_TRUE(waitFor([&] { return !second.running(); }, 20000));
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return form.RaiseRequests() == 1; }, 5000));
}

// ---------------------------------------------------------------------------
// About box and splash

TEST(AboutBox, LinesFromTheCurrentFolderNotTheProgramFolder) {
    QTemporaryDir folder;
    const QString bin = HALVANE_BIN_DIR;
    // A library with a block, one without, and a file that is not a library.
    ASSERT_TRUE(QFile::copy(bin + "/libQuenlor_Grellan_DLL.so", folder.filePath("libQuenlor_Grellan_DLL.so")));
    QFile plain(folder.filePath("libplain.so"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not an ELF file");
    plain.close();
    QFile other(folder.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    QStringList lines = TAboutBox::CommentLines(bin + "/Halvane", folder.path());
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "CobraNet device discovery, monitoring and set-up");
    EXPECT_EQ(lines[1], "Grellan Config DLL :1.7");
    lines = lines.mid(2);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"Quenlor_Grellan_DLL :1.0.0.1", "Unknown :Unknown"}));

    QTemporaryDir empty;
    EXPECT_EQ(TAboutBox::CommentLines(folder.filePath("libplain.so"), empty.path()),
              QStringList{"Grellan Config DLL :1.7"});
}

TEST(AboutBox, ShowsTheProgramsVersionBlock) {
    const QString previous = QDir::currentPath();
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    TAboutBox box(TAboutBox::Mode::About);
    QDir::setCurrent(previous);
    // The test program has no block of its own.
    EXPECT_EQ(box.VersionText(), "Unknown");
    EXPECT_EQ(box.CopyrightText(), "Unknown");
    EXPECT_EQ(box.MemoLines(), QStringList{"Grellan Config DLL :1.7"});
    EXPECT_EQ(TAboutBox::VersionValue(QString(HALVANE_BIN_DIR) + "/Halvane", "FileVersion"), "1.0.0.1");
    EXPECT_EQ(TAboutBox::VersionValue(QString(HALVANE_BIN_DIR) + "/Halvane", "NoSuchKey"), "Unknown");
}

TEST(AboutBox, SplashEndsWhenItsTimerFires) {
    qputenv("HALVANE_SPLASH_MS", "50");
    TAboutBox splash(TAboutBox::Mode::Splash);
    qunsetenv("HALVANE_SPLASH_MS");
    EXPECT_EQ(splash.height(), 168);
    EXPECT_FALSE(splash.findChild<QWidget*>("labelComments")->isVisibleTo(&splash));
    splash.show();
    EXPECT_TRUE(splash.SplashRunning());
    EXPECT_TRUE(waitFor([&] { return !splash.SplashRunning(); }, 5000));
}

// ---------------------------------------------------------------------------
// The Grellan library's two exports

// Closes the next modal box that opens, the way a user clicking it would.
void closeNextModal(QStringList* titles) {
    QTimer::singleShot(50, [titles] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            titles->append(w->windowTitle());
            w->close();
        } else {
            closeNextModal(titles);
        }
    });
}

TEST(GrellanLibrary, VersionIsOneSevenAndNullPointersAreSafe) {
    int major = 0;
    int minor = 0;
    EXPECT_EQ(QLGB_API_GetDllVersion(&major, &minor), &major);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(QLGB_API_GetDllVersion(nullptr, nullptr), nullptr);
    major = 0;
    EXPECT_EQ(QLGB_API_GetDllVersion(&major, nullptr), &major);
    EXPECT_EQ(major, 1);
    minor = 0;
    EXPECT_EQ(QLGB_API_GetDllVersion(nullptr, &minor), nullptr);
    EXPECT_EQ(minor, 7);
}

TEST_F(MainForm, GrellanConfigurationAndAboutOpenModallyAndReturnWhenClosed) {
    Settings settings;
    TfrmMainForm form(managerOn({loopback()}));
    form.show();
    QStringList titles;
    closeNextModal(&titles);
    form.findChild<QAction*>("menu_GrellanDeviceConfig")->trigger();
    EXPECT_EQ(titles.size(), 1);  // the library's dialog ran and returned once closed
    closeNextModal(&titles);
    form.findChild<QAction*>("menu_About")->trigger();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[1], "About");
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

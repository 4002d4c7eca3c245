// "Enable Route" for a partner controller. The real route is changed only
// inside a network namespace this test makes for itself (the process runs
// itself again under "unshare -rn"); outside it a fake "ip" records the
// argument vector it is given.
#include "tests/support/RouteHelperCopy.h"
#include "PagesTestSupport.h"
#include "tests/support/ThreadRefusal.h"

#include "platform/process/process.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace pagestest;

namespace {

const char kInside[] = "HALVANE_ROUTE_NAMESPACE";

QString routesShown() {
    QProcess p;
    p.start(Process::IpProgram(), {"route", "show", "10.10.0.0/16"});
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class RouteWindow : public SimWindow {
protected:
    void startControllers(const QString& ipProgram = {}) {
        Process::RouteRunner how;
        how.ipProgram = ipProgram;
        startControllers(how);
    }
    void startControllers(const Process::RouteRunner& how) {
        start([](cnsim::Agent& a) {
            a.addUnit("Vexholt MOVC", "127.0.26.80");
            a.addUnit("Vexholt MOVC", "127.0.26.81");
        }, {loopback()}, how);
    }
    // A shell script NAME in DIR; its path, empty when it cannot be written.
    static QString script(const QTemporaryDir& dir, const char* name, const QString& text) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(("#!/bin/sh\n" + text).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // A stand-in for pkexec that grants everything: it runs its arguments.
    static QString grantingPkexec(const QTemporaryDir& dir) { return script(dir, "pkexec", "exec \"$@\"\n"); }
    // Triggers the item and waits for the route request's result (the
    // request runs off the window's thread).
    static void triggerAndWait(QAction* item, TfrmMainForm& form) {
        item->trigger();
        EXPECT_TRUE(waitFor([&] { return !form.RouteRequestPending(); }, 30000));
    }
    // Starts the controllers with HOW and asks for the route to the first:
    // the text of the one box that says it was refused (empty: no such box).
    QString refusedRoute(const Process::RouteRunner& how) {
        startControllers(how);
        QAction* item = routeItemFor("127.0.26.80");
        EXPECT_NE(item, nullptr);
        if (!item) return {};
        triggerAndWait(item, *form_);
        EXPECT_EQ(boxes_.Requests().size(), 1u);
        if (boxes_.Requests().size() != 1u) return {};
        const QString text = boxes_.Requests()[0].text;
        EXPECT_TRUE(text.startsWith("Unable to add route\n")) << text.toStdString();
        EXPECT_TRUE(form_->RouteList().empty());
        return text;
    }
    // Selects the controller and opens the popup over it, as a right click would.
    QAction* routeItemFor(const QString& address) {
        if (!selectActive(address)) return nullptr;
        if (!waitFor([&] { return form_->SelectedDevice() && form_->SelectedDevice()->IsPartnerController(); }, 5000))
            return nullptr;
        readersDone();
        form_->PreparePopup();
        return form_->findChild<QAction*>("menu_EnableRoute");
    }
};

// --- inside the namespace ------------------------------------------------------

class RouteInside : public RouteWindow {};

TEST_F(RouteInside, EnableRouteAddsTheRouteAndShutDownRemovesIt) {
    ASSERT_TRUE(routesShown().isEmpty());
    startControllers();
    QAction* item = routeItemFor("127.0.26.80");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    ASSERT_FALSE(item->isChecked());
    triggerAndWait(item, *form_);
    EXPECT_TRUE(boxes_.Requests().empty()) << boxes_.Requests()[0].text.toStdString();
    EXPECT_EQ(routesShown(), "10.10.0.0/16 via 127.0.26.80 dev lo");
    ASSERT_EQ(form_->RouteList().size(), 1u);
    EXPECT_EQ(form_->RouteList()[0], "10.10.0.0 mask 255.255.0.0 127.0.26.80");
    form_->PreparePopup();
    EXPECT_TRUE(item->isChecked());

    // A second controller: one route at a time.
    QAction* second = routeItemFor("127.0.26.81");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->isChecked());
    triggerAndWait(second, *form_);
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "Route to destination already added");
    EXPECT_EQ(routesShown(), "10.10.0.0/16 via 127.0.26.80 dev lo");

    // Unticking removes it.
    item = routeItemFor("127.0.26.80");
    ASSERT_TRUE(item->isChecked());
    triggerAndWait(item, *form_);
    EXPECT_TRUE(routesShown().isEmpty());
    EXPECT_TRUE(form_->RouteList().empty());

    // Added again, it goes with the program.
    triggerAndWait(item, *form_);
    EXPECT_FALSE(routesShown().isEmpty());
    form_.reset();
    EXPECT_TRUE(routesShown().isEmpty());
}

TEST_F(RouteInside, AFailingCommandIsReportedAndNotListed) {
    startControllers("/bin/false");
    QAction* item = routeItemFor("127.0.26.80");
    ASSERT_NE(item, nullptr);
    triggerAndWait(item, *form_);
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_TRUE(boxes_.Requests()[0].text.startsWith("Unable to add route"));
    EXPECT_TRUE(form_->RouteList().empty());
    EXPECT_TRUE(routesShown().isEmpty());
    form_->PreparePopup();
    EXPECT_FALSE(item->isChecked());
}

// Without the right to change routes the program asks polkit to run our
// helper, which then adds and deletes the route.
TEST_F(RouteInside, WithoutTheRightTheHelperChangesTheRoute) {
    QTemporaryDir dir;
    Process::RouteRunner how;
    how.mayChangeRoutes = false;
    how.pkexecProgram = grantingPkexec(dir);
    const halvane::test::RouteHelperCopy helper(HALVANE_BIN_DIR);
    ASSERT_FALSE(helper.Path().isEmpty());
    how.helperProgram = helper.Path();
    how.trustedOwner = ::geteuid();  // a copy of ours stands in for the installed folder
    startControllers(how);
    QAction* item = routeItemFor("127.0.26.80");
    ASSERT_NE(item, nullptr);
    triggerAndWait(item, *form_);
    EXPECT_TRUE(boxes_.Requests().empty()) << boxes_.Requests()[0].text.toStdString();
    EXPECT_EQ(routesShown(), "10.10.0.0/16 via 127.0.26.80 dev lo");
    item = routeItemFor("127.0.26.80");
    ASSERT_TRUE(item->isChecked());
    triggerAndWait(item, *form_);
    EXPECT_TRUE(routesShown().isEmpty());
    EXPECT_TRUE(form_->RouteList().empty());
}

// --- outside ----------------------------------------------------------------------

TEST_F(RouteWindow, WithoutTheRightOrPolkitTheWarningNamesTheRight) {
    Process::RouteRunner how;
    how.mayChangeRoutes = false;
    how.pkexecProgram = "/nonexistent/pkexec";
    const QString text = refusedRoute(how);
    EXPECT_TRUE(text.contains("CAP_NET_ADMIN")) << text.toStdString();
    EXPECT_TRUE(text.contains("pkexec")) << text.toStdString();
}

// Run from a copy its user could change (a build tree, say), the program
// does not hand its helper to pkexec, and says the route needs the installed
// program.
TEST_F(RouteWindow, AHelperOutsideTheInstalledProgramIsNotRunAsRoot) {
    QTemporaryDir dir;
    Process::RouteRunner how;
    how.mayChangeRoutes = false;
    how.pkexecProgram = script(dir, "pkexec", "echo ran > \"$0.ran\"\nexec \"$@\"\n");
    how.helperProgram = dir.filePath("halvane-route-helper");
    ASSERT_TRUE(QFile::copy(QString(HALVANE_BIN_DIR) + "/halvane-route-helper", how.helperProgram));
    // An ordinary user's copy, also when the test runs as root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(how.helperProgram).constData(), 65534, 65534), 0);
    }
    const QString text = refusedRoute(how);
    EXPECT_TRUE(text.contains("only from the installed program")) << text.toStdString();
    EXPECT_FALSE(QFile::exists(how.pkexecProgram + ".ran"));
}

TEST(Route, InANetworkNamespaceOfItsOwn) {
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty() || Process::IpProgram().isEmpty()) GTEST_SKIP() << "unshare or ip is missing";
    QProcess probe;
    probe.start(unshare, {"-rn", Process::IpProgram(), "link", "set", "lo", "up"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "network namespaces are not permitted here: "
                     << probe.readAllStandardError().toStdString();

    // Inside: loopback up, then the scenarios above; nothing else exists there.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInside, "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(unshare, {"-rn", "sh", "-c", "\"$0\" link set lo up && exec \"$1\" --gtest_filter='RouteInside.*'",
                      Process::IpProgram(), QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(p.waitForFinished(100000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.toStdString();
}

class FakeIp : public RouteWindow {};

// The window goes on while the request waits (as pkexec waits for a
// password), and a route that cannot be removed at shut-down is said.
TEST_F(FakeIp, TheWindowGoesOnWhileARouteRequestWaits) {
    QTemporaryDir dir;
    const QString gate = dir.path() + "/go";
    // Adding waits until the test lets it go; deleting always fails.
    const QString fake = script(dir, "ip", QString("[ \"$2\" = add ] || { echo 'RTNETLINK answers: No such process' >&2; exit 2; }\n"
                                                   "while [ ! -e '%1' ]; do sleep 0.01; done\n").arg(gate));
    ASSERT_FALSE(fake.isEmpty());

    startControllers(fake);
    QAction* item = routeItemFor("127.0.26.80");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(form_->RouteRequestPending());
    // The window's loop still runs meanwhile.
    bool served = false;
    QTimer::singleShot(0, form_.get(), [&] { served = true; });
    ASSERT_TRUE(waitFor([&] { return served; }, 10000));
    EXPECT_TRUE(form_->RouteRequestPending());
    EXPECT_TRUE(form_->RouteList().empty());
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return !form_->RouteRequestPending(); }, 10000));
    ASSERT_EQ(form_->RouteList().size(), 1u);
    EXPECT_TRUE(boxes_.Requests().empty());

    form_->close();
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "Unable to remove route\nRTNETLINK answers: No such process");
}

// The system refuses the request's thread: the menu's slot goes on (an
// exception leaving it would end the program), nothing is run or listed,
// it is said, and the next request goes through.
TEST_F(FakeIp, ARouteRequestWhoseThreadIsRefusedIsSaidAndChangesNothing) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/args";
    const QString fake = script(dir, "ip", QString("echo \"$2\" >> '%1'\n").arg(log));
    ASSERT_FALSE(fake.isEmpty());
    startControllers(fake);
    QAction* item = routeItemFor("127.0.26.80");
    ASSERT_NE(item, nullptr);
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        EXPECT_NO_THROW(item->trigger());
    }
    EXPECT_FALSE(form_->RouteRequestPending());
    EXPECT_TRUE(form_->RouteList().empty());
    EXPECT_FALSE(QFile::exists(log));
    ASSERT_EQ(boxes_.Requests().size(), 1u);
    EXPECT_EQ(boxes_.Requests()[0].text, "Unable to add route\nResource temporarily unavailable");
    item = routeItemFor("127.0.26.80");
    ASSERT_NE(item, nullptr);
    triggerAndWait(item, *form_);
    EXPECT_EQ(form_->RouteList().size(), 1u);
}

TEST_F(FakeIp, GetsTheArgumentVector) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/args";
    const QString fake = script(dir, "ip", QString("for a in \"$@\"; do printf '%s|' \"$a\" >> '%1'; done; echo >> '%1'\n").arg(log));
    ASSERT_FALSE(fake.isEmpty());

    startControllers(fake);
    QAction* item = routeItemFor("127.0.26.81");
    ASSERT_NE(item, nullptr);
    triggerAndWait(item, *form_);
    ASSERT_EQ(form_->RouteList().size(), 1u);
    form_.reset();
    QFile l(log);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(l.readAll()),
              "route|add|10.10.0.0/16|via|127.0.26.81|\nroute|del|10.10.0.0/16|via|127.0.26.81|\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The scenarios that change routes run only inside the namespace.
    if (!qEnvironmentVariableIsSet(kInside)) {
        std::string filter = ::testing::GTEST_FLAG(filter);
        filter += filter.find('-') == std::string::npos ? "-RouteInside.*" : ":RouteInside.*";
        ::testing::GTEST_FLAG(filter) = filter;
    }
    return RUN_ALL_TESTS();
}

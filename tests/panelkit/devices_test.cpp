// What the kit does for every device object and panel: a device poll
// thread's report reaches the form, a failure never clears the device's
// texts, the user-interface thread is lowered once per device core and
// restored when it goes, and a failed initialisation is one warning box.
#include "KimbrelDevice.h"
#include "NorrikDevice.h"
#include "PanelBase.h"
#include "PravikCtl.h"
#include "PravikDevice.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/thread/priority.h"
#include "tests/support/EventWait.h"
#include "tests/support/SilenceListener.h"
#include "tests/support/SimTestEnv.h"

#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;
using halvane::test::serveFor;
using halvane::test::waitUntil;

namespace {

halvane::test::SimAgentEnv& env() {
    static auto* e = new halvane::test::SimAgentEnv;
    return *e;
}

// A panel with nothing of its own: the form the device objects report to.
class Form : public TPanelBase {
public:
    explicit Form(bool endsApplication = true)
        : TPanelBase(PluginEntry::PanelArgs{}, [endsApplication] {
              Style s;
              s.fatalEndsApplication = endsApplication;
              return s;
          }()) {}

protected:
    void FormShow() override {}
};

size_t gets(const std::string& ip) {
    size_t n = 0;
    for (const auto& e : env().agent().journal())
        n += e.unitAddress == ip && e.pduType == 0xA0 ? 1 : 0;
    return n;
}

}  // namespace

// ---- the device poll thread's reports ----------------------------------------

// Each family of the poll thread, started by its device object against an
// unplugged unit: what reaches the form, and what the device keeps.
TEST(DevicePollReports, EachFamilyAgainstAnUnpluggedUnit) {
    struct Case {
        const char* family;
        const char* model;
        std::string ip;
        QString report;   // the error box the form shows; empty: none
    };
    const Case cases[] = {
        {"report", "Pravik K8", "127.0.26.40", QStringLiteral("Error in TPravikK8DeviceThread-Execute: GetList.")},
        {"silent", "Norrik Q8", "127.0.26.41", QString()},
        {"hand-over", "Kimbrel 4 I/O", "127.0.26.42", QString()},
    };
    for (const Case& c : cases) {
        auto& u = env().unitOf(c.model, c.ip);
        Dialogs::Recorder rec;
        AppServices::ResetTerminateRequest();
        Form form;
        std::function<std::string()> description;
        std::unique_ptr<TPravikDevice> pravik;
        std::unique_ptr<TNorrikDevice> norrik;
        std::unique_ptr<TKimbrelDevice> kimbrel;
        const std::string family = c.family;
        u.unplug();
        if (family == "report") {
            TPravikDevice::Settings s;
            s.folder = QStringLiteral(HALVANE_BIN_DIR);
            s.fatal = form.FatalReporter();
            pravik = std::make_unique<TPravikDevice>(TPravikDeviceModel::K8(), c.ip, true, s);
            description = [&] { return pravik->Description(); };
        } else if (family == "silent") {
            TNorrikDevice::Settings s;
            s.fatal = form.FatalReporter();
            norrik = std::make_unique<TNorrikDevice>(TNorrikModel::Q8(), c.ip, true, s);
            description = [&] { return norrik->Description(); };
        } else {
            TKimbrelDevice::Settings s;
            s.folder = QStringLiteral(HALVANE_BIN_DIR);
            s.fatal = form.FatalReporter();
            kimbrel = std::make_unique<TKimbrelDevice>(c.ip, true, s);
            description = [&] { return kimbrel->Description(); };
        }
        if (!c.report.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !rec.Requests().empty(); }, 10s)) << c.family;
            ASSERT_EQ(rec.Requests().size(), 1u) << c.family;
            EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error) << c.family;
            EXPECT_EQ(rec.Requests()[0].text, c.report) << c.family;
            EXPECT_TRUE(form.Terminated()) << c.family;
        } else {
            // A failed poll has gone by (three tries), and its hand-over, if any.
            ASSERT_TRUE(waitUntil([&] { return gets(c.ip) >= 3; }, 10s)) << c.family;
            env().agent().clearJournal();
            serveFor(300ms);
            EXPECT_TRUE(rec.Requests().empty()) << c.family;
            EXPECT_FALSE(form.Terminated()) << c.family;
        }
        // Never cleared by a failure: the device's own text until a success.
        EXPECT_EQ(description(), "0") << c.family;
        pravik.reset();
        norrik.reset();
        kimbrel.reset();
        u.replug();
    }
    AppServices::ResetTerminateRequest();
}

// ---- the user-interface thread's priority ------------------------------------

TEST(DeviceCorePriority, AK8PanelLowersOnceAndRestoresOnClose) {
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    int before = 0;
    ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &before));
    if (!ScopedThreadPriorityLowering::CanRestoreNice(before))
        GTEST_SKIP() << "this process may not restore its nice value";
    env().unitOf("Pravik K8", "127.0.26.43");
    for (int round = 0; round < 3; ++round) {
        Dialogs::Recorder rec;
        PluginEntry::SetupStatus setup;
        PluginEntry::PanelArgs a;
        a.ipAddress = QStringLiteral("127.0.26.43");
        a.setup = &setup;
        TPravikCtlForm::Options o;
        o.folder = QStringLiteral(HALVANE_BIN_DIR);
        auto f = std::make_unique<TPravikK8CtlForm>(a, o);
        ASSERT_FALSE(setup.Failed()) << round;
        f->show();
        int open = 0;
        ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &open));
        EXPECT_EQ(open, std::min(before + 2, 19)) << round;
        f->close();
        f.reset();
        QCoreApplication::processEvents();
        int after = 0;
        ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &after));
        EXPECT_EQ(after, before) << round;
    }
}

// ---- "Unable to initialise" ----------------------------------------------------

TEST(InitialiseFailed, OneWarningBoxWithOkThenTheStyledEnd) {
    struct Case {
        const char* what;
        bool endsApplication;
        bool panelOnly;
        bool terminates;
    };
    const Case cases[] = {
        {"ends the application", true, false, true},
        {"closes only its panel", false, false, false},
        {"closes only its panel, asked", true, true, false},
    };
    halvane::test::testApp();
    for (const Case& c : cases) {
        Dialogs::Recorder rec;
        AppServices::ResetTerminateRequest();
        PluginEntry::SetupStatus setup;
        PluginEntry::PanelArgs a;
        a.setup = &setup;
        struct F : TPanelBase {
            F(const PluginEntry::PanelArgs& a, bool ends)
                : TPanelBase(a, [ends] {
                      Style s;
                      s.fatalEndsApplication = ends;
                      return s;
                  }()) {}
            void FormShow() override {}
        } f(a, c.endsApplication);
        f.InitialiseFailed(QStringLiteral("Model: Unable to initialise"), c.panelOnly);
        ASSERT_EQ(rec.Requests().size(), 1u) << c.what;
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning) << c.what;
        EXPECT_EQ(rec.Requests()[0].buttons, Dialogs::Ok) << c.what;
        EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Model: Unable to initialise")) << c.what;
        EXPECT_TRUE(setup.Failed()) << c.what;
        EXPECT_TRUE(f.Terminated()) << c.what;
        EXPECT_EQ(AppServices::TerminateRequested(), c.terminates) << c.what;
    }
    AppServices::ResetTerminateRequest();
}

// ---- demo silence ----------------------------------------------------------------

TEST(DemoSilence, TheListenerHearsWhatADemoPanelMustNeverSend) {
    env().unitOf("Kimbrel 4 I/O", "127.0.26.44");
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    // A demo device object sends nothing, whatever it is asked.
    {
        TKimbrelDevice::Settings s;
        s.demo = true;
        s.folder = QStringLiteral(HALVANE_BIN_DIR);
        TKimbrelDevice d("0.0.0.0", true, s);
        EXPECT_NE(d.SetCompressorBypass(0, 1, -1), 0);
        serveFor(100ms);
    }
    EXPECT_EQ(quiet.Count(), 0);
    // A datagram to 0.0.0.0, where a wrong demo request would go, is heard.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(env().agent().port());
    to.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
    ::close(fd);
    serveFor(50ms);
    EXPECT_EQ(quiet.Count(), 1);
}

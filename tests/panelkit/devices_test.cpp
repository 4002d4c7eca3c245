// What the kit does for every device object and panel: a device poll
// thread's report reaches the form, a failure never clears the device's
// texts, the user-interface thread is lowered once per device core and
// restored when it goes, and a failed initialisation is one warning box.
#include "DevicePollThread.h"
#include "KimbrelDevice.h"
#include "LummetDevice.h"
#include "NorrikDevice.h"
#include "PanelBase.h"
#include "PravikCtl.h"
#include "PravikDevice.h"
#include "Solluxdevice.h"
#include "Tessarodevice.h"
#include "Tessarorev2device.h"
#include "ZunderDevice.h"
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

halvane::test::SimAgentEnv& env() { return halvane::test::sharedSimEnv(); }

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

// Every plug-in's device object, seen only for its texts.
struct AnyDevice {
    virtual ~AnyDevice() = default;
    virtual std::string Description() const = 0;
};
template <class D>
struct Held : AnyDevice {
    template <class... A>
    explicit Held(A&&... a) : d(std::forward<A>(a)...) {}
    std::string Description() const override { return d.Description(); }
    D d;
};
template <class D, class... A>
std::unique_ptr<AnyDevice> held(A&&... a) {
    return std::make_unique<Held<D>>(std::forward<A>(a)...);
}
template <class S>
S settingsFor(TFatalReporter fatal) {
    S s;
    if constexpr (requires { s.folder; })
        s.folder = QStringLiteral(HALVANE_BIN_DIR);
    s.fatal = std::move(fatal);
    return s;
}

// Every plug-in's poll thread, started by its device object against a unit
// that answers and then is unplugged: the report reaches the form (or, where
// the plug-in reports nothing, nothing does), and the texts the unit gave stay.
TEST(DevicePollReports, EveryPluginsThreadAgainstAUnitUnpluggedAfterItsFirstAnswer) {
    using Make = std::function<std::unique_ptr<AnyDevice>(const std::string&, TFatalReporter)>;
    struct Case {
        const char* plugin;
        const char* model;
        std::string ip;
        QString report;   // the error box the form shows; empty: none
        Make make;
    };
    const Case cases[] = {
        {"PravikK8", "Pravik K8", "127.0.27.10", QStringLiteral("Error in TPravikK8DeviceThread-Execute: GetList."),
         [](const std::string& ip, TFatalReporter f) {
             return held<TPravikDevice>(TPravikDeviceModel::K8(), ip, true, settingsFor<TPravikDevice::Settings>(f));
         }},
        {"PravikV2", "Pravik V2", "127.0.27.12", QStringLiteral("Error in TPravikV2DeviceThread-Execute: GetList."),
         [](const std::string& ip, TFatalReporter f) {
             return held<TPravikDevice>(TPravikDeviceModel::V2(), ip, true, settingsFor<TPravikDevice::Settings>(f));
         }},
        {"PravikJ3", "Pravik J3", "127.0.27.14", QStringLiteral("Error in TPravikJ3DeviceThread-Execute: GetList."),
         [](const std::string& ip, TFatalReporter f) {
             return held<TPravikDevice>(TPravikDeviceModel::J3(), ip, true, settingsFor<TPravikDevice::Settings>(f));
         }},
        {"ZunderK8", "Zunder K8", "127.0.27.16", QStringLiteral("Error in TZunderK8DeviceThread-Execute: GetList"),
         [](const std::string& ip, TFatalReporter f) {
             return held<TZunderDevice>(TZunderDeviceModel::K8(), ip, true, settingsFor<TZunderDevice::Settings>(f));
         }},
        {"ZunderV2", "Zunder V2", "127.0.27.18", QStringLiteral("Error in TZunderV2DeviceThread-Execute: GetList"),
         [](const std::string& ip, TFatalReporter f) {
             return held<TZunderDevice>(TZunderDeviceModel::V2(), ip, true, settingsFor<TZunderDevice::Settings>(f));
         }},
        {"Lummet", "Lummet", "127.0.27.20", QStringLiteral("Error in TLummetDeviceThread-Execute: GetList"),
         [](const std::string& ip, TFatalReporter f) {
             return held<TLummetDevice>(ip, true, settingsFor<TLummetDevice::Settings>(f));
         }},
        {"NorrikQ4", "Norrik Q4", "127.0.27.22", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TNorrikDevice>(TNorrikModel::Q4(), ip, true, settingsFor<TNorrikDevice::Settings>(f));
         }},
        {"NorrikQ8", "Norrik Q8", "127.0.27.24", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TNorrikDevice>(TNorrikModel::Q8(), ip, true, settingsFor<TNorrikDevice::Settings>(f));
         }},
        {"Kimbrel", "Kimbrel 4 I/O", "127.0.27.26", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TKimbrelDevice>(ip, true, settingsFor<TKimbrelDevice::Settings>(f));
         }},
        {"KimbrelPoE", "Kimbrel 4 I/O PoE", "127.0.27.28", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TKimbrelPoEDevice>(ip, true, settingsFor<TKimbrelPoEDevice::Settings>(f));
         }},
        {"Tessaro", "Tessaro 4/2", "127.0.27.30", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TTessaroDevice>(ip, true, settingsFor<TTessaroDevice::Settings>(f));
         }},
        {"TessaroRev2", "Tessaro 4/2 Rev 2", "127.0.27.32", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TTessaroRev2Device>(ip, true, settingsFor<TTessaroRev2Device::Settings>(f));
         }},
        {"Sollux", "Sollux 18/6", "127.0.27.34", QString(),
         [](const std::string& ip, TFatalReporter f) {
             return held<TSolluxDevice>(ip, true, settingsFor<TSolluxDevice::Settings>(f));
         }},
    };
    // Every plug-in of the poll thread is in the table.
    for (const Case& c : cases)
        ASSERT_TRUE(TDevicePollVariant::ForPlugin(c.plugin)) << c.plugin;
    env().unitOf("Sollux 18/6 Host", "127.0.27.35");   // the Sollux unit's host processor

    Dialogs::Recorder rec;
    AppServices::ResetTerminateRequest();
    std::vector<std::unique_ptr<Form>> forms;
    std::vector<std::unique_ptr<AnyDevice>> devices;
    std::vector<std::string> texts;
    for (const Case& c : cases) {
        texts.push_back(env().unitOf(c.model, c.ip).value("1.3.6.1.2.1.1.1.0").value_or(cnsim::Value{}).octets);
        forms.push_back(std::make_unique<Form>(false));
        devices.push_back(c.make(c.ip, forms.back()->FatalReporter()));
    }
    // Each thread's first poll is answered...
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_FALSE(texts[i].empty()) << cases[i].plugin;
        ASSERT_TRUE(waitUntil([&] { return devices[i]->Description() == texts[i]; }, 10s)) << cases[i].plugin;
    }
    ASSERT_TRUE(rec.Requests().empty());
    // ... the next is not.
    env().agent().clearJournal();
    for (const Case& c : cases)
        env().agent().unit(c.ip)->unplug();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (!c.report.isEmpty())
            EXPECT_TRUE(waitUntil([&] { return forms[i]->Terminated(); }, 10s)) << c.plugin;
        else   // a failed poll has gone by (three tries), and its hand-over, if any
            EXPECT_TRUE(waitUntil([&] { return gets(c.ip) >= 3; }, 10s)) << c.plugin;
    }
    serveFor(300ms);
    QStringList shown, expected;
    for (const auto& r : rec.Requests()) {
        EXPECT_EQ(r.kind, Dialogs::Kind::Error) << r.text.toStdString();
        shown << r.text;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (!c.report.isEmpty())
            expected << c.report;
        EXPECT_EQ(forms[i]->Terminated(), !c.report.isEmpty()) << c.plugin;
        // A failure never clears what the unit told before.
        EXPECT_EQ(devices[i]->Description(), texts[i]) << c.plugin;
    }
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    devices.clear();
    for (const Case& c : cases)
        env().agent().unit(c.ip)->replug();
    AppServices::ResetTerminateRequest();
}

// ---- the user-interface thread's priority ------------------------------------

TEST(DeviceCorePriority, AK8PanelLowersOnceAndRestoresOnClose) {
    // One lowering per panel (a K8 resolves twice), gone when the panel
    // closes. A process that may not restore its nice value never lowers it;
    // the lowerings asked for are counted either way.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    int before = 0;
    ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &before));
    const bool restorable = ScopedThreadPriorityLowering::CanRestoreNice(before);
    const int outside = ScopedThreadPriorityLowering::Instances();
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
        EXPECT_EQ(open, restorable ? std::min(before + 2, 19) : before) << round;
        EXPECT_EQ(ScopedThreadPriorityLowering::Instances(), outside + 1) << round;
        f->close();
        f.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(ScopedThreadPriorityLowering::Instances(), outside) << round;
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
    const std::string ip = "127.0.26.44";
    env().unitOf("Kimbrel 4 I/O", ip);
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    ASSERT_TRUE(quiet.OnWildcard());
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
    // The unit keeps its own requests beside the listener.
    {
        env().agent().clearJournal();
        TKimbrelDevice::Settings s;
        s.folder = QStringLiteral(HALVANE_BIN_DIR);
        TKimbrelDevice d(ip, false, s);
        int32_t w[2] = {0, 0};
        EXPECT_EQ(d.GetSineWaveData(w), 0);
        EXPECT_EQ(gets(ip), 1u);
    }
    EXPECT_EQ(quiet.Count(), 0);
    // A datagram to 0.0.0.0, where a wrong demo request would go, and one to
    // a local address that holds no unit are heard.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int heard = 0;
    for (const char* to : {"0.0.0.0", "127.0.26.99"}) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(env().agent().port());
        ASSERT_EQ(::inet_pton(AF_INET, to, &sa.sin_addr), 1);
        EXPECT_EQ(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 1) << to;
        ++heard;
        EXPECT_TRUE(waitUntil([&] { return quiet.Count() == heard; }, 2s)) << to;
    }
    ::close(fd);
}

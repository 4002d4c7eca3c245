// Sollux.so loaded through the program's plug-in host, as Device Config
// opens it: against a unit with its host processor, and in demo mode.
#include "tests/support/SilenceListener.h"
#include "HostSupport.h"
#include "platform/dialogs/dialogs.h"

#include <QLabel>

#include <dlfcn.h>

using namespace solluxtest;
using namespace std::chrono_literals;

TEST(SolluxHost, DeviceConfigOpensThePanelFilledFromBothAgents) {
    const std::string ip = "127.0.29.2";
    env().unit(ip);
    Target run(ip, false);
    Dialogs::Recorder rec;
    BoxCatcher boxes;
    bool seen = false;
    boxes.onPanel = [&](QDialog* d) {
        seen = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Sollux Controls - 127.0.29.2"));
        EXPECT_EQ(d->findChild<QLabel*>("lbl_ProcessorVer")->text(), QStringLiteral("V 1.5"));
        EXPECT_EQ(d->findChild<QLabel*>("lbl_CobraNetVer")->text(), QStringLiteral("V 2.11"));
        // The module exports its open form; it has no version check.
        void* module = dlopen(HALVANE_BIN_DIR "/Sollux.so", RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(module, nullptr);
        if (module) {
            auto* form = static_cast<QDialog**>(dlsym(module, "_SolluxCtlForm"));
            EXPECT_TRUE(form && *form == d);
            EXPECT_EQ(dlsym(module, "_CheckDeviceVersion"), nullptr);
            dlclose(module);
        }
        // The wall-control thread reaches the host processor.
        EXPECT_TRUE(waitUntil([&] { return !env().journal(nextAddress(ip), 0xA0).empty(); }));
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, false, false), TDeviceConfigResult::PanelRun);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(SolluxHost, DemoModeSendsNothingAtAll) {
    env().unit("127.0.29.4");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    Target run("0.0.0.0", true);
    Dialogs::Recorder rec;
    BoxCatcher boxes;
    bool seen = false;
    boxes.onPanel = [&](QDialog* d) {
        seen = true;
        serveFor(300ms);
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    EXPECT_EQ(host.OpenDeviceConfigForm(run.target, true, false), TDeviceConfigResult::PanelRun);
    EXPECT_TRUE(seen);
    // Nothing reached a unit, the local host or any other local address.
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

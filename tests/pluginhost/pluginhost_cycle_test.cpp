// The test panel opened and closed many times through the host: the module
// is loaded and unloaded each time and must leave nothing behind (run under
// the address sanitizer too).
#include "HostTestSupport.h"

#include <dlfcn.h>

TEST(HostPanelCycle, OpenAndCloseManyTimes) {
    hosttest::ProgramFolder prog;
    TPluginHost host(nullptr, prog.path());
    const QString module = prog.path() + QStringLiteral("/HalvaneTestPanel.so");
    constexpr int kRounds = 25;
    for (int i = 0; i < kRounds; ++i) {
        Dialogs::Recorder rec;
        const bool hints = i % 2 == 0;
        ASSERT_EQ(host.OpenDeviceConfigForm(
                      hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2.11.4")), true, hints),
                  TDeviceConfigResult::PanelRun);
        ASSERT_TRUE(rec.Requests().empty()) << qPrintable(hosttest::texts(rec).join(" | "));
        void* still = dlopen(module.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_EQ(still, nullptr) << "round " << i;
        // Whatever the main loop does next must not touch the module's code.
        QCoreApplication::processEvents();
    }
    const QStringList record = prog.record();
    EXPECT_EQ(record.count(QStringLiteral("destroy")), kRounds);
    EXPECT_EQ(record.count(QStringLiteral("leftover deleted")), kRounds);
    EXPECT_EQ(record.count(QStringLiteral("late call")), kRounds);
    EXPECT_EQ(record.count(QStringLiteral("returned published=0")), kRounds);
    EXPECT_EQ(record.filter(QStringLiteral("shown published=1 modal=1")).size(), kRounds);
}

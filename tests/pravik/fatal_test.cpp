// The failures that end the application: a channel that cannot be read
// while a K8 panel opens, and a description file that is missing. Their own
// program, since the application ends in it.
#include "HostSupport.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

using namespace iotest;

TEST(PravikFatal, AChannelThatCannotBeReadEndsTheApplication) {
    const std::string a = "127.0.30.30";
    auto& u = env().unit("Pravik K8", a);
    u.failWith(0);
    u.dropRequestsNaming(oidOf("PravikK8", "CH3 Input Processing/Compressor/Compressor", "dsp_bypass"), true);
    HostTarget t(a, QStringLiteral("Pravik K8"), false);
    Dialogs::Recorder rec;
    PanelWatcher watch({});
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    host.OpenDeviceConfigForm(t.target, false, true);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings-GetLocalChannelData."));
    EXPECT_TRUE(AppServices::TerminateRequested());
    // Channels 1 and 2 were read, nothing after channel 3 was asked.
    for (auto& e : env().journal(a, 0xA0))
        for (auto& vb : e.varbinds)
            EXPECT_NE(vb.first, oidOf("PravikK8", "CH4 Input Processing/Compressor/Compressor", "dsp_bypass"));
}

TEST(PravikFatal, AMissingDescriptionFileGivesItsErrorAndNoPanel) {
    QTemporaryDir prog;
    for (const char* f : {"PravikV2.so", "libQuenlorComponents.so", "libcruncher.so", "QuenlorSetup.ini"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(HALVANE_BIN_DIR "/") + f, prog.path() + "/" + f)) << f;
    env().unit("Pravik V2", "127.0.30.31");
    HostTarget t("127.0.30.31", QStringLiteral("Pravik V2"), false);
    Dialogs::Recorder rec;
    PanelWatcher watch({});
    env().agent().clearJournal();
    TPluginHost host(nullptr, prog.path());
    host.OpenDeviceConfigForm(t.target, false, true);
    EXPECT_EQ(watch.panels, 0);
    ASSERT_GE(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Error, cannot read DSP configuration for: \n\nExiting..."));
    for (auto& e : env().journal("127.0.30.31"))
        for (auto& vb : e.varbinds)
            EXPECT_EQ(vb.first.rfind("1.3.6.1.3.9999", 0), std::string::npos) << vb.first;
}

// Through the program's host: a channel that cannot be read while a K8
// panel opens (the panel opens all the same; the application goes on), and a
// description file that is missing, which ends the application. Their own
// program, since the application ends in it.
#include "HostSupport.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

using namespace iotest;

TEST(PravikFatal, AChannelThatCannotBeReadLeavesThePanelOpen) {
    const std::string a = "127.0.30.30";
    auto& u = env().unit("Pravik K8", a);
    u.failWith(0);
    u.dropRequestsNaming(oidOf("PravikK8", "CH3 Input Processing/Compressor/Compressor", "dsp_bypass"), true);
    HostTarget t(a, QStringLiteral("Pravik K8"), false);
    Dialogs::Recorder rec;
    // Which strips the panel let the user touch: channels 3-8 were not read.
    std::vector<bool> usable;
    PanelWatcher watch([&](QDialog* d) {
        for (int c = 1; c <= 8; ++c) {
            const QWidget* fader = d->findChild<QWidget*>(QStringLiteral("fdrGain%1").arg(c));
            usable.push_back(fader && fader->isEnabled());
        }
    });
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    host.OpenDeviceConfigForm(t.target, false, true);
    u.dropRequestsNaming(oidOf("PravikK8", "CH3 Input Processing/Compressor/Compressor", "dsp_bypass"), false);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("errorStatus:40 in GetCurrentSettings-GetLocalChannelData."));
    EXPECT_FALSE(AppServices::TerminateRequested());
    EXPECT_EQ(watch.panels, 1);
    EXPECT_EQ(usable, (std::vector<bool>{true, true, false, false, false, false, false, false}));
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

// The Grellan monitor dialog driven offscreen: its lists from ALSA's null
// devices (a test configuration) and from scripted lists, and what Start and
// Stop hand to the monitor.
#include "Grellancontrolform.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/ThreadRefusal.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

namespace {

const bool kConfig = setenv("ALSA_CONFIG_PATH", HALVANE_FIXTURES_DIR "/alsa/null-devices.conf", 1) == 0;

struct RecordingMonitor : GN_MonitorInterface {
    QStringList calls;
    QStringList listed;  // the device names each Start was given
    long result = GN_OK;
    std::string error;
    long Start(long in, long out) override {
        calls << QString("Start %1 %2").arg(in).arg(out);
        return result;
    }
    long StartListed(long in, long out, const std::string& inPcm, const std::string& outPcm) override {
        listed << QString::fromStdString(inPcm + " " + outPcm);
        return Start(in, out);
    }
    long Stop() override {
        calls << "Stop";
        return GN_OK;
    }
    std::string LastError() const override { return error; }
};

// A device list with devices whose query fails, or that cannot be read.
struct ScriptedDevices : Audio::IDeviceEnumerator {
    std::map<Audio::Direction, int> counts;
    std::set<std::pair<Audio::Direction, int>> failing;
    bool throwOnPlayback = false;
    int Count(Audio::Direction d) override {
        if (d == Audio::Direction::Playback && throwOnPlayback) throw Audio::AudioError("no list");
        return counts[d];
    }
    std::optional<Audio::DeviceCaps> Query(Audio::Direction d, int n) override {
        if (failing.count({d, n})) return std::nullopt;
        const char* kind = d == Audio::Direction::Capture ? "In" : "Out";
        return Audio::DeviceCaps{"pcm" + std::to_string(n), std::string(kind) + " " + std::to_string(n)};
    }
};

QStringList entries(const QComboBox* cb) {
    QStringList out;
    for (int i = 0; i < cb->count(); ++i) out << cb->itemText(i);
    return out;
}

TEST(GrellanMonitorForm, ListsTheNullDevicesAndLeavesOutTheOneThatFails) {
    ASSERT_TRUE(kConfig);
    RecordingMonitor monitor;
    TGrellanCtlForm form(nullptr, monitor);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Grellan Monitor");
    const QStringList expected{"0 Null Device A", "2 Null Device B, Second line"};
    EXPECT_EQ(entries(form.cbInputDevices), expected);
    EXPECT_EQ(entries(form.cbOutputDevices), expected);
    EXPECT_EQ(form.cbInputDevices->currentIndex(), 0);
    EXPECT_EQ(form.cbOutputDevices->currentIndex(), 0);

    const QString shots = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(shots);
    form.grab().save(shots + "/grellan_monitor_form.png");

    // The second entry is device 2, not list position 1; the names go with
    // the numbers.
    form.cbInputDevices->setCurrentIndex(1);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    EXPECT_EQ(monitor.calls, (QStringList{"Start 2 0", "Stop"}));
    EXPECT_EQ(monitor.listed, QStringList{"grellan_null_b grellan_null_a"});
}

// A Start the monitor refuses is said, with the monitor's own reason.
TEST(GrellanMonitorForm, AFailedStartIsSaidWithTheMonitorsReason) {
    Dialogs::Recorder recorder;
    ScriptedDevices devices;
    devices.counts = {{Audio::Direction::Capture, 2}, {Audio::Direction::Playback, 2}};
    RecordingMonitor monitor;
    TGrellanCtlForm form(nullptr, monitor, &devices);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    EXPECT_TRUE(recorder.Requests().empty());
    monitor.result = GN_E_OPEN;
    monitor.error = "cannot open pcm1: Device or resource busy";
    form.cbOutputDevices->setCurrentIndex(1);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    ASSERT_EQ(recorder.Requests().size(), 1u);
    EXPECT_EQ(recorder.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(recorder.Requests()[0].text,
              "The Grellan monitor could not start: cannot open pcm1: Device or resource busy");
    EXPECT_EQ(monitor.listed, (QStringList{"pcm0 pcm0", "pcm0 pcm1"}));
}

// Descriptors of this process the null sound devices hold (a playback device
// keeps /dev/null open, a capture device /dev/full).
int soundDescriptors() {
    int n = 0;
    const QDir fds("/proc/self/fd");
    for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        if (target == "/dev/null" || target == "/dev/full") ++n;
    }
    return n;
}

// The system refuses the monitor's copy thread: the dialog says so with the
// reason (no exception leaves the button's slot, which would end the
// program), nothing runs, both sound devices are closed again, and Start
// works once a thread can be had.
TEST(GrellanMonitorForm, ACopyThreadTheSystemRefusesIsSaidAndBothDevicesClosed) {
    ASSERT_TRUE(kConfig);
    Dialogs::Recorder recorder;
    GN_Monitor monitor;
    TGrellanCtlForm form(nullptr, monitor);
    form.cbOutputDevices->setCurrentIndex(1);
    const int before = soundDescriptors();
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
    }
    ASSERT_EQ(recorder.Requests().size(), 1u);
    EXPECT_EQ(recorder.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(recorder.Requests()[0].text, "The Grellan monitor could not start: the copy thread could not be "
                                           "started: Resource temporarily unavailable");
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ(soundDescriptors(), before);

    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    EXPECT_TRUE(monitor.IsRunning()) << monitor.LastError();
    EXPECT_TRUE(monitor.LastError().empty()) << monitor.LastError();
    EXPECT_EQ(soundDescriptors(), before + 2);  // what the count above would have seen left open
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    EXPECT_EQ(soundDescriptors(), before);
    EXPECT_EQ(recorder.Requests().size(), 1u);
}

// Sound devices that came or went while the dialog was open: the real
// monitor starts what the entry showed or nothing, and says why. A device
// added after the listed ones leaves their numbers alone; one added before
// them moves every number on, and the shown device is not taken for another.
TEST(GrellanMonitorForm, StartTakesTheDeviceShownOrNothing) {
    ASSERT_TRUE(kConfig);
    const QByteArray fixture = qgetenv("ALSA_CONFIG_PATH");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile added(dir.filePath("added.conf"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("pcm.grellan_null_new {\n    type null\n    hint {\n        show on\n"
                "        description \"Null Device New\"\n    }\n}\n");
    added.close();
    struct Case {
        const char* name;
        QByteArray path;
        bool starts;
    };
    const Case cases[] = {
        {"added after", fixture + ":" + QFile::encodeName(added.fileName()), true},
        {"added before", QFile::encodeName(added.fileName()) + ":" + fixture, false},
    };
    for (const Case& c : cases) {
        qputenv("ALSA_CONFIG_PATH", fixture);
        Dialogs::Recorder recorder;
        GN_Monitor monitor;
        TGrellanCtlForm form(nullptr, monitor);
        ASSERT_EQ(form.cbInputDevices->count(), 2) << c.name;
        form.cbInputDevices->setCurrentIndex(1);  // "2 Null Device B, Second line"
        qputenv("ALSA_CONFIG_PATH", c.path);
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
        EXPECT_EQ(monitor.IsRunning(), c.starts) << c.name << ": " << monitor.LastError();
        if (c.starts) {
            EXPECT_TRUE(recorder.Requests().empty()) << c.name;
        } else {
            ASSERT_EQ(recorder.Requests().size(), 1u) << c.name;
            EXPECT_EQ(recorder.Requests()[0].kind, Dialogs::Kind::Warning);
            EXPECT_EQ(recorder.Requests()[0].text,
                      "The Grellan monitor could not start: the sound devices have changed since they were "
                      "listed: source 2 is no longer grellan_null_b");
        }
        monitor.Stop();
    }
    qputenv("ALSA_CONFIG_PATH", fixture);
}

TEST(GrellanMonitorForm, StartAndStopRunTheRealMonitor) {
    GN_Monitor monitor;
    TGrellanCtlForm form(nullptr, monitor);
    form.show();
    form.cbOutputDevices->setCurrentIndex(1);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    EXPECT_TRUE(monitor.IsRunning()) << monitor.LastError();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (monitor.FramesCopied() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(monitor.FramesCopied(), 0u);
    QTest::mouseClick(form.btnStop, Qt::LeftButton);
    EXPECT_FALSE(monitor.IsRunning());
}

TEST(GrellanMonitorForm, EntriesAfterAFailedQueryKeepTheirNumbers) {
    ScriptedDevices devices;
    devices.counts = {{Audio::Direction::Capture, 4}, {Audio::Direction::Playback, 3}};
    devices.failing = {{Audio::Direction::Capture, 0}, {Audio::Direction::Capture, 2},
                       {Audio::Direction::Playback, 1}};
    RecordingMonitor monitor;
    TGrellanCtlForm form(nullptr, monitor, &devices);
    EXPECT_EQ(entries(form.cbInputDevices), (QStringList{"1 In 1", "3 In 3"}));
    EXPECT_EQ(entries(form.cbOutputDevices), (QStringList{"0 Out 0", "2 Out 2"}));
    struct Case {
        int in;
        int out;
        const char* call;
    };
    for (const Case c : {Case{0, 0, "Start 1 0"}, Case{1, 1, "Start 3 2"}, Case{1, 0, "Start 3 0"}}) {
        form.cbInputDevices->setCurrentIndex(c.in);
        form.cbOutputDevices->setCurrentIndex(c.out);
        monitor.calls.clear();
        QTest::mouseClick(form.btnStart, Qt::LeftButton);
        EXPECT_EQ(monitor.calls, QStringList{c.call});
    }
}

TEST(GrellanMonitorForm, NoOutputDevicesPassesMinusOne) {
    ScriptedDevices devices;
    devices.counts = {{Audio::Direction::Capture, 2}, {Audio::Direction::Playback, 0}};
    RecordingMonitor monitor;
    TGrellanCtlForm form(nullptr, monitor, &devices);
    EXPECT_EQ(form.cbOutputDevices->count(), 0);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    // Stop without a Start before it is passed on as it is.
    TGrellanCtlForm second(nullptr, monitor, &devices);
    QTest::mouseClick(second.btnStop, Qt::LeftButton);
    EXPECT_EQ(monitor.calls, (QStringList{"Start 0 -1", "Stop"}));
}

TEST(GrellanMonitorForm, AListThatCannotBeReadShowsTheErrorAndOpensAnyway) {
    Dialogs::Recorder recorder;
    ScriptedDevices devices;
    devices.counts = {{Audio::Direction::Capture, 2}};
    devices.throwOnPlayback = true;
    RecordingMonitor monitor;
    TGrellanCtlForm form(nullptr, monitor, &devices);
    ASSERT_EQ(recorder.Requests().size(), 1u);
    EXPECT_EQ(recorder.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(recorder.Requests()[0].text, "Grellan: Unable to initialise monitor");
    EXPECT_EQ(entries(form.cbInputDevices), (QStringList{"0 In 0", "1 In 1"}));
    EXPECT_EQ(form.cbOutputDevices->count(), 0);
    QTest::mouseClick(form.btnStart, Qt::LeftButton);
    EXPECT_EQ(monitor.calls, QStringList{"Start 0 -1"});
}

}  // namespace

// The meter thread of the Pravik and Zunder panels: its formulas, the
// prepared list of each model against cnsim, loss counting, "Meters
// Enabled", and its lookup failures.
#include "IoMeterThread.h"
#include "tests/support/SilenceListener.h"
#include "PravikTestSupport.h"

#include <QPointer>

using namespace iotest;
using namespace std::chrono_literals;

namespace {

// Bundles a meter thread with panel callbacks that append each update, failure text and fatal text
// to lists. Because members are destroyed in reverse order, t goes first, before the receiver its
// fatal handler is attached to and before the lists its callbacks write to.
struct MeterRun {
    QObject receiver;
    std::vector<TIoMeterThread::Values> updates;
    QStringList failed, fatal;
    std::unique_ptr<TIoMeterThread> t;
    MeterRun(const TIoMeterModel& m, const std::string& address, const QString& folder = QStringLiteral(HALVANE_BIN_DIR)) {
        TIoMeterThread::Panel p;
        p.update = [this](const TIoMeterThread::Values& v) { updates.push_back(v); };
        p.showUpdateFailed = [this](const QString& s) { failed << s; };
        t = std::make_unique<TIoMeterThread>(m, address, folder, p);
        t->SetOnFatal(&receiver, [this](const QString& s) { fatal << s; });
        // The 1 ms period keeps the tests' waits short.
        t->SetPeriod(1ms, 5);
    }
};

}  // namespace

// Rounding and truncation differ only just below a step: 1<<19 gives 40 rounded but 39 truncated,
// while 15032 and 15033 sit on either side of the step from 0 to 1. Zero maps to 0 for both Level
// and Reduction, yet Reduction(1) is 187, so the smallest non-zero word gives the largest
// reduction. The K8 and J3 models round; the V2 and Zunder K8 models truncate.
TEST(IoMeters, LevelAndReductionTable) {
    struct Case {
        uint32_t stored;
        int rounded, truncated;
    };
    const Case cases[] = {{2147483648u, 130, 130}, {1u << 19, 40, 39}, {15032, 0, 0}, {15033, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(TIoMeterThread::Level(c.stored, true), c.rounded) << c.stored;
        EXPECT_EQ(TIoMeterThread::Level(c.stored, false), c.truncated) << c.stored;
    }
    EXPECT_EQ(TIoMeterThread::Reduction(1u << 30), 6);
    EXPECT_EQ(TIoMeterThread::Reduction(0), 0);
    EXPECT_EQ(TIoMeterThread::Reduction(1), 187);
    EXPECT_TRUE(TIoMeterModel::PravikK8().roundLevels);
    EXPECT_TRUE(TIoMeterModel::PravikJ3().roundLevels);
    EXPECT_FALSE(TIoMeterModel::PravikV2().roundLevels);
    EXPECT_FALSE(TIoMeterModel::ZunderK8().roundLevels);
}

TEST(IoMeters, OneGetOfEachModelsListInItsOrder) {
    struct Case {
        const TIoMeterModel* m;
        const char* unit;
        const char* address;
        std::vector<std::pair<QString, QString>> expected;   // block, param of some entries by index
        size_t entries;
    };
    const Case cases[] = {
        {&TIoMeterModel::PravikK8(), "Pravik K8", "127.0.28.2",
         {{"Processed Input Meters", "pk_1"}, {"CH1 Input Processing/Compressor/Compressor", "dsp_reduction"},
          {"CS496122/NetTX Levels", "channel_clip_1"}},
         24},
        {&TIoMeterModel::PravikJ3(), "Pravik J3", "127.0.28.3",
         {{"Processed Input Meters", "pk_1"}, {"CH1 Input Processing/Compressor/Compressor", "dsp_reduction"},
          {"CS496122/NetTX Levels", "channel_clip_1"}},
         15},
        {&TIoMeterModel::PravikV2(), "Pravik V2", "127.0.28.4",
         {{"Raw Input Meters", "pk_1"}, {"CN IN Meters", "pk_1"}, {"CN Out Meters", "pk_1"}},
         24},
        {&TIoMeterModel::ZunderK8(), "Zunder K8", "127.0.28.5",
         {{"CS496122/DAO Levels", "channel_clip_1"}, {"Local Out Meters", "pk_1"}},
         16},
        {&TIoMeterModel::ZunderV2(), "Zunder V2", "127.0.28.6",
         {{"CS496122/DAO Levels", "channel_clip_1"}, {"Local Out Meters", "pk_1"}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        env().unit(c.unit, c.address);
        // The text before the first '[' of the model's file name is the model part used to build
        // each entry's OID.
        const QString model = QString::fromStdString(c.m->file).section('[', 0, 0);
        MeterRun run(*c.m, c.address);
        run.t->Resume();
        // Waiting for two updates ensures at least one full GET has been answered before the
        // journal is read.
        ASSERT_TRUE(waitUntil([&] { return run.updates.size() >= 2; }));
        // The thread is destroyed before the journal is read, so only requests already sent are
        // inspected.
        run.t.reset();
        auto gets = env().journal(c.address, 0xA0);
        ASSERT_FALSE(gets.empty());
        const auto& g = gets.front();
        ASSERT_EQ(g.varbinds.size(), c.entries);
        // A six-block order is checked at fixed indices 0, 2 and 10; any other order is taken as
        // equal groups, so with 24 entries over three blocks, group is 8 and expected entry k is
        // compared at index 8k.
        const size_t group = c.m->listOrder.size() == 6 ? 2 : c.entries / c.m->listOrder.size();
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(g.varbinds[k == 0 ? 0 : (c.m->listOrder.size() == 6 ? (k == 1 ? 2 : 10) : k * group)].first,
                      oidOf(model, c.expected[k].first, c.expected[k].second))
                << k;
        // A fatal report here would mean some entry of the model's list failed its lookup.
        EXPECT_TRUE(run.fatal.isEmpty()) << run.fatal.join("|").toStdString();
    }
}

// The dynamic values are chosen near the table test's inputs: one word under 1<<19, one under
// 1<<30, the word -1 for both a level and a reduction, and one set and one clear clip.
TEST(IoMeters, WordsBecomeLevelsReductionsAndClips) {
    const std::string a = "127.0.28.10";
    auto& u = env().unit("Pravik K8", a);
    u.setDynamic(oidOf("PravikK8", "Processed Input Meters", "pk_1"), [] { return cnsim::Value::makeInt((1 << 19) - 1); });
    u.setDynamic(oidOf("PravikK8", "Processed Input Meters", "pk_2"), [] { return cnsim::Value::makeInt(-1); });
    u.setDynamic(oidOf("PravikK8", "CH1 Input Processing/Compressor/Compressor", "dsp_reduction"),
                 [] { return cnsim::Value::makeInt((1 << 30) - 1); });
    u.setDynamic(oidOf("PravikK8", "CH2 Input Processing/Compressor/Compressor", "dsp_reduction"),
                 [] { return cnsim::Value::makeInt(-1); });
    u.setDynamic(oidOf("PravikK8", "CS496122/NetTX Levels", "channel_clip_1"), [] { return cnsim::Value::makeInt(1); });
    u.setDynamic(oidOf("PravikK8", "CS496122/NetTX Levels", "channel_clip_2"), [] { return cnsim::Value::makeInt(0); });
    MeterRun run(TIoMeterModel::PravikK8(), a);
    run.t->Resume();
    ASSERT_TRUE(waitUntil([&] { return !run.updates.empty(); }));
    const auto v = run.updates.back();
    // (1<<19)-1 still rounds to 40, because the K8 model rounds levels; a truncating model would
    // show 39 even at 1<<19.
    EXPECT_EQ(v.levels[0], 40);
    EXPECT_EQ(v.levels[1], 0);
    // (1<<30)-1 gives 6, the same as 1<<30 in the table test, and the word -1 gives 0 just as 0
    // does.
    EXPECT_EQ(v.reductions[0], 6);
    EXPECT_EQ(v.reductions[1], 0);
    EXPECT_TRUE(v.clips[0]);
    EXPECT_FALSE(v.clips[1]);
}

// After the unit is unplugged, time-outs pile up and the failure text is reported once at the
// sixth. Only an answered request resets the count, and a later run of three time-outs adds no
// second report.
TEST(IoMeters, TheSixthTimeOutIsReportedOnceAndASuccessRearms) {
    const std::string a = "127.0.28.11";
    auto& u = env().unit("Zunder V2", a);
    MeterRun run(TIoMeterModel::ZunderV2(), a);
    run.t->Resume();
    ASSERT_TRUE(waitUntil([&] { return !run.updates.empty(); }));
    u.unplug();
    ASSERT_TRUE(waitUntil([&] { return run.t->TimeoutCount() >= 6; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return !run.failed.isEmpty(); }, 5s));
    // Further time-outs go unreported.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(run.failed, QStringList{QStringLiteral("SNMP update failed.")});
    u.replug();
    ASSERT_TRUE(waitUntil([&] { return run.t->TimeoutCount() == 0; }, 5s));
    // An error answer neither counts nor re-arms.
    u.unplug();
    ASSERT_TRUE(waitUntil([&] { return run.t->TimeoutCount() >= 3; }, 10s));
    u.replug();
    // With error status 5 the unit answers, but the count stays at three or more: an error answer
    // neither resets it nor adds to it. Status 0 restores normal answers, which reset it to zero.
    u.failWith(5);
    waitUntil([] { return false; }, 200ms);
    EXPECT_GE(run.t->TimeoutCount(), 3);
    u.failWith(0);
    ASSERT_TRUE(waitUntil([&] { return run.t->TimeoutCount() == 0; }, 5s));
    // The count never reached six the second time, so the single report from the first outage is
    // still the only one.
    EXPECT_EQ(run.failed.size(), 1);
}

TEST(IoMeters, MetersDisabledSendNothingAndShowNothing) {
    const std::string a = "127.0.28.12";
    env().unit("Pravik J3", a);
    MeterRun run(TIoMeterModel::PravikJ3(), a);
    // Clearing the flag before Resume means the thread never sends anything; setting it back to 1
    // later brings updates without restarting the thread.
    run.t->MetersEnabled = 0;
    env().agent().clearJournal();
    run.t->Resume();
    waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(env().journal(a).empty());
    EXPECT_TRUE(run.updates.empty());
    run.t->MetersEnabled = 1;
    EXPECT_TRUE(waitUntil([&] { return !run.updates.empty(); }));
}

// Each fixture breaks the description of one entry, and the fatal text names either its block or
// its param, following each case's last field. The last case passes an empty block and param with
// the fixture's fourth argument set and expects an empty name.
TEST(IoMeters, LookupFailuresNameTheirEntry) {
    struct Case {
        const TIoMeterModel* m;
        const char* model;
        QString block, param;
        QString name;   // in the report; "-" for no report
    };
    const Case cases[] = {
        {&TIoMeterModel::PravikV2(), "PravikV2", "CH1 Input Processing/Low Shelf", "clip",
         "CH1 Input Processing/Low Shelf"},
        {&TIoMeterModel::PravikK8(), "PravikK8", "Processed Input Meters", "pk_3", "pk_3"},
        {&TIoMeterModel::PravikK8(), "PravikK8", "CH2 Input Processing/Compressor/Compressor", "dsp_reduction",
         "CH2 Input Processing/Compressor/Compressor"},
        {&TIoMeterModel::PravikJ3(), "PravikJ3", "CS496122/NetTX Levels", "channel_clip_4", "channel_clip_4"},
        {&TIoMeterModel::ZunderK8(), "ZunderK8", "Local Out Meters", "pk_2", "Local Out Meters"},
        {&TIoMeterModel::ZunderK8(), "ZunderK8", "CS496122/DAO Levels", "channel_clip_5", "channel_clip_5"},
        {&TIoMeterModel::PravikK8(), "PravikK8", {}, {}, ""},
    };
    env().unit("Pravik K8", "127.0.28.13");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        DescriptionFixture fx(QString::fromLatin1(c.model), c.block, c.param, c.block.isEmpty());
        MeterRun run(*c.m, "127.0.28.13", fx.path());
        env().agent().clearJournal();
        run.t->Resume();
        // The journal was cleared before Resume and is still empty after the fatal report, so a
        // failed lookup ends the run before any request is sent.
        ASSERT_TRUE(waitUntil([&] { return !run.fatal.isEmpty(); }));
        EXPECT_EQ(run.fatal, QStringList{QStringLiteral("Error, cannot ReadDSPOids for: \n") + c.name +
                                         QStringLiteral("\nExiting...")});
        run.t.reset();
        EXPECT_TRUE(env().journal("127.0.28.13").empty());
    }
}

TEST(IoMeters, TheSecondClipBlockServesWhenTheFirstIsMissing) {
    DescriptionFixture fx("PravikK8");
    {
        QFile f(fx.path() + "/PravikK8[DSP].xml");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray t = f.readAll();
        // Only one block name is altered in the description file; the test then checks just that
        // the thread starts without any fatal report.
        t.replace("CS496122/NetTX Levels", "CS496112/NetTX Levels");
        // readAll leaves the position at the end; resize(0) empties the file and moves the
        // position back to zero, so the write replaces the whole content.
        f.resize(0);
        f.write(t);
    }
    const std::string a = "127.0.28.14";
    env().unit("Pravik K8", a);
    MeterRun run(TIoMeterModel::PravikK8(), a, fx.path());
    run.t->Resume();
    ASSERT_TRUE(waitUntil([&] { return !run.updates.empty() || !run.fatal.isEmpty(); }));
    EXPECT_TRUE(run.fatal.isEmpty()) << run.fatal.join("|").toStdString();
}

// Terminate before Resume: the thread never runs its set-up, so the empty description raises no
// fatal report and no datagram reaches the agent's port.
TEST(IoMeters, AThreadThatNeverRanRunsNoSetUp) {
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    DescriptionFixture none("PravikK8", {}, {}, true);
    {
        MeterRun run(TIoMeterModel::PravikK8(), "127.0.28.15", none.path());
        run.t->Terminate();
        run.t->Resume();
        run.t.reset();
        // Processing events gives any fatal report posted to the receiver a chance to arrive
        // before the empty check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(run.fatal.isEmpty());
    }
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}

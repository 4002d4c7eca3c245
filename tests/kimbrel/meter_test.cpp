// The Kimbrel meter thread: its formulas, its lookups, and against cnsim
// which lists it reads on which page, what it hands the panel, the loss rule
// and the pause.
#include "KimbrelMeterThread.h"
#include "KimbrelTestSupport.h"

#include "platform/dspxml/dspconductorxml.h"

#include <QCoreApplication>

#include <functional>

#include <thread>

using namespace kimbreltest;
using namespace std::chrono_literals;

namespace {

// Each MeterRun owns one meter thread, and the thread starts held until a test calls Resume; its
// panel callbacks append snapshots and failure texts, and its fatal callback stores the last fatal
// text.
struct MeterRun {
    std::vector<TKimbrelMeterThread::Snapshot> snaps;
    QStringList failed;
    // It runs inside showUpdateFailed right after the text is appended, so a test can sample the
    // request journal at the moment of the report.
    std::function<void()> onFailed;   // runs as the report is shown
    QString fatal;
    // It is declared before t, so it is destroyed after the thread object it gives a context to.
    QObject receiver;
    std::unique_ptr<TKimbrelMeterThread> t;
    MeterRun(bool poe, const std::string& address, const QString& folder = QStringLiteral(HALVANE_BIN_DIR)) {
        TKimbrelMeterThread::Panel p;
        p.update = [this](const TKimbrelMeterThread::Snapshot& s) { snaps.push_back(s); };
        p.showUpdateFailed = [this](const QString& s) {
            failed << s;
            if (onFailed)
                onFailed();
        };
        t = std::make_unique<TKimbrelMeterThread>(poe, address, false, folder, p);
        t->SetOnFatal(&receiver, [this](const QString& text) { fatal = text; });
    }
    // Resume follows Terminate so that a thread still held paused can run on and see the request;
    // otherwise WaitFor could block.
    ~MeterRun() {
        t->Terminate();
        t->Resume();
        t->WaitFor();
    }
};

// 0xA0 is the SNMP GetRequest tag. The varbind count tells which object list a request read; for
// example, 36 is the channel-page meter list.
size_t getsOfSize(const std::string& address, size_t n) {
    size_t k = 0;
    for (auto& e : env().journal(address, 0xA0))
        k += e.varbinds.size() == n;
    return k;
}

}  // namespace

// Each table holds the raw word, and the call gets word + 1 with unsigned wrap. 0xFFFFFFFF becomes
// 0 (level 0), and 0xFFFFFFFE becomes 0xFFFFFFFF (level 137). Levels rise with the value, so 15032
// gives 0 and 15033 gives 1, while reductions fall, so 1 gives 187 and 2147483648 gives 0.
TEST(KimbrelMeter, LevelAndReductionFormulas) {
    struct Case {
        uint32_t word;
        int level;
    };
    for (const Case& c : {Case{0, 0}, {15031, 0}, {15032, 1}, {134217727, 100}, {1073741823, 122},
                          {2147483647u, 130}, {0xFFFFFFFFu, 0}, {0xFFFFFFFEu, 137}})
        EXPECT_EQ(TKimbrelMeterThread::LevelPosition(c.word + 1u), c.level) << c.word;
    for (const Case& c : {Case{2147483647u, 0}, {1073741823, 6}, {0, 187}, {0xFFFFFFFFu, 0}})
        EXPECT_EQ(TKimbrelMeterThread::ReductionPosition(c.word + 1u), c.level) << c.word;
}

TEST(KimbrelMeter, LooksUpEachModelsObjectsWithTheFallbackBlocks) {
    // The PoE model looks up 105 objects and the other model 93.
    EXPECT_EQ(TKimbrelMeterThread::LookupOrder(true).size(), 105u);
    EXPECT_EQ(TKimbrelMeterThread::LookupOrder(false).size(), 93u);
    // A file with only the older converter blocks works.
    XmlFolder folder(false);
    {
        QFile f(folder.path() + "/Kimbrel[DSP].xml");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Every CS496122/ block prefix is rewritten to CS496112/, so the thread must find all its
        // objects under the older names.
        QString text = QString::fromUtf8(f.readAll()).replace("CS496122/", "CS496112/");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    unit(false, "127.0.27.2");
    MeterRun r(false, "127.0.27.2", folder.path());
    r.t->Resume();
    // Two snapshots and no fatal text show that every lookup succeeded.
    EXPECT_TRUE(tessarotest::waitUntil([&] { return r.snaps.size() >= 2; }, 5000ms));
    EXPECT_TRUE(r.fatal.isEmpty());
}

TEST(KimbrelMeter, MissingObjectsAreFatalWithTheirNames) {
    XmlFolder none(true, {}, {}, true);
    // The fatal text names the CS496112 block even though this folder was built around the
    // CS496122 one.
    XmlFolder both(true, "CS496122/DAO Levels", "channel_clip_1");
    unit(true, "127.0.27.3");
    for (auto [folder, text] : {std::pair{none.path(), QStringLiteral("Read ReadDSPOids failed: \nLoading File ")},
                                {both.path(), QStringLiteral("Read ReadDSPOids failed: \nCS496112/DAO Levels channel_clip_1")}}) {
        // A fresh run is made for each folder, and its destructor joins the thread before the next
        // one starts.
        MeterRun r(true, "127.0.27.3", folder);
        r.t->Resume();
        EXPECT_TRUE(tessarotest::waitUntil([&] { return !r.fatal.isEmpty(); }, 5000ms));
        EXPECT_EQ(r.fatal, text);
    }
}

TEST(KimbrelMeter, ReadsThePagesListsAndHandsOverSnapshots) {
    unit(true, "127.0.27.4");
    MeterRun r(true, "127.0.27.4");
    r.t->Resume();
    ASSERT_TRUE(tessarotest::waitUntil([&] { return r.snaps.size() >= 3; }, 5000ms));
    // Channel pages: meters 36, input clips 24, output clips 28.
    EXPECT_GE(getsOfSize("127.0.27.4", 36), 2u);
    EXPECT_GE(getsOfSize("127.0.27.4", 24), 2u);
    EXPECT_GE(getsOfSize("127.0.27.4", 28), 2u);
    // A 25-entry request belongs to the matrix page, so none may appear before MatrixPage is set.
    EXPECT_EQ(getsOfSize("127.0.27.4", 25), 0u);
    const auto& s = r.snaps.back();
    EXPECT_FALSE(s.matrix);
    // The 52 clips are the 24 input and 28 output clip entries.
    ASSERT_EQ(s.levels.size(), 28u);
    EXPECT_GT(s.levels[0], 0);   // cnsim's meters move between about -40 and -6 dB
    EXPECT_EQ(s.reductions.size(), 8u);
    EXPECT_EQ(s.clips.size(), 52u);
    // The matrix page: meters 25 and clips 16 only.
    r.t->MatrixPage = 1;
    QCoreApplication::processEvents();
    const size_t before = r.snaps.size();
    ASSERT_TRUE(tessarotest::waitUntil([&] { return r.snaps.size() >= before + 3; }, 5000ms));
    EXPECT_GE(getsOfSize("127.0.27.4", 25), 1u);
    EXPECT_GE(getsOfSize("127.0.27.4", 16), 1u);
    EXPECT_TRUE(r.snaps.back().matrix);
    EXPECT_GT(r.snaps.back().matrixLevels[0], 0);
}

TEST(KimbrelMeter, MetersDisabledSendNothingAndAPauseHoldsBetweenCycles) {
    unit(false, "127.0.27.5");
    MeterRun r(false, "127.0.27.5");
    // With meters disabled, snapshots still arrive, but the unit's journal stays empty.
    r.t->MetersEnabled = 0;
    r.t->Resume();
    ASSERT_TRUE(tessarotest::waitUntil([&] { return r.snaps.size() >= 3; }, 5000ms));
    EXPECT_TRUE(env().journal("127.0.27.5").empty());
    r.t->MetersEnabled = 1;
    ASSERT_TRUE(tessarotest::waitUntil([&] { return !env().journal("127.0.27.5").empty(); }, 5000ms));
    r.t->Pause();
    const size_t n = env().journal("127.0.27.5").size();
    // Nothing new may be requested during the pause, even across several cycle lengths.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(env().journal("127.0.27.5").size(), n);
    r.t->Resume();
    ASSERT_TRUE(tessarotest::waitUntil([&] { return env().journal("127.0.27.5").size() > n; }, 5000ms));
}

TEST(KimbrelMeter, TimeOutsAreReportedOnceAtTheSixthAndOddAnswersEndNothing) {
    auto& u = unit(true, "127.0.27.6");
    MeterRun r(true, "127.0.27.6");
    // Every request goes unanswered, so each cycle times out.
    u.dropAll(true);
    r.t->Resume();
    ASSERT_TRUE(tessarotest::waitUntil([&] { return !r.failed.isEmpty(); }, 10000ms));
    // The extra wait and event pass show that no second report follows the first.
    std::this_thread::sleep_for(1500ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.failed, QStringList{QStringLiteral("SNMP update failed.")});
    u.dropAll(false);
    // A meter answered with the wrong type is a failed reading, nothing more.
    TDspConductorXml xml;
    ASSERT_TRUE(xml.LoadDeliverableXMLFile(HALVANE_BIN_DIR "/KimbrelPoE[DSP].xml"));
    // Only this one meter is answered with the wrong type; snapshots keep coming and nothing turns
    // fatal.
    u.wrongTypeFor(bare(xml.FindDeviceParameterOID("Raw Input Meters", "pk_1")), true);
    const size_t before = r.snaps.size();
    ASSERT_TRUE(tessarotest::waitUntil([&] { return r.snaps.size() >= before + 3; }, 5000ms));
    EXPECT_TRUE(r.fatal.isEmpty());
    u.wrongTypeFor(bare(xml.FindDeviceParameterOID("Raw Input Meters", "pk_1")), false);
}

// A cycle whose meters answer but whose clip flags time out: the Kimbrel
// thread counts it (only its clip readings re-arm the count) and reports once
// at the sixth; the PoE thread re-arms on any reading and never reports, even
// with both of its clip lists lost.
TEST(KimbrelMeter, MetersAnsweringWhileTheClipListTimesOutCountAsTheModelSays) {
    const struct {
        bool poe;
        const char* address;
        // The PoE model has separate input and output clip lists; the Kimbrel model has one.
        std::vector<const char*> clipBlocks;   // the first object of each clip list
        size_t clipEntries;                    // of the (input) clip list
    } cases[] = {{false, "127.0.27.7", {"CH1 Input Processing/Low Shelf"}, 44},
                 {true, "127.0.27.8", {"CH1 Input Processing/High Pass", "CH1 Output Processing/Parametric 1"}, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.poe ? "KimbrelPoE" : "Kimbrel");
        auto& u = unit(c.poe, c.address);
        TDspConductorXml xml;
        ASSERT_TRUE(xml.LoadDeliverableXMLFile(std::string(HALVANE_BIN_DIR "/") + fileName(c.poe).toStdString()));
        std::vector<std::string> clips;
        for (const char* block : c.clipBlocks) {
            clips.push_back(bare(xml.FindDeviceParameterOID(block, "clip")));
            // Requests that name this clip object get no answer, while the meter lists still do.
            u.dropRequestsNaming(clips.back(), true);
        }
        MeterRun r(c.poe, c.address);
        size_t clipReadsAtReport = 0;
        // The callback records how many clip-list reads had gone out when the report appeared.
        r.onFailed = [&] { clipReadsAtReport = getsOfSize(c.address, c.clipEntries); };
        r.t->Resume();
        if (!c.poe) {
            ASSERT_TRUE(tessarotest::waitUntil([&] { return !r.failed.isEmpty(); }, 10000ms));
            // Six cycles, each clip reading sent and retried once.
            EXPECT_EQ(clipReadsAtReport, 12u);
            // The meters kept answering all along.
            EXPECT_GE(getsOfSize(c.address, 32), 6u);
            const size_t reads = getsOfSize(c.address, c.clipEntries);
            // Eight more reads, four more cycles at two sends each, must not bring a second
            // report.
            ASSERT_TRUE(tessarotest::waitUntil([&] { return getsOfSize(c.address, c.clipEntries) >= reads + 8; }, 10000ms));
            EXPECT_EQ(r.failed, QStringList{QStringLiteral("SNMP update failed.")});
        } else {
            // This waits for many more clip reads than the six-cycle Kimbrel count of twelve; the
            // PoE thread re-arms on each meter reading and so still never reports.
            ASSERT_TRUE(tessarotest::waitUntil([&] { return getsOfSize(c.address, c.clipEntries) >= 20; }, 15000ms));
            QCoreApplication::processEvents();
            EXPECT_TRUE(r.failed.isEmpty());
            // The count stays at most 1 because each answered meter list resets it.
            EXPECT_LE(r.t->TimeoutCount(), 1);
        }
        // The drops are cleared so the next case and test start with a responsive unit.
        for (const std::string& clip : clips)
            u.dropRequestsNaming(clip, false);
    }
}

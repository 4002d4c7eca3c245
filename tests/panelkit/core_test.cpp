// The device core every panel's device object stands on: the table looked up
// with fallbacks and the model's failure text, nothing sent after a failure,
// partner writes in one PDU, single numbers of the right type only.
#include "DspDeviceCore.h"
#include "ReadAgain.h"
#include "UnitValues.h"
#include "platform/dspxml/dspconductorxml.h"
#include "tests/support/Description.h"
#include "tests/support/EventWait.h"
#include "tests/support/ThreadCpu.h"
#include "tests/tessaro/TessaroTestSupport.h"

#include <QCheckBox>

#include <cmath>
#include <optional>
#include <set>

using namespace tessarotest;

namespace {

std::string oid(const char* block, const char* param) {
    return halvane::test::description(HALVANE_BIN_DIR "/Tessaro42Rev2[DSP].xml").FindDeviceParameterOID(block, param);
}

// Options of a core for the unit at IP whose fatal reports go to FATAL.
TDspDeviceCore::Options options(const std::string& ip, QStringList* fatal) {
    TDspDeviceCore::Options o;
    o.address = ip;
    o.folder = QStringLiteral(HALVANE_BIN_DIR);
    o.fatal = [fatal](const QString& t) { *fatal << t; };
    return o;
}

}  // namespace

TEST(DspDeviceCore, FallbackBlocksAndTheModelsFailureText) {
    const std::string ip = "127.0.26.20";
    env().unit(ip);
    QStringList fatal;
    TDspDeviceCore::Options o = options(ip, &fatal);
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    std::string g1, g2;
    EXPECT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"CS496122/Nothing", "g_1", &g1, "Input Processing/MaxGain"},
                                                        {"Input Processing/MaxGain", "g_2", &g2}}));
    EXPECT_EQ(g1, oid("Input Processing/MaxGain", "g_1"));
    EXPECT_TRUE(fatal.isEmpty());

    // The standard text, and a model's own.
    std::string x;
    EXPECT_FALSE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_9", &x}}));
    EXPECT_EQ(fatal.value(0), QStringLiteral("Error, cannot read DSP configuration for: \nInput Processing/MaxGain\nExiting..."));
    QStringList fatal2;
    o.fatal = [&](const QString& t) { fatal2 << t; };
    o.lookupFailText = [](const std::string& block, const std::string& param) {
        return QStringLiteral("Error retrieving DSP Configuration file...") + QString::fromStdString(block + "/" + param);
    };
    TDspDeviceCore other(o);
    EXPECT_FALSE(other.Resolve("Tessaro42Rev2[DSP].xml", {{"Gone", "p", &x}}));
    EXPECT_EQ(fatal2, QStringList{QStringLiteral("Error retrieving DSP Configuration file...Gone/p")});
}

TEST(DspDeviceCore, AfterAFailedSetUpNothingIsSent) {
    const std::string ip = "127.0.26.21";
    env().unit(ip);
    env().agent().clearJournal();
    QStringList fatal;
    TDspDeviceCore::Options o;
    o.address = ip;
    o.folder = QStringLiteral("/nonexistent");
    o.fatal = [&](const QString& t) { fatal << t; };
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    std::string g;
    EXPECT_FALSE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g}}));
    EXPECT_EQ(fatal, QStringList{QStringLiteral("Error, cannot read DSP configuration for: \n\nExiting...")});
    EXPECT_TRUE(core.Abandoned());
    const std::string real = oid("Input Processing/MaxGain", "g_1");
    int32_t v = 0;
    EXPECT_NE(core.Get({&real}, &v), 0);
    EXPECT_NE(core.Set({{&real, 1}}), 0);
    EXPECT_NE(core.SetInteger(real, 1), 0);
    EXPECT_TRUE(env().journal(ip).empty());
}

TEST(DspDeviceCore, PartnerWritesGoInOnePduInTheirShape) {
    const std::string ip = "127.0.26.22";
    env().unit(ip);
    QStringList fatal;
    TDspDeviceCore::Options o = options(ip, &fatal);
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    std::string g1, g2, a1, a2;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g1},
                                                        {"Input Processing/Analog 1/Low Shelf", "a", &a1},
                                                        {"Input Processing/MaxGain", "g_2", &g2},
                                                        {"Input Processing/Analog 2/Low Shelf", "a", &a2}}));
    using Shape = TDspDeviceCore::PartnerShape;
    struct Case {
        const char* what;
        Shape shape;
        std::vector<const std::string*> want;
        std::vector<int64_t> words;
    };
    const Case cases[] = {
        {"channel first", Shape::ChannelFirst, {&g1, &a1, &g2, &a2}, {11, 22, 11, 22}},
        {"partner first", Shape::PartnerFirst, {&g2, &a2, &g1, &a1}, {11, 22, 11, 22}},
        {"interleaved", Shape::Interleaved, {&g1, &g2, &a1, &a2}, {11, 11, 22, 22}},
    };
    for (const Case& c : cases) {
        env().agent().clearJournal();
        ASSERT_EQ(core.SetWithPartner({{&g1, 11}, {&a1, 22}}, {&g2, &a2}, c.shape), 0) << c.what;
        const auto j = env().journal(ip, 0xA3);
        ASSERT_EQ(j.size(), 1u) << c.what;
        ASSERT_EQ(j[0].varbinds.size(), 4u) << c.what;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ("." + j[0].varbinds[i].first, *c.want[i]) << c.what << " " << i;
            EXPECT_EQ(j[0].varbinds[i].second.integer, c.words[i]) << c.what << " " << i;
        }
    }
    // No partner: a plain write. A partner list of another length, or a
    // value without a word, sends nothing.
    env().agent().clearJournal();
    EXPECT_EQ(core.SetWithPartner({{&g1, 5}}, {}), 0);
    EXPECT_EQ(env().journal(ip, 0xA3).size(), 1u);
    env().agent().clearJournal();
    EXPECT_EQ(core.SetWithPartner({{&g1, 5}}, {&g2, &a2}), kNoIdentifier);
    EXPECT_EQ(core.SetWithPartner({{&g1, std::nullopt}}, {&g2}), kRefusedWord);
    EXPECT_TRUE(env().journal(ip).empty());
}

TEST(DspDeviceCore, ASingleNumberOfAnotherTypeIsAFailure) {
    const std::string ip = "127.0.26.23";
    auto& u = env().unit(ip);
    QStringList fatal;
    TDspDeviceCore::Options o = options(ip, &fatal);
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    const std::string mode = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.3";
    u.setValue(mode.substr(1), cnsim::Value::makeInt(1));
    int32_t v = 9;
    ASSERT_EQ(core.GetInteger(mode, &v), 0);
    EXPECT_EQ(v, 1);
    u.wrongTypeFor(mode.substr(1), true);
    v = 9;
    EXPECT_EQ(core.GetInteger(mode, &v), 5);
    EXPECT_EQ(v, 9);
    u.wrongTypeFor(mode.substr(1), false);
    u.setValue(mode.substr(1), cnsim::Value::makeGauge(7));
    ASSERT_EQ(core.GetInteger(mode, &v), 0);
    EXPECT_EQ(v, 7);
}

TEST(DspDeviceCore, DemoModeOpensNoSession) {
    const auto before = env().agent().datagramsReceived();
    QStringList fatal;
    TDspDeviceCore::Options o;
    o.address = "0.0.0.0";
    o.demo = true;
    o.folder = QStringLiteral(HALVANE_BIN_DIR);
    o.fatal = [&](const QString& t) { fatal << t; };
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    std::string g;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g}}));
    EXPECT_EQ(core.Set({{&g, 1}}), kNotConnected);
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_EQ(env().agent().datagramsReceived(), before);
}

TEST(DspDeviceCore, AWriteCarryingAValueTheUnitHasNotGivenIsNotSent) {
    const std::string ip = "127.0.26.29";
    env().unit(ip);
    QStringList fatal;
    TDspDeviceCore core(options(ip, &fatal));
    core.OpenSession(QStringLiteral("open"));
    std::string g1, g2;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml",
                             {{"Input Processing/MaxGain", "g_1", &g1}, {"Input Processing/MaxGain", "g_2", &g2}}));
    QCheckBox moved, known, lost;
    PanelKit::RecordUnit(&known, 0);
    PanelKit::MarkLost(&lost);
    env().agent().clearJournal();
    // Built from the unit's values: sent.
    PanelKit::BeginWrite(&moved);
    PanelKit::ValueOf(&known);
    EXPECT_EQ(core.Set({{&g1, 1000}}), 0);
    PanelKit::EndWrite(&moved);
    // Carrying a value lost with an unanswered write: nothing goes out, by
    // any of the core's writes.
    PanelKit::BeginWrite(&moved);
    PanelKit::ValueOf(&lost);
    EXPECT_EQ(core.Set({{&g1, 2000}}), kNotRead);
    EXPECT_EQ(core.SetInteger(g2, 2000), kNotRead);
    EXPECT_EQ(core.SetWithPartner({{&g1, 2000}}, {&g2}), kNotRead);
    EXPECT_EQ(core.SetMixed({{&g1, 2000, std::nullopt}}), kNotRead);
    const std::vector<QObject*> carried = PanelKit::EndWrite(&moved);
    EXPECT_EQ(carried, (std::vector<QObject*>{&moved, &lost}));
    const auto sets = env().journal(ip, 0xA3);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].varbinds.at(0).second.integer, 1000);
    // Once the write is over, the next one is judged on its own.
    EXPECT_EQ(core.Set({{&g1, 3000}}), 0);
}

// What the kit reads again goes through its reading thread: inside a
// replay a core sends nothing; it notes each request once (a SET with its
// words) and answers kNotAskedYet; the thread asks them in order and a
// later replay gets the unit's answers, values and refusals as they came.
TEST(DspDeviceCore, AReplayNotesRequestsAndTheReadingThreadAsksThem) {
    const std::string ip = "127.0.26.31";
    cnsim::Unit& unit = env().unit(ip);
    QStringList fatal;
    TDspDeviceCore core(options(ip, &fatal));
    core.OpenSession(QStringLiteral("open"));
    std::string g, f;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml",
                             {{"Input Processing/MaxGain", "g_1", &g}, {"Input Processing/MaxGain", "g_2", &f}}));
    unit.setValue(g, cnsim::Value::makeInt(1234));
    unit.setValue(f, cnsim::Value::makeInt(777));
    env().agent().clearJournal();

    PanelKit::AgainAnswers none;
    std::vector<PanelKit::AgainRequest> wanted;
    int32_t w[2] = {7, 7};
    {
        PanelKit::Replay replay(none);
        EXPECT_EQ(core.Get({&g, &f}, w), kNotAskedYet);
        EXPECT_EQ(core.Get({&g, &f}, w), kNotAskedYet);   // the same request, noted once
        EXPECT_EQ(core.Set({{&f, 55}}), kNotAskedYet);
        EXPECT_EQ(core.Set({{&f, 56}}), kNotAskedYet);   // other words: another request
        EXPECT_EQ(core.GetInteger(g, w), kNotAskedYet);
        wanted = replay.TakeWanted();
    }
    EXPECT_EQ(w[0], 7);
    EXPECT_TRUE(env().journal(ip).empty()) << "a replay sent a request itself";
    ASSERT_EQ(wanted.size(), 4u);

    TReadAgainThread thread;
    std::optional<PanelKit::AgainAnswers> got;
    thread.Ask(std::move(wanted), true, {}, [&](PanelKit::AgainAnswers a, std::set<std::string>) { got = std::move(a); });
    ASSERT_TRUE(halvane::test::waitUntil([&] { return got.has_value(); }, std::chrono::seconds(5)));
    const auto sets = env().journal(ip, 0xA3);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].varbinds.at(0).second.integer, 55);
    EXPECT_EQ(sets[1].varbinds.at(0).second.integer, 56);
    {
        PanelKit::Replay replay(*got);
        ASSERT_EQ(core.Get({&g, &f}, w), 0);
        EXPECT_EQ(w[0], 1234);
        EXPECT_EQ(w[1], 777);   // asked, in order, before the SETs
        int32_t one = 0;
        EXPECT_EQ(core.GetInteger(g, &one), 0);
        EXPECT_EQ(one, 1234);
        EXPECT_EQ(core.Set({{&f, 56}}), 0);
        EXPECT_FALSE(replay.Wanted());
    }
    EXPECT_TRUE(fatal.isEmpty());
}

// The reading thread waits for a unit farther away than the panel's own
// session reaches (75 ms and one retry here). Silence belongs to an object:
// after a time-out the next request is asked, and only a second time-out in
// a row (or no answer to the probe, when nothing else was asked) takes the
// unit as silent, its later requests of the try not sent. A thread told to
// stop gives up a request long before its session's wait is over.
TEST(DspDeviceCore, TheReadingThreadReachesAFarUnitAndStopsAtOnce) {
    using namespace std::chrono_literals;
    const std::string ip = "127.0.26.32";
    cnsim::Unit& unit = env().unit(ip);
    QStringList fatal;
    TDspDeviceCore::Options o = options(ip, &fatal);
    o.retries = 1;
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    std::string g, f, h;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g},
                                                        {"Input Processing/MaxGain", "g_2", &f},
                                                        {"Input Processing/MaxGain", "g_3", &h}}));
    auto note = [&](std::vector<std::string*> which) {
        PanelKit::AgainAnswers none;
        PanelKit::Replay replay(none);
        int32_t w = 0;
        for (std::string* o : which)
            core.Get({o}, &w);
        return replay.TakeWanted();
    };
    struct Round {
        PanelKit::AgainAnswers answers;
        std::set<std::string> heard;
    };
    auto round = [&](TReadAgainThread& t, std::vector<PanelKit::AgainRequest> q, bool newTry = true) {
        std::optional<Round> got;
        t.Ask(std::move(q), newTry, {}, [&](PanelKit::AgainAnswers a, std::set<std::string> heard) {
            got = Round{std::move(a), std::move(heard)};
        });
        EXPECT_TRUE(halvane::test::waitUntil([&] { return got.has_value(); }, 20s));
        return got.value_or(Round{});
    };
    auto result = [&](const PanelKit::AgainAnswers& a, std::string* o) {
        PanelKit::Replay replay(a);
        int32_t w = 0;
        return core.Get({o}, &w);
    };

    unit.setDelay(400ms);
    int32_t w = 0;
    EXPECT_TRUE(Unanswered(core.Get({&g}, &w))) << "the own session reached a unit 400 ms away";
    {
        TReadAgainThread t;
        const Round r = round(t, note({&g}));
        EXPECT_EQ(r.heard, std::set<std::string>{ip});
        EXPECT_EQ(result(r.answers, &g), 0);
    }
    unit.setDelay(0ms);

    // One object never answered: the requests after it are asked and
    // answered, and the unit is heard.
    unit.dropRequestsNaming(g, true);
    {
        TReadAgainThread t;
        const Round r = round(t, note({&g, &f, &h}));
        EXPECT_TRUE(Unanswered(result(r.answers, &g)));
        EXPECT_EQ(result(r.answers, &f), 0) << "a silent object kept the next request from being asked";
        EXPECT_EQ(result(r.answers, &h), 0);
        EXPECT_EQ(r.heard, std::set<std::string>{ip});
        // Alone in its round: the unit is asked whether it is there at all.
        const Round alone = round(t, note({&g}));
        EXPECT_TRUE(Unanswered(result(alone.answers, &g)));
        EXPECT_EQ(alone.heard, std::set<std::string>{ip});
    }
    unit.dropRequestsNaming(g, false);

    // The whole unit silent: two time-outs in a row, and the third request
    // is not sent (answered kNotAskedYet), nor in the try's next round.
    unit.unplug();
    env().agent().clearJournal();
    {
        TReadAgainThread t;
        const Round r = round(t, note({&g, &f, &h}));
        EXPECT_TRUE(r.heard.empty());
        EXPECT_TRUE(Unanswered(result(r.answers, &g)));
        EXPECT_TRUE(Unanswered(result(r.answers, &f)));
        EXPECT_EQ(result(r.answers, &h), kNotAskedYet);
        std::set<int32_t> ids;
        for (const auto& e : env().journal(ip, 0xA0))
            ids.insert(e.requestId);
        EXPECT_EQ(ids.size(), 2u) << "a request was sent to a unit found silent";
        const Round next = round(t, note({&h}), false);
        EXPECT_EQ(result(next.answers, &h), kNotAskedYet);
        // Alone and unanswered: the probe goes unanswered too.
        const Round alone = round(t, note({&g}));
        EXPECT_TRUE(alone.heard.empty());
    }

    // A session that waits 7.5 s for nothing: the stop comes first.
    o.timeoutMs = 7500;
    o.retries = 0;
    TDspDeviceCore slow(o);
    slow.OpenSession(QStringLiteral("open"));
    ASSERT_TRUE(slow.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g}}));
    std::vector<PanelKit::AgainRequest> q;
    {
        PanelKit::AgainAnswers none;
        PanelKit::Replay replay(none);
        slow.Get({&g}, &w);
        q = replay.TakeWanted();
    }
    auto t = std::make_unique<TReadAgainThread>();
    t->Ask(std::move(q), true, {}, [](PanelKit::AgainAnswers, std::set<std::string>) {
        ADD_FAILURE() << "a stopped round was handed over";
    });
    ASSERT_TRUE(halvane::test::waitUntil([&] { return !env().journal(ip, 0xA0).empty(); }, 5s));
    const auto start = std::chrono::steady_clock::now();
    t.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the stop waited out the session";
    unit.replug();
    EXPECT_TRUE(fatal.isEmpty());
}

// The reading thread sleeps while it waits for a silent unit: five seconds of
// waiting cost it a small fraction of a core, however long its session's
// time-out.
TEST(DspDeviceCore, TheReadingThreadSleepsWhileItWaits) {
    using namespace std::chrono_literals;
    const std::string ip = "127.0.26.33";
    cnsim::Unit& unit = env().unit(ip);
    QStringList fatal;
    TDspDeviceCore::Options o = options(ip, &fatal);
    o.timeoutMs = 8000;
    o.retries = 0;
    TDspDeviceCore core(o);
    core.OpenSession(QStringLiteral("open"));
    std::string g;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g}}));
    std::vector<PanelKit::AgainRequest> q;
    {
        PanelKit::AgainAnswers none;
        PanelKit::Replay replay(none);
        int32_t w = 0;
        core.Get({&g}, &w);
        q = replay.TakeWanted();
    }
    unit.unplug();
    env().agent().clearJournal();
    auto t = std::make_unique<TReadAgainThread>();
    t->Ask(std::move(q), true, {}, [](PanelKit::AgainAnswers, std::set<std::string>) {});
    ASSERT_TRUE(halvane::test::waitUntil([&] { return !env().journal(ip, 0xA0).empty(); }, 5s));
    const double before = halvane::test::ThreadCpuSeconds("ReadAgain");
    ASSERT_GE(before, 0) << "no reading thread found";
    halvane::test::waitUntil([] { return false; }, 5s);
    const double used = halvane::test::ThreadCpuSeconds("ReadAgain") - before;
    EXPECT_LT(used, 0.25) << "the reading thread used " << used << " s of processor time in 5 s of waiting";
    t.reset();
    unit.replug();
    EXPECT_TRUE(fatal.isEmpty());
}

// A user's write is never answered from the kit's replay: whatever runs
// around it, it goes to the unit through the core's own session.
TEST(DspDeviceCore, AUsersWriteInsideAReplayGoesToTheUnit) {
    const std::string ip = "127.0.26.34";
    cnsim::Unit& unit = env().unit(ip);
    QStringList fatal;
    TDspDeviceCore core(options(ip, &fatal));
    core.OpenSession(QStringLiteral("open"));
    std::string g;
    ASSERT_TRUE(core.Resolve("Tessaro42Rev2[DSP].xml", {{"Input Processing/MaxGain", "g_1", &g}}));
    QCheckBox moved;
    PanelKit::AgainAnswers none;
    PanelKit::Replay replay(none);
    PanelKit::BeginWrite(&moved);
    EXPECT_EQ(core.Set({{&g, 321}}), 0);
    PanelKit::EndWrite(&moved);
    EXPECT_FALSE(replay.Wanted()) << "the user's write was noted for the reading thread";
    EXPECT_EQ(unit.value(g)->integer, 321);
    // The kit's own writing again (no control) is noted.
    PanelKit::BeginWrite(nullptr);
    EXPECT_EQ(core.Set({{&g, 322}}), kNotAskedYet);
    PanelKit::DropWrite();
    EXPECT_TRUE(replay.Wanted());
    EXPECT_TRUE(fatal.isEmpty());
}

// The polling base every panel thread stands on: set-up only when started,
// pauses between cycles, the loss rule, "Meters Enabled", value + 1, lookup
// failures; and the device poll thread's variants.
#include "DevicePollThread.h"
#include "PollThread.h"
#include "platform/dspxml/dspconductorxml.h"
#include "tests/tessaro/TessaroTestSupport.h"

using namespace tessarotest;
using namespace std::chrono_literals;

namespace {

// Counts the 0xA0 entries that the shared simulated agent has journaled for this address. The
// tests compare counts taken before and after an action, so only changes in the count matter.
size_t gets(const std::string& ip) { return env().journal(ip, 0xA0).size(); }

// A thread that reads the entries it is given, as a meter thread would.
class Probe : public TPanelPollThread {
public:
    // The folder is where Prepare's Resolve looks for the description file; the first test passes
    // a folder that does not exist. othersAtOnce goes to the base, and the LossCounter test shows
    // that this flag decides whether a failure other than a time-out is reported at once.
    Probe(const std::string& ip, std::vector<TPollEntry> entries, QString folder = QStringLiteral(HALVANE_BIN_DIR),
          bool othersAtOnce = false)
        : TPanelPollThread("Probe", {ip, 50, 0, QStringLiteral("probe: no session")}, std::move(folder), othersAtOnce),
          entries_(std::move(entries)) {
        // A 1 ms period keeps the thread cycling fast, so the waits below reach their counts
        // quickly.
        SetPeriod(1ms, 2);
        SetShowUpdateFailed([this](const QString& t) { shown << t; });
        // The tests serve events before they read fatal, so the text is expected to arrive through
        // context_ and not straight from the thread.
        SetOnFatal(&context_, [this](const QString& t) { fatal << t; });
    }
    // Stopping the thread here ends it before list_, entries_ and context_ are destroyed, because
    // the thread still uses them in Cycle and Release.
    ~Probe() override { Stop(); }
    // These counters are atomic because the worker writes them while the test thread reads them.
    std::atomic<int> prepared{0}, cycles{0}, polled{0};
    QStringList shown, fatal;
    // last is not atomic, so it is compared only after Pause has parked the thread.
    std::vector<uint32_t> last;   // written by the thread, read after a pause

protected:
    // Prepare runs once, when the thread starts. If it returns false, no cycle follows, and a
    // lookup failure is reported through the fatal callback (see LookupFailureIsReportedOnce...).
    bool Prepare() override {
        ++prepared;
        std::vector<std::string> oids;
        return Resolve("Tessaro42Rev2[DSP].xml", entries_, oids) &&
               BuildList(list_, entries_, oids, QStringLiteral("probe: list"));
    }
    // The cycle is counted before the meters check, so MetersOffSendsNothing can watch cycles pass
    // while nothing is requested.
    void Cycle() override {
        ++cycles;
        if (!MetersEnabled.load())
            return;
        std::vector<uint32_t> raw;
        // A failed poll leaves last as it was; polled counts only polls that returned Ok.
        if (Poll(list_, raw, QStringLiteral("probe: copy")) == PollResult::Ok) {
            last = raw;
            ++polled;
        }
    }
    // Release frees the list that Prepare built.
    void Release() override { snmp_.DestroyList(list_); }

private:
    QObject context_;
    std::vector<TPollEntry> entries_;
    SnmpVarBindList list_;
};

// Numbering starts at 3 with two entries, so kMeters holds pk_3 and pk_4, as g_3 and g_4 are built
// in WordsAreValuePlusOne...
const std::vector<TPollEntry> kMeters = PollGroups::NumberedParams("Processed Input Meters", "pk_", 3, 2);

}  // namespace

TEST(PollingBase, TerminatedBeforeItRanRunsNoSetUpAndSendsNothing) {
    const std::string ip = "127.0.26.2";
    env().unit(ip);
    const auto before = env().agent().datagramsReceived();
    {
        // The folder does not exist, so if Prepare ran, its lookup would fail and fatal would
        // fill; an empty fatal confirms that no set-up ran.
        Probe p(ip, kMeters, QStringLiteral("/nonexistent"));
        p.Terminate();
        p.Resume();
        p.WaitFor();
        EXPECT_EQ(p.prepared.load(), 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(p.fatal.isEmpty());
    }
    // The agent received no datagram at all while the thread lived.
    EXPECT_EQ(env().agent().datagramsReceived(), before);
}

TEST(PollingBase, APauseParksBetweenCyclesAndNothingIsRequestedMeanwhile) {
    const std::string ip = "127.0.26.3";
    env().unit(ip);
    Probe p(ip, kMeters);
    p.Resume();
    ASSERT_TRUE(waitUntil([&] { return p.polled.load() >= 3; }));
    p.Pause();
    EXPECT_TRUE(p.Parked());
    const size_t n = gets(ip);
    const int cycles = p.cycles.load();
    // A predicate that never holds turns waitUntil into a fixed wait of 150 ms.
    waitUntil([] { return false; }, 150ms);
    EXPECT_EQ(gets(ip), n);
    EXPECT_EQ(p.cycles.load(), cycles);
    p.Resume();
    EXPECT_TRUE(waitUntil([&] { return gets(ip) > n; }));
}

TEST(PollingBase, MetersOffSendsNothing) {
    const std::string ip = "127.0.26.4";
    env().unit(ip);
    Probe p(ip, kMeters);
    // With the flag at 0, Cycle returns before Poll, so cycles advance while the request count
    // stays at 0.
    p.MetersEnabled = 0;
    p.Resume();
    ASSERT_TRUE(waitUntil([&] { return p.cycles.load() >= 5; }));
    EXPECT_EQ(gets(ip), 0u);
    p.MetersEnabled = 1;
    EXPECT_TRUE(waitUntil([&] { return gets(ip) > 0; }));
}

TEST(PollingBase, WordsAreValuePlusOneUnsignedFromAnyFirstChannel) {
    const std::string ip = "127.0.26.5";
    auto& u = env().unit(ip);
    // Entries start at channel 3: the third and fourth meters.
    TDspConductorXml xml;
    ASSERT_TRUE(xml.LoadDeliverableXMLFile(HALVANE_BIN_DIR "/Tessaro42Rev2[DSP].xml"));
    u.setValue(xml.FindDeviceParameterOID("Input Processing/MaxGain", "g_3").substr(1), cnsim::Value::makeInt(-1));
    u.setValue(xml.FindDeviceParameterOID("Input Processing/MaxGain", "g_4").substr(1), cnsim::Value::makeInt(536870911));
    Probe p(ip, PollGroups::NumberedParams("Input Processing/MaxGain", "g_", 3, 2));
    p.Resume();
    ASSERT_TRUE(waitUntil([&] { return p.polled.load() >= 1; }));
    p.Pause();
    // Each word is read unsigned and comes out one above the stored value: -1 gives 0, and
    // 536870911 gives 536870912. The words follow the order of the entries.
    EXPECT_EQ(p.last, (std::vector<uint32_t>{0u, 536870912u}));
    const auto j = env().journal(ip, 0xA0);
    ASSERT_FALSE(j.empty());
    ASSERT_EQ(j[0].varbinds.size(), 2u);
    EXPECT_EQ("." + j[0].varbinds[0].first, xml.FindDeviceParameterOID("Input Processing/MaxGain", "g_3"));
}

TEST(PollingBase, LookupFailureIsReportedOnceAndNothingIsSent) {
    const std::string ip = "127.0.26.6";
    env().unit(ip);
    std::vector<TPollEntry> entries = kMeters;
    // pk_99 is not in the description, so Resolve fails. The single fatal text names the block and
    // the parameter, no cycle runs and nothing is sent.
    entries.push_back({"Processed Input Meters", "pk_99"});
    Probe p(ip, entries);
    p.Resume();
    p.WaitFor();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.fatal, QStringList{QStringLiteral("Read ReadDSPOids failed: \nProcessed Input Meters pk_99")});
    EXPECT_EQ(p.cycles.load(), 0);
    EXPECT_EQ(gets(ip), 0u);
}

TEST(PollingBase, AFallbackBlockIsTriedOnlyWhenTheFirstHasNothing) {
    const std::string ip = "127.0.26.7";
    env().unit(ip);
    // The fourth field is a fallback block. pk_1 is found only through its fallback. pk_2 is found
    // in its own block, so its missing fallback is never looked up; otherwise the lookup would
    // fail and last would stay empty.
    Probe p(ip, {{"No Such Block", "pk_1", {}, "Processed Input Meters"},
                 {"Processed Input Meters", "pk_2", {}, "No Such Block"}});
    p.Resume();
    ASSERT_TRUE(waitUntil([&] { return p.polled.load() >= 1; }));
    p.Pause();
    EXPECT_TRUE(p.fatal.isEmpty());
    EXPECT_EQ(p.last.size(), 2u);
}

TEST(LossCounter, FiveSilentTheSixthReportedOnceRearmedBySuccess) {
    struct Case {
        bool othersAtOnce;
        std::string events;   // t time-out, f other failure, s success
        std::string reports;  // r where a report is due, . elsewhere
    };
    // Tracing "tttttsttttttt": the success at index 5 rearms the count, and the next six time-outs
    // end at index 11, which is the only report.
    const Case cases[] = {
        {false, "tttttttt", ".....r.."},
        {false, "tttttsttttttt", "...........r."},
        {false, "fffffff", "......."},           // the meters count only time-outs
        {false, "tttttf", "......"},
        {true, "f", "r"},                         // the status thread reports other failures at once
        {true, "ttff", "..rr"},
        {true, "ttttttf", ".....r."},             // at six it stays silent
        {true, "tttttsf", "......r"},
    };
    for (const Case& c : cases) {
        TLossCounter n(c.othersAtOnce);
        std::string got;
        for (char e : c.events) {
            if (e == 's') {
                n.Succeeded();
                got += '.';
            } else {
                // Failed returns true only when a report is due; a success is recorded as '.'.
                got += n.Failed(e == 't') ? 'r' : '.';
            }
        }
        EXPECT_EQ(got, c.reports) << c.events << " othersAtOnce=" << c.othersAtOnce;
    }
}

TEST(PollingBase, AnUnpluggedUnitIsReportedOnceAtTheSixthTimeOut) {
    const std::string ip = "127.0.26.8";
    auto& u = env().unit(ip);
    Probe p(ip, kMeters);
    p.Resume();
    ASSERT_TRUE(waitUntil([&] { return p.polled.load() >= 1; }));
    u.unplug();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        // The first report is awaited together with the sixth time-out. The 300 ms that follow
        // show that later time-outs add no second report.
        return p.TimeoutCount() >= 6 && !p.shown.isEmpty();
    }, 20s));
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(p.shown, QStringList{QStringLiteral("SNMP update failed.")});
    u.replug();
    // After replugging, a successful poll brings the time-out count back to 0.
    ASSERT_TRUE(waitUntil([&] { return p.TimeoutCount() == 0; }, 10s));
}

TEST(PollingBase, ALossReportThatFallsInAPauseIsShownAfterIt) {
    // A Save, Load or test tone pauses the threads; the one report of an
    // outage must not be lost to it, since the count then stays silent.
    const std::string ip = "127.0.26.12";
    auto& u = env().unit(ip);
    Probe p(ip, kMeters);
    p.Resume();
    ASSERT_TRUE(waitUntil([&] { return p.polled.load() >= 1; }));
    u.unplug();
    // No events are served meanwhile: the sixth report is either not made
    // yet or still queued when the pause is asked for.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A plain sleep loop is used here, not waitUntil, so no events are served and the sixth report
    // cannot be shown before the pause.
    while (p.TimeoutCount() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(p.TimeoutCount(), 5);
    // Asked while a poll is under way, so the pause comes after the sixth.
    const int started = p.cycles.load();
    // This waits until a new cycle has begun, so the pause requested next takes effect only after
    // that cycle's poll, which is the sixth time-out.
    while (p.cycles.load() == started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    p.RequestPause();
    p.Pause();
    waitUntil([&] {
        QCoreApplication::processEvents();
        return false;
    }, 300ms);
    // The count stands at 6, but while the thread is paused the report is held back instead of
    // being shown.
    EXPECT_TRUE(p.shown.isEmpty());
    EXPECT_EQ(p.TimeoutCount(), 6);
    p.Resume();
    // Resume is called once for each of the two pause calls above.
    p.Resume();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !p.shown.isEmpty();
    }, 10s));
    waitUntil([&] {
        QCoreApplication::processEvents();
        return false;
    }, 300ms);
    EXPECT_EQ(p.shown, QStringList{QStringLiteral("SNMP update failed.")});
    u.replug();
}

// ---- the device poll thread ------------------------------------------------

TEST(DevicePollThread, VariantsOfEveryPlugin) {
    // ForPlugin returns a variant for every plugin name listed here and nothing for an unknown
    // name.
    for (const char* name : {"PravikK8", "PravikV2", "PravikJ3", "ZunderK8", "ZunderV2", "Lummet", "NorrikQ4",
                             "NorrikQ8", "Kimbrel", "KimbrelPoE", "Tessaro", "TessaroRev2", "Sollux"})
        EXPECT_TRUE(TDevicePollVariant::ForPlugin(name)) << name;
    EXPECT_FALSE(TDevicePollVariant::ForPlugin("Ombrell_TRQ100"));
    // The failure texts differ by variant, down to the trailing period on PravikK8 and its absence
    // on ZunderV2.
    EXPECT_STREQ(TDevicePollVariant::ForPlugin("PravikK8")->getFailText, "Error in TPravikK8DeviceThread-Execute: GetList.");
    EXPECT_STREQ(TDevicePollVariant::ForPlugin("ZunderV2")->getFailText, "Error in TZunderV2DeviceThread-Execute: GetList");
    EXPECT_STREQ(TDevicePollVariant::ForPlugin("NorrikQ4")->sessionFailText,
                 "Error in TNorrikQ4DeviceThread-Execute: CreateSnmpManager");
    EXPECT_EQ(TDevicePollVariant::ForPlugin("Sollux")->slices, 40);
}

TEST(DevicePollThread, HandsDescriptionAndMacOverAndAnEmptyMacStaysEmpty) {
    const std::string ip = "127.0.26.9";
    auto& u = env().unit(ip);
    // The interface physical address is set to an empty string; the handed MAC must stay empty and
    // not be filled in.
    u.setValue("1.3.6.1.2.1.2.2.1.6.1", cnsim::Value::makeString(""));
    QObject ctx;
    std::vector<std::pair<std::string, std::string>> got;
    TDevicePollVariant v = *TDevicePollVariant::ForPlugin("TessaroRev2");
    // The variant is a copy, so shortening its slice and slice count changes only this thread's
    // pacing.
    v.slice = 1ms;
    v.slices = 5;
    TDevicePollThread t(ip, v, [&](const std::string& d, const std::string& m) { got.emplace_back(d, m); });
    t.Resume();
    ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
    EXPECT_NE(got[0].first.find("Tessaro 4/2 Rev 2"), std::string::npos);
    EXPECT_EQ(got[0].second, "");
}

TEST(DevicePollThread, ADescriptionThatIsNotTextReplacesNothingAndReportsNothing) {
    const std::string ip = "127.0.26.13";
    auto& u = env().unit(ip);
    QObject ctx;
    for (const char* name : {"TessaroRev2", "PravikK8"}) {
        u.setValue("1.3.6.1.2.1.1.1.0", cnsim::Value::makeString("Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.1"));
        std::vector<std::string> descriptions;
        QStringList fatal;
        TDevicePollVariant v = *TDevicePollVariant::ForPlugin(name);
        v.slice = 1ms;
        v.slices = 2;
        TDevicePollThread t(ip, v, [&](const std::string& d, const std::string&) { descriptions.push_back(d); });
        t.SetOnFatal(&ctx, [&](const QString& s) { fatal << s; });
        t.Resume();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !descriptions.empty();
        })) << name;
        const size_t gets0 = gets(ip);
        // Once the description is an integer, the thread keeps polling: the test waits for five
        // more requests, sees no fatal text and no end of the thread, and checks that every handed
        // description is still the earlier text.
        u.setValue("1.3.6.1.2.1.1.1.0", cnsim::Value::makeInt(7));
        ASSERT_TRUE(waitUntil([&] { return gets(ip) >= gets0 + 5; })) << name;
        waitUntil([&] {
            QCoreApplication::processEvents();
            return false;
        }, 100ms);
        EXPECT_TRUE(fatal.isEmpty()) << name;
        EXPECT_FALSE(t.Finished()) << name;
        for (const std::string& d : descriptions)
            EXPECT_NE(d.find("Tessaro 4/2 Rev 2"), std::string::npos) << name << ": " << d;
    }
}

TEST(DevicePollThread, AReportingVariantEndsAfterItsReportInsteadOfHammeringTheUnit) {
    const std::string ip = "127.0.26.10";
    auto& u = env().unit(ip);
    // The unit is unplugged before the thread starts. This reporting variant reports its GetList
    // text once, finishes, and never hands any texts over.
    u.unplug();
    QObject ctx;
    QStringList fatal;
    int handed = 0;
    TDevicePollVariant v = *TDevicePollVariant::ForPlugin("PravikK8");
    v.slice = 1ms;
    v.slices = 1;
    TDevicePollThread t(ip, v, [&](const std::string&, const std::string&) { ++handed; });
    t.SetOnFatal(&ctx, [&](const QString& s) { fatal << s; });
    t.Resume();
    ASSERT_TRUE(waitUntil([&] { return t.Finished(); }, 10s));
    QCoreApplication::processEvents();
    EXPECT_EQ(fatal, QStringList{QStringLiteral("Error in TPravikK8DeviceThread-Execute: GetList.")});
    EXPECT_EQ(handed, 0);
    u.replug();
}

TEST(DevicePollThread, QuietVariantsKeepPollingAtTheirPaceAndNeverClearTheTexts) {
    const std::string ip = "127.0.26.11";
    auto& u = env().unit(ip);
    QObject ctx;
    for (const char* name : {"NorrikQ8", "Kimbrel"}) {
        // Only Kimbrel hands its kept texts over again after a failed poll; NorrikQ8 hands nothing
        // when a poll fails.
        const bool handsOver = std::string(name) == "Kimbrel";
        std::vector<std::pair<std::string, std::string>> handed;
        QStringList fatal;
        TDevicePollVariant v = *TDevicePollVariant::ForPlugin(name);
        v.slice = 1ms;
        v.slices = 2;
        TDevicePollThread t(ip, v, [&](const std::string& d, const std::string& m) { handed.emplace_back(d, m); });
        t.SetOnFatal(&ctx, [&](const QString& s) { fatal << s; });
        // Unplugged from the start: there are no texts yet, so none are handed.
        u.unplug();
        t.Resume();
        ASSERT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() >= 4; }, 20s)) << name;
        // Events are served briefly so that any hand-over queued by the failed polls would reach
        // handed before it is checked.
        halvane::test::serveFor(50ms);
        EXPECT_TRUE(handed.empty()) << name;
        // Once read, a failure hands the kept texts (Kimbrel) or nothing (Norrik).
        u.replug();
        ASSERT_TRUE(waitUntil([&] { return !handed.empty(); }, 20s)) << name;
        const auto first = handed.front();
        EXPECT_FALSE(first.first.empty()) << name;
        u.unplug();
        // Successes polled before the unplug may still be queued for this
        // thread: let one failed poll (three tries) pass and deliver them first.
        env().agent().clearJournal();
        ASSERT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() >= 3; }, 20s)) << name;
        halvane::test::serveFor(50ms);
        handed.clear();
        env().agent().clearJournal();
        // Three tries per failed poll: at least three failed polls.
        ASSERT_TRUE(waitUntil([&] { return env().journal(ip, 0xA0).size() >= 9 && (!handsOver || handed.size() >= 3); },
                              20s))
            << name;
        t.Terminate();
        t.WaitFor();
        QCoreApplication::processEvents();
        EXPECT_TRUE(fatal.isEmpty()) << name;
        // A success in flight at the unplug may still arrive; every failure
        // after it hands the kept texts (Kimbrel) or nothing (Norrik).
        for (const auto& h : handed)
            EXPECT_EQ(h, first) << name;
        // Kimbrel hands over at least once for each of the three failed polls; Norrik allows at
        // most the one success that was in flight.
        if (handsOver)
            EXPECT_GE(handed.size(), 3u) << name;
        else
            EXPECT_LE(handed.size(), 1u) << name;
        u.replug();
        env().agent().clearJournal();
    }
}

// The device list's walk and popup rules, without any window: a fake
// discovery list (its ages are the clock) and fake device records.
#include "DeviceWalk.h"
#include "DottedAddress.h"
#include "PopupRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <system_error>

using namespace halvane;

namespace {

struct FakeRecord : WalkRecord {
    std::string desc = "0";
    std::string loc = "0";
    std::string err = "/";
    bool isFault = false;
    bool isSollux = false;
    bool probeAnswers = false;
    int probes = 0, lost = 0, found = 0, baselines = 0, errorReads = 0, stops = 0;
    std::vector<std::string> readdressed;
    // The system refuses the status thread an address change starts; the
    // record keeps why until a later reading of its error text starts it.
    bool refuseStart = false;
    std::string refused;
    bool* destroyed = nullptr;
    std::vector<std::string>* life = nullptr;  // stop and destroy, in order
    std::string name;

    ~FakeRecord() override {
        if (destroyed) *destroyed = true;
        if (life) life->push_back("destroy " + name);
    }
    void requestStop() override {
        ++stops;
        if (life) life->push_back("stop " + name);
    }
    std::string description() const override { return desc; }
    std::string location() const override { return loc; }
    std::string errorText() override {
        ++errorReads;
        if (!refused.empty() && !refuseStart) refused.clear();
        return err;
    }
    std::string startFailure() const override { return refused; }
    bool fault() const override { return isFault; }
    bool solluxUnit() const override { return isSollux; }
    bool probeSolluxController() override {
        ++probes;
        return probeAnswers;
    }
    void markLost() override { ++lost; }
    void markFound() override { ++found; }
    void resetErrorBaseline() override { ++baselines; }
    void changeDeviceAddress(const std::string& ip) override {
        readdressed.push_back(ip);
        desc = "0";  // as a record does: texts are stale until read again
        loc = "0";
        err = "/";
        if (refuseStart) refused = "Resource temporarily unavailable";
    }
};

struct FakeHooks : WalkHooks {
    std::map<std::string, FakeRecord*> records;
    std::string selectedRow, selectedDevice;
    std::vector<std::string> events;
    int refuse = 0;  // so many records fail to start, as when no thread can be had
    std::unique_ptr<WalkRecord> createRecord(const std::string&, const std::string& mac) override {
        if (refuse > 0) {
            --refuse;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        auto r = std::make_unique<FakeRecord>();
        records[mac] = r.get();
        return r;
    }
    void rowAdded(const DeviceRow& row) override { events.push_back("added " + row.mac); }
    void rowRemoved(const std::string& mac) override { events.push_back("removed " + mac); }
    void recordFailed(const std::string& what, size_t units) override {
        events.push_back("failed " + std::to_string(units) + ": " + what);
    }
    bool isSelectedRow(const std::string& mac) const override { return mac == selectedRow; }
    bool isSelectedDevice(const std::string& mac) const override { return mac == selectedDevice; }
    void selectedRowActivated(const DeviceRow& row, WalkRecord&) override {
        events.push_back("activated " + row.mac + " " + std::to_string(row.state));
    }
    void selectedDeviceLost(const DeviceRow& row) override { events.push_back("lost " + row.mac); }
    std::set<std::string> inUse;  // records a dialog holds
    bool recordInUse(const std::string& mac) const override { return inUse.count(mac) > 0; }
};

const char kMac[] = "001ec2aabbcc";

struct Walker {
    FakeHooks hooks;
    DeviceWalk walk{hooks};
    std::string ip = "10.1.2.3";

    DeviceWalk::PassCounts pass(long age) { return walk.runPass({{ip, kMac, age}}); }
    FakeRecord& rec() { return *hooks.records.at(kMac); }
    const DeviceRow& row() { return walk.find(kMac)->row; }

    // Brings the row to a state the way real passes do.
    void reach(int state) {
        pass(0);
        if (state == kStateFound) return;
        rec().desc = "Quenlor Vida Pravik K8 CobraNet version 2.10";
        rec().loc = "Rack 1";
        rec().err = "0 / 0";
        if (state == kStateSolluxPending) {
            rec().desc = "Quenlor Vida Sollux 18/6 CobraNet version 2.10";
            rec().isSollux = true;
        }
        if (state == kStateFault) rec().isFault = true;
        pass(100);
        pass(100);
        if (state == kStateLost) pass(kLostAgeMs);
        ASSERT_EQ(row().state, state);
    }
};

TEST(DeviceWalk, NewDeviceGetsFoundRowWithPlaceholders) {
    Walker w;
    const auto counts = w.pass(0);
    EXPECT_EQ(counts.active, 1);
    EXPECT_EQ(counts.seen, 1);
    const DeviceRow& r = w.row();
    EXPECT_EQ(r.state, kStateFound);
    EXPECT_EQ(r.ip, "10.1.2.3");
    EXPECT_EQ(r.description, " ");
    EXPECT_EQ(r.location, " ");
    EXPECT_EQ(r.error, "/");
    EXPECT_EQ(w.hooks.events, std::vector<std::string>{std::string("added ") + kMac});
}

struct Transition {
    const char* name;
    int from;
    bool fault, sollux, probe;
    long age;
    int to;
};

class WalkTransitions : public ::testing::TestWithParam<Transition> {};

TEST_P(WalkTransitions, Table) {
    const Transition& t = GetParam();
    Walker w;
    w.reach(t.from);
    w.rec().isFault = t.fault;
    if (t.sollux) w.rec().isSollux = true;
    w.rec().probeAnswers = t.probe;
    w.pass(t.age);
    EXPECT_EQ(w.row().state, t.to) << t.name;
}

INSTANTIATE_TEST_SUITE_P(
    States, WalkTransitions,
    ::testing::Values(
        Transition{"found_unread_stays_found", kStateFound, false, false, false, 100, kStateFound},
        Transition{"active_stays_active", kStateActive, false, false, false, 100, kStateActive},
        Transition{"active_with_fault", kStateActive, true, false, false, 100, kStateFault},
        Transition{"fault_cleared", kStateFault, false, false, false, 100, kStateActive},
        Transition{"sollux_waits_for_host", kStateSolluxPending, false, true, false, 100, kStateSolluxPending},
        Transition{"sollux_host_answers", kStateSolluxPending, false, true, true, 100, kStateActive},
        Transition{"age_4999_still_active", kStateActive, false, false, false, 4999, kStateActive},
        Transition{"age_5000_lost", kStateActive, false, false, false, 5000, kStateLost},
        Transition{"sollux_pending_lost", kStateSolluxPending, false, true, false, 7000, kStateLost},
        Transition{"lost_heard_again_found", kStateLost, false, false, false, 100, kStateFound},
        Transition{"lost_stays_lost", kStateLost, false, false, false, 9000, kStateLost}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceWalk, FoundRowTakesReadingWhenDescriptionArrives) {
    Walker w;
    w.pass(0);
    w.pass(100);  // nothing read yet: stays found
    EXPECT_EQ(w.row().state, kStateFound);
    EXPECT_EQ(w.row().description, " ");
    w.rec().desc = "Ombrell Audio TRQ100-2 CobraNet version 2.10";
    w.rec().loc = "Hall";
    w.rec().err = "3 / 1";
    w.pass(100);
    EXPECT_EQ(w.row().state, kStateActive);
    EXPECT_EQ(w.row().description, w.rec().desc);
    EXPECT_EQ(w.row().location, "Hall");
    EXPECT_EQ(w.row().error, "3 / 1");
}

TEST(DeviceWalk, FoundFaultyUnitGoesStraightToFault) {
    Walker w;
    w.pass(0);
    w.rec().desc = "Vexholt DSA8 CobraNet version 2.10";
    w.rec().isFault = true;
    w.pass(100);
    w.pass(100);
    EXPECT_EQ(w.row().state, kStateFault);
}

TEST(DeviceWalk, SolluxIsProbedEachPassUntilItAnswers) {
    Walker w;
    w.reach(kStateSolluxPending);
    const int before = w.rec().probes;
    w.pass(100);
    w.pass(100);
    EXPECT_EQ(w.rec().probes, before + 2);
    w.rec().probeAnswers = true;
    w.pass(100);
    EXPECT_EQ(w.row().state, kStateActive);
    const int after = w.rec().probes;
    w.pass(100);
    EXPECT_EQ(w.rec().probes, after);  // active rows are not probed
}

TEST(DeviceWalk, LostOnceThenFoundAgainStartsOver) {
    Walker w;
    w.reach(kStateActive);
    w.hooks.selectedDevice = kMac;
    w.pass(5000);
    w.pass(6000);
    EXPECT_EQ(w.rec().lost, 1);  // marked lost once, not on every pass
    EXPECT_EQ(w.hooks.events.back(), std::string("lost ") + kMac);
    const int baselines = w.rec().baselines;
    w.pass(10);
    EXPECT_EQ(w.row().state, kStateFound);
    EXPECT_EQ(w.rec().found, 1);
    EXPECT_EQ(w.rec().baselines, baselines + 1);
    EXPECT_EQ(w.row().description, "");
    EXPECT_EQ(w.row().location, "");
    EXPECT_EQ(w.row().error, "");
    w.pass(10);  // texts refilled, then active again
    w.pass(10);
    EXPECT_EQ(w.row().state, kStateActive);
    EXPECT_EQ(w.row().description, w.rec().desc);
}

TEST(DeviceWalk, UnitWithoutAddressHasOneMoreMillisecond) {
    Walker w;
    w.ip = "0.0.0.0";
    w.pass(0);
    EXPECT_EQ(w.row().state, kStateFound);
    w.pass(5000);
    EXPECT_EQ(w.row().state, kStateFound);
    EXPECT_EQ(w.rec().lost, 0);
    w.pass(5001);
    EXPECT_EQ(w.row().state, kStateLost);
    EXPECT_EQ(w.rec().lost, 1);
    w.pass(20);
    EXPECT_EQ(w.row().state, kStateFound);
    EXPECT_EQ(w.row().ip, "0.0.0.0");
    // Without an address a unit never leaves "found".
    w.rec().desc = "Quenlor Vida Pravik K8";
    w.pass(20);
    w.pass(20);
    EXPECT_EQ(w.row().state, kStateFound);
}

TEST(DeviceWalk, AddressChangeKeepsRowAndRecordAndRefills) {
    Walker w;
    w.reach(kStateActive);
    FakeRecord* rec = &w.rec();
    const int baselines = rec->baselines;
    w.ip = "10.1.2.9";
    w.pass(100);
    ASSERT_EQ(w.walk.entries().size(), 1u);
    EXPECT_EQ(&w.rec(), rec);
    EXPECT_EQ(rec->readdressed, std::vector<std::string>{"10.1.2.9"});
    EXPECT_EQ(rec->baselines, baselines + 1);
    EXPECT_EQ(w.row().ip, "10.1.2.9");
    EXPECT_EQ(w.row().description, "");
    EXPECT_EQ(w.row().error, "");
    // The new status thread reads; the next pass fills the columns again.
    rec->desc = "Quenlor Vida Pravik K8 CobraNet version 2.10";
    rec->err = "0 / 0";
    w.pass(100);
    EXPECT_EQ(w.row().description, rec->desc);
    EXPECT_EQ(w.row().error, "0 / 0");
    EXPECT_EQ(w.row().state, kStateActive);
}

TEST(DeviceWalk, UnitGettingAnAddressIsReaddressed) {
    Walker w;
    w.ip = "0.0.0.0";
    w.pass(0);
    w.ip = "127.0.0.210";
    w.pass(10);
    EXPECT_EQ(w.rec().readdressed, std::vector<std::string>{"127.0.0.210"});
    EXPECT_EQ(w.row().ip, "127.0.0.210");
}

TEST(DeviceWalk, CountsActiveAndSeen) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.runPass({{"10.0.0.2", "a", 0}, {"10.0.0.3", "b", 0}, {"0.0.0.0", "c", 0}});
    const auto counts = walk.runPass({{"10.0.0.2", "a", 100}, {"10.0.0.3", "b", 6000}, {"0.0.0.0", "c", 100}});
    EXPECT_EQ(counts.seen, 3);
    EXPECT_EQ(counts.active, 1);  // a lost unit and an addressless one are not active
    EXPECT_EQ(walk.find("b")->row.state, kStateLost);
}

TEST(DeviceWalk, SelectedRowActivationIsReported) {
    Walker w;
    w.hooks.selectedRow = kMac;
    w.reach(kStateActive);
    EXPECT_EQ(w.hooks.events.back(), std::string("activated ") + kMac + " 3");
    w.hooks.events.clear();
    w.pass(100);
    EXPECT_TRUE(w.hooks.events.empty());  // only the step out of "found" is reported
}

TEST(DeviceWalk, RowsAreMatchedByMacNotPosition) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.runPass({{"10.0.0.2", "bb", 0}, {"10.0.0.3", "aa", 0}});
    walk.runPass({{"10.0.0.3", "aa", 0}, {"10.0.0.2", "bb", 0}});
    ASSERT_EQ(walk.entries().size(), 2u);
    EXPECT_EQ(walk.find("aa")->row.ip, "10.0.0.3");
    EXPECT_EQ(walk.find("bb")->row.ip, "10.0.0.2");
    EXPECT_TRUE(hooks.records["aa"]->readdressed.empty());
}

TEST(DeviceWalk, ClearDestroysRecords) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.runPass({{"10.0.0.2", "aa", 0}});
    bool destroyed = false;
    hooks.records["aa"]->destroyed = &destroyed;
    walk.clear();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(walk.empty());
}

// Shut-down waits for the slowest unit, not for all of them in a row: every
// record is told to stop before the first one is destroyed.
TEST(DeviceWalk, ClearStopsEveryRecordBeforeDestroyingAny) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.runPass({{"10.0.0.2", "aa", 0}, {"10.0.0.3", "bb", 0}, {"10.0.0.4", "cc", 0}});
    std::vector<std::string> life;
    for (auto& [mac, r] : hooks.records) {
        r->life = &life;
        r->name = mac;
    }
    walk.clear();
    ASSERT_EQ(life.size(), 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(life[i].rfind("stop ", 0), 0u) << life[i];
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(life[i].rfind("destroy ", 0), 0u) << life[i];
}

// Discovery forgets a unit that never took an address: its row reads lost
// like a silent unit's, and its threads are told to end.
TEST(DeviceWalk, AUnitNoLongerListedIsLostAndStopped) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.runPass({{"0.0.0.0", "aa", 0}, {"10.0.0.3", "bb", 0}});
    hooks.selectedDevice = "aa";
    const auto counts = walk.runPass({{"10.0.0.3", "bb", 0}});
    EXPECT_EQ(counts.seen, 1);
    EXPECT_EQ(counts.active, 1);
    ASSERT_NE(walk.find("aa"), nullptr);
    EXPECT_EQ(walk.find("aa")->row.state, kStateLost);
    EXPECT_EQ(hooks.records["aa"]->lost, 1);
    EXPECT_EQ(hooks.records["aa"]->stops, 1);
    EXPECT_EQ(hooks.records["bb"]->stops, 0);
    EXPECT_EQ(hooks.events.back(), "lost aa");
    // Further passes leave it as it is.
    walk.runPass({{"10.0.0.3", "bb", 0}});
    EXPECT_EQ(hooks.records["aa"]->stops, 1);
    EXPECT_EQ(hooks.records["aa"]->lost, 1);
}

// Made-up requests cycling through new MACs: the rows and records never
// exceed the bound; the unit forgotten longest ago makes room first.
TEST(DeviceWalk, ForgottenRowsMakeRoomWithinTheBound) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.setBound(3);
    walk.runPass({{"0.0.0.0", "a1", 0}, {"0.0.0.0", "a2", 0}, {"0.0.0.0", "a3", 0}});
    bool gone[3] = {};
    hooks.records["a1"]->destroyed = &gone[0];
    hooks.records["a2"]->destroyed = &gone[1];
    hooks.records["a3"]->destroyed = &gone[2];
    walk.runPass({{"0.0.0.0", "b1", 0}, {"0.0.0.0", "b2", 0}});
    ASSERT_EQ(walk.entries().size(), 3u);
    EXPECT_EQ(walk.find("a1"), nullptr);
    EXPECT_EQ(walk.find("a2"), nullptr);
    ASSERT_NE(walk.find("a3"), nullptr);
    EXPECT_EQ(walk.find("a3")->row.state, kStateLost);
    ASSERT_NE(walk.find("b1"), nullptr);
    ASSERT_NE(walk.find("b2"), nullptr);
    EXPECT_EQ(walk.find("b1")->row.state, kStateFound);
    EXPECT_EQ(walk.find("b2")->row.state, kStateFound);
    EXPECT_TRUE(gone[0] && gone[1]);
    EXPECT_FALSE(gone[2]);
    // The window drops a row before the next one is shown.
    const std::vector<std::string> tail(hooks.events.end() - 4, hooks.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"removed a1", "added b1", "removed a2", "added b2"}));
    for (int round = 0; round < 5; ++round) {
        std::vector<DiscoveredDevice> list;
        for (int i = 0; i < 3; ++i) list.push_back({"0.0.0.0", "c" + std::to_string(round * 3 + i), 0});
        walk.runPass(list);
        EXPECT_EQ(walk.entries().size(), 3u);
        for (const auto& d : list) ASSERT_NE(walk.find(d.mac), nullptr) << d.mac;
    }
    // The index still finds every row after the removals.
    for (const auto& e : walk.entries()) EXPECT_EQ(walk.find(e.row.mac), &e);
}

// A forgotten unit that asks again is a new unit in its old row.
TEST(DeviceWalk, AForgottenUnitListedAgainStartsAFreshRecord) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.runPass({{"0.0.0.0", "aa", 0}});
    bool gone = false;
    hooks.records["aa"]->destroyed = &gone;
    walk.runPass({});
    const auto counts = walk.runPass({{"10.0.0.9", "aa", 0}});
    EXPECT_EQ(counts.active, 1);
    EXPECT_TRUE(gone);
    ASSERT_EQ(walk.entries().size(), 1u);
    const DeviceRow& row = walk.find("aa")->row;
    EXPECT_EQ(row.state, kStateFound);
    EXPECT_EQ(row.ip, "10.0.0.9");
    EXPECT_EQ(row.description, " ");
    EXPECT_EQ(row.error, "/");
    EXPECT_EQ(hooks.records["aa"]->stops, 0);
}

// No thread to be had: no exception leaves the pass, the failure is handed to
// the window once for the pass however many units it concerns, and the units
// get their rows on a later pass.
TEST(DeviceWalk, ARecordThatCannotStartIsReportedAndTriedAgain) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    hooks.refuse = 2;
    const std::vector<DiscoveredDevice> list{{"10.0.0.2", "aa", 0}, {"10.0.0.3", "bb", 0}, {"10.0.0.4", "cc", 0}};
    DeviceWalk::PassCounts counts;
    EXPECT_NO_THROW(counts = walk.runPass(list));
    EXPECT_EQ(counts.seen, 3);
    EXPECT_EQ(counts.active, 1);
    EXPECT_EQ(walk.find("aa"), nullptr);
    EXPECT_EQ(walk.find("bb"), nullptr);
    ASSERT_NE(walk.find("cc"), nullptr);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"added cc", "failed 2: Resource temporarily unavailable"}));
    hooks.events.clear();
    walk.runPass(list);
    EXPECT_NE(walk.find("aa"), nullptr);
    EXPECT_NE(walk.find("bb"), nullptr);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"added aa", "added bb"}));
}

// The status thread of an address change refused: the row says so rather
// than show the unit active with texts nothing reads any more, the selected
// device's pages go, each pass tries again and says it once, and once the
// thread runs the row fills from its readings as after any address change.
TEST(DeviceWalk, AStatusThreadRefusedAtAnAddressChangeIsSaidAndTriedAgain) {
    Walker w;
    w.reach(kStateActive);
    w.hooks.selectedRow = w.hooks.selectedDevice = kMac;
    w.rec().refuseStart = true;
    w.hooks.events.clear();
    w.ip = "10.1.2.4";
    EXPECT_NO_THROW(w.pass(100));
    EXPECT_EQ(w.rec().readdressed, std::vector<std::string>{"10.1.2.4"});
    EXPECT_EQ(w.row().ip, "10.1.2.4");
    EXPECT_EQ(w.row().description, "Not monitored: Resource temporarily unavailable");
    EXPECT_EQ(w.row().state, kStateFound);
    const std::string failed = "failed 1: Resource temporarily unavailable";
    EXPECT_EQ(w.hooks.events, (std::vector<std::string>{std::string("lost ") + kMac, failed}));

    // Still refused: tried again on each pass (through its error text), and
    // said once per pass.
    for (int i = 0; i < 2; ++i) {
        w.hooks.events.clear();
        const int reads = w.rec().errorReads;
        w.pass(100);
        EXPECT_GT(w.rec().errorReads, reads);
        EXPECT_EQ(w.hooks.events, std::vector<std::string>{failed});
        EXPECT_EQ(w.row().description, "Not monitored: Resource temporarily unavailable");
        EXPECT_EQ(w.row().state, kStateFound);
    }

    w.rec().refuseStart = false;
    w.hooks.events.clear();
    w.pass(100);
    EXPECT_TRUE(IsBlank(w.row().description)) << w.row().description;
    EXPECT_TRUE(w.hooks.events.empty());
    // The new thread's first reading.
    w.rec().desc = "Quenlor Vida Pravik K8 CobraNet version 2.10";
    w.rec().err = "0 / 0";
    w.pass(100);
    w.pass(100);
    EXPECT_EQ(w.row().description, w.rec().desc);
    EXPECT_EQ(w.row().state, kStateActive);
    EXPECT_EQ(w.hooks.events, (std::vector<std::string>{std::string("activated ") + kMac + " 3"}));
    EXPECT_EQ(w.rec().readdressed.size(), 1u);
}

// The open-file limit leaves room for two units: the others are listed with
// why they are not monitored and have no record (no thread, no session);
// they take the place of a unit discovery forgets, in list order, and all
// are taken up once the bound is raised.
TEST(DeviceWalk, UnitsBeyondTheMonitorBoundWaitWithoutARecord) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.setMonitorBound(2);
    const std::string waiting = "Not monitored: open-file limit";
    auto list = [](std::initializer_list<const char*> macs, long age = 0) {
        std::vector<DiscoveredDevice> out;
        for (const char* m : macs) out.push_back({std::string("10.0.0.") + m, m, age});
        return out;
    };
    auto monitored = [&] {
        std::string out;
        for (const auto& e : walk.entries())
            if (e.record && !e.forgotten) out += e.row.mac;
        return out;
    };
    auto row = [&](const char* mac) { return walk.find(mac)->row; };

    DeviceWalk::PassCounts counts = walk.runPass(list({"1", "2", "3", "4"}));
    EXPECT_EQ(counts.seen, 4);
    EXPECT_EQ(counts.active, 4);
    EXPECT_EQ(monitored(), "12");
    EXPECT_EQ(hooks.records.size(), 2u);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"added 1", "added 2", "added 3", "added 4"}));
    for (const char* m : {"3", "4"}) {
        EXPECT_EQ(row(m).description, waiting) << m;
        EXPECT_EQ(row(m).ip, std::string("10.0.0.") + m);
        EXPECT_EQ(row(m).state, kStateFound) << m;
        EXPECT_EQ(row(m).error, "/") << m;
    }
    EXPECT_EQ(row("1").description, " ");
    walk.runPass(list({"1", "2", "3", "4"}));
    EXPECT_EQ(hooks.records.size(), 2u);

    // A waiting unit that goes silent reads lost like any other, and found
    // when heard again; it is still not asked anything.
    walk.runPass({{"10.0.0.1", "1", 0}, {"10.0.0.2", "2", 0}, {"10.0.0.3", "3", kLostAgeMs}, {"10.0.0.4", "4", 0}});
    EXPECT_EQ(row("3").state, kStateLost);
    EXPECT_EQ(row("3").description, waiting);
    walk.runPass(list({"1", "2", "3", "4"}));
    EXPECT_EQ(row("3").state, kStateFound);
    EXPECT_EQ(hooks.records.size(), 2u);

    // Unit 1 forgotten: its thread ends, and the first waiting unit takes its place.
    FakeRecord* first = hooks.records.at("1");
    counts = walk.runPass(list({"2", "3", "4"}));
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(row("1").state, kStateLost);
    EXPECT_EQ(monitored(), "23");
    EXPECT_EQ(row("3").description, " ");
    EXPECT_EQ(row("3").state, kStateFound);
    EXPECT_EQ(row("4").description, waiting);
    // Listed again, it waits in its old row, its old record gone.
    bool gone = false;
    first->destroyed = &gone;
    walk.runPass(list({"1", "2", "3", "4"}));
    EXPECT_TRUE(gone);
    EXPECT_EQ(monitored(), "23");
    EXPECT_EQ(row("1").description, waiting);
    EXPECT_EQ(row("1").state, kStateFound);
    EXPECT_EQ(walk.entries().size(), 4u);

    // A waiting unit that discovery forgets reads lost; listed again with
    // room to spare, it is monitored.
    walk.runPass(list({"1", "2", "3"}));
    EXPECT_EQ(row("4").state, kStateLost);
    walk.setMonitorBound(4);
    hooks.events.clear();
    walk.runPass(list({"1", "2", "3", "4"}));
    EXPECT_EQ(monitored(), "1234");
    for (const char* m : {"1", "4"}) {
        EXPECT_EQ(row(m).description, " ") << m;
        EXPECT_EQ(row(m).state, kStateFound) << m;
    }
    EXPECT_TRUE(hooks.events.empty());  // the same rows throughout
}

// Units at addresses 10.0.0.<mac>, each with an age.
std::vector<DiscoveredDevice> unitsAt(std::initializer_list<std::pair<const char*, long>> units) {
    std::vector<DiscoveredDevice> out;
    for (const auto& [mac, age] : units) out.push_back({std::string("10.0.0.") + mac, mac, age});
    return out;
}

// The units whose records ask them (and hold a place), in list order.
std::string placed(const DeviceWalk& walk) {
    std::string out;
    for (const auto& e : walk.entries())
        if (e.record && !e.forgotten && e.placed) out += e.row.mac;
    return out;
}

// Two places, four units: a monitored unit that goes silent gives its place
// to the first waiting unit that answers and keeps its lost row with what
// it last showed; its record is told to end and freed. Heard again, it waits
// until a place is free, and takes the next one that is.
TEST(DeviceWalk, ALostUnitGivesItsPlaceToTheFirstWaitingUnitThatAnswers) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.setMonitorBound(2);
    const std::string waiting = "Not monitored: open-file limit";
    auto row = [&](const char* mac) { return walk.find(mac)->row; };
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}}));
    for (const char* m : {"1", "2"}) {
        hooks.records.at(m)->desc = std::string("Quenlor Vida Pravik K8 unit ") + m;
        hooks.records.at(m)->loc = std::string("Rack ") + m;
    }
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}}));
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}}));
    ASSERT_EQ(row("1").state, kStateActive);
    ASSERT_EQ(row("2").state, kStateActive);
    ASSERT_EQ(placed(walk), "12");
    hooks.selectedRow = hooks.selectedDevice = "1";
    hooks.events.clear();

    FakeRecord* one = hooks.records.at("1");
    bool oneGone = false;
    one->destroyed = &oneGone;
    DeviceWalk::PassCounts counts = walk.runPass(unitsAt({{"1", kLostAgeMs}, {"2", 0}, {"3", 0}, {"4", 0}}));
    EXPECT_EQ(placed(walk), "23");
    EXPECT_EQ(counts.active, 3);
    EXPECT_EQ(row("1").state, kStateLost);
    EXPECT_EQ(row("1").description, "Quenlor Vida Pravik K8 unit 1");
    EXPECT_EQ(row("1").location, "Rack 1");
    EXPECT_EQ(row("1").ip, "10.0.0.1");
    EXPECT_EQ(one->lost, 1);
    EXPECT_EQ(one->stops, 1);
    EXPECT_EQ(walk.find("1")->record, nullptr);
    EXPECT_EQ(hooks.events, std::vector<std::string>{"lost 1"});  // its pages go
    EXPECT_EQ(row("3").description, " ");
    EXPECT_EQ(row("3").state, kStateFound);
    EXPECT_EQ(row("4").description, waiting);
    // Freed on the next pass, once its threads have had time to end; still
    // silent, its row stays as it was.
    EXPECT_FALSE(oneGone);
    walk.runPass(unitsAt({{"1", 7000}, {"2", 0}, {"3", 0}, {"4", 0}}));
    EXPECT_TRUE(oneGone);
    EXPECT_EQ(row("1").state, kStateLost);
    EXPECT_EQ(row("1").description, "Quenlor Vida Pravik K8 unit 1");
    EXPECT_EQ(placed(walk), "23");

    // Heard again with no place free: it waits, saying why.
    hooks.records.erase("1");
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}, {"3", 0}, {"4", 0}}));
    EXPECT_EQ(placed(walk), "23");
    EXPECT_EQ(row("1").description, waiting);
    EXPECT_EQ(row("1").state, kStateFound);
    EXPECT_EQ(hooks.records.count("1"), 0u);

    // Unit 3 goes silent: of the two that wait, the first in the list takes
    // its place.
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}, {"3", kLostAgeMs}, {"4", 0}}));
    EXPECT_EQ(placed(walk), "12");
    EXPECT_EQ(row("1").description, " ");
    EXPECT_EQ(row("1").state, kStateFound);
    EXPECT_EQ(row("1").error, "/");
    EXPECT_EQ(row("3").state, kStateLost);
    EXPECT_EQ(row("4").description, waiting);
    EXPECT_EQ(hooks.records.at("1")->readdressed.size(), 0u);  // a fresh record, not a moved one
}

// A lost unit gives up only as many places as answering units wait for,
// the one silent longest first; with nobody waiting it keeps its record (a
// paused thread) as any lost unit does, and a record a dialog holds is kept.
TEST(DeviceWalk, LostUnitsGiveUpOnlyThePlacesWanted) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.setMonitorBound(3);
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}, {"3", 0}}));
    // Nobody waits: the lost units keep their records.
    walk.runPass(unitsAt({{"1", 5000}, {"2", 6000}, {"3", 0}}));
    EXPECT_EQ(placed(walk), "123");
    EXPECT_EQ(hooks.records.at("1")->stops, 0);
    EXPECT_EQ(hooks.records.at("2")->stops, 0);
    EXPECT_EQ(walk.find("1")->row.state, kStateLost);
    // One unit waits: the unit silent longest gives its place.
    walk.runPass(unitsAt({{"1", 5500}, {"2", 6500}, {"3", 0}, {"4", 0}}));
    EXPECT_EQ(placed(walk), "134");
    EXPECT_EQ(hooks.records.at("2")->stops, 1);
    EXPECT_EQ(hooks.records.at("1")->stops, 0);
    // Unit 1's record is held by a dialog: it keeps its place and unit 5 waits.
    hooks.inUse = {"1"};
    walk.runPass(unitsAt({{"1", 8000}, {"2", 9000}, {"3", 0}, {"4", 0}, {"5", 0}}));
    EXPECT_EQ(placed(walk), "134");
    EXPECT_EQ(walk.find("5")->row.description, "Not monitored: open-file limit");
    EXPECT_EQ(hooks.records.at("1")->stops, 0);
    hooks.inUse.clear();
    walk.runPass(unitsAt({{"1", 8000}, {"2", 9000}, {"3", 0}, {"4", 0}, {"5", 0}}));
    EXPECT_EQ(placed(walk), "345");
    EXPECT_EQ(hooks.records.at("1")->stops, 1);
}

// A record a dialog holds is never freed under it, whatever takes it out of
// its row: it is kept until the dialog lets it go, and freed on the next pass.
TEST(DeviceWalk, ARecordADialogHoldsOutlivesItsRow) {
    using List = std::vector<DiscoveredDevice>;
    const List one{{"10.0.0.1", "1", 0}};
    const List two{{"10.0.0.2", "2", 0}};
    const List both{{"10.0.0.1", "1", 0}, {"10.0.0.2", "2", 0}};
    struct Case {
        const char* name;
        size_t rows, places;
        std::vector<List> passes;  // run while the dialog holds unit 1's record
    };
    const Case cases[] = {
        {"forgotten, then listed again", SIZE_MAX, SIZE_MAX, {{}, one, one}},
        {"forgotten, then waiting for a place", SIZE_MAX, 1, {two, both, both}},
        {"forgotten, then its row makes room", 1, SIZE_MAX, {{}, two, two}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHooks hooks;
        DeviceWalk walk(hooks);
        walk.setBound(c.rows);
        walk.setMonitorBound(c.places);
        walk.runPass(one);
        bool gone = false;
        FakeRecord* held = hooks.records.at("1");
        held->destroyed = &gone;
        hooks.inUse = {"1"};
        for (const List& l : c.passes) walk.runPass(l);
        const DeviceWalk::Entry* e = walk.find("1");
        ASSERT_TRUE(e == nullptr || e->record.get() != held);  // out of its row
        EXPECT_FALSE(gone);
        hooks.inUse.clear();
        walk.runPass(c.passes.back());
        EXPECT_TRUE(gone);
    }
}

// A unit without an address holds no session, so no place: made-up BOOTP
// requests never keep real units waiting. It gets its record as ever; when
// it takes an address it needs a place, and waits for one when none is
// free.
TEST(DeviceWalk, UnitsWithoutAnAddressHoldNoPlace) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.setMonitorBound(1);
    const std::vector<DiscoveredDevice> list{
        {"0.0.0.0", "a", 0}, {"0.0.0.0", "b", 0}, {"0.0.0.0", "c", 0}, {"10.0.0.4", "d", 0}};
    DeviceWalk::PassCounts counts = walk.runPass(list);
    EXPECT_EQ(placed(walk), "d");
    EXPECT_EQ(hooks.records.size(), 4u);
    EXPECT_EQ(walk.find("d")->row.description, " ");
    EXPECT_EQ(walk.find("a")->row.ip, "0.0.0.0");
    EXPECT_EQ(walk.find("a")->row.state, kStateFound);
    EXPECT_EQ(counts.active, 4);

    // Unit a takes an address while d holds the only place: its record goes,
    // it is not moved there, and the row waits at its address.
    FakeRecord* a = hooks.records.at("a");
    bool aGone = false;
    a->destroyed = &aGone;
    walk.runPass({{"10.0.0.1", "a", 0}, {"0.0.0.0", "b", 0}, {"0.0.0.0", "c", 0}, {"10.0.0.4", "d", 0}});
    EXPECT_EQ(placed(walk), "d");
    EXPECT_TRUE(a->readdressed.empty());
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(walk.find("a")->record, nullptr);
    EXPECT_EQ(walk.find("a")->row.ip, "10.0.0.1");
    EXPECT_EQ(walk.find("a")->row.description, "Not monitored: open-file limit");
    EXPECT_EQ(walk.find("a")->row.state, kStateFound);
    walk.runPass({{"10.0.0.1", "a", 0}, {"0.0.0.0", "b", 0}, {"0.0.0.0", "c", 0}, {"10.0.0.4", "d", 0}});
    EXPECT_TRUE(aGone);

    // With places free, the waiting unit a takes one with a fresh record,
    // and unit b, taking its address, is moved there in its own.
    walk.setMonitorBound(3);
    walk.runPass({{"10.0.0.1", "a", 0}, {"10.0.0.2", "b", 0}, {"0.0.0.0", "c", 0}, {"10.0.0.4", "d", 0}});
    EXPECT_EQ(placed(walk), "abd");
    EXPECT_EQ(walk.find("a")->row.description, " ");
    EXPECT_EQ(hooks.records.at("b")->readdressed, std::vector<std::string>{"10.0.0.2"});
    EXPECT_EQ(walk.find("b")->row.ip, "10.0.0.2");
}

// Room made for a waiting unit while the system refuses threads: its row
// says why, as a refused status thread's does, not "open-file limit"; it is
// tried again on the next pass.
TEST(DeviceWalk, AWaitingUnitGivenRoomWhileThreadsAreRefusedSaysWhy) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.setMonitorBound(1);
    walk.runPass(unitsAt({{"1", 0}, {"2", 0}}));
    ASSERT_EQ(walk.find("2")->row.description, "Not monitored: open-file limit");
    hooks.refuse = 1;
    hooks.events.clear();
    const DeviceWalk::PassCounts counts = walk.runPass(unitsAt({{"2", 0}}));  // unit 1 forgotten
    EXPECT_EQ(placed(walk), "");
    EXPECT_EQ(walk.find("2")->row.description, "Not monitored: Resource temporarily unavailable");
    EXPECT_EQ(walk.find("2")->row.state, kStateFound);
    EXPECT_EQ(counts.active, 1);
    EXPECT_EQ(hooks.events.back(), "failed 1: Resource temporarily unavailable");
    walk.runPass(unitsAt({{"2", 0}}));
    EXPECT_EQ(placed(walk), "2");
    EXPECT_EQ(walk.find("2")->row.description, " ");
}

// The probe's answer comes as a hand-over between passes and moves a waiting
// row on at once; other rows are left alone.
TEST(DeviceWalk, HostProcessorAnswerActivatesOnlyAWaitingRow) {
    Walker w;
    w.reach(kStateSolluxPending);
    EXPECT_TRUE(w.walk.hostProcessorAnswered(kMac));
    EXPECT_EQ(w.row().state, kStateActive);
    EXPECT_FALSE(w.walk.hostProcessorAnswered(kMac));
    EXPECT_FALSE(w.walk.hostProcessorAnswered("001ec2000000"));
    Walker found;
    found.pass(100);
    ASSERT_EQ(found.row().state, kStateFound);
    EXPECT_FALSE(found.walk.hostProcessorAnswered(kMac));
    EXPECT_EQ(found.row().state, kStateFound);
}

TEST(DemoRows, ThirteenFixedRows) {
    const auto rows = DemoRows();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].mac, "001ec200001");
    EXPECT_EQ(rows[0].ip, "192.168.2.2");
    EXPECT_EQ(rows[0].description, "Quenlor Vida Kimbrel 4 I/O version Demo");
    EXPECT_EQ(rows[9].description, "Quenlor Vida Tessaro 4/2 Rev 2 version Demo");
    EXPECT_EQ(rows[12].mac, "001ec20000D");
    EXPECT_EQ(rows[12].ip, "192.168.2.14");
    EXPECT_EQ(rows[12].description, "Ombrell Audio TRQ100-2 version Demo");
    for (const DeviceRow& r : rows) {
        EXPECT_EQ(r.state, kStateActive);
        EXPECT_EQ(r.error, "0/0");
        EXPECT_EQ(r.location, " ");
    }
}

TEST(DemoRows, AddedOnlyToAnEmptyListAndWithoutRecords) {
    FakeHooks hooks;
    DeviceWalk walk(hooks);
    walk.addDemoRows();
    walk.addDemoRows();
    ASSERT_EQ(walk.entries().size(), 13u);
    for (const auto& e : walk.entries()) EXPECT_EQ(e.record, nullptr);
    EXPECT_TRUE(hooks.records.empty());
}

// ---------------------------------------------------------------------------

struct AddressCase {
    const char* text;
    bool strict;
    uint32_t value;
};

class DottedAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DottedAddressTable, Parses) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(ParseDottedAddress(c.text, c.strict), c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DottedAddressTable,
    ::testing::Values(AddressCase{"192.168.1.10", true, 0xC0A8010Au}, AddressCase{"10.0.0.1", true, 0x0A000001u},
                      AddressCase{"10.0.0.0", true, 0}, AddressCase{"10.0.0.0", false, 0x0A000000u},
                      AddressCase{"0.1.2.3", true, 0}, AddressCase{"255.255.255.0", false, 0xFFFFFF00u},
                      AddressCase{"255.255.255.255", false, 0xFFFFFFFFu}, AddressCase{"256.1.1.1", false, 0},
                      AddressCase{"1.2.3", false, 0}, AddressCase{"1.2.3.4.5", false, 0},
                      AddressCase{"1..3.4", false, 0}, AddressCase{" 1.2.3.4", false, 0},
                      AddressCase{"1.2.3.4 ", false, 0}, AddressCase{"1.2.3.x", false, 0},
                      AddressCase{"0001.2.3.4", false, 0}, AddressCase{"", false, 0},
                      AddressCase{"-1.2.3.4", false, 0}, AddressCase{"99999999999.1.1.1", false, 0}));

// ---------------------------------------------------------------------------
// The popup matrix: state x vendor x demo. Each item is "--" hidden,
// "v-" shown disabled, "ve" shown enabled, "vc" shown enabled and checked.
// Items: Device Config, New IP Address..., IP Address Mode, Static Subnet
// Mask..., Network Setup, Enable Route, Update Firmware, Reset Error Count.

std::string code(const PopupItem& i) {
    if (!i.visible) return "--";
    return std::string("v") + (i.checked ? "c" : i.enabled ? "e" : "-");
}

std::string codes(const PopupState& s) {
    return code(s.deviceConfig) + " " + code(s.newIPAddr) + " " + code(s.ipAddressMode) + " " +
           code(s.staticSubnetMask) + " " + code(s.networkSetup) + " " + code(s.enableRoute) + " " +
           code(s.updateFirmware) + " " + code(s.rstErrCount);
}

struct Vendor {
    const char* name;
    const char* description;
    bool partner;
    int32_t hardwareId;
};
const Vendor kQuenlor{"quenlor", "Quenlor Vida Pravik K8 CobraNet version 2.10", false, 49611};
const Vendor kSollux{"sollux", "Quenlor Vida Sollux 18/6 CobraNet version 2.10", false, 18100};
const Vendor kPartner{"partner", "Vexholt MOVC CobraNet version 2.10", true, 0xFFFF};
const Vendor kOther{"other", "Ombrell Audio TRQ100-2 CobraNet version 2.10", false, 3};

struct PopupCase {
    int state;
    const Vendor* vendor;
    bool demo;
    const char* expected;
};

std::string popupName(const PopupCase& c) {
    return std::string("state") + std::to_string(c.state) + "_" + c.vendor->name + (c.demo ? "_demo" : "");
}

class PopupMatrix : public ::testing::TestWithParam<PopupCase> {};

TEST_P(PopupMatrix, Table) {
    const PopupCase& c = GetParam();
    PopupInput in;
    in.rowState = c.state;
    in.deviceSelected = c.state >= 2;  // selection tracking selects rows above "found"
    in.description = c.vendor->description;
    in.rowIp = "127.0.0.5";
    in.demo = c.demo;
    in.partnerController = c.demo ? false : c.vendor->partner;
    in.hardwareId = c.vendor->hardwareId;
    EXPECT_EQ(codes(DecidePopup(in)), c.expected) << popupName(c);
}

#define ROWS(state, vendor, normal, demo) PopupCase{state, &vendor, false, normal}, PopupCase{state, &vendor, true, demo}
//                                   DC NewIP Mode Mask NetS Route UpdFw RstErr
const char kNone0[] = "v- v- v- v- -- -- -- v-";
const char kNone1[] = "v- ve v- v- -- -- -- v-";
const char kSolluxWait[] = "v- -- -- -- ve -- -- v-";

INSTANTIATE_TEST_SUITE_P(
    Cases, PopupMatrix,
    ::testing::Values(
        ROWS(0, kQuenlor, kNone0, kNone0), ROWS(0, kSollux, kNone0, kNone0),
        ROWS(0, kPartner, kNone0, kNone0), ROWS(0, kOther, kNone0, kNone0),
        ROWS(1, kQuenlor, kNone1, kNone1), ROWS(1, kSollux, kNone1, kNone1),
        ROWS(1, kPartner, kNone1, kNone1), ROWS(1, kOther, kNone1, kNone1),
        ROWS(2, kQuenlor, kSolluxWait, kSolluxWait), ROWS(2, kSollux, kSolluxWait, kSolluxWait),
        ROWS(2, kPartner, kSolluxWait, kSolluxWait), ROWS(2, kOther, kSolluxWait, kSolluxWait),
        ROWS(3, kQuenlor, "ve ve ve ve -- -- ve ve", "ve v- v- v- -- -- v- v-"),
        ROWS(4, kQuenlor, "ve ve ve ve -- -- ve ve", "ve v- v- v- -- -- v- v-"),
        ROWS(3, kSollux, "ve -- -- -- ve -- v- ve", "ve -- -- -- v- -- v- v-"),
        ROWS(4, kSollux, "ve -- -- -- ve -- v- ve", "ve -- -- -- v- -- v- v-"),
        ROWS(3, kPartner, "ve v- v- v- -- ve -- ve", "ve ve v- v- -- -- -- v-"),
        ROWS(4, kPartner, "ve v- v- v- -- ve -- ve", "ve ve v- v- -- -- -- v-"),
        ROWS(3, kOther, "ve ve v- v- -- -- -- ve", "ve ve v- v- -- -- -- v-"),
        ROWS(4, kOther, "ve ve v- v- -- -- -- ve", "ve ve v- v- -- -- -- v-")),
    [](const auto& info) { return popupName(info.param); });

TEST(Popup, SelectedDeviceWhoseRowDroppedBelowTwo) {
    PopupInput in;
    in.deviceSelected = true;
    in.rowState = 0;
    in.description = kQuenlor.description;
    in.hardwareId = 49611;
    EXPECT_EQ(codes(DecidePopup(in)), "v- v- v- v- -- -- -- v-");
}

TEST(Popup, EnableRouteCheckedOnlyForTheRoutedController) {
    PopupInput in;
    in.deviceSelected = true;
    in.rowState = 3;
    in.description = kPartner.description;
    in.partnerController = true;
    in.rowIp = "127.0.0.5";
    in.routes = {"10.10.0.0 mask 255.255.0.0 127.0.0.5"};
    EXPECT_TRUE(DecidePopup(in).enableRoute.checked);
    in.rowIp = "127.0.0.6";
    EXPECT_FALSE(DecidePopup(in).enableRoute.checked);
    in.routes.clear();
    EXPECT_FALSE(DecidePopup(in).enableRoute.checked);
}

TEST(Popup, UpdateFirmwareHardwareIds) {
    for (int32_t id : {49611, 49612, 496111, 496121}) EXPECT_TRUE(IsFirmwareUpdatable(id)) << id;
    for (int32_t id : {49610, 496101, 18100, 0xFFFF, 0}) EXPECT_FALSE(IsFirmwareUpdatable(id)) << id;
}

TEST(Popup, DeviceConfigNeedsAKnownVendor) {
    PopupInput in;
    in.deviceSelected = true;
    in.rowState = 3;
    in.description = "Acme Widget CobraNet version 1.0";
    EXPECT_FALSE(DecidePopup(in).deviceConfig.enabled);
    in.description = "Vexholt DSA8 CobraNet version 1.0";
    EXPECT_TRUE(DecidePopup(in).deviceConfig.enabled);
}

}  // namespace

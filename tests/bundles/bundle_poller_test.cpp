// The receive-status poller on its own thread against the simulated unit:
// what it asks, what it hands over, how it retries, and that it ends at once
// and hands nothing to a window that is gone.
#define BUNDLETEST_NO_WIDGETS
#include "BundleTestSupport.h"

#include "Bundlepoller.h"
#include "tests/support/Timing.h"

using namespace bundletest;
using namespace std::chrono_literals;

namespace {

const std::string kAddress = "127.0.24.10";

class BundlePollerTest : public ::testing::Test {
protected:
    void SetUp() override { unit = &env.addBundleUnit(kAddress); }

    // Stands in for the dialog: counts the hand-overs and keeps the last.
    struct Window : QObject {
        int updates = 0;
        bundles::ReceiverStatusTable last{};
        TBundlePoller::UpdateHandler handler() {
            return [this](const bundles::ReceiverStatusTable& t) {
                ++updates;
                last = t;
            };
        }
        int StatusUpdates() const { return updates; }
        const bundles::ReceiverStatusTable& LastReceiverStatus() const { return last; }
    };
    std::unique_ptr<TBundlePoller> poller(Window* w, int receivers, std::chrono::milliseconds period) {
        auto p = std::make_unique<TBundlePoller>(w, w->handler(), true, receivers, kAddress);
        if (period.count() > 0) p->SetPeriod(period);
        p->Resume();
        return p;
    }
    // copiesOnce: a copy the session sent again after its time-out (a busy
    // machine) is taken as the request it repeats.
    std::vector<cnsim::JournalEntry> statusGets(bool copiesOnce = false) {
        std::vector<cnsim::JournalEntry> out;
        for (auto& e : env.agent().journal())
            if (e.unitAddress == kAddress && e.pduType == 0xA0 && !e.varbinds.empty() &&
                e.varbinds[0].first.rfind(kCob + "1.1.6.2.1.3.", 0) == 0 &&
                !(copiesOnce && !out.empty() && out.back().requestId == e.requestId))
                out.push_back(e);
        return out;
    }

    SimEnvironment env;
    cnsim::Unit* unit = nullptr;
    std::unique_ptr<Window> form = std::make_unique<Window>();
};

TEST_F(BundlePollerTest, AsksEachReceiverForItsEightChannelsAndHandsTheTableOver) {
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 8; ++c) unit->setValue(rxStatus(r, c), cnsim::Value::makeInt(r * 100 + c));
    {
        auto p = poller(form.get(), 3, 10ms);
        ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() >= 2; }));
    }
    const auto& table = form->LastReceiverStatus();
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(table[r][c], r < 3 ? (r + 1) * 100 + c + 1 : 0) << r << "/" << c;

    const auto gets = statusGets(true);
    ASSERT_GE(gets.size(), 3u);
    for (size_t i = 0; i < gets.size(); ++i) {
        const int receiver = static_cast<int>(i % 3) + 1;  // receivers 1-3 in turn, never 4
        ASSERT_EQ(gets[i].varbinds.size(), 8u);
        for (int c = 1; c <= 8; ++c) {
            EXPECT_EQ(gets[i].varbinds[c - 1].first, rxStatus(receiver, c));
            EXPECT_EQ(gets[i].varbinds[c - 1].second.type, cnsim::Value::Null);
        }
    }
}

TEST_F(BundlePollerTest, AnUnansweredReceiverIsTriedThreeTimesAndKeepsItsRow) {
    unit->setValue(rxStatus(1, 1), cnsim::Value::makeInt(0x44001));
    unit->setValue(rxStatus(2, 1), cnsim::Value::makeInt(0x42000));
    auto p = poller(form.get(), 2, 10ms);
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() >= 1; }));
    EXPECT_EQ(form->LastReceiverStatus()[1][0], 0x42000);

    // Receiver 2 stops answering: its row stays, receiver 1 goes on.
    unit->dropRequestsNaming(rxStatus(2, 1), true);
    unit->setValue(rxStatus(2, 1), cnsim::Value::makeInt(0));
    unit->setValue(rxStatus(1, 1), cnsim::Value::makeInt(0x64001));
    env.agent().clearJournal();
    const int now = form->StatusUpdates();
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() >= now + 2; }));
    EXPECT_EQ(form->LastReceiverStatus()[0][0], 0x64001);
    EXPECT_EQ(form->LastReceiverStatus()[1][0], 0x42000);

    // One request and two retries (100 ms each) per round for receiver 2.
    const auto gets = statusGets();
    size_t run = 0, longest = 0;
    for (const auto& g : gets) {
        if (g.varbinds[0].first == rxStatus(2, 1)) {
            EXPECT_FALSE(g.answered);
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    EXPECT_EQ(longest, 3u);
}

TEST_F(BundlePollerTest, EndsAtOnceFromItsLongSleep) {
    auto p = poller(form.get(), 8, 0ms);  // default period: about 4 s between rounds
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    p.reset();
    // Far below the 4 s sleep, far above any scheduling delay.
    EXPECT_WITHIN(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(BundlePollerTest, HandOverToAClosedWindowIsDropped) {
    // The window goes while hand-overs are queued for it.
    int gone = 0;
    for (int round = 0; round < 5; ++round) {
        auto window = std::make_unique<Window>();
        auto p = std::make_unique<TBundlePoller>(
            window.get(), [&gone](const bundles::ReceiverStatusTable&) { ++gone; }, true, 8, kAddress);
        p->SetPeriod(1ms);
        p->Resume();
        ASSERT_TRUE(env.agent().waitForJournal(static_cast<size_t>(8 * (round + 1)), 5s));
        // Whatever was queued before this point may still arrive; nothing after.
        serveFor(5ms);
        window.reset();
        const int before = gone;
        serveFor(20ms);
        EXPECT_EQ(gone, before) << "a hand-over reached a closed window";
    }
}

TEST_F(BundlePollerTest, UnitThatNeverAnswersGivesZerosAndNoBoxes) {
    unit->unplug();
    auto p = poller(form.get(), 1, 10ms);
    ASSERT_TRUE(waitUntil([&] { return form->StatusUpdates() >= 1; }));
    for (const auto& row : form->LastReceiverStatus())
        for (int32_t v : row) EXPECT_EQ(v, 0);
}

}  // namespace

/*
 * Tests TThread, a worker that is created suspended and runs Execute on its own thread after the
 * first Resume, and ScopedThreadPriorityLowering. Pauses nest, and surplus Resumes do not carry
 * over. Pause returns only once the worker is parked at CheckPoint, while RequestPause only raises
 * the flag. Terminate wakes sleeps and ends CheckPoint loops, and WaitFor waits for the end.
 * Hand-overs from Synchronize or SynchronizeAndWait run when the event loop is served, and they
 * are dropped when a pause, termination or WaitFor comes first. Terminate and fatal handlers reach
 * their receiver through the event loop only while it exists, and fatal text is delivered at most
 * once.
 */
#include "platform/thread/priority.h"
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <system_error>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include "tests/support/Timing.h"

using namespace std::chrono_literals;

namespace {

// Creates one application object on first use and never frees it. Hand-overs and handlers run only
// when its event loop is served.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "platform_thread_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

// Serves the event loop until `pred` holds; false when it never does.
bool serveUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A poll-style worker: one "request" per cycle, a hand-over, a short sleep.
class PollWorker : public TThread {
public:
    // cycles counts passes. inRequest is true only inside a pass, so a pause can be shown never to
    // land mid-request. delivered counts the hand-overs that actually ran on the event-loop
    // thread.
    std::atomic<int> cycles{0};
    std::atomic<bool> executed{false};
    std::atomic<bool> inRequest{false};
    std::atomic<int> delivered{0};
    std::chrono::milliseconds period{1ms};

    // Terminate must come first: the loop ends only through CheckPoint or SleepFor, so WaitFor
    // alone would wait forever.
    ~PollWorker() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override {
        executed = true;
        // A false result from either CheckPoint or SleepFor ends the loop, so a Terminate ends the
        // worker at whichever point it is.
        while (CheckPoint()) {
            inRequest = true;
            ++cycles;
            inRequest = false;
            Synchronize([this] { ++delivered; });
            if (!SleepFor(period))
                break;
        }
    }
};

class WorkerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { app(); }
};

// A new worker is suspended: nothing runs until Resume, even after events are served.
TEST_F(WorkerThreadTest, CreatedWithoutRunning) {
    PollWorker w;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(w.Started());
    EXPECT_FALSE(w.executed);
    EXPECT_EQ(w.cycles, 0);
}

TEST_F(WorkerThreadTest, PauseReturnsOnlyWithTheWorkerParkedAndNothingRunsWhilePaused) {
    PollWorker w;
    w.Resume();
    ASSERT_TRUE(serveUntil([&] { return w.cycles > 3; }));
    for (int round = 0; round < 20; ++round) {
        // In each round, Pause must return with the worker parked outside a request. While paused,
        // neither the cycle count nor the delivered hand-overs may change.
        w.Pause();
        EXPECT_TRUE(w.Parked());
        EXPECT_FALSE(w.inRequest);
        const int seen = w.cycles;
        const int handed = w.delivered;
        // Two milliseconds is two worker periods, which is enough for a cycle to show if the pause
        // leaked.
        std::this_thread::sleep_for(2ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.cycles, seen) << "a cycle ran while paused";
        EXPECT_EQ(w.delivered, handed) << "a hand-over ran while paused";
        w.Resume();
        ASSERT_TRUE(serveUntil([&] { return w.cycles > seen; }));
    }
}

TEST_F(WorkerThreadTest, ResumeLiftsExactlyThePausesItShould) {
    // Each row: operations after the first Resume, and whether the worker
    // must be running afterwards.
    struct Case {
        std::string ops;   // P = Pause, R = Resume
        bool running;
    };
    // "PPR" stays paused because two Pauses need two Resumes. "RRP" is paused because surplus
    // Resumes do not cancel a later Pause.
    const std::vector<Case> cases = {
        {"P", false},   {"PR", true},   {"PPR", false}, {"PPRR", true},
        {"RP", false},  {"RRP", false}, {"PRP", false}, {"PPRRR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        PollWorker w;
        w.Resume();
        // The first Resume only starts the worker, so each row's operations begin on a running
        // worker.
        ASSERT_TRUE(serveUntil([&] { return w.cycles > 0; }));
        for (char op : c.ops)
            op == 'P' ? w.Pause() : w.Resume();
        EXPECT_EQ(w.PauseRequested(), !c.running);
        if (c.running) {
            const int seen = w.cycles;
            // More than two further cycles show the worker truly runs again, not just one stray
            // pass.
            EXPECT_TRUE(serveUntil([&] { return w.cycles > seen + 2; }));
        } else {
            EXPECT_TRUE(w.Parked());
            const int seen = w.cycles;
            std::this_thread::sleep_for(3ms);
            EXPECT_EQ(w.cycles, seen);
        }
    }
}

TEST_F(WorkerThreadTest, AWorkerSeesAPauseRequestBeforeItParks) {
    // The worker is inside a request when the pause is asked for; it can
    // skip what is left of its cycle.
    class Gate : public TThread {
    public:
        std::atomic<bool> release{false};
        std::atomic<int> seen{-1};
        ~Gate() override {
            Terminate();
            WaitFor();
        }

    protected:
        void Execute() override {
            while (!release && !Terminated())
                std::this_thread::sleep_for(1ms);
            seen = PauseRequested() ? 1 : 0;
            CheckPoint();
        }
    };
    Gate g;
    EXPECT_FALSE(g.PauseRequested());   // created suspended is no pause
    g.Resume();
    EXPECT_FALSE(g.PauseRequested());
    // RequestPause returns without waiting for the park. The worker is still spinning before
    // release, so a waiting call would never return here.
    g.RequestPause();
    EXPECT_TRUE(g.PauseRequested());
    g.release = true;
    // Once released, the worker records the request and then parks at its CheckPoint, so seen must
    // be 1.
    ASSERT_TRUE(serveUntil([&] { return g.Parked(); }));
    EXPECT_EQ(g.seen, 1);
    g.Resume();
    // Resume clears the request as well as lifting the park.
    EXPECT_FALSE(g.PauseRequested());
}

TEST_F(WorkerThreadTest, TerminateWithAHandOverQueuedEndsTheSleepAndDropsTheHandOver) {
    class SlowWorker : public TThread {
    public:
        std::atomic<bool> posted{false};
        std::atomic<int> ran{0};
        ~SlowWorker() override { Terminate(); WaitFor(); }
    protected:
        void Execute() override {
            // The hand-over is queued, but the event loop is not served before Terminate, so it is
            // still pending when the worker ends.
            Synchronize([this] { ++ran; });
            posted = true;
            SleepFor(60s);
        }
    };
    SlowWorker w;
    w.Resume();
    while (!w.posted)
        std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    w.Terminate();
    w.WaitFor();
    const auto took = std::chrono::steady_clock::now() - t0;
    // The sleep was a minute long: returning at all proves the wake; the bound
    // only keeps a lost wake from passing.
    EXPECT_WITHIN(took, 2s);
    QCoreApplication::processEvents();
    // Serving events after WaitFor shows that the queued hand-over was discarded, not merely
    // delayed.
    EXPECT_EQ(w.ran, 0) << "a stale hand-over ran after termination";
}

TEST_F(WorkerThreadTest, HandOverQueuedBeforeAPauseIsDropped) {
    class OneShot : public TThread {
    public:
        std::atomic<bool> posted{false};
        std::atomic<int> ran{0};
        ~OneShot() override { Terminate(); WaitFor(); }
    protected:
        void Execute() override {
            Synchronize([this] { ++ran; });
            posted = true;
            while (CheckPoint())
                SleepFor(1ms);
        }
    };
    OneShot w;
    w.Resume();
    while (!w.posted)
        std::this_thread::yield();
    // Pause and Resume happen while the hand-over still waits in the queue. It must be dropped,
    // not run on resume.
    w.Pause();
    w.Resume();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.ran, 0);
}

TEST_F(WorkerThreadTest, NeverStartedThreadSendsNothingAndRunsNoSetUp) {
    QObject receiver;
    int terminated = 0;
    QString fatal;
    {
        PollWorker w;
        w.SetOnTerminate(&receiver, [&] { ++terminated; });
        w.SetOnFatal(&receiver, [&](const QString& t) { fatal = t; });
        // What a panel does on close: Terminate, Resume, WaitFor, delete.
        w.Terminate();
        // Terminate came before the first Resume, so Resume lets the thread end without calling
        // Execute and without sending any handler.
        w.Resume();
        w.WaitFor();
        EXPECT_TRUE(w.Finished());
        EXPECT_FALSE(w.executed);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(fatal.isEmpty());
}

// The address space this process maps now, in bytes.
rlim_t mappedBytes() {
    // Reads the VmSize line, given in KiB, and returns bytes, or 0 when the line is absent. For
    // example, "VmSize: 204800 kB" gives 209715200.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            rlim_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// The system refuses a thread (no room for its stack, as when a process runs
// into its limits): Resume throws, and the object is not left waiting for a
// thread that never ran.
// It skips when glibc hands the thread a stack cached from an earlier
// thread, which needs no new mapping: that happens when the whole binary
// runs. ctest runs each test in a process of its own, where it is refused
// for real.
TEST_F(WorkerThreadTest, AThreadTheSystemRefusesIsNeverWaitedFor) {
#ifdef HALVANE_SANITIZED
    GTEST_SKIP() << "the sanitizers map memory of their own for every thread";
#endif
    auto w = std::make_unique<PollWorker>();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
    rlimit tight = before;
    // Capping the address space at what is mapped now leaves no room for a new thread stack, so
    // creating the thread should fail.
    tight.rlim_cur = mappedBytes();
    ASSERT_GT(tight.rlim_cur, 0u);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    bool threw = false;
    try {
        // Resume must report the refusal as std::system_error. The limit is restored right after,
        // before any check.
        w->Resume();
    } catch (const std::system_error&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_AS, &before);
    if (!threw) GTEST_SKIP() << "a thread stack kept from an earlier thread was used";
    // _exit skips destructors, whose WaitFor would hang the process if the thread counted as
    // started.
    if (w->Started()) {
        // Waiting for it would never end; the test ends here.
        ADD_FAILURE() << "a thread that never ran counts as started";
        std::fflush(nullptr);
        ::_exit(1);
    }
    // Stopping runs on another thread, so a hang shows up as a 5 s timeout instead of a stuck
    // test.
    auto stopped = std::async(std::launch::async, [&] {
        w->Terminate();
        w->WaitFor();
    });
    if (stopped.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "WaitFor waited for a thread that never ran";
        std::fflush(nullptr);
        ::_exit(1);
    }
    EXPECT_FALSE(w->executed);
    w.reset();
}

TEST_F(WorkerThreadTest, NeverStartedFreeOnTerminateThreadIsFreedWithoutRunning) {
    // These are static because a local class cannot reach the function's locals. They are reset on
    // entry so a repeated run starts clean.
    static std::atomic<bool> deleted{false};
    static std::atomic<bool> executed{false};
    deleted = false;
    executed = false;
    class Once : public TThread {
    public:
        ~Once() override { deleted = true; }
    protected:
        void Execute() override { executed = true; }
    };
    // After Terminate and Resume, the object must free itself without Execute running, and serving
    // events must show the deletion.
    auto* w = new Once;
    w->SetFreeOnTerminate(true);
    w->Terminate();
    w->Resume();
    EXPECT_TRUE(serveUntil([] { return deleted.load(); }));
    EXPECT_FALSE(executed);
}

TEST_F(WorkerThreadTest, FreeOnTerminateRunsTheHandlerThenFreesItself) {
    static std::atomic<bool> deleted{false};
    deleted = false;
    class Once : public TThread {
    public:
        ~Once() override { deleted = true; }
    protected:
        void Execute() override {}
    };
    QObject receiver;
    bool handlerRan = false;
    bool handlerSawAlive = false;
    auto* w = new Once;
    w->SetFreeOnTerminate(true);
    // The handler must run before the object frees itself, so deleted is still false inside it.
    w->SetOnTerminate(&receiver, [&] { handlerRan = true; handlerSawAlive = !deleted; });
    w->Resume();
    EXPECT_TRUE(serveUntil([] { return deleted.load(); }));
    EXPECT_TRUE(handlerRan);
    EXPECT_TRUE(handlerSawAlive);
}

TEST_F(WorkerThreadTest, TerminationHandlerRunsOnlyWhileItsReceiverExists) {
    class Once : public TThread {
    public:
        ~Once() override { Terminate(); WaitFor(); }
    protected:
        void Execute() override {}
    };
    for (bool receiverAlive : {true, false}) {
        SCOPED_TRACE(receiverAlive);
        // In the second pass, the receiver is deleted after the worker finished but before events
        // are served, so the queued handler must be dropped.
        auto* receiver = new QObject;
        bool ran = false;
        Once w;
        w.SetOnTerminate(receiver, [&] { ran = true; });
        w.Resume();
        w.WaitFor();
        if (!receiverAlive)
            delete receiver;
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, receiverAlive);
        if (receiverAlive)
            delete receiver;
    }
}

TEST_F(WorkerThreadTest, FatalTextIsDeliveredAtMostOnce) {
    class Failing : public TThread {
    public:
        ~Failing() override { Terminate(); WaitFor(); }
    protected:
        void Execute() override {
            // Only the first Fatal text reaches the handler; the second call and the exception are
            // ignored.
            Fatal("Error in execute: SnmpMgrOpen");
            Fatal("second");
            throw std::runtime_error("third");
        }
    };
    QObject receiver;
    QStringList got;
    Failing w;
    w.SetOnFatal(&receiver, [&](const QString& t) { got << t; });
    w.Resume();
    w.WaitFor();
    QCoreApplication::processEvents();
    EXPECT_EQ(got, QStringList{"Error in execute: SnmpMgrOpen"});
}

TEST_F(WorkerThreadTest, ExceptionLeavingExecuteBecomesTheFatalText) {
    class Throwing : public TThread {
    public:
        ~Throwing() override { Terminate(); WaitFor(); }
    protected:
        // The exception's what() text becomes the fatal text.
        void Execute() override { throw std::runtime_error("CalcMeters failure"); }
    };
    QObject receiver;
    QString got;
    Throwing w;
    w.SetOnFatal(&receiver, [&](const QString& t) { got = t; });
    w.Resume();
    w.WaitFor();
    QCoreApplication::processEvents();
    EXPECT_EQ(got, "CalcMeters failure");
}

// A worker waiting on a hand-over (a box it waits for).
class WaitingWorker : public TThread {
public:
    std::atomic<bool> waiting{false};
    std::atomic<int> ran{0};
    std::atomic<int> result{-1};
    ~WaitingWorker() override { Terminate(); WaitFor(); }
protected:
    void Execute() override {
        waiting = true;
        // result stays -1 until SynchronizeAndWait returns. It becomes 1 if the hand-over ran and
        // 0 if the wait was given up.
        result = SynchronizeAndWait([this] { ++ran; }) ? 1 : 0;
        while (CheckPoint())
            SleepFor(1ms);
    }
};

TEST_F(WorkerThreadTest, WaitingHandOverRunsAndReturnsTrue) {
    WaitingWorker w;
    w.Resume();
    // The waiting hand-over runs only while the event loop is served here.
    ASSERT_TRUE(serveUntil([&] { return w.result != -1; }));
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.ran, 1);
}

TEST_F(WorkerThreadTest, WaitingHandOverNeverDeadlocksTheUserInterfaceThread) {
    // The user-interface thread does not serve its queue while it pauses,
    // terminates or waits: the worker must give up its wait each time.
    enum Action { PauseIt, TerminateIt, JustWaitFor };
    for (Action a : {PauseIt, TerminateIt, JustWaitFor}) {
        SCOPED_TRACE(a);
        WaitingWorker w;
        w.Resume();
        while (!w.waiting)
            std::this_thread::yield();
        // A short sleep lets the worker enter its wait before the user-interface thread acts.
        std::this_thread::sleep_for(1ms);
        if (a == PauseIt) {
            w.Pause();
            EXPECT_TRUE(w.Parked());
            // Pause makes the worker give up its wait, so result is already 0 when Pause returns.
            EXPECT_EQ(w.result, 0);
            w.Resume();
        } else if (a == TerminateIt) {
            w.Terminate();
            w.WaitFor();
        } else {
            // WaitFor without Terminate: the wait is abandoned, the worker
            // goes on (and is then ended below).
            std::thread stopper([&] {
                // Terminate comes only after WaitFor has made the worker give up its wait, because
                // the worker then loops until it is terminated.
                while (w.result == -1)
                    std::this_thread::yield();
                w.Terminate();
            });
            w.WaitFor();
            stopper.join();
        }
        QCoreApplication::processEvents();
        // Events are served after every action, and the abandoned hand-over must not run.
        EXPECT_EQ(w.ran, 0) << "an abandoned hand-over ran later";
    }
}

TEST_F(WorkerThreadTest, NameIsCutToFifteenCharacters) {
    class Named : public TThread {
    public:
        std::string seen;
        ~Named() override { Terminate(); WaitFor(); }
    protected:
        void Execute() override {
            char buf[64] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            seen = buf;
        }
    };
    Named w;
    w.SetName("TTessaroRev2MeterThread");
    w.Resume();
    w.WaitFor();
    // Thread names hold at most 15 characters, so the 23-character name keeps only its first 15.
    EXPECT_EQ(w.seen, "TTessaroRev2Met");
}

TEST_F(WorkerThreadTest, PriorityLoweringEndsWithItsObject) {
    // On a thread of its own, so that no other test runs at a lowered priority.
    std::thread t([] {
        // gettid gives the kernel thread id whose nice value NiceOf reads.
        const pid_t tid = gettid();
        int before = 0, during = 0, after = 0;
        ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &before));
        {
            ScopedThreadPriorityLowering low(2);
            ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &during));
            // A lowering of 2 is capped at nice 19, and when the value could not be restored
            // nothing is lowered. For example, nice 18 becomes 19, not 20.
            if (low.Lowered())
                EXPECT_EQ(during, std::min(before + 2, 19));
            else
                EXPECT_EQ(during, before) << "lowered although it could not be restored";
        }
        ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &after));
        EXPECT_EQ(after, before);
    });
    t.join();
}

TEST_F(WorkerThreadTest, AThreadStartedWhileLoweredGetsItsPriorityBackWithIt) {
    // A thread takes its creator's nice value: one started while a panel held
    // the window's thread lowered would keep the lowering for good.
    bool lowered = false;
    int before = -100, childDuring = -100, childAfter = -100, olderAfter = -100;
    std::thread t([&] {
        const pid_t tid = gettid();
        ASSERT_TRUE(ScopedThreadPriorityLowering::NiceOf(tid, &before));
        std::atomic<bool> done{false};
        std::atomic<pid_t> older{0}, child{0};
        // Started before the lowering, then set to the lowered value by hand:
        // not the lowering's to undo.
        std::thread o([&] {
            older = gettid();
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!older)
            std::this_thread::yield();
        std::thread c;
        {
            ScopedThreadPriorityLowering low(2);
            // lowered is false when the lowering was refused or when before+2 exceeds 19. In
            // either case the exact values checked below would not hold.
            lowered = low.Lowered() && before + 2 <= 19;
            // The older thread is set to the lowered value by hand, and ending the lowering must
            // leave it there.
            if (lowered)
                setpriority(PRIO_PROCESS, static_cast<id_t>(older.load()), before + 2);
            // A thread created while lowered inherits nice before+2, and ending the lowering must
            // bring it back to before.
            c = std::thread([&] {
                child = gettid();
                while (!done)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            while (!child)
                std::this_thread::yield();
            ScopedThreadPriorityLowering::NiceOf(child, &childDuring);
        }
        ScopedThreadPriorityLowering::NiceOf(child, &childAfter);
        ScopedThreadPriorityLowering::NiceOf(older, &olderAfter);
        done = true;
        c.join();
        o.join();
    });
    t.join();
    if (!lowered)
        GTEST_SKIP() << "this process may not restore a nice value, so nothing is lowered";
    EXPECT_EQ(childDuring, before + 2);
    EXPECT_EQ(childAfter, before);
    EXPECT_EQ(olderAfter, before + 2);
}

TEST_F(WorkerThreadTest, StressStartPauseResumeTerminateNeverDeadlocks) {
    // A fixed seed makes every run take the same random sequence, so a failure can be repeated.
    std::mt19937 rng(20240601);
    for (int i = 0; i < 300; ++i) {
        auto w = std::make_unique<PollWorker>();
        // A period of 0 or 1 ms. At 0, SleepFor gives the worker no real pause between cycles.
        w->period = std::chrono::milliseconds(rng() % 2);
        // One worker in eight is never started, which covers Terminate and WaitFor on a suspended
        // worker.
        const bool start = rng() % 8 != 0;
        if (start)
            w->Resume();
        const int ops = rng() % 6;
        int pauses = 0;
        for (int k = 0; k < ops; ++k) {
            switch (rng() % 4) {
            case 0: w->Pause(); ++pauses; break;
            // Resume only matches an earlier Pause, so it never lifts more pauses than were asked
            // for.
            case 1: if (pauses) { w->Resume(); --pauses; } break;
            case 2: QCoreApplication::processEvents(); break;
            default: std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300)); break;
            }
        }
        if (rng() % 2)
            QCoreApplication::processEvents();
        if (i % 3 == 0) {
            // A worker waiting on a hand-over while the user-interface thread
            // pauses, serves or ends it.
            WaitingWorker ww;
            ww.Resume();
            switch (rng() % 3) {
            case 0: ww.Pause(); ww.Resume(); break;
            case 1: QCoreApplication::processEvents(); break;
            default: break;
            }
            ww.Terminate();
            ww.WaitFor();
        }
        // This close sequence must end the worker even when pauses are still unmatched or the
        // worker never started.
        w->Terminate();
        w->Resume();
        w->WaitFor();
        const int delivered = w->delivered;
        w.reset();
        // Events served after deletion must find no hand-over still bound to the freed worker.
        QCoreApplication::processEvents();
        (void)delivered;
    }
    SUCCEED();
}

}  // namespace

#include "platform/thread/thread.h"

#include <QCoreApplication>
#include <QEvent>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

struct TThread::State {
    std::mutex m;
    std::condition_variable cv;
    int suspendCount = 1;            // created suspended
    bool started = false;
    bool finished = false;
    bool parked = false;
    bool freeOnTerminate = false;
    uint64_t waitAborts = 0;         // bumped by WaitFor: ends every waiting hand-over
    std::atomic<bool> terminated{false};
    std::atomic<bool> paused{false}; // mirror of suspendCount > 0 after the start
    std::atomic<uint64_t> epoch{0};  // bumped by Pause and Terminate: older hand-overs are stale
    std::atomic<bool> fatalSent{false};
    std::thread::id workerId;
    std::mutex joinMutex;

    // Set and read on the user-interface thread only.
    QPointer<QObject> terminateReceiver;
    std::function<void()> onTerminate;
    QPointer<QObject> fatalReceiver;
    std::function<void(const QString&)> onFatal;

    // Every change of the flags is made under `m` and followed by notify_all,
    // so neither the parked worker nor a waiting controller misses a wake.
    void parkWhileSuspended(std::unique_lock<std::mutex>& l) {
        while (suspendCount > 0 && !terminated.load()) {
            if (!parked) {
                parked = true;
                cv.notify_all();
            }
            cv.wait(l);
        }
        parked = false;
    }

    bool staleFor(uint64_t e) const {
        return terminated.load() || paused.load() || epoch.load() != e;
    }
};

// Qt's event queue synchronises with futexes that ThreadSanitizer cannot see;
// these annotations state the ordering the queue gives: everything the worker
// did before posting happens before the event is handled or deleted.
#if defined(__SANITIZE_THREAD__)
#define HALVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVANE_TSAN 1
#endif
#endif
#ifdef HALVANE_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {
void queueRelease(void* p) {
#ifdef HALVANE_TSAN
    __tsan_release(p);
#else
    (void)p;
#endif
}
void queueAcquire(void* p) {
#ifdef HALVANE_TSAN
    __tsan_acquire(p);
#else
    (void)p;
#endif
}

// Hand-overs travel as events owning their call: Qt deletes the event on the
// receiving thread, so the worker shares nothing with it once it is posted.
class CallEvent : public QEvent {
public:
    static QEvent::Type kind() {
        static const int t = QEvent::registerEventType();
        return static_cast<QEvent::Type>(t);
    }
    explicit CallEvent(std::function<void()> f) : QEvent(kind()), call(std::move(f)) {}
    ~CallEvent() override { queueAcquire(this); }   // also when dropped unhandled
    std::function<void()> call;
};

class CallReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        queueAcquire(e);
        if (e->type() == CallEvent::kind()) {
            static_cast<CallEvent*>(e)->call();
            return true;
        }
        return QObject::event(e);
    }
};

void moveToAppThread(QObject* o) {
    if (QCoreApplication* app = QCoreApplication::instance())
        if (o->thread() != app->thread())
            o->moveToThread(app->thread());
}

// Receives the self-deletion of free-on-terminate threads, which cannot go
// to the thread's own receiver (it dies with the thread object).
// One per module, and it goes with the module: a plug-in that carries this
// code is unloaded after its panel, and a receiver left behind would be a
// leaked object whose code is gone.
QObject* appReceiver() {
    static const std::unique_ptr<CallReceiver> r = [] {
        auto c = std::make_unique<CallReceiver>();
        moveToAppThread(c.get());
        return c;
    }();
    return r.get();
}

void post(QObject* receiver, std::function<void()> call) {
    auto* e = new CallEvent(std::move(call));
    queueRelease(e);
    QCoreApplication::postEvent(receiver, e);
}
}  // namespace

void TThread::PostToApp(std::function<void()> call) { post(appReceiver(), std::move(call)); }

TThread::TThread() : state_(std::make_shared<State>()), context_(std::make_unique<CallReceiver>()) {
    moveToAppThread(context_.get());
    appReceiver();
}

TThread::~TThread() {
    Terminate();
    std::lock_guard<std::mutex> j(state_->joinMutex);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();   // deleted from its own Execute(); nothing left to wait for
        else
            thread_.join();
    }
}

void TThread::Resume() {
    bool freeNow = false;
    {
        std::lock_guard<std::mutex> l(state_->m);
        if (state_->suspendCount > 0)
            --state_->suspendCount;
        if (state_->suspendCount > 0)
            return;
        state_->paused = false;
        if (!state_->started) {
            if (state_->finished)
                return;
            if (state_->terminated) {
                // Never ran and never will: its set-up is not run at all.
                state_->finished = true;
                state_->cv.notify_all();
                freeNow = state_->freeOnTerminate;
            } else {
                startLocked();
            }
        } else {
            state_->cv.notify_all();
        }
    }
    if (freeNow)
        scheduleSelfDelete();
}

void TThread::startLocked() {
    state_->started = true;
    try {
        thread_ = std::thread(&TThread::run, this);
    } catch (...) {
        // Not started after all: a later WaitFor must not wait for it.
        state_->started = false;
        throw;
    }
}

void TThread::Pause() {
    RequestPause();
    std::unique_lock<std::mutex> l(state_->m);
    if (!state_->started || state_->finished || state_->workerId == std::this_thread::get_id())
        return;
    state_->cv.wait(l, [&] { return state_->parked || state_->finished || !state_->paused; });
}

void TThread::RequestPause() {
    std::lock_guard<std::mutex> l(state_->m);
    ++state_->suspendCount;
    if (state_->started)
        state_->paused = true;
    ++state_->epoch;
    state_->cv.notify_all();
}

void TThread::Terminate() {
    std::lock_guard<std::mutex> l(state_->m);
    state_->terminated = true;
    ++state_->epoch;
    state_->cv.notify_all();
}

void TThread::WaitFor() {
    {
        std::unique_lock<std::mutex> l(state_->m);
        if (!state_->started || state_->workerId == std::this_thread::get_id())
            return;
        ++state_->waitAborts;
        state_->cv.notify_all();
        state_->cv.wait(l, [&] { return state_->finished; });
        if (state_->freeOnTerminate)
            return;   // the object deletes itself; joining is its destructor's job
    }
    std::lock_guard<std::mutex> j(state_->joinMutex);
    if (thread_.joinable())
        thread_.join();
}

bool TThread::Terminated() const { return state_->terminated.load(); }

bool TThread::Started() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->started;
}

bool TThread::Finished() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->finished;
}

bool TThread::PauseRequested() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->started && state_->suspendCount > 0;
}

bool TThread::Parked() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->parked;
}

void TThread::SetFreeOnTerminate(bool on) {
    std::lock_guard<std::mutex> l(state_->m);
    state_->freeOnTerminate = on;
}

bool TThread::FreeOnTerminate() const {
    std::lock_guard<std::mutex> l(state_->m);
    return state_->freeOnTerminate;
}

void TThread::SetOnTerminate(QObject* receiver, std::function<void()> handler) {
    state_->terminateReceiver = receiver;
    state_->onTerminate = std::move(handler);
}

void TThread::SetOnFatal(QObject* receiver, std::function<void(const QString&)> handler) {
    state_->fatalReceiver = receiver;
    state_->onFatal = std::move(handler);
}

void TThread::SetName(const std::string& name) { name_ = name; }

void TThread::SetCurrentThreadName(const std::string& name) {
    // The kernel keeps 15 characters and refuses longer names outright.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

bool TThread::CheckPoint() {
    std::unique_lock<std::mutex> l(state_->m);
    state_->parkWhileSuspended(l);
    return !state_->terminated.load();
}

bool TThread::SleepFor(std::chrono::milliseconds period) {
    const auto deadline = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> l(state_->m);
    for (;;) {
        if (state_->terminated.load())
            return false;
        if (state_->suspendCount > 0) {
            state_->parkWhileSuspended(l);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        state_->cv.wait_until(l, deadline);
    }
}

bool TThread::Synchronize(std::function<void()> call) {
    std::shared_ptr<State> s = state_;
    uint64_t e;
    {
        std::lock_guard<std::mutex> l(s->m);
        if (s->terminated.load() || s->suspendCount > 0)
            return false;
        e = s->epoch.load();
    }
    post(context_.get(), [s, e, call = std::move(call)] {
        if (!s->staleFor(e))
            call();
    });
    return true;
}

namespace {
struct WaitSlot {
    bool ran = false;
    bool abandoned = false;
};
}  // namespace

bool TThread::SynchronizeAndWait(std::function<void()> call) {
    std::shared_ptr<State> s = state_;
    auto slot = std::make_shared<WaitSlot>();
    std::unique_lock<std::mutex> l(s->m);
    if (s->terminated.load() || s->suspendCount > 0)
        return false;
    const uint64_t e = s->epoch.load();
    const uint64_t w = s->waitAborts;
    post(context_.get(), [s, e, slot, call = std::move(call)] {
        {
            std::lock_guard<std::mutex> g(s->m);
            if (slot->abandoned || s->staleFor(e))
                return;
        }
        call();
        std::lock_guard<std::mutex> g(s->m);
        slot->ran = true;
        s->cv.notify_all();
    });
    s->cv.wait(l, [&] {
        return slot->ran || s->terminated.load() || s->epoch.load() != e || s->waitAborts != w;
    });
    if (!slot->ran)
        slot->abandoned = true;
    return slot->ran;
}

void TThread::Fatal(const QString& text) {
    if (state_->fatalSent.exchange(true))
        return;
    std::shared_ptr<State> s = state_;
    post(context_.get(), [s, text] {
        if (s->terminated.load() || !s->fatalReceiver || !s->onFatal)
            return;
        s->onFatal(text);
    });
}

bool TThread::FatalReported() const { return state_->fatalSent.load(); }

void TThread::run() {
    {
        std::lock_guard<std::mutex> l(state_->m);
        state_->workerId = std::this_thread::get_id();
    }
    if (!name_.empty())
        SetCurrentThreadName(name_);
    try {
        Execute();
    } catch (const std::exception& ex) {
        Fatal(QString::fromLocal8Bit(ex.what()));
    } catch (...) {
        Fatal(QStringLiteral("Unknown exception in thread"));
    }
    std::shared_ptr<State> s = state_;
    QObject* ctx = context_.get();
    bool freeIt;
    {
        std::lock_guard<std::mutex> l(s->m);
        s->finished = true;
        s->parked = false;
        freeIt = s->freeOnTerminate;
        s->cv.notify_all();
    }
    // From here on the owner may delete us (after joining): touch only `s`,
    // `ctx` (deleted only after the join) and locals.
    if (freeIt) {
        scheduleSelfDelete();
    } else {
        post(ctx, [s] {
            if (s->terminateReceiver && s->onTerminate)
                s->onTerminate();
        });
    }
}

void TThread::scheduleSelfDelete() {
    // Nobody else deletes a free-on-terminate thread, so the raw pointer stays
    // valid until this call runs on the user-interface thread.
    TThread* self = this;
    std::shared_ptr<State> s = state_;
    post(appReceiver(), [self, s] {
        if (s->started && s->terminateReceiver && s->onTerminate)
            s->onTerminate();
        delete self;
    });
}

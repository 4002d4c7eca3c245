// How long the user-interface thread's event loop stays away from waiting
// for events: each stretch from its waking (the dispatcher's "awake", or the
// first event it delivers after a wait: timers and socket notifiers are
// delivered after the wait, before the next "awake") until it is about to
// wait again, less the time it waited for a CPU meanwhile (the kernel's
// run-queue delay), so that a busy machine's scheduling does not inflate
// it. Needs Qt's own dispatcher (QT_NO_GLIB=1 before the application).
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <functional>

namespace stallbench {

// Nanoseconds this thread has waited on a run queue so far.
inline qint64 RunQueueDelayNs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 2 ? parts[1].toLongLong() : 0;
}

class LoopWatch : public QObject {
public:
    // SPAN gets each stretch's length in nanoseconds.
    explicit LoopWatch(std::function<void(qint64)> span) : span_(std::move(span)) {
        clock_.start();
        QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
        awake_ = connect(loop, &QAbstractEventDispatcher::awake, [this] { wake(); });
        block_ = connect(loop, &QAbstractEventDispatcher::aboutToBlock, [this] {
            if (at_ >= 0)
                span_((clock_.nsecsElapsed() - at_) - (RunQueueDelayNs() - delayAt_));
            at_ = -1;
        });
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LoopWatch() override {
        QCoreApplication::instance()->removeEventFilter(this);
        disconnect(awake_);
        disconnect(block_);
    }
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        if (QThread::currentThread() == thread())
            wake();
        return false;
    }

private:
    void wake() {
        if (at_ >= 0)
            return;
        at_ = clock_.nsecsElapsed();
        delayAt_ = RunQueueDelayNs();
    }
    std::function<void(qint64)> span_;
    QElapsedTimer clock_;
    qint64 at_ = -1, delayAt_ = 0;
    QMetaObject::Connection awake_, block_;
};

}  // namespace stallbench

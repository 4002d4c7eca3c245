#include "PaintThreads.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace halvane {

namespace {
// What the starting tasks share with the window's thread: static, so that a
// task reads nothing handed over through the pool (whose locks the thread
// sanitizer cannot see), only this under its std::mutex.
std::mutex gateMu;
std::condition_variable gateCv;
int started = 0;
uint64_t startRound = 0;  // the current round of starts
uint64_t released = 0;    // tasks of rounds up to this one may end
// A start was refused: the pool counts that thread for the rest of the run.
std::atomic<bool> refusedOnce{false};
}  // namespace

bool KeepPaintThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(std::min(pool->maxThreadCount(), kPaintThreads));
    const int wanted = pool->maxThreadCount();
    {
        std::lock_guard l(gateMu);
        started = 0;
        ++startRound;
    }
    // Each task holds its thread until the round is released, so every task
    // needs a thread of its own: idle ones first, then new ones. One at a
    // time: a thread the system refuses keeps its task for good, so the
    // first refusal ends the round instead of losing every place.
    int running = 0;
    while (running < wanted) {
        pool->start([] {
            std::unique_lock l(gateMu);
            const uint64_t mine = startRound;
            ++started;
            gateCv.notify_all();
            gateCv.wait(l, [mine] { return released >= mine; });
        });
        std::unique_lock l(gateMu);
        if (!gateCv.wait_for(l, std::chrono::seconds(2), [&] { return started > running; })) break;
        ++running;
    }
    {
        std::lock_guard l(gateMu);
        released = startRound;
    }
    gateCv.notify_all();
    if (running == wanted) return true;
    refusedOnce = true;
    std::fprintf(stderr, "Halvane: %d of %d painting threads could be started; the window may stop painting while "
                         "the system refuses threads, and at Quit the program ends without waiting for the "
                         "toolkit's threads\n",
                 running, wanted);
    return false;
}

int EndProgram(int code) {
    if (!refusedOnce) return code;
    // Nothing of ours is left to finish: only the toolkit's own clean-up is
    // skipped, which would wait for good.
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace halvane

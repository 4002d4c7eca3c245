// While it lives, the system refuses every new thread of this process, as
// when the process runs out of room for stacks: new threads get a stack
// larger than any address space, so no stack an ended thread left behind
// fits it and the mapping fails. Unlike a lowered address-space limit, it
// does not depend on what glibc keeps cached. Refused() says whether it took
// (a sanitizer may size stacks itself); a test skips otherwise.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>

namespace halvane::test {

class ThreadRefusal {
public:
    ThreadRefusal() {
        if (::pthread_getattr_default_np(&saved_) != 0) return;
        haveSaved_ = true;
        pthread_attr_t huge;
        if (::pthread_getattr_default_np(&huge) != 0) return;
        const bool set = ::pthread_attr_setstacksize(&huge, std::size_t(1) << 50) == 0 &&
                         ::pthread_setattr_default_np(&huge) == 0;
        ::pthread_attr_destroy(&huge);
        if (!set) return;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            refused_ = true;
        }
    }
    ~ThreadRefusal() { Lift(); }
    ThreadRefusal(const ThreadRefusal&) = delete;
    ThreadRefusal& operator=(const ThreadRefusal&) = delete;

    bool Refused() const { return refused_; }
    // Threads may be had again.
    void Lift() {
        if (!haveSaved_) return;
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
        haveSaved_ = false;
    }

private:
    pthread_attr_t saved_{};
    bool haveSaved_ = false;
    bool refused_ = false;
};

}  // namespace halvane::test

// Lowering the calling thread's priority for as long as an object lives.
//
// Linux lets an unprivileged process raise a nice value but not lower it
// again, so a lowering that could not be undone would outlive its owner. The
// object therefore lowers the priority only when it will be able to restore
// it (CAP_SYS_NICE or a large enough RLIMIT_NICE), and otherwise does nothing.
// A thread started by the lowered thread meanwhile inherits the lowering;
// it gets its priority back with the lowered thread.
#pragma once

#include <sys/types.h>

#include <set>

class ScopedThreadPriorityLowering {
public:
    explicit ScopedThreadPriorityLowering(int steps = 2);
    ~ScopedThreadPriorityLowering();
    ScopedThreadPriorityLowering(const ScopedThreadPriorityLowering&) = delete;
    ScopedThreadPriorityLowering& operator=(const ScopedThreadPriorityLowering&) = delete;

    bool Lowered() const { return lowered_; }

    // The nice value of a thread of this process; false when it cannot be read.
    static bool NiceOf(pid_t tid, int* nice);
    // Whether this process may set a thread back to `nice` once it is higher.
    static bool CanRestoreNice(int nice);
    // How many of these objects live (lowered or not, since a process that
    // may not restore a nice value never lowers it): what each caller asked
    // for can be seen without that right.
    static int Instances();

    // The threads of this process now.
    static std::set<pid_t> Threads();

private:
    pid_t tid_ = 0;
    int oldNice_ = 0;
    int lowNice_ = 0;
    bool lowered_ = false;
    std::set<pid_t> before_;   // the threads there were when it lowered
};

#include "platform/thread/priority.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<int> instances{0};

bool hasSysNice() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    bool yes = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long caps = 0;
        if (std::sscanf(line, "CapEff: %llx", &caps) == 1) {
            yes = (caps >> 23) & 1ULL;   // CAP_SYS_NICE
            break;
        }
    }
    std::fclose(f);
    return yes;
}
}  // namespace

bool ScopedThreadPriorityLowering::NiceOf(pid_t tid, int* nice) {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (n == -1 && errno != 0)
        return false;
    *nice = n;
    return true;
}

bool ScopedThreadPriorityLowering::CanRestoreNice(int nice) {
    if (hasSysNice())
        return true;
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NICE, &rl) != 0)
        return false;
    // RLIMIT_NICE n allows nice values down to 20 - n.
    if (rl.rlim_cur == RLIM_INFINITY)
        return true;
    return 20 - static_cast<long long>(rl.rlim_cur) <= nice;
}

int ScopedThreadPriorityLowering::Instances() { return instances.load(); }

ScopedThreadPriorityLowering::ScopedThreadPriorityLowering(int steps) {
    ++instances;
    tid_ = gettid();
    if (steps <= 0 || !NiceOf(tid_, &oldNice_) || !CanRestoreNice(oldNice_))
        return;
    int target = oldNice_ + steps;
    if (target > 19)
        target = 19;
    if (target == oldNice_)
        return;
    lowered_ = setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), target) == 0;
}

ScopedThreadPriorityLowering::~ScopedThreadPriorityLowering() {
    --instances;
    if (lowered_)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), oldNice_);
}

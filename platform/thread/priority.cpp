/*
 * Lowers the calling thread's nice value for the object's lifetime, but only when the process may
 * set it back. The constructor reads the current value, checks that it can be restored, records
 * the existing threads and sets the lowered value. The destructor restores the thread, plus any
 * thread started since that still holds the lowered value.
 */
#include "platform/thread/priority.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace {
// Raised by every constructor and lowered by every destructor, whether or not the priority
// changed.
std::atomic<int> instances{0};

bool hasSysNice() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    bool yes = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long caps = 0;
        // CapEff is the effective capability mask in hex, and bit 23 is CAP_SYS_NICE (mask
        // 0x800000 gives true). A file without that line gives false.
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
    // -1 is a valid nice value, so only the cleared errno being set again marks a failure.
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
    // rlim_cur 25 allows values down to -5, so nice 0 is restorable. rlim_cur 0 allows only 20,
    // which refuses 0.
    return 20 - static_cast<long long>(rl.rlim_cur) <= nice;
}

int ScopedThreadPriorityLowering::Instances() { return instances.load(); }

std::set<pid_t> ScopedThreadPriorityLowering::Threads() {
    std::set<pid_t> tids;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return tids;
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        // Skips "." and "..", where strtol reads no digits.
        const long t = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && t > 0)
            tids.insert(static_cast<pid_t>(t));
    }
    closedir(d);
    return tids;
}

ScopedThreadPriorityLowering::ScopedThreadPriorityLowering(int steps) {
    ++instances;
    tid_ = gettid();
    if (steps <= 0 || !NiceOf(tid_, &oldNice_) || !CanRestoreNice(oldNice_))
        return;
    // Clamped to the highest nice value: 18 plus 2 gives 19, and a thread already at 19 is left
    // unchanged.
    int target = oldNice_ + steps;
    if (target > 19)
        target = 19;
    if (target == oldNice_)
        return;
    before_ = Threads();
    lowNice_ = target;
    lowered_ = setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), target) == 0;
}

ScopedThreadPriorityLowering::~ScopedThreadPriorityLowering() {
    --instances;
    if (!lowered_)
        return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), oldNice_);
    // Threads started meanwhile inherited the lowering (a thread takes its
    // creator's nice value): those still at it get the old priority too.
    for (pid_t t : Threads()) {
        int nice = 0;
        // A new thread that has since changed its own nice value is left alone.
        if (t != tid_ && !before_.count(t) && NiceOf(t, &nice) && nice == lowNice_)
            setpriority(PRIO_PROCESS, static_cast<id_t>(t), oldNice_);
    }
}

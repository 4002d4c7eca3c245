#include "DescriptorLimit.h"

#include <cstdio>

#include <sys/resource.h>

namespace halvane {

namespace {
// The window, discovery, plug-ins, settings and description files.
constexpr uint64_t kBase = 256;
// A status thread's session, and a bundle reader's while the counts are read.
constexpr uint64_t kPerUnit = 2;

uint64_t kernelCeiling() {
    unsigned long long n = 0;
    if (FILE* f = std::fopen("/proc/sys/fs/nr_open", "r")) {
        if (std::fscanf(f, "%llu", &n) != 1) n = 0;
        std::fclose(f);
    }
    return n > 0 ? n : 1048576;
}
}  // namespace

uint64_t DescriptorCeiling() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
    // "Unlimited" is not accepted for this limit: the kernel's ceiling is.
    return rl.rlim_max == RLIM_INFINITY ? kernelCeiling() : uint64_t(rl.rlim_max);
}

uint64_t DescriptorsAllowed() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return UINT64_MAX;  // unknown: nothing to keep to
    return rl.rlim_cur == RLIM_INFINITY ? DescriptorCeiling() : uint64_t(rl.rlim_cur);
}

uint64_t RaiseDescriptorLimit() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
    const uint64_t ceiling = DescriptorCeiling();
    if (rl.rlim_cur != RLIM_INFINITY && uint64_t(rl.rlim_cur) < ceiling) {
        rlimit raised = rl;
        raised.rlim_cur = rlim_t(ceiling);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return ceiling;
    }
    return rl.rlim_cur == RLIM_INFINITY ? ceiling : uint64_t(rl.rlim_cur);
}

uint64_t DescriptorsNeeded(uint64_t units) { return kBase + kPerUnit * units; }

uint64_t UnitsWithin(uint64_t limit) { return limit > kBase ? (limit - kBase) / kPerUnit : 0; }

}  // namespace halvane

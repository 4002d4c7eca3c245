// Open-file limit: every monitored unit keeps a socket open (its status
// thread's session), and one more for a while when its bundle counts are read;
// a desktop session's default soft limit (1,024) is too low for a thousand.
#pragma once

#include <cstdint>

namespace halvane {

// Raises this process's soft limit of open descriptors to its hard limit (at
// most the kernel's own ceiling). Returns the soft limit now in force.
uint64_t RaiseDescriptorLimit();

// The most descriptors this process may be given (its hard limit).
uint64_t DescriptorCeiling();

// The most descriptors this process may hold now (its soft limit).
uint64_t DescriptorsAllowed();

// About how many descriptors the program needs to list and monitor `units`.
uint64_t DescriptorsNeeded(uint64_t units);

// How many units `limit` descriptors are enough for: the program monitors
// no more than this many at once.
uint64_t UnitsWithin(uint64_t limit);

}  // namespace halvane

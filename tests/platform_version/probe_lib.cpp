// Loading this library would be noticed: its constructor marks the environment.
#include <cstdlib>

__attribute__((constructor)) static void versionProbeLoaded() { setenv("VERSION_PROBE_LOADED", "1", 1); }

extern "C" __attribute__((visibility("default"))) const char* versionProbeName() { return "probe"; }

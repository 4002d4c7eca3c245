// A plug-in stand-in: tells the environment when it is loaded and unloaded.
#include <cstdlib>

__attribute__((constructor)) static void probeLoaded() { setenv("PACKAGE_PROBE_STATE", "loaded", 1); }
__attribute__((destructor)) static void probeUnloaded() { setenv("PACKAGE_PROBE_STATE", "unloaded", 1); }

extern "C" __attribute__((visibility("default"))) int _CheckDeviceVersion(char* version) {
    return version && version[0] == '2';
}

#include "cruncher/cruncher.h"

namespace {
// Plug-ins read this as a decimal number and refuse anything below 1.9.
constexpr char kVersion[] = "1.9";
}

extern "C" const char* CRUNCHER_DLLVersion(void)
{
    return kVersion;
}

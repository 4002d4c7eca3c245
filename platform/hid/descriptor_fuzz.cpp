// Descriptor bytes come from whatever is plugged in: no input may crash the parser.
#include "report_descriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto r = Hid::ParseReportDescriptor(data, size);
    if (r.reports) {
        const int n = r.reports->maxLengthWithId();
        if (n < 0) __builtin_trap();
    }
    return 0;
}

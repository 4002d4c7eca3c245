// Image files come from outside: the header reader and the whole-image
// check must refuse anything malformed without reading out of bounds.
#include "image.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    firmware::ImageHeader h;
    std::string why;
    if (firmware::parseHeader(bytes, &h, &why)) {
        if (h.hardwareIds.empty() || h.hardwareIds.size() > firmware::kMaxHardwareIds || h.name.empty())
            __builtin_trap();
    }
    firmware::verifyImage(bytes, &h, &why);
    return 0;
}

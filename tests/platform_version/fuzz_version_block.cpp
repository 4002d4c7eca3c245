/*
 * Feeds each fuzz input to the ELF version parser and, as text, to the raw block parser.
 */
#include "platform/version/version.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Version::ParseElfVersionBlock(data, size);
    Version::ParseVersionBlock(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

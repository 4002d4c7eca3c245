// Any bytes offered as a Zunder K8 or V2 settings file: decoding never reads
// past the data, and what it accepts is written back as a file it accepts
// again.
#include "ZunderRecords.h"
#include "tests/support/FuzzRoundTrip.h"

namespace {
// The file part of each model's table (plugins/zunder/ZunderCtl.cpp).
const TZunderFileModel kModels[] = {
    {"Quenlor Vida ZunderK8", 4, 8, 10},
    {"Quenlor Vida ZunderV2", 0, 2, 50},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::RoundTripEach(fuzzsupport::Bytes(data, size), kModels, ZunderFile::Decode, ZunderFile::Encode);
    return 0;
}

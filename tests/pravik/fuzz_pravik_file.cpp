// Any bytes offered as a Pravik K8, V2 or J3 settings file: decoding never
// reads past the data, and what it accepts is written back as a file it
// accepts again.
#include "PravikRecords.h"
#include "tests/support/FuzzRoundTrip.h"

namespace {
// The file part of each model's table (plugins/pravik/PravikCtl.cpp).
const TPravikFileModel kModels[] = {
    {"Quenlor Vida PravikK8", 8, 8, false, 10},
    {"Quenlor Vida PravikV2", 0, 2, true, 50},
    {"Quenlor Vida PravikJ3", 4, 5, true, 10},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::RoundTripEach(fuzzsupport::Bytes(data, size), kModels, PravikFile::Decode, PravikFile::Encode);
    return 0;
}

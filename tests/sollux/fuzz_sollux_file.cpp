// Any bytes offered as a Sollux settings file: decoding never reads past the
// data, and what it accepts is written back as a file it accepts again.
#include "SolluxRecords.h"
#include "tests/support/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sollux;
    fuzzsupport::RoundTrip(
        fuzzsupport::Bytes(data, size), SolluxFile::kSize,
        [](const QByteArray& f) { return SolluxFile::Decode(f).settings; },
        [](const TSolluxSettings& s) { return SolluxFile::Encode(s); });
    return 0;
}

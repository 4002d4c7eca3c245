// Any bytes offered as a Lummet settings file: decoding never reads past the
// data, and what it accepts is written back as a file it accepts again.
#include "LummetFile.h"
#include "tests/support/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::RoundTrip(
        fuzzsupport::Bytes(data, size), LummetFile::kSize,
        [](const QByteArray& f) { return LummetFile::Decode(f).settings; },
        [](const TLummetSettings& s) {
            // A name the reader took is one the writer can write.
            const auto f = LummetFile::Encode(s);
            if (!f)
                fuzzsupport::Fail("the writer refuses a name the reader took");
            return *f;
        });
    return 0;
}

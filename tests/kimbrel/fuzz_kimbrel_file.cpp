// Any bytes offered as a Kimbrel or Kimbrel PoE settings file: decoding never
// reads past the data, and a file it reads whole is written back as a file it
// reads whole again.
#include "KimbrelFile.h"
#include "tests/support/FuzzRoundTrip.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file = fuzzsupport::Bytes(data, size);
    for (bool poe : {false, true}) {
        fuzzsupport::RoundTrip(
            file, static_cast<qsizetype>(KimbrelFile::FileSize(poe)),
            [poe](const QByteArray& f) -> std::optional<TKimbrelSettings> {
                const auto d = KimbrelFile::Decode(poe, f);
                if (!d.headerOk || d.failed || d.sections != KimbrelFile::Sections(poe))
                    return std::nullopt;
                return d.settings;
            },
            [poe](const TKimbrelSettings& s) { return KimbrelFile::Encode(poe, s); });
    }
    return 0;
}

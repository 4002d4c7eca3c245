// Any bytes offered as a TessaroRev2 or Tessaro settings file: decoding never
// reads past the data, and what it accepts is written back as a file it
// accepts again, byte for byte.
#include "TessaroRecords.h"
#include "tests/support/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file = fuzzsupport::Bytes(data, size);
    for (const TTessaroFileModel* m : {&TTessaroFileModel::TessaroRev2(), &TTessaroFileModel::Tessaro()}) {
        // Each model writes the one version its reader takes.
        const std::string version = m->rev2 ? "2.3" : "1.1";
        fuzzsupport::RoundTrip(
            file, m->Size(), [m](const QByteArray& f) { return TessaroFile::Decode(*m, f).settings; },
            [m, &version](const TTessaroSettings& s) { return TessaroFile::Encode(*m, version, s); });
    }
    return 0;
}

// Any bytes offered as a TessaroRev2 or Tessaro settings file: decoding never
// reads past the data, and whatever it accepts holds only values the panel's
// controls can show (so writing it again gives a file that is accepted too).
#include "TessaroRecords.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const TTessaroFileModel* m : {&TTessaroFileModel::TessaroRev2(), &TTessaroFileModel::Tessaro()}) {
        const auto d = TessaroFile::Decode(*m, file);
        if (!d.settings)
            continue;
        const QByteArray again = TessaroFile::Encode(*m, m->rev2 ? "2.3" : "1.1", *d.settings);
        if (again.size() != m->Size() || !TessaroFile::Decode(*m, again).settings)
            std::abort();
    }
    return 0;
}

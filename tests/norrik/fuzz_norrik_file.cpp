// Any bytes offered as a Norrik Q4 or Q8 settings file: decoding never reads
// past the data, and what it accepts (under each master limit the Q4's power
// sources give) is written back as a file it accepts again.
#include "NorrikFile.h"
#include "tests/support/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray file = fuzzsupport::Bytes(data, size);
    for (const TNorrikModel* m : {&TNorrikModel::Q4(), &TNorrikModel::Q8()})
        for (int power : {0, 240, 255}) {
            const int masterMax = NorrikMasterMaximum(power);
            fuzzsupport::RoundTrip(
                file, m->FileSize(),
                [m, masterMax](const QByteArray& f) { return NorrikFile::Decode(*m, f, masterMax).settings; },
                [m](const TNorrikSettings& s) { return NorrikFile::Encode(*m, s); });
        }
    return 0;
}

// Typed values go through the scanner, then back out through both value
// texts: nothing may crash, hang or come back as NaN.

#include "ValueText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    double v = 0;
    if (qc::ParseTypedValue(text, &v)) {
        if (std::isnan(v))
            std::abort();
        for (bool scale : {false, true}) {
            (void)qc::KnobPosText(v, QStringLiteral("Hz"), scale);
            (void)qc::FaderPosText(v, QStringLiteral("dB"), scale);
        }
    }
    return 0;
}

// Opening and closing the Ombrell panel through the host fifty times (ten in a sanitizer tree).
#include "tests/norrik/HostSupport.h"

using namespace outputtest;

TEST(OmbrellCycle, OpenAndCloseRepeatedly) {
    unit("Ombrell TRQ100-2", "127.0.33.60");
    CycleRepeatedly("127.0.33.60", QStringLiteral("Ombrell Audio TRQ100-2 CobraNet version 2.11.4"),
                    QStringLiteral("OmbrellTRQ100CtlForm"));
}

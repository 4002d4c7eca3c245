// Opening and closing the Ombrell panel through the host fifty times.
#include "tests/norrik/HostSupport.h"

using namespace outputtest;

TEST(OmbrellCycle, OpenAndCloseFiftyTimes) {
    unit("Ombrell TRQ100-2", "127.0.33.60");
    CycleFiftyTimes("127.0.33.60", QStringLiteral("Ombrell Audio TRQ100-2 CobraNet version 2.11.4"),
                    QStringLiteral("OmbrellTRQ100CtlForm"));
}

// Opening and closing the Lummet panel through the host fifty times (ten in a sanitizer tree).
#include "tests/norrik/HostSupport.h"

using namespace outputtest;

TEST(LummetCycle, OpenAndCloseRepeatedly) {
    unit("Lummet", "127.0.32.60");
    CycleRepeatedly("127.0.32.60", QStringLiteral("Quenlor Vida Lummet CobraNet version 2.11.4"),
                    QStringLiteral("LummetCtlForm"));
}

// Opening and closing the Lummet panel through the host fifty times.
#include "tests/norrik/HostSupport.h"

using namespace outputtest;

TEST(LummetCycle, OpenAndCloseFiftyTimes) {
    unit("Lummet", "127.0.32.60");
    CycleFiftyTimes("127.0.32.60", QStringLiteral("Quenlor Vida Lummet CobraNet version 2.11.4"),
                    QStringLiteral("LummetCtlForm"));
}

// Opening and closing both Norrik panels through the host fifty times (ten in a sanitizer tree) each.
#include "HostSupport.h"

using namespace outputtest;

TEST(NorrikCycle, Q4OpenAndCloseRepeatedly) {
    unit("Norrik Q4", "127.0.31.60");
    CycleRepeatedly("127.0.31.60", QStringLiteral("Quenlor Vida Norrik Q4 CobraNet version 2.11.4"),
                    QStringLiteral("NorrikQ4CtlForm"));
}

TEST(NorrikCycle, Q8OpenAndCloseRepeatedly) {
    unit("Norrik Q8", "127.0.31.61");
    CycleRepeatedly("127.0.31.61", QStringLiteral("Quenlor Vida Norrik Q8 CobraNet version 2.11.4"),
                    QStringLiteral("NorrikQ8CtlForm"));
}

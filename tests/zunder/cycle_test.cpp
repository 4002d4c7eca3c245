// Opening and closing each Zunder panel through the host fifty times (ten in a sanitizer tree).
#include "tests/pravik/HostSupport.h"

using namespace iotest;

TEST(ZunderCycle, OpenAndCloseEachPanelRepeatedly) {
    OpenAndCloseRepeatedly({{"Zunder K8", "127.0.31.30"}, {"Zunder V2", "127.0.31.31"}});
}

// Opening and closing each Pravik panel through the host fifty times (ten in a sanitizer tree),
// loading and unloading its module each time, with a unit behind it.
#include "HostSupport.h"

using namespace iotest;

TEST(PravikCycle, OpenAndCloseEachPanelRepeatedly) {
    OpenAndCloseRepeatedly({{"Pravik K8", "127.0.30.20"}, {"Pravik V2", "127.0.30.21"}, {"Pravik J3", "127.0.30.22"}});
}

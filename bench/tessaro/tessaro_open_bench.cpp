// Opening the Tessaro panels (4/2 Rev 2 and 4/2) against cnsim, against
// their build and their own GETs sent without a panel
// (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"

int main(int argc, char** argv) {
    return panelbench::Main(argc, argv, "tessaro_open_bench",
                            {{"Tessaro 4/2 Rev 2", "127.0.26.1"}, {"Tessaro 4/2", "127.0.26.11"}},
                            {{"tessaro_rev2", "TessaroRev2.so", "127.0.26.1"}, {"tessaro", "Tessaro.so", "127.0.26.11"}});
}

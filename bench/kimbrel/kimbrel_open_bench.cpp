// Opening each Kimbrel panel against cnsim, against its build and its own
// GETs sent without a panel (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"

int main(int argc, char** argv) {
    return panelbench::Main(argc, argv, "kimbrel_open_bench",
                            {{"Kimbrel 4 I/O PoE", "127.0.26.1"}, {"Kimbrel 4 I/O", "127.0.26.2"}},
                            {{"kimbrel_poe", "KimbrelPoE.so", "127.0.26.1"}, {"kimbrel", "Kimbrel.so", "127.0.26.2"}});
}

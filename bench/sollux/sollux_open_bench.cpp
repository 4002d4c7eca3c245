// Opening the Sollux panel against cnsim (the unit and its host processor),
// against its build and its own GETs sent without a panel to the same two
// agents (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"

int main(int argc, char** argv) {
    return panelbench::Main(argc, argv, "sollux_open_bench",
                            {{"Sollux 18/6", "127.0.26.1"}, {"Sollux 18/6 Host", "127.0.26.2"}},
                            {{"sollux", "Sollux.so", "127.0.26.1"}});
}

// Opening the Pravik and Zunder panels against cnsim, against their build
// and their own GETs sent without a panel (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"

int main(int argc, char** argv) {
    return panelbench::Main(argc, argv, "io_open_bench",
                            {{"Pravik K8", "127.0.26.11"},
                             {"Pravik V2", "127.0.26.12"},
                             {"Pravik J3", "127.0.26.13"},
                             {"Zunder K8", "127.0.26.14"},
                             {"Zunder V2", "127.0.26.15"}},
                            {{"PravikK8", "PravikK8.so", "127.0.26.11"},
                             {"PravikV2", "PravikV2.so", "127.0.26.12"},
                             {"PravikJ3", "PravikJ3.so", "127.0.26.13"},
                             {"ZunderK8", "ZunderK8.so", "127.0.26.14"},
                             {"ZunderV2", "ZunderV2.so", "127.0.26.15"}});
}

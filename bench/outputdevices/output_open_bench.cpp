// Opening the Norrik Q4/Q8, Lummet and Ombrell TRQ100-2 panels against cnsim,
// against their build and their own GETs sent without a panel
// (bench/PanelOpenBench.h).
#include "bench/PanelOpenBench.h"

int main(int argc, char** argv) {
    return panelbench::Main(argc, argv, "output_open_bench",
                            {{"Norrik Q4", "127.0.27.1"},
                             {"Norrik Q8", "127.0.27.2"},
                             {"Lummet", "127.0.27.3"},
                             {"Ombrell TRQ100-2", "127.0.27.4"}},
                            {{"norrik_q4", "NorrikQ4.so", "127.0.27.1"},
                             {"norrik_q8", "NorrikQ8.so", "127.0.27.2"},
                             {"lummet", "Lummet.so", "127.0.27.3"},
                             {"ombrell_trq100", "Ombrell_TRQ100.so", "127.0.27.4"}});
}

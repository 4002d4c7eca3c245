// The panel case of stall_bench: a control panel of each family after one
// lost write, while the unit stays silent and while it answers everything but
// the one object the panel reads again, near, far (50, 180, 400 ms) and
// slowed after the opening.
#pragma once

#include <string>

namespace cnsim {
class Agent;
}

namespace stallbench {

struct PanelCaseOptions {
    int seconds = 20;     // each watched stretch
    std::string only;     // one panel by name; empty: all
};

// Runs the panel case on AGENT (started, its port in the settings). False
// when a panel could not be set up (nothing measured for it).
bool RunPanelCase(cnsim::Agent& agent, const PanelCaseOptions& options);

}  // namespace stallbench

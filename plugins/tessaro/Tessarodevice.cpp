/*
 * Binds the shared Tessaro unit code to the two-output model read from Tessaro[DSP].xml, and fixes
 * the order in which that unit's parameter lookups are listed.
 */
#include "Tessarodevice.h"

namespace {
// Names the processing block of output O; for example, O = 1 gives "CH1 Output Processing".
std::string outputBlock(int o) { return "CH" + std::to_string(o) + " Output Processing"; }
}  // namespace

const TTessaroUnitModel& TTessaroDevice::Model() {
    // Built once, on the first call, and shared by every device of this model.
    static const TTessaroUnitModel m{kDescriptionFile, "Tessaro", 2, "9x6 Mixer", &outputBlock};
    return m;
}

TTessaroDevice::TTessaroDevice(const std::string& address, bool pollThread, Settings settings)
    : TTessaroDeviceBase(Model(), address, pollThread, std::move(settings)) {
    Resolve();
}

std::vector<TDspDeviceCore::Lookup> TTessaroDevice::lookupOrder() {
    // Each output's control register before its processing; the crosspoints
    // after both outputs.
    Lookups o;
    o.reserve(kTableSize);
    addInputs(o);
    for (int k = 0; k < 2; ++k) {
        addOutputControl(o, k);
        addOutputProcessing(o, k);
    }
    addCrosspoints(o, 0);
    addCrosspoints(o, 1);
    addTail(o);
    return o;
}

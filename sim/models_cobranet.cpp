#include "models_cobranet.h"

namespace cnsim {

namespace {

const std::string kCobraNet = "1.3.6.1.4.1.2680.";

// Units without a user DSP have no such object.
void removeUserDsp(Unit& u, const UnitInfo&) { u.removeObject(kCobraNet + "1.4.1.1.0"); }

}  // namespace

std::vector<ModelSpec> cobranetModels() {
    const std::vector<ObjectSetup> unitNoDsp = {setupSystemGroup, setupInterfaces, setupCobraNet, removeUserDsp};
    return {
        // name, vendor, description, MAC prefix, hardware id, firmware major/minor,
        // receivers, transmitters, setup, DSP description file
        {"Tessaro 4/2 Rev 2", "Quenlor Vida", "Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.31.2",
         {0x00, 0x1E, 0xC2}, 49611, 2, 31, 2, 2, unitNoDsp, ""},
        {"Vexholt WDX", "Vexholt", "Vexholt WDX CobraNet version 1.4.2", {0x00, 0x60, 0x2B},
         18110, 1, 4, 2, 1, unitNoDsp, "WDX[DSP].xml"},
        {"Vexholt MOVC", "Vexholt", "Vexholt MOVC CobraNet version 1.2.0", {0x00, 0x60, 0x2B},
         0, 1, 2, 0, 0, unitNoDsp, ""},
    };
}

}  // namespace cnsim

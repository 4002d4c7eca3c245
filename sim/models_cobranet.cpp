#include "models_cobranet.h"

namespace cnsim {

namespace {

const std::string kCobraNet = "1.3.6.1.4.1.2680.";

// Units without a user DSP have no such object.
void removeUserDsp(Unit& u, const UnitInfo&) { u.removeObject(kCobraNet + "1.4.1.1.0"); }

// The Sollux unit tells where its host processor is: by default on the next
// address (a "Sollux 18/6 Host" unit there answers for it), learnt
// dynamically, so the static word is 0.
void setupSolluxHostWords(Unit& u, const UnitInfo& info) {
    const uint32_t host = info.addressHostOrder + 1;
    u.addObject(kCobraNet + "1.3.3.3.1.2.5", Value::makeInt(0), Access::ReadWrite);
    u.addObject(kCobraNet + "1.3.3.3.1.2.6", Value::makeInt(static_cast<int32_t>(solluxHostWord(0xFFFFFF00u))),
                Access::ReadWrite);
    u.addObject(kCobraNet + "1.3.3.3.1.2.7", Value::makeInt(static_cast<int32_t>(solluxHostWord(host))),
                Access::ReadOnly);
    u.addObject(kCobraNet + "1.3.3.3.1.2.8", Value::makeInt(0), Access::ReadOnly);
}

// The host processor is no CobraNet unit: a description and the object the
// main program probes, nothing discovery would take for a unit.
void setupSolluxHost(Unit& u, const UnitInfo& info) {
    u.addObject("1.3.6.1.2.1.1.1.0", Value::makeString(info.modelRow->description), Access::ReadOnly);
    u.addObject("1.3.6.1.2.1.1.5.0", Value::makeString("cnsim-host-" + info.address), Access::ReadWrite);
    u.addObject("1.3.6.1.3.300.13.1.0", Value::makeInt(0), Access::ReadWrite);
}

}  // namespace

uint32_t solluxHostWord(uint32_t a) {
    const uint32_t b0 = (a >> 24) & 0xFF, b1 = (a >> 16) & 0xFF, b2 = (a >> 8) & 0xFF, b3 = a & 0xFF;
    return (b1 << 24) | (b0 << 16) | (b3 << 8) | b2;
}

std::vector<ModelSpec> cobranetModels() {
    const std::vector<ObjectSetup> unitNoDsp = {setupSystemGroup, setupInterfaces, setupCobraNet, removeUserDsp};
    std::vector<ObjectSetup> sollux = unitNoDsp;
    sollux.push_back(setupSolluxHostWords);
    return {
        // name, vendor, description, MAC prefix, hardware id, firmware major/minor,
        // receivers, transmitters, setup, DSP description file
        {"Tessaro 4/2 Rev 2", "Quenlor Vida", "Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.31.2",
         {0x00, 0x1E, 0xC2}, 49611, 2, 31, 2, 2, unitNoDsp, ""},
        {"Sollux 18/6", "Quenlor Vida", "Quenlor Vida Sollux 18/6 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2},
         49612, 2, 11, 4, 4, sollux, ""},
        {"Sollux 18/6 Host", "Quenlor Vida", "Quenlor Vida Sollux 18/6 Host Processor", {0x00, 0x1E, 0xC2},
         0, 0, 0, 0, 0, {setupSolluxHost}, ""},
        {"Vexholt WDX", "Vexholt", "Vexholt WDX CobraNet version 1.4.2", {0x00, 0x60, 0x2B},
         18110, 1, 4, 2, 1, unitNoDsp, "WDX[DSP].xml"},
        {"Vexholt MOVC", "Vexholt", "Vexholt MOVC CobraNet version 1.2.0", {0x00, 0x60, 0x2B},
         0, 1, 2, 0, 0, unitNoDsp, ""},
    };
}

}  // namespace cnsim

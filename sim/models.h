// The models a simulated unit can play. Adding a model is adding a row to the
// table in models.cpp (and, where it needs objects of its own, a setup
// function).
#pragma once

#include "cnsim.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cnsim {

struct ModelSpec;

// What a setup function knows about the unit it fills.
struct UnitInfo {
    std::string address;          // dotted IPv4
    uint32_t addressHostOrder = 0;
    std::array<uint8_t, 6> mac{};
    const ModelSpec* modelRow = nullptr;
    std::string dataDir;          // where the description files are
};

using ObjectSetup = void (*)(Unit&, const UnitInfo&);

struct ModelSpec {
    std::string name;          // what --unit and addUnit take, e.g. "generic"
    std::string vendor;        // first words of the description
    std::string description;   // sysDescr: "<vendor> <model> CobraNet version <n>"
    std::array<uint8_t, 3> macPrefix{};
    int32_t hardwareId = 0;
    int32_t firmwareMajor = 0;
    int32_t firmwareMinor = 0;
    int receivers = 0;         // bundle receivers and transmitters the unit has
    int transmitters = 0;
    std::vector<ObjectSetup> setup;
    std::string dspFile;       // description file beside the executable, or empty
};

const std::vector<ModelSpec>& modelTable();
const ModelSpec* findModel(std::string_view name);

// Object-table setup functions that rows combine.
void setupSystemGroup(Unit& u, const UnitInfo& info);
void setupInterfaces(Unit& u, const UnitInfo& info);
void setupCobraNet(Unit& u, const UnitInfo& info);

}  // namespace cnsim

#include "models_tessaro.h"

#include <tinyxml2.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace cnsim {

namespace {

const std::string kCobraNet = "1.3.6.1.4.1.2680.";

// The identifier of every parameter of BLOCK (a prefix match when PREFIX),
// in file order.
std::vector<std::pair<std::string, std::string>> paramsOf(const tinyxml2::XMLDocument& doc,
                                                          const std::string& block, bool prefix) {
    std::vector<std::pair<std::string, std::string>> out;  // name, oid
    const auto* root = doc.FirstChildElement("DspDescription");
    for (auto* b = root ? root->FirstChildElement("Block") : nullptr; b; b = b->NextSiblingElement("Block")) {
        const char* path = b->Attribute("path");
        if (!path) continue;
        const std::string p(path);
        if (prefix ? p.rfind(block, 0) != 0 : p != block) continue;
        for (auto* e = b->FirstChildElement("Param"); e; e = e->NextSiblingElement("Param")) {
            const char* name = e->Attribute("name");
            const char* oid = e->Attribute("oid");
            if (name && oid) out.emplace_back(p + "|" + name, oid);
        }
    }
    return out;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A value that moves smoothly between LO and HI with its own phase.
Value wobble(std::chrono::steady_clock::time_point t0, double lo, double hi, double phase, double rate) {
    const double s = 0.5 + 0.5 * std::sin(secondsSince(t0) * rate + phase);
    return Value::makeInt(static_cast<int32_t>(lo + (hi - lo) * s));
}

// What both Tessaro units share: their description file's objects, the
// processor version and meters that move. OUTPUTS is the block prefix of the
// output processing ("Output " or "CH").
void setupTessaroUnit(Unit& u, const UnitInfo& info, const std::string& file, const char* outputs) {
    // No user DSP object on these units.
    u.removeObject(kCobraNet + "1.4.1.1.0");
    // The processor version shares the sub-table that other models use for
    // other things.
    u.addObject(kCobraNet + "1.3.3.3.1.2.1", Value::makeInt(1), Access::ReadOnly);
    u.addObject(kCobraNet + "1.3.3.3.1.2.2", Value::makeInt(4), Access::ReadOnly);

    const std::string path = info.dataDir + "/" + file;
    std::string err;
    if (!u.loadDescriptionFile(path, &err))
        throw std::runtime_error("cnsim: model \"" + info.modelRow->name + "\": " + err);
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error("cnsim: cannot read " + path);

    // Meters that move: levels around -30..-8 dBFS on the meter's scale,
    // automixer gains a few dB down, limiters reducing a little now and then.
    const auto t0 = std::chrono::steady_clock::now();
    double phase = static_cast<double>(info.addressHostOrder & 0xFF);
    for (const char* block : {"Processed Input Meters", "Local Out Meters", "CN Out Meters"})
        for (const auto& p : paramsOf(doc, block, false)) {
            phase += 0.9;
            u.setDynamic(p.second, [t0, phase] { return wobble(t0, 4.0e6, 6.0e7, phase, 2.3); });
        }
    for (const char* block : {"Input Processing/Analog ", "Input Processing/CN", outputs})
        for (const auto& p : paramsOf(doc, block, true)) {
            if (p.first.size() < 14 || p.first.compare(p.first.size() - 14, 14, "|dsp_reduction") != 0) continue;
            phase += 1.7;
            const bool limiter = p.first.find("Limiter") != std::string::npos;
            if (limiter)
                u.setDynamic(p.second, [t0, phase] { return wobble(t0, 1.2e9, 2147483646.0, phase, 0.7); });
            else
                u.setDynamic(p.second, [t0, phase] { return wobble(t0, 5.0e8, 1.9e9, phase, 0.5); });
        }
}

void setupTessaroRev2(Unit& u, const UnitInfo& info) {
    u.addObject(kCobraNet + "1.3.3.3.1.2.3", Value::makeInt(0), Access::ReadWrite);   // operation mode
    setupTessaroUnit(u, info, "Tessaro42Rev2[DSP].xml", "Output ");
}

void setupTessaro(Unit& u, const UnitInfo& info) { setupTessaroUnit(u, info, "Tessaro[DSP].xml", "CH"); }

void putRow(std::vector<ModelSpec>& table, const ModelSpec& row) {
    for (auto& m : table)
        if (m.name == row.name) {
            m = row;
            return;
        }
    table.push_back(row);
}

}  // namespace

void addTessaroModels(std::vector<ModelSpec>& table) {
    // The system group, interfaces and CobraNet objects come first; the
    // description file and the meters after them.
    std::vector<ObjectSetup> rev2 = {setupSystemGroup, setupInterfaces, setupCobraNet, setupTessaroRev2};
    std::vector<ObjectSetup> tessaro = {setupSystemGroup, setupInterfaces, setupCobraNet, setupTessaro};
    putRow(table, {"Tessaro 4/2 Rev 2", "Quenlor Vida", "Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.31.2",
                   {0x00, 0x1E, 0xC2}, 49611, 2, 31, 2, 2, rev2, ""});
    putRow(table, {"Tessaro 4/2", "Quenlor Vida", "Quenlor Vida Tessaro 4/2 CobraNet version 1.1.6",
                   {0x00, 0x1E, 0xC2}, 49610, 1, 1, 2, 2, tessaro, ""});
}

}  // namespace cnsim

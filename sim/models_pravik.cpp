/*
 * Registers the five Pravik and Zunder interface models. Each row runs the common system,
 * interface and CobraNet setups, then its own DSP setup. That setup loads the model's description
 * file and attaches sine-driven dynamic values to meter peaks, reductions and clips. The file is
 * read twice: once by the unit's loader for the objects, and once with tinyxml2 to walk blocks and
 * parameters.
 */
#include "models_pravik.h"

#include <tinyxml2.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace cnsim {

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Maps a sine of elapsed time to 0..1; RATE is in radians per second, so 2.3 repeats about every
// 2.7 seconds.
double wave(std::chrono::steady_clock::time_point t0, double phase, double rate) {
    return 0.5 + 0.5 * std::sin(secondsSince(t0) * rate + phase);
}

// Loads the model's description file and makes its meters move: levels
// around the middle of the meters, compressors reducing a few dB, and a clip
// now and then at a level's peak.
void setupInterfaceDsp(Unit& u, const UnitInfo& info, const std::string& file) {
    const std::string path = info.dataDir + "/" + file;
    // Units of this range also serve the main program's tests, which run
    // without the description files: such a unit is a plain CobraNet unit.
    if (!std::ifstream(path).good())
        return;
    std::string err;
    // A malformed file throws with the model's name; the second parse below only walks blocks and
    // parameters.
    if (!u.loadDescriptionFile(path, &err))
        throw std::runtime_error("cnsim: model \"" + info.modelRow->name + "\": " + err);
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error("cnsim: cannot read " + path);
    // One start time shared by every lambda of this unit, so its meters run on the same clock.
    const auto t0 = std::chrono::steady_clock::now();
    // Units at .20 and .21 start one radian apart; each parameter with an oid then adds 0.9, even
    // one that gets no dynamic value.
    double phase = static_cast<double>(info.addressHostOrder & 0xFF);
    const auto* root = doc.FirstChildElement("DspDescription");
    for (auto* b = root ? root->FirstChildElement("Block") : nullptr; b; b = b->NextSiblingElement("Block")) {
        const std::string block = b->Attribute("path") ? b->Attribute("path") : "";
        // True only for block paths ending in " Meters" with something before it; only there do
        // pk_ parameters move.
        const bool levels = block.size() > 7 && block.compare(block.size() - 7, 7, " Meters") == 0;
        for (auto* e = b->FirstChildElement("Param"); e; e = e->NextSiblingElement("Param")) {
            const std::string name = e->Attribute("name") ? e->Attribute("name") : "";
            const char* oid = e->Attribute("oid");
            if (!oid)
                continue;
            phase += 0.9;
            const double ph = phase;
            // Peaks range from 4,000,000 to 64,000,000. dsp_reduction and channel_clip_ move in
            // any block. A clip reads 1 only while the wave is above 0.97, about 0.63 s of each
            // 5.7 s cycle.
            if (levels && name.rfind("pk_", 0) == 0)
                u.setDynamic(oid, [t0, ph] {
                    return Value::makeInt(static_cast<int32_t>(4.0e6 + 6.0e7 * wave(t0, ph, 2.3)));
                });
            else if (name == "dsp_reduction")
                u.setDynamic(oid, [t0, ph] {
                    // 500,000,000 to 1,900,000,000, below the int32 limit, on a cycle of about
                    // 12.6 seconds.
                    return Value::makeInt(static_cast<int32_t>(5.0e8 + 1.4e9 * wave(t0, ph, 0.5)));
                });
            else if (name.rfind("channel_clip_", 0) == 0)
                u.setDynamic(oid, [t0, ph] { return Value::makeInt(wave(t0, ph, 1.1) > 0.97 ? 1 : 0); });
        }
    }
}

// Turns each file name into its own two-argument setup function for the row's setup list.
template <const char* File>
void setupDsp(Unit& u, const UnitInfo& info) {
    setupInterfaceDsp(u, info, File);
}

constexpr char kPravikK8[] = "PravikK8[DSP].xml";
constexpr char kPravikV2[] = "PravikV2[DSP].xml";
constexpr char kPravikJ3[] = "PravikJ3[DSP].xml";
constexpr char kZunderK8[] = "ZunderK8[DSP].xml";
constexpr char kZunderV2[] = "ZunderV2[DSP].xml";

}  // namespace

void addPravikModels(std::vector<ModelSpec>& table) {
    const std::vector<ObjectSetup> base = {setupSystemGroup, setupInterfaces, setupCobraNet};
    auto with = [&base](ObjectSetup dsp) {
        std::vector<ObjectSetup> s = base;
        s.push_back(dsp);
        return s;
    };
    // name, vendor, description, MAC prefix, hardware id, firmware major/minor,
    // receivers, transmitters, setup, DSP description file (loaded by the setup)
    const std::vector<ModelSpec> rows = {
        {"Pravik K8", "Quenlor Vida", "Quenlor Vida Pravik K8 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2}, 6918, 2,
         11, 8, 3, with(setupDsp<kPravikK8>), ""},
        {"Pravik V2", "Quenlor Vida", "Quenlor Vida Pravik V2 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2}, 6919, 2,
         11, 1, 1, with(setupDsp<kPravikV2>), ""},
        {"Pravik J3", "Quenlor Vida", "Quenlor Vida Pravik J3 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2}, 6920, 2,
         11, 2, 2, with(setupDsp<kPravikJ3>), ""},
        {"Zunder K8", "Quenlor Vida", "Quenlor Vida Zunder K8 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2}, 6921, 2,
         11, 2, 1, with(setupDsp<kZunderK8>), ""},
        {"Zunder V2", "Quenlor Vida", "Quenlor Vida Zunder V2 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2}, 6922, 2,
         11, 1, 1, with(setupDsp<kZunderV2>), ""},
    };
    // A row overwrites every existing row of its name in place; otherwise it is appended.
    for (const ModelSpec& row : rows) {
        bool replaced = false;
        for (auto& m : table)
            if (m.name == row.name) {
                m = row;
                replaced = true;
            }
        if (!replaced)
            table.push_back(row);
    }
}

}  // namespace cnsim

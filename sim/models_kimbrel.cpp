/*
 * Adds two model rows whose last setup step loads a DSP description file from the unit's data
 * directory, then reads the same file again to make some of its parameters change over time. Names
 * starting with "pk_", the name "dsp_reduction" and the clip names get lambdas that compute their
 * value from the time since setup. Every other parameter keeps its file default. put replaces a
 * row of the same name in place, or appends the row.
 */
#include "models_kimbrel.h"

#include <tinyxml2.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace cnsim {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Meters, reductions and clip flags move; every other object keeps what the
// description file gives it.
void animate(Unit& u, const std::string& path, uint32_t seed) {
    tinyxml2::XMLDocument doc;
    // An unreadable file throws std::runtime_error.
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error("cnsim: cannot read " + path);
    const auto t0 = Clock::now();
    double phase = static_cast<double>(seed & 0xFF);
    const auto* root = doc.FirstChildElement("DspDescription");
    for (auto* b = root ? root->FirstChildElement("Block") : nullptr; b; b = b->NextSiblingElement("Block"))
        for (auto* e = b->FirstChildElement("Param"); e; e = e->NextSiblingElement("Param")) {
            const char* n = e->Attribute("name");
            const char* oid = e->Attribute("oid");
            // Params without a name or oid are skipped and do not advance phase.
            if (!n || !oid)
                continue;
            const std::string name(n);
            phase += 0.7;
            if (name.rfind("pk_", 0) == 0) {
                // Levels between about -40 and -6 dBFS on the meters' scale.
                u.setDynamic(oid, [t0, phase] {
                    // s runs from 0 to 1 with a period of 2π/2.1, about 3 s, giving values from
                    // 2,000,000 to 132,000,000.
                    const double s = 0.5 + 0.5 * std::sin(secondsSince(t0) * 2.1 + phase);
                    return Value::makeInt(static_cast<int32_t>(2.0e6 + 1.3e8 * s));
                });
            } else if (name == "dsp_reduction") {
                // A few dB of reduction now and then.
                u.setDynamic(oid, [t0, phase] {
                    const double s = 0.5 + 0.5 * std::sin(secondsSince(t0) * 0.6 + phase);
                    // The period is about 10.5 s, and values run from 1.0e9 to 2.147e9, still
                    // below INT32_MAX (2147483647).
                    return Value::makeInt(static_cast<int32_t>(1.0e9 + 1.147e9 * s));
                });
            } else if (name == "clip" || name.rfind("output_clip_", 0) == 0 || name.rfind("channel_clip_", 0) == 0) {
                // Set for a moment every few seconds, each at its own time.
                u.setDynamic(oid, [t0, phase] {
                    // sin exceeds 0.97 for about 7.8% of each 7 s period, roughly half a second at
                    // a time.
                    return Value::makeInt(std::sin(secondsSince(t0) * 0.9 + phase) > 0.97 ? 1 : 0);
                });
            }
        }
}

void setupKimbrelFrom(Unit& u, const UnitInfo& info, const char* file) {
    // The file is looked up directly inside dataDir.
    const std::string path = info.dataDir + "/" + file;
    std::string err;
    // A bad file ends setup with an exception naming the model.
    if (!u.loadDescriptionFile(path, &err))
        throw std::runtime_error("cnsim: model \"" + info.modelRow->name + "\": " + err);
    animate(u, path, info.addressHostOrder);
}

void setupKimbrel(Unit& u, const UnitInfo& info) { setupKimbrelFrom(u, info, "Kimbrel[DSP].xml"); }
void setupKimbrelPoE(Unit& u, const UnitInfo& info) { setupKimbrelFrom(u, info, "KimbrelPoE[DSP].xml"); }

// Replaces the first row of the same name in place, keeping its position; otherwise appends the
// row.
void put(std::vector<ModelSpec>& table, const ModelSpec& row) {
    for (auto& m : table)
        if (m.name == row.name) {
            m = row;
            return;
        }
    table.push_back(row);
}

}  // namespace

void addKimbrelModels(std::vector<ModelSpec>& table) {
    // Both carry a user DSP (the program asks for it to be on), which
    // setupCobraNet provides.
    put(table, {"Kimbrel 4 I/O", "Quenlor Vida", "Quenlor Vida Kimbrel 4 I/O CobraNet version 2.31.2",
                {0x00, 0x1E, 0xC2}, 49620, 2, 31, 2, 2,
                {setupSystemGroup, setupInterfaces, setupCobraNet, setupKimbrel}, ""});
    put(table, {"Kimbrel 4 I/O PoE", "Quenlor Vida", "Quenlor Vida Kimbrel 4 I/O PoE CobraNet version 2.31.2",
                {0x00, 0x1E, 0xC2}, 49621, 2, 31, 2, 2,
                {setupSystemGroup, setupInterfaces, setupCobraNet, setupKimbrelPoE}, ""});
}

}  // namespace cnsim

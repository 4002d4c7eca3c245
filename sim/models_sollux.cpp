#include "models_sollux.h"

#include <tinyxml2.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace cnsim {

namespace {

const std::string kCobraNet = "1.3.6.1.4.1.2680.";
const std::string kHost = "1.3.6.1.3.300.";

// What the host processor's preset objects share between a SET and later GETs.
struct HostState {
    std::atomic<int> busyPolls{3};
    std::atomic<int> remaining{0};
    std::atomic<int> command{0};
};

std::mutex& statesMutex() {
    static std::mutex m;
    return m;
}
std::map<const Unit*, std::shared_ptr<HostState>>& states() {
    static std::map<const Unit*, std::shared_ptr<HostState>> s;
    return s;
}

// The identifier of every parameter whose block path begins with PREFIX and
// whose name is PARAM (any name when empty), in file order.
std::vector<std::string> oidsOf(const tinyxml2::XMLDocument& doc, const std::string& prefix, const std::string& param) {
    std::vector<std::string> out;
    const auto* root = doc.FirstChildElement("DspDescription");
    for (auto* b = root ? root->FirstChildElement("Block") : nullptr; b; b = b->NextSiblingElement("Block")) {
        const char* path = b->Attribute("path");
        if (!path || std::string(path).rfind(prefix, 0) != 0) continue;
        for (auto* e = b->FirstChildElement("Param"); e; e = e->NextSiblingElement("Param")) {
            const char* name = e->Attribute("name");
            const char* oid = e->Attribute("oid");
            if (name && oid && (param.empty() || param == name)) out.emplace_back(oid);
        }
    }
    return out;
}

Value wobble(std::chrono::steady_clock::time_point t0, double lo, double hi, double phase, double rate) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double s = 0.5 + 0.5 * std::sin(t * rate + phase);
    return Value::makeInt(static_cast<int32_t>(lo + (hi - lo) * s));
}

// The CobraNet side: no user DSP object, where its host processor is (by
// default on the next address, learnt dynamically, so the static word is 0),
// the DSP objects and meters that move.
void setupSollux(Unit& u, const UnitInfo& info) {
    u.removeObject(kCobraNet + "1.4.1.1.0");
    const uint32_t host = info.addressHostOrder + 1;
    u.addObject(kCobraNet + "1.3.3.3.1.2.5", Value::makeInt(0), Access::ReadWrite);
    u.addObject(kCobraNet + "1.3.3.3.1.2.6", Value::makeInt(static_cast<int32_t>(solluxHostWord(0xFFFFFF00u))),
                Access::ReadWrite);
    u.addObject(kCobraNet + "1.3.3.3.1.2.7", Value::makeInt(static_cast<int32_t>(solluxHostWord(host))),
                Access::ReadOnly);
    u.addObject(kCobraNet + "1.3.3.3.1.2.8", Value::makeInt(0), Access::ReadOnly);

    // Without its description file (tests of the main program run from
    // another folder) the unit still answers as a CobraNet unit.
    const std::string path = info.dataDir + "/Sollux[DSP].xml";
    if (!std::ifstream(path).good())
        return;
    std::string err;
    if (!u.loadDescriptionFile(path, &err))
        throw std::runtime_error("cnsim: model \"" + info.modelRow->name + "\": " + err);
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error("cnsim: cannot read " + path);
    const auto t0 = std::chrono::steady_clock::now();
    double phase = static_cast<double>(info.addressHostOrder & 0xFF);
    for (const char* block : {"PreProcessing/Input Meters", "PostProcessing/Output Meters"})
        for (const auto& oid : oidsOf(doc, block, "")) {
            phase += 0.9;
            u.setDynamic(oid, [t0, phase] { return wobble(t0, 4.0e6, 6.0e7, phase, 2.3); });
        }
    for (const auto& oid : oidsOf(doc, "PreProcessing/", "dsp_reduction")) {
        phase += 1.7;
        u.setDynamic(oid, [t0, phase] { return wobble(t0, 5.0e8, 1.9e9, phase, 0.5); });
    }
    for (const auto& oid : oidsOf(doc, "PostProcessing/Limiter ", "dsp_reduction")) {
        phase += 1.3;
        u.setDynamic(oid, [t0, phase] { return wobble(t0, 1.2e9, 2147483646.0, phase, 0.7); });
    }
}

// The host processor is no CobraNet unit: a description and its own tree,
// nothing discovery would take for a unit.
void setupSolluxHost(Unit& u, const UnitInfo& info) {
    const auto RO = Access::ReadOnly;
    const auto RW = Access::ReadWrite;
    u.addObject("1.3.6.1.2.1.1.1.0", Value::makeString(info.modelRow->description), RO);
    u.addObject("1.3.6.1.2.1.1.5.0", Value::makeString("cnsim-host-" + info.address), RW);
    u.addObject(kHost + "13.1.0", Value::makeInt((1 << 24) | 5), RO);   // version 1.5
    // Rooms: B with its own group, C and D too, as a factory setup of four rooms.
    u.addObject(kHost + "1.1.0", Value::makeInt(0x4012), RW);
    u.addObject(kHost + "3.1.0", Value::makeInt(4), RW);
    for (int r = 1; r <= 4; ++r)
        u.addObject(kHost + "11." + std::to_string(r) + ".0",
                    Value::makeString(std::string("Room ") + static_cast<char>('A' + r - 1)), RW);
    // Analog I/O: both inputs line 0 dB, phantom off, both outputs 0 dB.
    u.addObject(kHost + "5.3.0", Value::makeInt(0x4F4F), RW);
    u.addObject(kHost + "5.1.0", Value::makeInt(1), RW);
    u.addObject(kHost + "5.2.0", Value::makeInt(0), RW);
    u.addObject(kHost + "8.1.0", Value::makeInt(255), RW);
    // The bus: WT-1 volume controls at 1, 5, 9 and 13 (each on the target of
    // its own number), WP-4 room panels at 2 and 6.
    for (int a = 0; a < 32; ++a) {
        const std::string as = std::to_string(a);
        const bool wt1 = a == 1 || a == 5 || a == 9 || a == 13;
        const bool wp4 = a == 2 || a == 6;
        u.addObject(kHost + "6.1.1.2." + as, Value::makeInt(wt1 ? 2 : wp4 ? 1 : 0), RO);
        u.addObject(kHost + "7.1.1.2." + as, Value::makeInt(wt1 || wp4 ? 2 : 0), RO);
        const int32_t word = a == 1 ? 1 : a == 5 ? 256 : a == 9 ? 16 : 0;
        u.addObject(kHost + "2.1.1.2." + as, Value::makeInt(word), RW);
    }
    for (int t = 0; t < 24; ++t)
        u.addObject(kHost + "4.1.1.2." + std::to_string(t), Value::makeInt(-10), RW);

    // A preset command keeps the unit busy for a few reads, then reads 0.
    auto st = std::make_shared<HostState>();
    {
        std::lock_guard lk(statesMutex());
        states()[&u] = st;
    }
    u.onSet(kHost + "5.2.0", [st](const Value& v) {
        st->command = static_cast<int>(v.integer);
        st->remaining = st->busyPolls.load();
    });
    u.setDynamic(kHost + "5.2.0", [st] {
        int n = st->remaining.load();
        while (n > 0 && !st->remaining.compare_exchange_weak(n, n - 1)) {
        }
        return Value::makeInt(n > 0 ? st->command.load() : 0);
    });
}

}  // namespace

uint32_t solluxHostWord(uint32_t a) {
    const uint32_t b0 = (a >> 24) & 0xFF, b1 = (a >> 16) & 0xFF, b2 = (a >> 8) & 0xFF, b3 = a & 0xFF;
    return (b1 << 24) | (b0 << 16) | (b3 << 8) | b2;
}

void setSolluxPresetBusyPolls(Unit& host, int polls) {
    std::lock_guard lk(statesMutex());
    auto it = states().find(&host);
    if (it == states().end())
        return;
    const int n = polls < 0 ? 0 : polls;
    it->second->busyPolls = n;
    // A command running now ends no later than the new count says.
    if (it->second->remaining.load() > n)
        it->second->remaining = n;
}

void addSolluxModels(std::vector<ModelSpec>& table) {
    const std::vector<ObjectSetup> unit = {setupSystemGroup, setupInterfaces, setupCobraNet, setupSollux};
    const ModelSpec rows[] = {
        {"Sollux 18/6", "Quenlor Vida", "Quenlor Vida Sollux 18/6 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2},
         49612, 2, 11, 4, 4, unit, ""},
        {"Sollux 18/6 Host", "Quenlor Vida", "Quenlor Vida Sollux 18/6 Host Processor", {0x00, 0x1E, 0xC2},
         0, 0, 0, 0, 0, {setupSolluxHost}, ""},
    };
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

/*
 * Adds four amplifier and controller rows that all start from the common setup, drop the user DSP
 * object, and then add their own objects under kAmp. addNorrikModels removes every existing row of
 * the same name and appends the new one, so these rows end up at the end of the table.
 */
#include "models_norrik.h"

#include <string>

namespace cnsim {

namespace {

const std::string kAmp = "1.3.6.1.4.1.2680.1.3.3.";

// These units have no user DSP to switch.
void removeUserDspObject(Unit& u, const UnitInfo&) { u.removeObject("1.3.6.1.4.1.2680.1.4.1.1.0"); }

// Adds three read-write objects per channel, numbered from 1, so four channels give 12.
void addChannels(Unit& u, int channels, int volume) {
    for (int c = 1; c <= channels; ++c) {
        const std::string cs = std::to_string(c);
        u.addObject(kAmp + "6.1." + cs, Value::makeInt(volume), Access::ReadWrite);
        u.addObject(kAmp + "7.1." + cs, Value::makeInt(0), Access::ReadWrite);
        u.addObject(kAmp + "8.1." + cs, Value::makeInt(0), Access::ReadWrite);
    }
}

void setupNorrikQ4(Unit& u, const UnitInfo&) {
    addChannels(u, 4, 70);                                        // -6 dB
    u.addObject(kAmp + "11.1.0", Value::makeInt(76), Access::ReadWrite);   // 0 dB
    u.addObject(kAmp + "11.2.0", Value::makeInt(0), Access::ReadWrite);
    u.addObject(kAmp + "11.5.0", Value::makeInt(255), Access::ReadOnly);   // +24 V DC
}

void setupNorrikQ8(Unit& u, const UnitInfo&) {
    // Eight channels give 24 objects.
    addChannels(u, 8, 70);
    u.addObject(kAmp + "11.1.0", Value::makeInt(80), Access::ReadWrite);
    u.addObject(kAmp + "11.2.0", Value::makeInt(0), Access::ReadWrite);
}

void setupLummet(Unit& u, const UnitInfo&) {
    const std::string p = kAmp + "5.";
    // Sixteen entries: 1 to 8 get 1001 and 9 to 16 get 1002. The "13." value repeats 1 to 8, so
    // entry 9 gets 1 and entry 16 gets 8.
    for (int c = 1; c <= 16; ++c) {
        const std::string cs = std::to_string(c);
        u.addObject(p + "6." + cs, Value::makeString("Zone " + cs), Access::ReadWrite);
        u.addObject(p + "5." + cs, Value::makeInt(c <= 8 ? 1001 : 1002), Access::ReadWrite);
        u.addObject(p + "13." + cs, Value::makeInt((c - 1) % 8 + 1), Access::ReadWrite);
    }
    u.addObject(p + "9.0", Value::makeString("Paging"), Access::ReadWrite);
    u.addObject(p + "7.0", Value::makeInt(1010), Access::ReadWrite);
    u.addObject(p + "8.0", Value::makeInt(1), Access::ReadWrite);
    u.addObject(p + "11.0", Value::makeInt(12), Access::ReadWrite);
    u.addObject(p + "10.0", Value::makeInt(0x0003), Access::ReadWrite);
}

void setupOmbrell(Unit& u, const UnitInfo&) {
    u.addObject(kAmp + "6.1.1", Value::makeInt(60), Access::ReadWrite);
    u.addObject(kAmp + "6.1.2", Value::makeInt(60), Access::ReadWrite);
}

}  // namespace

void addNorrikModels(std::vector<ModelSpec>& table) {
    std::vector<ObjectSetup> base = {setupSystemGroup, setupInterfaces, setupCobraNet, removeUserDspObject};
    // Copies base for each row, so every row gets its own list ending in its own setup.
    auto with = [&base](ObjectSetup s) {
        std::vector<ObjectSetup> v = base;
        v.push_back(s);
        return v;
    };
    const std::vector<ModelSpec> rows = {
        {"Norrik Q4", "Quenlor Vida", "Quenlor Vida Norrik Q4 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2},
         49624, 2, 11, 1, 0, with(setupNorrikQ4), ""},
        {"Norrik Q8", "Quenlor Vida", "Quenlor Vida Norrik Q8 CobraNet version 2.11.4", {0x00, 0x1E, 0xC2},
         49625, 2, 11, 1, 0, with(setupNorrikQ8), ""},
        {"Lummet", "Quenlor Vida", "Quenlor Vida Lummet CobraNet version 2.11.4", {0x00, 0x1E, 0xC2},
         49622, 2, 11, 4, 0, with(setupLummet), ""},
        // The partner's amplifier: the program lists "Ombrell Audio" units and
        // takes the model from the words before " CobraNet version".
        {"Ombrell TRQ100-2", "Ombrell Audio", "Ombrell Audio TRQ100-2 CobraNet version 2.11.4", {0x00, 0x0D, 0x4B},
         49623, 2, 11, 1, 0, with(setupOmbrell), ""},
    };
    for (const ModelSpec& r : rows) {
        // Unlike put in the other model file, this moves a replaced row to the end of the table
        // instead of keeping its place.
        std::erase_if(table, [&r](const ModelSpec& m) { return m.name == r.name; });
        table.push_back(r);
    }
}

}  // namespace cnsim

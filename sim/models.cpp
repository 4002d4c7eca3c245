/*
 * Builds the table of models a unit can play, and the shared setup functions that fill a unit's
 * object table with system, interface and device objects. modelTable builds the table once, on
 * first call: the generic row, then the rows from cobranetModels, then each add function in turn,
 * which may replace rows of the same name, so later additions win. findModel searches that table
 * by exact name and returns a pointer into it, valid for the rest of the program. Each row lists
 * setup functions that together fill a unit, with removal steps listed after the steps that add
 * the objects they remove.
 */
#include "models.h"
#include "models_cobranet.h"
#include "models_sollux.h"
#include "models_pravik.h"
#include "models_kimbrel.h"
#include "models_norrik.h"
#include "models_tessaro.h"

#include <chrono>

namespace cnsim {

namespace {

// Both prefixes end in "." so tails such as "1.0" append directly.
const std::string kMib2System = "1.3.6.1.2.1.1.";
const std::string kCobraNet = "1.3.6.1.4.1.2680.";

// No factory for object ids or time ticks is used here, so the fields are set directly.
Value objectId(std::vector<uint32_t> arcs) {
    Value v;
    v.type = Value::ObjectId;
    v.oid = std::move(arcs);
    return v;
}

Value timeTicks(uint32_t centiseconds) {
    Value v;
    v.type = Value::TimeTicks;
    v.integer = centiseconds;
    return v;
}

Value ipOctets(uint32_t hostOrder) { return Value::makeIp(hostOrder); }

}  // namespace

void setupSystemGroup(Unit& u, const UnitInfo& info) {
    u.addObject(kMib2System + "1.0", Value::makeString(info.modelRow->description), Access::ReadOnly);
    u.addObject(kMib2System + "2.0", objectId({1, 3, 6, 1, 4, 1, 2680}), Access::ReadOnly);
    // Uptime moves from the moment the unit was made, like a real one's.
    const auto born = std::chrono::steady_clock::now();
    u.addObject(kMib2System + "3.0", timeTicks(0), Access::ReadOnly);
    u.setDynamic(kMib2System + "3.0", [born] {
        // Milliseconds divided by 10 give hundredths of a second: 12345 ms after setup reads as
        // 1234. The cast to uint32_t wraps after 2^32 hundredths, about 497 days.
        auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - born).count() / 10;
        return timeTicks(static_cast<uint32_t>(cs));
    });
    u.addObject(kMib2System + "4.0", Value::makeString(""), Access::ReadWrite);
    u.addObject(kMib2System + "5.0", Value::makeString("cnsim-" + info.address), Access::ReadWrite);
    u.addObject(kMib2System + "6.0", Value::makeString(""), Access::ReadWrite);
    u.addObject(kMib2System + "7.0", Value::makeInt(72), Access::ReadOnly);
}

void setupInterfaces(Unit& u, const UnitInfo& info) {
    u.addObject("1.3.6.1.2.1.2.1.0", Value::makeInt(1), Access::ReadOnly);
    u.addObject("1.3.6.1.2.1.2.2.1.1.1", Value::makeInt(1), Access::ReadOnly);
    u.addObject("1.3.6.1.2.1.2.2.1.2.1", Value::makeString("CobraNet"), Access::ReadOnly);
    u.addObject("1.3.6.1.2.1.2.2.1.3.1", Value::makeInt(6), Access::ReadOnly);
    // The six MAC bytes become a six-byte octet string, zero bytes included.
    u.addObject("1.3.6.1.2.1.2.2.1.6.1",
                Value::makeString(std::string(info.mac.begin(), info.mac.end())), Access::ReadOnly);
}

// The CobraNet objects the program reads and writes: identity, error
// counters, persistence, IP settings, serial bridge, bundle tables, user DSP.
void setupCobraNet(Unit& u, const UnitInfo& info) {
    const ModelSpec& m = *info.modelRow;
    auto add = [&](const std::string& tail, Value v, Access a) { u.addObject(kCobraNet + tail, std::move(v), a); };
    const auto RO = Access::ReadOnly;
    const auto RW = Access::ReadWrite;

    add("1.3.3.1.1.0", Value::makeInt(m.firmwareMajor), RO);
    add("1.3.3.1.2.0", Value::makeInt(m.firmwareMinor), RO);
    add("1.1.1.9.0", Value::makeInt(m.hardwareId), RO);
    add("1.1.3.3.0", Value::makeInt(0), RO);   // error code
    add("1.1.3.4.0", Value::makeInt(0), RO);   // error count
    add("1.1.2.7.0", Value::makeInt(1), RW);   // persistence
    add("1.1.9.2.1.0", ipOctets(info.addressHostOrder), RW);
    // 0xFF000000 in host order is 255.0.0.0.
    add("1.1.9.2.3.0", ipOctets(0xFF000000u), RW);
    add("1.1.9.2.4.0", ipOctets(0xFF000000u), RW);
    // This OID lies outside the vendor prefix, so it is added directly rather than through add.
    u.addObject("1.3.6.1.3.9999.0.3.0", ipOctets(info.addressHostOrder), RW);  // current address (ours)

    add("1.1.10.1.1.0", Value::makeInt(0), RW);        // serial bridge enable
    add("1.1.10.1.2.0", Value::makeInt(19200), RW);    // baud rate
    // Six zero bytes, not an empty string.
    add("1.1.10.1.4.0", Value::makeString(std::string(6, '\0')), RW);
    add("1.1.10.1.7.0", Value::makeString(std::string(6, '\0')), RW);

    add("1.1.3.6.1.0", Value::makeInt(0), RW);         // rate control
    // Each receiver adds 1 + 8*2 objects, so the generic row's 4 receivers give 68.
    for (int r = 1; r <= m.receivers; ++r) {
        const std::string rs = std::to_string(r);
        add("1.1.6.1.1.2." + rs, Value::makeInt(0), RW);
        for (int c = 1; c <= 8; ++c) {
            const std::string cs = std::to_string(c);
            add("1.1.6.2.1.2." + rs + "." + cs, Value::makeInt(0), RW);
            add("1.1.6.2.1.3." + rs + "." + cs, Value::makeInt(0), RO);
        }
    }
    // Each transmitter adds 4 + 8*2 = 20 objects, and channel c of each starts with the value c.
    for (int t = 1; t <= m.transmitters; ++t) {
        const std::string ts = std::to_string(t);
        add("1.1.7.1.1.2." + ts, Value::makeInt(0), RW);
        add("1.1.7.1.1.5." + ts, Value::makeInt(8), RW);
        add("1.1.7.1.1.10." + ts, Value::makeInt(0), RW);
        add("1.1.7.1.1.11." + ts, Value::makeInt(4), RW);
        for (int c = 1; c <= 8; ++c) {
            const std::string cs = std::to_string(c);
            add("1.1.7.2.1.2." + ts + "." + cs, Value::makeInt(c), RW);
            add("1.1.7.2.1.3." + ts + "." + cs, Value::makeInt(0), RW);
        }
    }
    add("1.4.1.1.0", Value::makeInt(2), RW);           // user DSP on
}

const std::vector<ModelSpec>& modelTable() {
    // Built by an immediately called lambda; C++ initializes the static only once, even if several
    // threads make the first call together.
    static const std::vector<ModelSpec> table = [] {
        std::vector<ModelSpec> t = {
            // name, vendor, description, MAC prefix, hardware id, firmware major/minor,
            // receivers, transmitters, setup, DSP description file
            {"generic", "Quenlor Vida", "Quenlor Vida Generic CobraNet version 2.11.4", {0x00, 0x1E, 0xC2},
             0x0011, 2, 11, 4, 4, {setupSystemGroup, setupInterfaces, setupCobraNet}, ""},
        };
        // The row order built here is the order --list-models prints.
        auto more = cobranetModels();
        t.insert(t.end(), more.begin(), more.end());
        addTessaroModels(t);
        addSolluxModels(t);
        addPravikModels(t);
        addKimbrelModels(t);
        addNorrikModels(t);
        return t;
    }();
    return table;
}

// Linear, case-sensitive exact match; returns nullptr for an unknown name.
const ModelSpec* findModel(std::string_view name) {
    for (const auto& m : modelTable())
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace cnsim

// DSP description files: <DspDescription model=".." schemaVersion="1"> with
// flat <Block path=".."> elements holding <Param name oid type access default>.
#include "ber.h"
#include "cnsim.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <set>

namespace cnsim {

namespace {

// One parameter that has passed every check, held until the whole file has. oid is the canonical
// text rebuilt from the parsed arcs, not the attribute as written.
struct Entry {
    std::string oid;
    Value value;
    Access access;
};

// Accepts only a whole base-10 number within [lo, hi], inclusive. Null or empty text, trailing
// characters ("12x") and strtoll overflow (errno set) all return false and leave out untouched.
// Example: "-1" with lo 0 fails the range check.
bool parseDecimal(const char* text, int64_t lo, int64_t hi, int64_t& out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Builds the "file:line: " prefix of each message, e.g. "units.xml:12: ".
std::string where(const std::string& path, const tinyxml2::XMLElement* e) {
    return path + ":" + std::to_string(e->GetLineNum()) + ": ";
}

}  // namespace

// Nothing is added to the unit unless every Param passes. On failure the reason goes to *error
// when error is non-null, and false is returned.
bool Unit::loadDescriptionFile(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        return fail(path + ": cannot read DSP description: " + (doc.ErrorStr() ? doc.ErrorStr() : "unknown error"));
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::string(root->Name()) != "DspDescription")
        return fail(path + ": root element is not DspDescription");
    const char* schema = root->Attribute("schemaVersion");
    if (!schema || std::string(schema) != "1")
        return fail(path + ": unsupported schemaVersion \"" + (schema ? schema : "") + "\"");

    // Read and check everything first, so a bad file leaves the unit as it was.
    std::vector<Entry> entries;
    // Keyed on the parsed arcs and shared by all blocks, so an oid repeated anywhere in the file
    // is rejected, not only within one block.
    std::set<ber::OidArcs> seen;
    for (auto* block = root->FirstChildElement("Block"); block; block = block->NextSiblingElement("Block")) {
        const char* bpath = block->Attribute("path");
        if (!bpath || !*bpath) return fail(where(path, block) + "Block without path");
        for (auto* p = block->FirstChildElement("Param"); p; p = p->NextSiblingElement("Param")) {
            const char* name = p->Attribute("name");
            const char* oid = p->Attribute("oid");
            const char* type = p->Attribute("type");
            const char* access = p->Attribute("access");
            const char* def = p->Attribute("default");
            // The name is used only in messages; the object itself is keyed by its oid.
            if (!name || !*name) return fail(where(path, p) + "Param without name in block \"" + bpath + "\"");
            const std::string label = std::string("\"") + bpath + "/" + name + "\": ";
            // A missing oid is reported as a bad oid with empty quotes.
            auto arcs = oid ? ber::parseOid(oid) : std::nullopt;
            if (!arcs) return fail(where(path, p) + label + "bad oid \"" + (oid ? oid : "") + "\"");
            if (!seen.insert(*arcs).second)
                return fail(where(path, p) + label + "oid " + oid + " is used twice");

            Entry e;
            e.oid = ber::oidToString(*arcs);
            // An absent type means integer and an absent access means rw.
            const std::string t = type ? type : "integer";
            const std::string a = access ? access : "rw";
            if (a == "rw") e.access = Access::ReadWrite;
            else if (a == "ro") e.access = Access::ReadOnly;
            else return fail(where(path, p) + label + "access must be rw or ro, not \"" + a + "\"");

            // n stays 0 when there is no default, so numeric types then start at 0.
            int64_t n = 0;
            if (t == "integer") {
                if (def && !parseDecimal(def, INT32_MIN, INT32_MAX, n))
                    return fail(where(path, p) + label + "default \"" + def + "\" is not a 32-bit integer");
                e.value = Value::makeInt(static_cast<int32_t>(n));
            } else if (t == "gauge" || t == "counter") {
                // Example: "4294967295" is accepted, while "-1" and "4294967296" are rejected.
                if (def && !parseDecimal(def, 0, 0xFFFFFFFFll, n))
                    return fail(where(path, p) + label + "default \"" + def + "\" is not an unsigned 32-bit number");
                e.value = t == "gauge" ? Value::makeGauge(static_cast<uint32_t>(n))
                                       : Value::makeCounter(static_cast<uint32_t>(n));
            } else if (t == "octets") {
                // Octet defaults are taken as written, with no check.
                e.value = Value::makeString(def ? def : "");
            } else {
                return fail(where(path, p) + label + "unknown type \"" + t + "\"");
            }
            entries.push_back(std::move(e));
        }
    }
    // Reached only after the whole file has passed; objects are added in file order.
    for (auto& e : entries) addObject(e.oid, std::move(e.value), e.access);
    return true;
}

}  // namespace cnsim

/*
 * Loads a DSP description file with tinyxml2 into a flat list of parameters plus a map from (block
 * path, parameter name) to each parameter's position in that list, and answers identifier lookups
 * through that map. The load clears all state first, builds the new list and map in locals, and
 * assigns them only after every Block and Param has passed its checks, so a refused file leaves
 * the object empty with only error_ set. Lookups pass the stored identifier through IsNumericOid.
 */
#include "platform/dspxml/dspconductorxml.h"

#include <QCoreApplication>

#include <tinyxml2.h>

TDspConductorXml::TDspConductorXml() = default;
TDspConductorXml::~TDspConductorXml() = default;

namespace {
// Gives an empty string for a missing attribute, so Param fields and comparisons never see a null
// pointer; a root without schemaVersion compares "" with "1" and is refused.
const char* attr(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}
}  // namespace

int TDspConductorXml::LoadDeliverableXMLFile(const std::string& path) {
    // Cleared before any check, so after a failed load nothing from an earlier file stays
    // reachable.
    params_.clear();
    index_.clear();
    model_.clear();
    error_.clear();

    tinyxml2::XMLDocument doc;   // local: nothing is shared, and nothing outlives the load
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        error_ = path + ": " + (doc.ErrorStr() ? doc.ErrorStr() : "cannot be read");
        return 0;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::string(root->Name()) != "DspDescription") {
        error_ = path + ": not a DSP description (root element)";
        return 0;
    }
    if (std::string(attr(root, "schemaVersion")) != "1") {
        error_ = path + ": unsupported schemaVersion \"" + attr(root, "schemaVersion") + "\"";
        return 0;
    }
    std::vector<Param> params;
    std::map<std::pair<std::string, std::string>, size_t> index;
    // Only Block children of the root and Param children of each Block are read; other elements
    // are skipped without complaint.
    for (const tinyxml2::XMLElement* b = root->FirstChildElement("Block"); b; b = b->NextSiblingElement("Block")) {
        const char* blockPath = b->Attribute("path");
        if (!blockPath || !*blockPath) {
            error_ = path + ": a Block without a path (line " + std::to_string(b->GetLineNum()) + ")";
            return 0;
        }
        for (const tinyxml2::XMLElement* p = b->FirstChildElement("Param"); p; p = p->NextSiblingElement("Param")) {
            Param prm{blockPath, attr(p, "name"), attr(p, "oid"), attr(p, "type"), attr(p, "access"),
                      attr(p, "default")};
            if (prm.name.empty()) {
                error_ = path + ": a Param without a name (line " + std::to_string(p->GetLineNum()) + ")";
                return 0;
            }
            // Two identifiers for one key would make every lookup a guess.
            if (!index.emplace(std::make_pair(prm.block, prm.name), params.size()).second) {
                error_ = path + ": \"" + prm.block + "\" \"" + prm.name + "\" is given twice (line " +
                         std::to_string(p->GetLineNum()) + ")";
                return 0;
            }
            // The position stored in the index above is params.size() taken before this push, so
            // it points at this entry.
            params.push_back(std::move(prm));
        }
    }
    params_ = std::move(params);
    index_ = std::move(index);
    model_ = attr(root, "model");
    return 1;
}

std::string TDspConductorXml::FindDeviceParameterOID(const std::string& blockPath, const std::string& paramName) const {
    const auto it = index_.find({blockPath, paramName});
    if (it == index_.end())
        return std::string();
    const std::string& oid = params_[it->second].oid;
    // A malformed identifier counts as absent, so the caller reports "cannot
    // read" instead of sending garbage.
    return IsNumericOid(oid) ? oid : std::string();
}

bool TDspConductorXml::IsNumericOid(const std::string& oid) {
    // Trace: ".1.3.6" skips the dot, reads arcs 1, 3, 6 and gives true; "1." fails at the last-dot
    // test, "1..3" fails with zero digits, "7" has one arc, and "" or "." end with no arcs.
    size_t i = 0;
    if (i < oid.size() && oid[i] == '.')
        ++i;
    int arcs = 0;
    while (i < oid.size()) {
        uint64_t v = 0;
        size_t digits = 0;
        while (i < oid.size() && oid[i] >= '0' && oid[i] <= '9') {
            v = v * 10 + static_cast<uint64_t>(oid[i] - '0');
            // Checked after each digit, so v never exceeds 2^32 times 10 and cannot wrap;
            // "4294967296" is refused at its last digit.
            if (v > 0xFFFFFFFFull)
                return false;
            ++i;
            ++digits;
        }
        if (digits == 0)
            return false;
        ++arcs;
        if (i == oid.size())
            break;
        if (oid[i] != '.' || i + 1 == oid.size())
            return false;
        ++i;
    }
    return arcs >= 2;
}

std::string TDspConductorXml::DescriptionPath(const std::string& model) {
    return QCoreApplication::applicationDirPath().toStdString() + "/" + model + "[DSP].xml";
}

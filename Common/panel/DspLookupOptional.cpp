/*
 * Reads FOLDER/FILE once, then writes each entry's FindWithFallback result through its dest
 * pointer, in ORDER's sequence; a failed load leaves every dest untouched.
 */
#include "DspLookupOptional.h"

#include "platform/dspxml/dspconductorxml.h"

namespace DspLookupOptional {

bool Resolve(const QString& folder, const std::string& file, const std::vector<TDspLookup>& order) {
    TDspConductorXml xml;
    if (!xml.LoadDeliverableXMLFile(folder.toStdString() + "/" + file))
        return false;
    for (const TDspLookup& l : order) {
        *l.dest = FindWithFallback(xml, l.block, l.param, l.fallbackBlock, l.fallbackParam);
    }
    return true;
}

}  // namespace DspLookupOptional

#include "DspLookupOptional.h"

#include "platform/dspxml/dspconductorxml.h"

namespace DspLookupOptional {

bool Resolve(const QString& folder, const std::string& file, const std::vector<TDspLookup>& order) {
    TDspConductorXml xml;
    if (!xml.LoadDeliverableXMLFile(folder.toStdString() + "/" + file))
        return false;
    for (const TDspLookup& l : order) {
        std::string oid = xml.FindDeviceParameterOID(l.block, l.param);
        if (oid.empty() && !l.fallbackBlock.empty())
            oid = xml.FindDeviceParameterOID(l.fallbackBlock, l.fallbackParam.empty() ? l.param : l.fallbackParam);
        *l.dest = std::move(oid);
    }
    return true;
}

}  // namespace DspLookupOptional

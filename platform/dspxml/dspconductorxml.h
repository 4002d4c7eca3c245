// Reader of a model's DSP description file: for a block path and a parameter
// name it gives the object identifier to use over SNMP. One object per user
// (device object, thread); each holds its own document, so objects on
// different threads never share anything.
//
// File layout (see data/README.md):
//   <DspDescription model="Sample" schemaVersion="1">
//     <Block path="Input Processing/MaxGain">
//       <Param name="g_1" oid=".1.3.6.1.3.9999.1.1.0" type="integer"
//              access="rw" default="536870912"/>
//     </Block>
//   </DspDescription>
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TDspConductorXml {
public:
    struct Param {
        std::string block;         // full path, exactly as written
        std::string name;
        std::string oid;           // as written
        std::string type;          // integer | gauge | counter | octets
        std::string access;        // rw | ro
        std::string defaultValue;  // text as written
    };

    TDspConductorXml();
    virtual ~TDspConductorXml();
    TDspConductorXml(const TDspConductorXml&) = delete;
    TDspConductorXml& operator=(const TDspConductorXml&) = delete;

    // Nonzero when the file was read and is a description file. A damaged
    // file loads nothing.
    int LoadDeliverableXMLFile(const std::string& path);

    // The identifier for the block path and parameter name (compared exactly,
    // blanks included), with or without its leading "." as written; empty
    // when absent, or when the file gives something other than a dotted
    // numeric identifier.
    std::string FindDeviceParameterOID(const std::string& blockPath, const std::string& paramName) const;

    // Every parameter of the file, in file order (for tools and the simulator).
    const std::vector<Param>& Parameters() const { return params_; }
    const std::string& Model() const { return model_; }
    const std::string& ErrorText() const { return error_; }

    // The folder of the running executable + "/" + model + "[DSP].xml".
    static std::string DescriptionPath(const std::string& model);
    // "1.3.6..." or ".1.3.6...": at least two arcs, each a decimal number
    // that fits 32 bits.
    static bool IsNumericOid(const std::string& oid);

private:
    std::vector<Param> params_;
    std::map<std::pair<std::string, std::string>, size_t> index_;
    std::string model_;
    std::string error_;
};

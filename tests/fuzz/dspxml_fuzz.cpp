// DSP description files are read from the program's folder, where anyone who
// can write there can put anything: each file is loaded whole or refused.
#include "platform/dspxml/dspconductorxml.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path: the input as an in-memory file.
    static const int fd = memfd_create("dspxml", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    TDspConductorXml reader;
    const int r = reader.LoadDeliverableXMLFile("/proc/self/fd/" + std::to_string(fd));
    if (r == 0) {
        if (!reader.Parameters().empty() || reader.ErrorText().empty()) __builtin_trap();  // nothing half-loaded
        return 0;
    }
    // Every parameter is found again; a malformed identifier reads as absent.
    for (const auto& p : reader.Parameters()) {
        const std::string oid = reader.FindDeviceParameterOID(p.block, p.name);
        if (oid != (TDspConductorXml::IsNumericOid(p.oid) ? p.oid : std::string())) __builtin_trap();
    }
    return 0;
}

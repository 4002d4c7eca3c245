// What reaches the simulated units' TFTP server from outside: request packets
// with their options, and the image a transfer delivers. The first byte
// chooses which of the two the rest is.
#include "tftp_packets.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    using namespace cnsim::tftp;
    if (data[0] & 1) {
        const std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
        std::string why;
        const auto img = checkImage(image, 0xC1CB, &why);
        // A refusal always says why; an accepted image has a usable name.
        if (img ? img->name.empty() || img->name.size() >= 32 : why.empty()) __builtin_trap();
        return 0;
    }
    const Request r = parseRequest(data + 1, size - 1);
    if (r.op == kWrq) {
        const Negotiation n = negotiate(r.fields);
        if (n.errorCode < 0) {
            // What is acknowledged stays within what TFTP and the unit allow.
            if (n.blockSize < 8 || n.blockSize > 65464) __builtin_trap();
            if (n.tsize && *n.tsize > kMaxImage) __builtin_trap();
            if (n.oack.size() < 2 || n.oack[1] != kOack) __builtin_trap();
        }
    }
    return 0;
}

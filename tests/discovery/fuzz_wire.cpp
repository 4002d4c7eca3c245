// Everything discovery reads from the network goes through these functions;
// none may crash or read out of bounds on any datagram.
#include "wire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace discovery::wire;
    const Net net{0x7F000001u, 0xFF000000u, 0x7FFFFFFFu};
    if (auto m = decodeMessage(data, size)) {
        // What decodes must encode again.
        (void)encodeMessage(*m);
    }
    if (auto a = acceptProbeAnswer(data, size, 0x7F000002u, net, "quombex", 0, INT32_MAX, nullptr)) {
        if (a->mac.size() != 12 || a->description.size() > kMaxDescription)
            __builtin_trap();
    }
    if (auto r = parseBootpRequest(data, size))
        (void)buildBootpReply(*r, 0x7F0000C8u, net.ip, net.mask);
    return 0;
}

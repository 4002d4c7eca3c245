// libFuzzer entry: any bytes through the decoder and the request handling of
// a unit, as if they had arrived by UDP. Checks that nothing but a proper
// response ever goes out.
#include "core.h"

#include <cstdlib>

namespace {

struct Fixture {
    Fixture() : core(cnsim::Options{}) {
        core.addUnit("generic", "127.0.0.2");
        core.addUnit("generic", "127.0.0.3");
    }
    cnsim::detail::Core core;
};

bool sameMessage(const cnsim::ber::Message& a, const cnsim::ber::Message& b) {
    if (a.version != b.version || a.community != b.community || a.pduType != b.pduType ||
        a.requestId != b.requestId || a.errorStatus != b.errorStatus || a.errorIndex != b.errorIndex ||
        a.varbinds.size() != b.varbinds.size())
        return false;
    for (size_t i = 0; i < a.varbinds.size(); ++i)
        if (a.varbinds[i].oid != b.varbinds[i].oid || !(a.varbinds[i].value == b.varbinds[i].value)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    namespace ber = cnsim::ber;

    // What we decode we must be able to write back unchanged.
    if (auto m = ber::decodeMessage(data, size)) {
        auto bytes = ber::encodeMessage(*m);
        auto again = ber::decodeMessage(bytes.data(), bytes.size());
        if (!again || !sameMessage(*m, *again)) std::abort();
    }

    const bool broadcast = size > 0 && (data[size - 1] & 1);
    const uint32_t dest = broadcast ? 0x7FFFFFFFu : 0x7F000002u;
    auto request = ber::decodeMessage(data, size);
    for (const auto& r : f.core.handleDatagram(data, size, dest, broadcast)) {
        // Only answers to a decodable request, and only well-formed responses.
        if (!request) std::abort();
        auto resp = ber::decodeMessage(r.bytes.data(), r.bytes.size());
        if (!resp || resp->pduType != ber::GetResponse || resp->requestId != request->requestId ||
            r.bytes.size() > f.core.options().maxMessageSize)
            std::abort();
    }
    f.core.clearJournal();
    return 0;
}

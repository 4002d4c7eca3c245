/*
 * Reads and writes the BER subset of SNMP v1 messages that ber.h declares. A bounds-checked Reader
 * walks tag-length-value items, and the decode helpers turn their contents into integers, unsigned
 * counters, object identifiers and Values. decodeMessage nests these readers as sequence, version,
 * community, PDU and varbind list, and it refuses the whole datagram at the first mismatch. The
 * encoders run the other way: they build each content first and then wrap it, so every length is
 * known before it is written.
 */
#include "ber.h"

namespace cnsim::ber {

namespace {

// Universal tags of the subset; 0x30 is SEQUENCE with the constructed bit set.
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagOctets = 0x04;
constexpr uint8_t kTagNull = 0x05;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;

// A view over the bytes still to read; every read checks the bounds first.
struct Reader {
    const uint8_t* p;
    size_t n;

    bool empty() const { return n == 0; }

    // One tag-length-value; the content is handed out as its own Reader.
    bool next(uint8_t& tag, Reader& content) {
        // A tag octet and at least one length octet must be present before anything is read.
        if (n < 2) return false;
        tag = p[0];
        // Tags whose low five bits are all ones continue into more octets.
        if ((tag & 0x1F) == 0x1F) return false;  // multi-byte tags are not in our subset
        size_t len = 0;
        size_t hdr = 2;
        uint8_t first = p[1];
        if (first < 0x80) {
            len = first;
        } else {
            size_t k = first & 0x7F;
            // 0x80 is the indefinite form, which SNMP forbids; more than four
            // length octets cannot describe anything a datagram holds.
            if (k == 0 || k > 4) return false;
            if (n < 2 + k) return false;
            // Long form, big-endian: 30 82 01 00 gives k = 2, len = 0x0100 = 256 and hdr = 4.
            for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
            hdr = 2 + k;
        }
        // The earlier checks keep hdr at or below n, so the subtraction cannot wrap, and the
        // content must fit in what is left.
        if (len > n - hdr) return false;
        content = Reader{p + hdr, len};
        // Skips the whole item, so the next call reads its sibling.
        p += hdr + len;
        n -= hdr + len;
        return true;
    }

    // A wrong tag still consumes the item; every caller gives up on false, so the lost position
    // never matters.
    bool expect(uint8_t want, Reader& content) {
        uint8_t tag = 0;
        return next(tag, content) && tag == want;
    }
};

// The initial fill sign-extends from the first octet: FF 7F starts with all ones and shifts in FF
// then 7F, giving -129. With eight octets the fill is shifted out completely.
bool decodeSigned(const Reader& r, int64_t& out) {
    if (r.n == 0 || r.n > 8) return false;
    uint64_t v = (r.p[0] & 0x80) ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < r.n; ++i) v = (v << 8) | r.p[i];
    out = static_cast<int64_t>(v);
    return true;
}

// Counter, Gauge and TimeTicks: up to four value octets, a fifth only as a
// leading zero. A set top bit is read as unsigned, as most agents do.
bool decodeUnsigned(const Reader& r, int64_t& out) {
    if (r.n == 0 || r.n > 5) return false;
    // So 00 FF FF FF FF gives 4294967295, while 80 00 00 00 gives 2147483648 and never a negative
    // number.
    if (r.n == 5 && r.p[0] != 0) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < r.n; ++i) v = (v << 8) | r.p[i];
    out = static_cast<int64_t>(v);
    return true;
}

bool decodeInt32(Reader& outer, int32_t& out) {
    Reader c{};
    int64_t v = 0;
    if (!outer.expect(kTagInteger, c) || !decodeSigned(c, v)) return false;
    // The value is decoded as 64 bits and then range-checked, so an INTEGER that is longer than
    // int32 but in range is still accepted.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Sub-identifiers are base 128, with the top bit meaning that more octets follow. The first one
// packs two arcs: 0x2B = 43 gives 1.3, and 0x88 0x37 = (8 << 7) | 0x37 = 1079, which is at least
// 80 and gives 2.999.
bool decodeOidContent(const Reader& r, OidArcs& arcs) {
    arcs.clear();
    if (r.n == 0) return false;
    size_t i = 0;
    bool firstSub = true;
    while (i < r.n) {
        if (r.p[i] == 0x80) return false;  // non-minimal sub-identifier
        uint64_t v = 0;
        size_t used = 0;
        for (;;) {
            // A last octet that still has the continuation bit set runs off the end and fails.
            // Five octets are enough for any 32-bit arc.
            if (i >= r.n || used == 5) return false;
            uint8_t b = r.p[i++];
            ++used;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        if (v > 0xFFFFFFFFull) return false;
        if (firstSub) {
            firstSub = false;
            if (v < 40) { arcs.push_back(0); arcs.push_back(static_cast<uint32_t>(v)); }
            else if (v < 80) { arcs.push_back(1); arcs.push_back(static_cast<uint32_t>(v - 40)); }
            else { arcs.push_back(2); arcs.push_back(static_cast<uint32_t>(v - 80)); }
        } else {
            arcs.push_back(static_cast<uint32_t>(v));
        }
        // The check runs after each push, so an identifier stops growing one arc past the limit.
        if (arcs.size() > kMaxOidArcs) return false;
    }
    return true;
}

bool decodeValue(uint8_t tag, const Reader& c, Value& v) {
    // The reset stops fields from an earlier value carrying over into one of a different type.
    v = Value{};
    switch (tag) {
    case kTagInteger:
        v.type = Value::Integer;
        return decodeSigned(c, v.integer);
    case kTagOctets:
        v.type = Value::OctetString;
        v.octets.assign(reinterpret_cast<const char*>(c.p), c.n);
        return true;
    case kTagNull:
        v.type = Value::Null;
        // NULL is valid only with empty content.
        return c.n == 0;
    case kTagOid:
        v.type = Value::ObjectId;
        return decodeOidContent(c, v.oid);
    // The application types use their Value::Type enumerators as tags directly, here and in
    // putValue, so those enumerators must equal the wire tags.
    case Value::IpAddress:
        // Kept as received; a SET checks the length, an echo returns it unchanged.
        v.type = Value::IpAddress;
        v.octets.assign(reinterpret_cast<const char*>(c.p), c.n);
        return true;
    case Value::Counter:
    case Value::Gauge:
    case Value::TimeTicks:
        // The tag becomes the type; this works for the same reason as the IpAddress case above.
        v.type = static_cast<Value::Type>(tag);
        return decodeUnsigned(c, v.integer);
    default:
        return false;
    }
}

// --- encoding ---

void putLength(std::vector<uint8_t>& out, size_t len) {
    // Short form is one octet below 128. Longer lengths get a count octet and then big-endian
    // octets: 300 is written as 82 01 2C.
    if (len < 0x80) {
        out.push_back(static_cast<uint8_t>(len));
        return;
    }
    uint8_t tmp[4];
    int k = 0;
    while (len > 0) { tmp[k++] = static_cast<uint8_t>(len & 0xFF); len >>= 8; }
    out.push_back(static_cast<uint8_t>(0x80 | k));
    while (k > 0) out.push_back(tmp[--k]);
}

void putTlv(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& content) {
    out.push_back(tag);
    putLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

void putTlv(std::vector<uint8_t>& out, uint8_t tag, std::string_view content) {
    out.push_back(tag);
    putLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

// Minimal two's complement; an unsigned value with its top bit set gets the
// leading zero octet it needs.
void putInteger(std::vector<uint8_t>& out, uint8_t tag, int64_t v) {
    uint8_t bytes[9];
    int k = 0;
    uint64_t u = static_cast<uint64_t>(v);
    // bytes[0] holds an extra sign octet, so an unsigned value with its top bit set can keep a
    // leading zero.
    for (int i = 0; i < 8; ++i) { bytes[8 - i] = static_cast<uint8_t>(u & 0xFF); u >>= 8; }
    bytes[0] = v < 0 ? 0xFF : 0x00;
    k = 0;
    // Leading octets that only repeat the sign of the next one are dropped. 128 leaves 00 80, -1
    // leaves FF, 0 leaves 00, and the Counter value 0xFFFFFFFF leaves 00 FF FF FF FF, which is the
    // five-octet form decodeUnsigned accepts.
    while (k < 8) {
        bool redundant = (bytes[k] == 0x00 && !(bytes[k + 1] & 0x80)) ||
                         (bytes[k] == 0xFF && (bytes[k + 1] & 0x80));
        if (!redundant) break;
        ++k;
    }
    out.push_back(tag);
    putLength(out, static_cast<size_t>(9 - k));
    out.insert(out.end(), bytes + k, bytes + 9);
}

// Groups of seven bits are gathered least significant first and then written in reverse, with the
// continuation bit on all but the last: 1079 is written as 88 37.
void putSubId(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t tmp[10];
    int k = 0;
    tmp[k++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
    while (v > 0) { tmp[k++] = static_cast<uint8_t>(0x80 | (v & 0x7F)); v >>= 7; }
    while (k > 0) out.push_back(tmp[--k]);
}

void putOid(std::vector<uint8_t>& out, const OidArcs& arcs) {
    std::vector<uint8_t> c;
    if (arcs.size() >= 2) {
        // The first two arcs merge as in decodeOidContent: 1.3 becomes 43 and 2.999 becomes 1079.
        putSubId(c, uint64_t{arcs[0]} * 40 + arcs[1]);
        for (size_t i = 2; i < arcs.size(); ++i) putSubId(c, arcs[i]);
    } else if (arcs.size() == 1) {
        putSubId(c, uint64_t{arcs[0]} * 40);
    } else {
        c.push_back(0);  // 0.0; our tables never hold an empty identifier
    }
    putTlv(out, kTagOid, c);
}

void putValue(std::vector<uint8_t>& out, const Value& v) {
    switch (v.type) {
    case Value::Integer: putInteger(out, kTagInteger, v.integer); break;
    case Value::OctetString: putTlv(out, kTagOctets, v.octets); break;
    case Value::ObjectId: putOid(out, v.oid); break;
    case Value::IpAddress: putTlv(out, Value::IpAddress, v.octets); break;
    case Value::Counter:
    case Value::Gauge:
    case Value::TimeTicks:
        // Only the low 32 bits go out, with the type value used as the tag, and putInteger adds
        // the leading zero when bit 31 is set.
        putInteger(out, v.type, v.integer & 0xFFFFFFFFll);
        break;
    case Value::Null:
    default:
        // Null and any unknown type are both written as an empty NULL, 05 00.
        out.push_back(kTagNull);
        out.push_back(0);
        break;
    }
}

}  // namespace

std::optional<OidArcs> parseOid(std::string_view text) {
    // Only one leading dot is dropped, so "..1.3" fails on an empty arc.
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    OidArcs arcs;
    size_t pos = 0;
    for (;;) {
        size_t dot = text.find('.', pos);
        std::string_view part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // An empty part rejects "1..3" and trailing dots. The ten-digit cap means v cannot
        // overflow 64 bits before the 32-bit check.
        if (part.empty() || part.size() > 10) return std::nullopt;
        uint64_t v = 0;
        for (char ch : part) {
            if (ch < '0' || ch > '9') return std::nullopt;
            v = v * 10 + static_cast<uint64_t>(ch - '0');
        }
        if (v > 0xFFFFFFFFull) return std::nullopt;
        arcs.push_back(static_cast<uint32_t>(v));
        if (arcs.size() > kMaxOidArcs) return std::nullopt;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    // These limits let putOid merge the first two arcs into one sub-identifier that
    // decodeOidContent splits back the same way.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return std::nullopt;
    // For a first arc of 2, 80 + arcs[1] must still fit the 32-bit check in decodeOidContent.
    if (arcs[0] == 2 && arcs[1] > 0xFFFFFFFFu - 80) return std::nullopt;
    return arcs;
}

// No leading dot is written, and empty arcs give an empty string.
std::string oidToString(const OidArcs& arcs) {
    std::string s;
    for (size_t i = 0; i < arcs.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(arcs[i]);
    }
    return s;
}

std::optional<Message> decodeMessage(const uint8_t* data, size_t len) {
    if (!data) return std::nullopt;
    Reader whole{data, len};
    Reader msg{};
    // The outer SEQUENCE must cover the datagram exactly; any trailing byte refuses it.
    if (!whole.expect(kTagSequence, msg) || !whole.empty()) return std::nullopt;

    Message m;
    if (!decodeInt32(msg, m.version)) return std::nullopt;
    Reader community{};
    if (!msg.expect(kTagOctets, community)) return std::nullopt;
    m.community.assign(reinterpret_cast<const char*>(community.p), community.n);

    uint8_t pduTag = 0;
    Reader pdu{};
    // The PDU must be the last item in the message.
    if (!msg.next(pduTag, pdu) || !msg.empty()) return std::nullopt;
    // GetResponse is inside the range too, so responses decode as well as requests.
    if (pduTag < GetRequest || pduTag > SetRequest) return std::nullopt;
    m.pduType = pduTag;
    // The request id, error status and error index come in this fixed order, and each must fit
    // int32.
    if (!decodeInt32(pdu, m.requestId) || !decodeInt32(pdu, m.errorStatus) ||
        !decodeInt32(pdu, m.errorIndex))
        return std::nullopt;
    Reader list{};
    // Nothing may follow the varbind list inside the PDU.
    if (!pdu.expect(kTagSequence, list) || !pdu.empty()) return std::nullopt;
    while (!list.empty()) {
        Reader vb{};
        if (!list.expect(kTagSequence, vb)) return std::nullopt;
        Reader oid{};
        VarBind b;
        if (!vb.expect(kTagOid, oid) || !decodeOidContent(oid, b.oid)) return std::nullopt;
        uint8_t vtag = 0;
        Reader vc{};
        // Each varbind is exactly one OID and one value, with nothing after them.
        if (!vb.next(vtag, vc) || !vb.empty() || !decodeValue(vtag, vc, b.value)) return std::nullopt;
        m.varbinds.push_back(std::move(b));
    }
    return m;
}

std::vector<uint8_t> encodeMessage(const Message& m) {
    // The message is built inside out: varbinds, then the PDU, then the body, then the outer
    // SEQUENCE. Each content is complete before putTlv writes its length, and the field order
    // mirrors decodeMessage.
    std::vector<uint8_t> list;
    for (const auto& b : m.varbinds) {
        std::vector<uint8_t> vb;
        putOid(vb, b.oid);
        putValue(vb, b.value);
        putTlv(list, kTagSequence, vb);
    }
    std::vector<uint8_t> pdu;
    putInteger(pdu, kTagInteger, m.requestId);
    putInteger(pdu, kTagInteger, m.errorStatus);
    putInteger(pdu, kTagInteger, m.errorIndex);
    putTlv(pdu, kTagSequence, list);

    std::vector<uint8_t> body;
    putInteger(body, kTagInteger, m.version);
    putTlv(body, kTagOctets, m.community);
    putTlv(body, m.pduType, pdu);

    std::vector<uint8_t> out;
    putTlv(out, kTagSequence, body);
    return out;
}

}  // namespace cnsim::ber

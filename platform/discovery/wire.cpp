/*
 * Handles everything discovery puts on or takes off the wire: dotted IPv4 text and subnet
 * arithmetic for the address range, a small BER codec for SNMP v1, and BOOTP request parsing and
 * reply building. Addresses are host-order uint32_t values throughout. Outgoing SNMP is built
 * inside out, each TLV prefixed with the length of its finished body. Incoming datagrams go
 * through decodeMessage, whose Reader refuses any length that runs past its enclosing TLV, and
 * then through acceptProbeAnswer's fixed sequence of checks, each refusal naming its reason.
 */
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace discovery::wire {

// ---------------------------------------------------------------- addresses

std::optional<uint32_t> parseDotted(const std::string& text, bool strict)
{
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    unsigned first = 0, last = 0;
    while (true) {
        size_t digits = 0;
        unsigned part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (++digits > 3)
                return std::nullopt;
            part = part * 10 + unsigned(text[i] - '0');
            ++i;
        }
        if (digits == 0 || part > 255)
            return std::nullopt;
        if (parts == 0)
            first = part;
        last = part;
        value = (value << 8) | part;
        ++parts;
        if (i == text.size())
            break;
        // A separator other than a dot, or a fourth dot, ends the parse; an empty part as in
        // "1..2.3" fails the digits check above.
        if (text[i] != '.' || parts == 4)
            return std::nullopt;
        ++i;
    }
    if (parts != 4)
        return std::nullopt;
    if (strict && (first == 0 || last == 0))
        return std::nullopt;
    return value;
}

std::string formatDotted(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

bool isPeerInSubnet(const Net& net, uint32_t addr)
{
    if (net.ip == 0 || net.mask == 0)
        return false;
    const uint32_t network = net.ip & net.mask;
    if ((addr & net.mask) != network)
        return false;
    if (addr == net.ip || addr == network || addr == (network | ~net.mask))
        return false;
    return addr != net.broadcast;
}

std::pair<uint32_t, uint32_t> defaultRange(const Net& net)
{
    if (net.ip == 0 || net.mask == 0)
        return {0, 0};
    if ((net.ip >> 24) == 127)
        return {0x7F0000C8u, 0x7F0000F9u};  // 127.0.0.200 - 127.0.0.249
    const uint32_t network = net.ip & net.mask;
    // Computed in 64 bits; for a /32 the subtraction wraps, but the check below returns before
    // hosts is used.
    const uint64_t hosts = uint64_t(~net.mask) - 1;  // without network and broadcast
    if (~net.mask < 3)
        return {0, 0};  // /31 and /32 leave nothing to hand out
    // For a /24 (254 hosts) count is 50 and end is .254, giving .205 - .254; for a /26 (62 hosts)
    // count is 31, giving network + 32 to network + 62.
    const uint32_t count = hosts >= 100 ? 50 : uint32_t(hosts / 2);
    const uint32_t end = (network | ~net.mask) - 1;
    return {end - count + 1, end};
}

std::optional<uint32_t> pickAddress(const Net& net, uint32_t start, uint32_t end,
                                    const std::set<uint32_t>& taken,
                                    std::optional<uint32_t> previous)
{
    return pickAddressAvoiding(net, start, end, [&taken](uint32_t a) { return taken.count(a) != 0; }, previous);
}

std::optional<uint32_t> pickAddressAvoiding(const Net& net, uint32_t start, uint32_t end,
                                            const std::function<bool(uint32_t)>& taken,
                                            std::optional<uint32_t> previous)
{
    // The ends may come in either order, but both must lie in the adapter's network, so a range
    // from another subnet yields nothing.
    const uint32_t lo = std::min(start, end), hi = std::max(start, end);
    if (lo == 0 || net.ip == 0 || net.mask == 0)
        return std::nullopt;
    const uint32_t network = net.ip & net.mask;
    if ((lo & net.mask) != network || (hi & net.mask) != network)
        return std::nullopt;
    // The previous address wins while it is still in range, a peer and free; otherwise the lowest
    // free peer in the range is chosen.
    if (previous && *previous >= lo && *previous <= hi && isPeerInSubnet(net, *previous) &&
        !taken(*previous))
        return previous;
    for (uint64_t a = lo; a <= hi; ++a)
        if (isPeerInSubnet(net, uint32_t(a)) && !taken(uint32_t(a)))
            return uint32_t(a);
    return std::nullopt;
}

// ---------------------------------------------------------------- BER

namespace {

void putLength(std::vector<uint8_t>& out, size_t len)
{
    // Short form below 128, else 0x81 or 0x82 followed by one or two length octets; e.g. 300 is
    // written 0x82 0x01 0x2C.
    if (len < 0x80) {
        out.push_back(uint8_t(len));
    } else if (len <= 0xFF) {
        out.push_back(0x81);
        out.push_back(uint8_t(len));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(len >> 8));
        out.push_back(uint8_t(len));
    }
}

void putTlv(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& body)
{
    out.push_back(tag);
    putLength(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> intBody(int64_t v)
{
    std::vector<uint8_t> b;
    // Minimal two's complement, at most 8 octets.
    for (int shift = 56; shift > 0; shift -= 8) {
        // A leading octet is dropped while it only repeats the sign bit of the next one; once an
        // octet is kept, all later ones are. 128 gives 00 80, 300 gives 01 2C, -1 gives FF, 0
        // gives 00.
        const uint8_t byte = uint8_t(v >> shift), next = uint8_t(v >> (shift - 8));
        const bool redundant = (byte == 0x00 && !(next & 0x80)) || (byte == 0xFF && (next & 0x80));
        if (!redundant || !b.empty())
            b.push_back(byte);
    }
    b.push_back(uint8_t(v));
    return b;
}

std::vector<uint8_t> unsignedBody(uint32_t v)
{
    // Widened first, so 0xFFFFFFFF stays positive and gains a leading 00, five octets in all.
    std::vector<uint8_t> b = intBody(int64_t(v));
    return b;
}

std::vector<uint8_t> oidBody(const Oid& oid)
{
    std::vector<uint8_t> b;
    if (oid.size() < 2)
        return b;
    // Base 128, most significant group first, with the top bit set on every octet but the last:
    // 2680 becomes 0x94 0x78.
    auto put = [&](uint32_t sub) {
        uint8_t tmp[5];
        int n = 0;
        do {
            tmp[n++] = uint8_t(sub & 0x7F);
            sub >>= 7;
        } while (sub);
        while (n-- > 0)
            b.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
    };
    // The first two arcs share one sub-identifier, 40 * first + second, so 1.3 is written as 43.
    put(oid[0] * 40 + oid[1]);
    for (size_t i = 2; i < oid.size(); ++i)
        put(oid[i]);
    return b;
}

std::vector<uint8_t> valueTlv(const Value& v)
{
    std::vector<uint8_t> out;
    switch (v.type) {
    case kInteger:
        putTlv(out, kInteger, intBody(v.integer));
        break;
    case kCounter:
    case kGauge:
    case kTimeTicks:
        putTlv(out, v.type, unsignedBody(uint32_t(v.integer)));
        break;
    case kOctets:
    case kIpAddress:
        putTlv(out, v.type, std::vector<uint8_t>(v.octets.begin(), v.octets.end()));
        break;
    case kOid:
        putTlv(out, kOid, oidBody(v.oid));
        break;
    // Any type not listed goes out as a NULL with an empty body.
    default:
        putTlv(out, kNull, {});
        break;
    }
    return out;
}

// Bounds-checked reader over one TLV level.
struct Reader {
    const uint8_t* p;
    size_t left;

    bool tlv(uint8_t* tag, const uint8_t** body, size_t* len)
    {
        if (left < 2)
            return false;
        *tag = p[0];
        size_t l = p[1];
        size_t hdr = 2;
        // Long form: the low bits count the length octets; only one or two are allowed, so an
        // indefinite length or a body over 65535 octets fails.
        if (l & 0x80) {
            const size_t n = l & 0x7F;
            if (n == 0 || n > 2 || left < 2 + n)
                return false;  // indefinite or absurd lengths
            l = 0;
            for (size_t i = 0; i < n; ++i)
                l = (l << 8) | p[2 + i];
            hdr += n;
        }
        // left >= hdr holds here, so the subtraction cannot wrap; a length running past what
        // remains refuses the TLV and leaves the reader unmoved.
        if (l > left - hdr)
            return false;
        *body = p + hdr;
        *len = l;
        p += hdr + l;
        left -= hdr + l;
        return true;
    }

    bool expect(uint8_t want, const uint8_t** body, size_t* len)
    {
        uint8_t tag = 0;
        return tlv(&tag, body, len) && tag == want;
    }
};

bool decodeInt(const uint8_t* b, size_t len, int64_t* out)
{
    // Up to five octets, enough for a 32-bit unsigned value with its leading 00; the first octet's
    // top bit sign-extends, so FF reads as -1 and 00 FF FF FF FF as 4294967295.
    if (len == 0 || len > 5)
        return false;
    int64_t v = (b[0] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < len; ++i)
        v = int64_t(uint64_t(v) << 8) | b[i];
    *out = v;
    return true;
}

bool decodeOid(const uint8_t* b, size_t len, Oid* out)
{
    if (len == 0 || len > 256)
        return false;
    out->clear();
    // At most one sub-identifier per byte, plus the split first one: one
    // allocation per OID, not one per doubling (every probe answer has several).
    out->reserve(len + 1);
    uint64_t sub = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < len; ++i) {
        if (bytes == 0 && b[i] == 0x80)
            return false;  // non-minimal
        sub = (sub << 7) | (b[i] & 0x7F);
        if (++bytes > 5 || sub > 0xFFFFFFFFull)
            return false;
        if (!(b[i] & 0x80)) {
            if (out->empty()) {
                // The combined first value splits as in encoding: 43 gives 1.3, and 80 or more
                // gives arc 2 with the remainder, e.g. 1079 gives 2.999.
                const uint32_t first = sub < 80 ? uint32_t(sub / 40) : 2;
                out->push_back(first);
                out->push_back(uint32_t(sub - first * 40));
            } else {
                out->push_back(uint32_t(sub));
            }
            sub = 0;
            bytes = 0;
        }
    }
    // A final octet with its top bit still set leaves bytes nonzero and refuses the OID, as do
    // more than 128 arcs.
    return bytes == 0 && out->size() <= 128;
}

bool decodeValue(uint8_t tag, const uint8_t* b, size_t len, Value* v)
{
    v->type = tag;
    switch (tag) {
    case kInteger:
        // INTEGER must fit in 32 signed bits, while the counter types below keep only the low 32
        // bits.
        return decodeInt(b, len, &v->integer) && v->integer >= INT32_MIN && v->integer <= INT32_MAX;
    case kCounter:
    case kGauge:
    case kTimeTicks:
        if (!decodeInt(b, len, &v->integer))
            return false;
        v->integer &= 0xFFFFFFFF;
        return true;
    case kOctets:
        v->octets.assign(reinterpret_cast<const char*>(b), len);
        return true;
    case kIpAddress:
        if (len != 4)
            return false;
        v->octets.assign(reinterpret_cast<const char*>(b), len);
        return true;
    case kNull:
        return len == 0;
    case kOid:
        return decodeOid(b, len, &v->oid);
    default:
        return false;
    }
}

}  // namespace

std::optional<Oid> parseOid(const std::string& text)
{
    std::string t = text;
    // One leading dot is allowed; every other dot must follow a digit, so "1..3", "1.3." and ""
    // are refused.
    if (!t.empty() && t[0] == '.')
        t.erase(0, 1);
    Oid oid;
    uint64_t cur = 0;
    bool digit = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            cur = cur * 10 + unsigned(c - '0');
            if (cur > 0xFFFFFFFFull)
                return std::nullopt;
            digit = true;
        } else if (c == '.' && digit) {
            oid.push_back(uint32_t(cur));
            cur = 0;
            digit = false;
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    oid.push_back(uint32_t(cur));
    // The first two arcs must combine as in oidBody: the first at most 2, the second under 40
    // unless the first is 2; ".1.3.6" gives {1, 3, 6}.
    if (oid.size() < 2 || oid[0] > 2 || (oid[0] < 2 && oid[1] >= 40))
        return std::nullopt;
    return oid;
}

std::vector<uint8_t> encodeMessage(const Message& m)
{
    // Built inside out, since each header needs its finished body's length: varbinds, then the
    // PDU, then version, community and PDU, then the outer SEQUENCE.
    std::vector<uint8_t> list;
    for (const auto& [oid, value] : m.varbinds) {
        std::vector<uint8_t> vb;
        putTlv(vb, kOid, oidBody(oid));
        const auto v = valueTlv(value);
        vb.insert(vb.end(), v.begin(), v.end());
        putTlv(list, 0x30, vb);
    }
    std::vector<uint8_t> pdu;
    putTlv(pdu, kInteger, intBody(m.requestId));
    putTlv(pdu, kInteger, intBody(m.errorStatus));
    putTlv(pdu, kInteger, intBody(m.errorIndex));
    putTlv(pdu, 0x30, list);
    std::vector<uint8_t> msg;
    putTlv(msg, kInteger, intBody(m.version));
    putTlv(msg, kOctets, std::vector<uint8_t>(m.community.begin(), m.community.end()));
    putTlv(msg, m.pduType, pdu);
    std::vector<uint8_t> out;
    putTlv(out, 0x30, msg);
    return out;
}

std::optional<Message> decodeMessage(const uint8_t* data, size_t len)
{
    if (!data || len == 0 || len > 65507)
        return std::nullopt;
    Reader top{data, len};
    const uint8_t* b;
    size_t l;
    // The datagram must be exactly one SEQUENCE with no trailing octets; the same is required
    // after the PDU and after the varbind list below.
    if (!top.expect(0x30, &b, &l) || top.left != 0)
        return std::nullopt;
    Reader msg{b, l};
    Message m;
    if (!msg.expect(kInteger, &b, &l) || !decodeInt(b, l, &m.version))
        return std::nullopt;
    if (!msg.expect(kOctets, &b, &l) || l > 255)
        return std::nullopt;
    m.community.assign(reinterpret_cast<const char*>(b), l);
    if (!msg.tlv(&m.pduType, &b, &l) || msg.left != 0)
        return std::nullopt;
    if (m.pduType < 0xA0 || m.pduType > 0xA3)
        return std::nullopt;
    Reader pdu{b, l};
    int64_t id;
    if (!pdu.expect(kInteger, &b, &l) || !decodeInt(b, l, &id) || id < INT32_MIN || id > INT32_MAX)
        return std::nullopt;
    m.requestId = int32_t(id);
    if (!pdu.expect(kInteger, &b, &l) || !decodeInt(b, l, &m.errorStatus))
        return std::nullopt;
    if (!pdu.expect(kInteger, &b, &l) || !decodeInt(b, l, &m.errorIndex))
        return std::nullopt;
    if (!pdu.expect(0x30, &b, &l) || pdu.left != 0)
        return std::nullopt;
    Reader list{b, l};
    while (list.left) {
        // More than 64 varbinds refuses the whole message.
        if (m.varbinds.size() >= 64)
            return std::nullopt;
        if (!list.expect(0x30, &b, &l))
            return std::nullopt;
        Reader vb{b, l};
        Oid oid;
        if (!vb.expect(kOid, &b, &l) || !decodeOid(b, l, &oid))
            return std::nullopt;
        uint8_t tag = 0;
        if (!vb.tlv(&tag, &b, &l) || vb.left != 0)
            return std::nullopt;
        Value v;
        if (!decodeValue(tag, b, l, &v))
            return std::nullopt;
        m.varbinds.emplace_back(std::move(oid), std::move(v));
    }
    return m;
}

const std::vector<Oid>& probeOids()
{
    static const std::vector<Oid> oids = {
        {1, 3, 6, 1, 2, 1, 1, 1, 0},                  // sysDescr
        {1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1},            // ifPhysAddress.1
        {1, 3, 6, 1, 4, 1, 2680, 1, 1, 1, 9, 0},      // CobraNet hardware id
    };
    return oids;
}

std::vector<uint8_t> encodeProbe(const std::string& community, int32_t requestId)
{
    Message m;
    m.community = community;
    m.pduType = kGet;
    m.requestId = requestId;
    for (const auto& oid : probeOids())
        m.varbinds.emplace_back(oid, Value{});
    return encodeMessage(m);
}

// Two lower-case hex digits per octet with no separator, e.g. 00 1A 2B 3C 4D 5E gives
// "001a2b3c4d5e".
std::string macText(const uint8_t* six)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s.push_back(hex[six[i] >> 4]);
        s.push_back(hex[six[i] & 15]);
    }
    return s;
}

std::optional<std::string> normaliseMac(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A ':' or '-' is skipped only after a non-zero, even number of digits and before the
        // twelfth, so "00:1A-2B-3C:4D:5E" normalises while "0:01..." and a trailing separator are
        // refused.
        if ((c == ':' || c == '-') && out.size() % 2 == 0 && !out.empty() && out.size() < 12)
            continue;
        if (c >= '0' && c <= '9')
            out.push_back(c);
        else if (c >= 'a' && c <= 'f')
            out.push_back(c);
        else if (c >= 'A' && c <= 'F')
            out.push_back(char(c - 'A' + 'a'));
        else
            return std::nullopt;
    }
    if (out.size() != 12)
        return std::nullopt;
    return out;
}

std::optional<ProbeAnswer> acceptProbeAnswer(const uint8_t* data, size_t len, uint32_t from,
                                             const Net& net, const std::string& community,
                                             int32_t idLow, int32_t idHigh, std::string* why)
{
    auto refuse = [&](const char* reason) -> std::optional<ProbeAnswer> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The sender's address is checked before any decoding, then the message, then its content; the
    // first failing check names its reason in why.
    if (!isPeerInSubnet(net, from))
        return refuse("sender outside the adapter's subnet");
    if (len > 1472)
        return refuse("oversized");
    const auto m = decodeMessage(data, len);
    if (!m)
        return refuse("malformed");
    if (m->version != 0 || m->pduType != kResponse)
        return refuse("not an SNMP v1 response");
    if (m->community != community)
        return refuse("wrong community");
    if (m->requestId < idLow || m->requestId > idHigh)
        return refuse("unknown request id");
    if (m->errorStatus != 0)
        return refuse("error status");
    const auto& oids = probeOids();
    if (m->varbinds.size() != oids.size())
        return refuse("wrong number of objects");
    // The objects must come back exactly as probeOids lists them, in that order.
    for (size_t i = 0; i < oids.size(); ++i)
        if (m->varbinds[i].first != oids[i])
            return refuse("objects out of order");
    const Value& descr = m->varbinds[0].second;
    const Value& phys = m->varbinds[1].second;
    const Value& hwid = m->varbinds[2].second;
    if (descr.type != kOctets || descr.octets.size() > kMaxDescription)
        return refuse("bad description");
    if (phys.type != kOctets || phys.octets.size() != 6)
        return refuse("MAC is not 6 octets");
    // The hardware id need only be present: a NULL value, or an OCTET STRING over 64 octets,
    // refuses the unit; any other type passes.
    if (hwid.type == kNull || (hwid.type == kOctets && hwid.octets.size() > 64))
        return refuse("no CobraNet identity");
    ProbeAnswer a;
    a.mac = macText(reinterpret_cast<const uint8_t*>(phys.octets.data()));
    a.description = descr.octets;
    return a;
}

// ---------------------------------------------------------------- BOOTP

namespace {
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
}  // namespace

std::optional<BootpRequest> parseBootpRequest(const uint8_t* data, size_t len)
{
    if (!data || len < kBootpMinSize || len > 1472)
        return std::nullopt;
    // Only a BOOTREQUEST for Ethernet with a 6-octet hardware address is taken.
    if (data[0] != 1 || data[1] != 1 || data[2] != 6)
        return std::nullopt;
    BootpRequest r;
    // Fields sit at fixed BOOTP offsets, big-endian: xid 4, flags 10, ciaddr 12, giaddr 24, client
    // hardware address 28.
    r.xid = get32(data + 4);
    r.flags = uint16_t(data[10] << 8 | data[11]);
    r.ciaddr = get32(data + 12);
    r.giaddr = get32(data + 24);
    std::memcpy(r.mac.data(), data + 28, 6);
    // Vendor area: a magic cookie, then options; option 53 makes it DHCP.
    if (len >= kBootpMinSize + 4 && get32(data + 236) == 0x63825363u) {
        // Options start after the 4-octet cookie; pad (0) is skipped, end (255) stops, and an
        // option whose length runs past the datagram ends the walk without refusing the request.
        size_t i = 240;
        while (i < len) {
            const uint8_t code = data[i];
            if (code == 255)
                break;
            if (code == 0) {
                ++i;
                continue;
            }
            if (i + 1 >= len || i + 2 + data[i + 1] > len)
                break;
            if (code == 53)
                r.dhcp = true;
            i += 2 + data[i + 1];
        }
    }
    return r;
}

std::vector<uint8_t> buildBootpReply(const BootpRequest& req, uint32_t yiaddr, uint32_t serverIp,
                                     uint32_t mask)
{
    // Zero-filled, so fields not set below (hops, secs, ciaddr, giaddr, server and file names) go
    // out as zero.
    std::vector<uint8_t> p(kBootpReplySize, 0);
    p[0] = 2;  // BOOTREPLY
    p[1] = 1;
    p[2] = 6;
    // xid, flags and the client's MAC are echoed so the unit can match the reply to its request;
    // yiaddr carries the address handed out and siaddr the server's.
    put32(&p[4], req.xid);
    p[10] = uint8_t(req.flags >> 8);
    p[11] = uint8_t(req.flags);
    put32(&p[16], yiaddr);
    put32(&p[20], serverIp);
    std::memcpy(&p[28], req.mac.data(), 6);
    // The vendor area holds the cookie, then option 1 with the 4-octet mask, then end (255).
    put32(&p[236], 0x63825363u);
    p[240] = 1;  // subnet mask
    p[241] = 4;
    put32(&p[242], mask);
    p[246] = 255;
    return p;
}

}  // namespace discovery::wire

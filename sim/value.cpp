/*
 * Builds Value objects of each kind and renders them as a type label followed by the value. An
 * octet string falls back to spaced hex when any byte is outside printable ASCII.
 */
#include "cnsim.h"

#include <cstdio>

namespace cnsim {

Value Value::makeInt(int32_t v) {
    Value r;
    r.type = Integer;
    r.integer = v;
    return r;
}

Value Value::makeString(std::string s) {
    Value r;
    r.type = OctetString;
    r.octets = std::move(s);
    return r;
}

// Stores the address as four octets, most significant first, so 0xC0A80001 becomes bytes 192, 168,
// 0, 1 and prints as 192.168.0.1.
Value Value::makeIp(uint32_t hostOrder) {
    Value r;
    r.type = IpAddress;
    r.octets = {static_cast<char>(hostOrder >> 24), static_cast<char>(hostOrder >> 16),
                static_cast<char>(hostOrder >> 8), static_cast<char>(hostOrder)};
    return r;
}

Value Value::makeCounter(uint32_t v) {
    Value r;
    r.type = Counter;
    r.integer = v;
    return r;
}

Value Value::makeGauge(uint32_t v) {
    Value r;
    r.type = Gauge;
    r.integer = v;
    return r;
}

Value Value::makeNull() { return Value{}; }

namespace {

// Upper-case hex bytes separated by spaces, so bytes 0x01 0xAB give "01 AB"; buf fits " XX" and
// its terminating zero.
std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < s.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", static_cast<unsigned char>(s[i]));
        out += buf;
    }
    return out;
}

// Only bytes from 0x20 to 0x7E count as printable; any other byte sends the string to hex.
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

std::string Value::toString() const {
    switch (type) {
    case Integer: return "INTEGER: " + std::to_string(integer);
    case OctetString:
        return printable(octets) ? "STRING: \"" + octets + "\"" : "Hex-STRING: " + hex(octets);
    case Null: return "NULL";
    case ObjectId: {
        std::string s = "OID: ";
        for (size_t i = 0; i < oid.size(); ++i) s += (i ? "." : "") + std::to_string(oid[i]);
        return s;
    }
    case IpAddress: {
        // An address that is not exactly four octets long is shown in hex rather than read as a
        // dotted address.
        if (octets.size() != 4) return "IpAddress (bad length): " + hex(octets);
        std::string s = "IpAddress: ";
        for (size_t i = 0; i < 4; ++i)
            s += (i ? "." : "") + std::to_string(static_cast<unsigned char>(octets[i]));
        return s;
    }
    case Counter: return "Counter32: " + std::to_string(integer);
    case Gauge: return "Gauge32: " + std::to_string(integer);
    case TimeTicks: return "Timeticks: " + std::to_string(integer);
    }
    // Reached only for a type value outside the cases above.
    return "type " + std::to_string(static_cast<int>(type));
}

}  // namespace cnsim

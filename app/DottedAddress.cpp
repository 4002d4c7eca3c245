/*
 * Parses four-part dotted decimal addresses in one shared pass. ParseDottedAddress turns a
 * rejected text into 0, while IsDottedAddress keeps only the verdict.
 */
#include "DottedAddress.h"

namespace halvane {

namespace {
bool parse(const std::string& text, bool strict, uint32_t& value) {
    uint32_t parts[4] = {};
    int part = 0;
    int digits = 0;
    uint32_t cur = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Four digits are never a valid part; stop before overflow.
            if (++digits > 3) return false;
            cur = cur * 10 + static_cast<uint32_t>(c - '0');
        } else if (c == '.') {
            // A dot with no digits before it (a leading dot, or "1..2") rejects the text, and so
            // does a fourth dot.
            if (digits == 0 || part == 3) return false;
            if (cur > 255) return false;
            parts[part++] = cur;
            cur = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (part != 3 || digits == 0 || cur > 255) return false;
    parts[3] = cur;
    if (strict && (parts[0] == 0 || parts[3] == 0)) return false;
    value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
    return true;
}
}  // namespace

uint32_t ParseDottedAddress(const std::string& text, bool strict) {
    uint32_t v = 0;
    return parse(text, strict, v) ? v : 0;
}

bool IsDottedAddress(const std::string& text, bool strict) {
    uint32_t v = 0;
    return parse(text, strict, v);
}

}  // namespace halvane

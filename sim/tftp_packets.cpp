/*
 * Decodes TFTP request packets, turns a write request's options into an option acknowledgement,
 * and checks a firmware image before accepting it. parseRequest splits a packet into its opcode
 * and fields. negotiate reads the mode and the blksize and tsize options from those fields.
 * checkImage validates the header, SHA-256 digest and hardware list, reporting each refusal
 * through WHY.
 */
#include "tftp_packets.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace cnsim::tftp {

Request parseRequest(const uint8_t* data, size_t size) {
    Request r;
    const std::string p(reinterpret_cast<const char*>(data), size);
    // For 00 02 a.bin NUL octet NUL this gives op 2 and fields a.bin and octet.
    size_t at = 2;
    while (at < p.size()) {
        const size_t end = p.find('\0', at);
        // Trailing bytes without a closing NUL drop every field, not just the last.
        if (end == std::string::npos) { r.fields.clear(); break; }
        r.fields.push_back(p.substr(at, end - at));
        at = end + 1;
    }
    // Big-endian opcode; fewer than two bytes give op 0.
    r.op = p.size() >= 2 ? uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])) : 0;
    return r;
}

Negotiation negotiate(const std::vector<std::string>& fields) {
    Negotiation n;
    auto refuse = [&](int code, std::string text, std::string outcome) {
        n.errorCode = code;
        n.errorText = std::move(text);
        n.outcome = std::move(outcome);
        return n;
    };
    // Fewer than a name and mode is error 4; the mode ignores case, so OCTET passes.
    if (fields.size() < 2) return refuse(4, "illegal request", "refused: bad request");
    std::string mode = fields[1];
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
    if (mode != "octet") return refuse(0, "octet mode only", "refused: mode " + mode);

    std::vector<uint8_t> oack = {0, uint8_t(kOack)};
    auto addOption = [&](const std::string& name, const std::string& value) {
        oack.insert(oack.end(), name.begin(), name.end());
        oack.push_back(0);
        oack.insert(oack.end(), value.begin(), value.end());
        oack.push_back(0);
    };
    // Options come in pairs from the third field; a name without a value is dropped, and only
    // blksize and tsize are acknowledged.
    for (size_t i = 2; i + 1 < fields.size(); i += 2) {
        std::string name = fields[i];
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string& text = fields[i + 1];
        // Digits only: strtoull would take a sign or blanks.
        if (text.empty() || text.size() > 19 ||
            !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;   // an option we cannot read is ignored
        // At most 19 digits stay below the unsigned long long limit, so strtoull cannot overflow.
        const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (name == "blksize" && v >= 8) {
            // Below 8 the option is ignored; blksize 70000 is acknowledged as 65464.
            n.blockSize = unsigned(std::min<unsigned long long>(v, 65464));
            addOption("blksize", std::to_string(n.blockSize));
        } else if (name == "tsize") {
            // An oversized tsize refuses the whole request with error 3, whatever was accepted
            // before.
            if (v > kMaxImage) return refuse(3, "image too large", "refused: too large");
            n.tsize = v;
            addOption("tsize", std::to_string(v));
        }
    }
    n.oack = oack;
    return n;
}

// N bytes at AT, little-endian: bytes 01 00 give 1.
uint32_t rd(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

std::optional<Image> checkImage(const std::string& b, int64_t hardwareId, std::string* why) {
    // WHY must not be null; every refusal writes to it.
    if (b.size() < kImageHeader) { *why = "shorter than a header"; return std::nullopt; }
    if (b.compare(0, 8, std::string("QVFWIMG\0", 8)) != 0) { *why = "not an image"; return std::nullopt; }
    if (rd(b, 8, 2) != 1 || rd(b, 10, 2) != kImageHeader) { *why = "unknown format"; return std::nullopt; }
    Image img;
    img.major = uint16_t(rd(b, 12, 2));
    img.minor = uint16_t(rd(b, 14, 2));
    const std::string nameField = b.substr(16, 32);
    // The name ends at the first NUL of its 32-byte field; with no NUL it reaches 32 characters
    // and is refused, so accepted names have 1 to 31.
    img.name = nameField.substr(0, nameField.find('\0'));
    if (img.name.empty() || img.name.size() == 32) { *why = "bad version name"; return std::nullopt; }
    for (char c : img.name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(" ._+-", c)) {
            *why = "bad version name";
            return std::nullopt;
        }
    const uint32_t count = rd(b, 48, 2);
    if (count < 1 || count > 8) { *why = "bad hardware list"; return std::nullopt; }
    // A 1000-byte payload after the header must read 1000 here.
    if (rd(b, 84, 4) != b.size() - kImageHeader) { *why = "length does not match"; return std::nullopt; }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLen = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest covers bytes 0 to 87 and the payload, skipping the stored digest at 88.
    const bool hashed = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(ctx, b.data(), 88) == 1 &&
                        EVP_DigestUpdate(ctx, b.data() + kImageHeader, b.size() - kImageHeader) == 1 &&
                        EVP_DigestFinal_ex(ctx, md, &mdLen) == 1;
    EVP_MD_CTX_free(ctx);
    if (!hashed || mdLen != 32 || std::memcmp(md, b.data() + 88, 32) != 0) {
        *why = "checksum mismatch";
        return std::nullopt;
    }
    bool fits = false;
    // Accepted when any of the COUNT ids, four bytes each from offset 52, equals HARDWAREID.
    for (uint32_t i = 0; i < count; ++i) fits = fits || int64_t(rd(b, 52 + 4 * i, 4)) == hardwareId;
    if (!fits) { *why = "not for hardware " + std::to_string(hardwareId); return std::nullopt; }
    return img;
}


}  // namespace cnsim::tftp

/*
 * Checks firmware image files against the layout in image.h. readImageFile loads at most the
 * header plus kMaxPayload plus one byte. parseHeader checks each header field in offset order and
 * fills an ImageHeader. verifyImage runs parseHeader, then checks the exact length and the SHA-256
 * over header bytes 0..87 and the payload. Every rejection goes through failWith, which writes the
 * reason only when the caller passed an error pointer. Fields are assembled byte by byte as
 * little-endian, so the result does not depend on host byte order or alignment.
 */
#include "image.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace firmware {

namespace {

const char kMagic[8] = {'Q', 'V', 'F', 'W', 'I', 'M', 'G', '\0'};

// The caller must keep at+1 inside B; parseHeader does this by checking the size against
// kHeaderSize first. For example, bytes 0x80 0x00 give 128.
uint16_t le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

uint32_t le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

// Covers the half-open range [from, to); an empty range counts as all zero.
bool allZero(const std::string& b, size_t from, size_t to)
{
    return std::all_of(b.begin() + from, b.begin() + to, [](char c) { return c == '\0'; });
}

bool nameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '.' || c == '_' || c == '+' || c == '-';
}

bool failWith(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

}  // namespace

// A negative id never fits. Otherwise the id is compared with each listed 32-bit id, so an id
// above 0xFFFFFFFF can never match.
bool ImageHeader::fits(int64_t hardwareId) const
{
    return hardwareId >= 0 &&
           std::find(hardwareIds.begin(), hardwareIds.end(), static_cast<uint64_t>(hardwareId)) !=
               hardwareIds.end();
}

bool parseHeader(const std::string& b, ImageHeader* out, std::string* error)
{
    // After this check, every fixed offset read below, up to byte 127, lies inside B.
    if (b.size() < kHeaderSize)
        return failWith(error, "truncated image: shorter than its header");
    if (std::memcmp(b.data(), kMagic, sizeof kMagic) != 0)
        return failWith(error, "not a firmware image (wrong signature)");
    if (le16(b, 8) != 1)
        return failWith(error, "unknown image format " + std::to_string(le16(b, 8)));
    if (le16(b, 10) != kHeaderSize)
        return failWith(error, "wrong header size");

    ImageHeader h;
    h.major = le16(b, 12);
    h.minor = le16(b, 14);
    // The terminator must fall inside the 32-byte field. Position 16 means an empty name, and npos
    // or 48 and beyond means the field has no terminator. For example, "1.2" ends at 19.
    const size_t nameEnd = b.find('\0', 16);
    if (nameEnd == std::string::npos || nameEnd >= 48 || nameEnd == 16)
        return failWith(error, "bad version name");
    h.name = b.substr(16, nameEnd - 16);
    // The bytes after the terminator up to offset 48 must be zero, and a leading or trailing space
    // is refused, so "v1 " fails.
    if (!std::all_of(h.name.begin(), h.name.end(), nameChar) || !allZero(b, nameEnd, 48) ||
        h.name.front() == ' ' || h.name.back() == ' ')
        return failWith(error, "bad version name");

    const uint16_t count = le16(b, 48);
    if (count == 0 || count > kMaxHardwareIds || le16(b, 50) != 0)
        return failWith(error, "bad hardware identifier count");
    // All eight slots are read. The first COUNT go into the list and the rest must be zero, so a
    // count of 2 with a nonzero third slot fails.
    for (size_t i = 0; i < kMaxHardwareIds; ++i) {
        const uint32_t id = le32(b, 52 + 4 * i);
        if (i < count)
            h.hardwareIds.push_back(id);
        else if (id != 0)
            return failWith(error, "bad hardware identifier list");
    }
    h.payloadLength = le32(b, 84);
    if (h.payloadLength == 0 || h.payloadLength > kMaxPayload)
        return failWith(error, "bad payload length");
    if (!allZero(b, 120, kHeaderSize))
        return failWith(error, "bad header padding");
    // Only stored here; verifyImage compares it with the computed hash.
    h.digest = b.substr(kDigestOffset, 32);
    if (out)
        *out = std::move(h);
    return true;
}

bool verifyImage(const std::string& b, ImageHeader* out, std::string* error)
{
    ImageHeader h;
    if (!parseHeader(b, &h, error))
        return false;
    // The size must equal header plus payload exactly. For example, a payload length of 1000 needs
    // exactly 1128 bytes, so 1127 is truncated and 1129 is too long.
    if (b.size() < kHeaderSize + h.payloadLength)
        return failWith(error, "truncated image: " + std::to_string(b.size() - kHeaderSize) + " of " +
                                   std::to_string(h.payloadLength) + " bytes");
    if (b.size() > kHeaderSize + h.payloadLength)
        return failWith(error, "image longer than its header says");
    // The hash skips the digest field itself and the padding at 120..127, which is why it is fed
    // in two pieces.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(b.data(), kDigestOffset));
    hash.addData(QByteArrayView(b.data() + kHeaderSize, h.payloadLength));
    const QByteArray got = hash.result();
    if (got.size() != 32 || std::memcmp(got.constData(), h.digest.data(), 32) != 0)
        return failWith(error, "checksum mismatch: the image is damaged");
    if (out)
        *out = std::move(h);
    return true;
}

bool readImageFile(const std::string& path, std::string* bytes, std::string* error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return failWith(error, "cannot read " + path + ": " + f.errorString().toStdString());
    // The one extra byte lets verifyImage report an overlong file without the whole of a large
    // file being read.
    const QByteArray data = f.read(qint64(kHeaderSize) + kMaxPayload + 1);
    if (f.error() != QFileDevice::NoError)
        return failWith(error, "cannot read " + path + ": " + f.errorString().toStdString());
    // BYTES must not be null. An empty file still returns true, and parseHeader then rejects it as
    // truncated.
    bytes->assign(data.constData(), size_t(data.size()));
    return true;
}

}  // namespace firmware

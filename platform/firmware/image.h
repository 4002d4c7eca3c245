// Firmware image files of the "Firmware" folder.
//
// An image is a 128-byte header followed by the code the unit runs. All
// numbers little-endian:
//
//   0   8  magic "QVFWIMG\0"
//   8   2  format, 1
//  10   2  header size, 128
//  12   2  version major
//  14   2  version minor
//  16  32  version name: 1..31 characters of [A-Za-z0-9 ._+-], zero-padded
//  48   2  number of compatible hardware identifiers, 1..8
//  50   2  zero
//  52  32  hardware identifiers, 8 x 32 bits, unused ones zero
//  84   4  payload length in bytes, 1..kMaxPayload
//  88  32  SHA-256 of header bytes 0..87 followed by the payload
// 120   8  zero
//
// The digest covers the header too, so a damaged hardware list is caught as
// surely as damaged code. The file is exactly header + payload long.
// scripts/mkfwimage.py writes these files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace firmware {

inline constexpr size_t kHeaderSize = 128;
inline constexpr size_t kDigestOffset = 88;
inline constexpr size_t kMaxHardwareIds = 8;
inline constexpr uint32_t kMaxPayload = 8u * 1024 * 1024;

struct ImageHeader {
    uint16_t major = 0;
    uint16_t minor = 0;
    std::string name;
    std::vector<uint32_t> hardwareIds;
    uint32_t payloadLength = 0;
    std::string digest;   // 32 raw bytes

    bool fits(int64_t hardwareId) const;
};

// Reads and checks the header alone (BYTES holds at least the header).
// False with the reason in *ERROR for anything out of form.
bool parseHeader(const std::string& bytes, ImageHeader* out, std::string* error);

// The whole image: header, exact length and digest. What is sent to a unit
// has passed this check.
bool verifyImage(const std::string& bytes, ImageHeader* out, std::string* error);

// Reads at most the header plus kMaxPayload bytes of PATH (one more to tell
// an overlong file). False with the reason when the file cannot be read.
bool readImageFile(const std::string& path, std::string* bytes, std::string* error);

}  // namespace firmware

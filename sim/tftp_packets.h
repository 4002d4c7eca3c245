// TFTP packets as the simulated units read them: write requests with their
// options, and firmware images. Kept apart from the server so that a fuzz
// target reaches every parser of outside input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cnsim::tftp {

constexpr uint16_t kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5, kOack = 6;
constexpr size_t kImageHeader = 128;
constexpr uint64_t kMaxImage = kImageHeader + 8u * 1024 * 1024;

// Opcode, then file name, mode and option name/value pairs, each text ended
// by a zero. A text without its zero empties the list.
struct Request {
    uint16_t op = 0;
    std::vector<std::string> fields;
};
Request parseRequest(const uint8_t* data, size_t size);

// What a write request asks for, or why it is refused (errorCode >= 0).
struct Negotiation {
    int errorCode = -1;
    std::string errorText;
    std::string outcome;               // the transfer's outcome when refused
    unsigned blockSize = 512;
    std::optional<uint64_t> tsize;
    std::vector<uint8_t> oack;         // the option acknowledgement (opcode only when none)
};
Negotiation negotiate(const std::vector<std::string>& fields);

uint32_t rd(const std::string& b, size_t at, int n);

struct Image {
    uint16_t major = 0, minor = 0;
    std::string name;
};

// Our own reading of the image layout; the reason on refusal.
std::optional<Image> checkImage(const std::string& b, int64_t hardwareId, std::string* why);

}  // namespace cnsim::tftp

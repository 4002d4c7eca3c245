/*
 * Walks a HID report descriptor item by item, keeping the Report Size, Report Count and Report ID
 * globals and a Push/Pop stack of them. At each Feature item it adds size times count to the bit
 * total of the current report id. Truncation, a bad id, stack misuse or an oversized report ends
 * the walk with an error and no result. FeatureReportLengthFromSysfs maps a hidraw node to its
 * sysfs descriptor, parses it and turns the totals into a byte length.
 */
#include "report_descriptor.h"

#include <fstream>
#include <regex>

namespace Hid {

namespace {

// Nobody's descriptor nests pushes this deep; a deeper one is garbage.
constexpr std::size_t kMaxPushDepth = 32;
// A report longer than this is not one we could ever move.
constexpr uint64_t kMaxReportBits = uint64_t(1) << 32;
// The kernel's own limit for a report descriptor.
constexpr std::size_t kMaxDescriptorSize = 4096;

struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// Item data is little-endian and taken as unsigned: bytes 0x00 0x01 give 256.
uint32_t unsignedValue(const uint8_t* p, std::size_t n) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

int FeatureReports::maxLengthWithId() const {
    uint64_t longest = 0;
    bool any = false;
    for (const auto& [id, b] : bits) {
        (void)id;
        any = true;
        if (b > longest) longest = b;
    }
    if (!any) return 0;
    // Whole bytes rounded up plus one id byte, added even when no ids are used: 63 bits gives 8 +
    // 1 = 9. Totals are capped at 2^32 bits, so the result fits an int.
    return int((longest + 7) / 8 + 1);
}

DescriptorResult ParseReportDescriptor(const uint8_t* data, std::size_t size) {
    DescriptorResult result;
    if (!data || size == 0) {
        result.error = "empty report descriptor";
        return result;
    }
    if (size > kMaxDescriptorSize) {
        result.error = "report descriptor longer than 4096 bytes";
        return result;
    }
    FeatureReports reports;
    Globals g;
    std::vector<Globals> stack;
    std::size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos];
        // A long item is the 0xFE prefix, a data-size byte, a tag byte and that many data bytes,
        // so it spans 3 + size bytes.
        if (prefix == 0xFE) {  // long item: size, tag, data; nothing we use
            if (pos + 3 > size || pos + 3 + std::size_t(data[pos + 1]) > size) {
                result.error = "truncated long item";
                return result;
            }
            pos += 3 + std::size_t(data[pos + 1]);
            continue;
        }
        static constexpr std::size_t kSizes[4] = {0, 1, 2, 4};
        // In a short item prefix, the low two bits pick 0, 1, 2 or 4 data bytes, the next two the
        // type (0 main, 1 global) and the high four the tag; 0xB1 is a one-byte Feature item (type
        // 0, tag 11).
        const std::size_t n = kSizes[prefix & 3];
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (pos + 1 + n > size) {
            result.error = "truncated item at byte " + std::to_string(pos);
            return result;
        }
        const uint32_t value = unsignedValue(data + pos + 1, n);
        pos += 1 + n;
        if (type == 1) {  // global
            switch (tag) {
            case 7: g.reportSize = value; break;
            case 8:
                if (value == 0 || value > 255) {
                    result.error = "invalid report id " + std::to_string(value);
                    return result;
                }
                g.reportId = uint8_t(value);
                reports.usesReportIds = true;
                break;
            case 9: g.reportCount = value; break;
            case 10:
                if (stack.size() >= kMaxPushDepth) {
                    result.error = "push nested too deep";
                    return result;
                }
                stack.push_back(g);
                break;
            case 11:
                if (stack.empty()) {
                    result.error = "pop without push";
                    return result;
                }
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == 0 && tag == 11) {  // Feature
            // Feature items seen before any Report ID count toward id 0. Checking the cap after
            // each addition keeps the total at most 2^32 before the next product of two 32-bit
            // values is added, so the sum never wraps in 64 bits.
            uint64_t& bits = reports.bits[g.reportId];
            bits += uint64_t(g.reportSize) * uint64_t(g.reportCount);
            if (bits > kMaxReportBits) {
                result.error = "feature report too long";
                return result;
            }
        }
    }
    result.reports = std::move(reports);
    return result;
}

std::string ReportDescriptorPath(const std::string& devicePath, const std::string& sysRoot) {
    static const std::regex kHidraw("^/dev/(hidraw[0-9]{1,6})$");
    std::smatch m;
    if (!std::regex_match(devicePath, m, kHidraw)) return {};
    return sysRoot + "/class/hidraw/" + m[1].str() + "/device/report_descriptor";
}

int FeatureReportLengthFromSysfs(const std::string& devicePath, const std::string& sysRoot, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return 0;
    };
    const std::string path = ReportDescriptorPath(devicePath, sysRoot);
    if (path.empty()) return fail("not a hidraw device: " + devicePath);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::vector<uint8_t> bytes;
    bytes.reserve(512);
    char c;
    while (bytes.size() <= kMaxDescriptorSize && in.get(c)) bytes.push_back(uint8_t(c));
    const DescriptorResult parsed = ParseReportDescriptor(bytes);
    if (!parsed.reports) return fail(path + ": " + parsed.error);
    return parsed.reports->maxLengthWithId();
}

}  // namespace Hid

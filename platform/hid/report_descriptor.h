// Feature-report lengths from a HID report descriptor. Debian's hidapi has no
// call for the capability lengths, so we read the descriptor from sysfs and
// add up the Feature items ourselves. The bytes come from a device: anything
// malformed is an error, never an overflow.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Hid {

struct FeatureReports {
    bool usesReportIds = false;
    // Data bits per report id (0 when the device numbers no reports).
    std::map<uint8_t, uint64_t> bits;

    // Longest feature report in bytes, counting the report id byte, the way
    // the HID capabilities count it; 0 when the device has no feature report.
    int maxLengthWithId() const;
};

struct DescriptorResult {
    std::optional<FeatureReports> reports;
    std::string error;   // set when reports is empty
};

DescriptorResult ParseReportDescriptor(const uint8_t* data, std::size_t size);
inline DescriptorResult ParseReportDescriptor(const std::vector<uint8_t>& d) {
    return ParseReportDescriptor(d.data(), d.size());
}

// "/dev/hidrawN" to "<sysRoot>/class/hidraw/hidrawN/device/report_descriptor";
// empty for any other path, so nothing from outside can steer the read.
std::string ReportDescriptorPath(const std::string& devicePath, const std::string& sysRoot = "/sys");

// Reads and parses the descriptor of a hidraw node; 0 on any failure.
int FeatureReportLengthFromSysfs(const std::string& devicePath, const std::string& sysRoot = "/sys",
                                 std::string* error = nullptr);

}  // namespace Hid

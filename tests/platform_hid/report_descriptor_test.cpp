// Feature-report lengths from descriptor bytes, as a device may send them:
// well-formed ones of several shapes, and broken ones that must be refused.
#include "platform/hid/report_descriptor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A vendor collection with one unnumbered 64-byte feature report, the shape
// of the Grellan devices' setup report.
const Bytes kVendor64 = {0x06, 0x00, 0xFF,  // usage page (vendor)
                         0x09, 0x01,        // usage
                         0xA1, 0x01,        // collection (application)
                         0x75, 0x08,        // report size 8
                         0x95, 0x40,        // report count 64
                         0x09, 0x01,        // usage
                         0xB1, 0x02,        // feature (data, variable)
                         0xC0};

// A boot keyboard: input and output reports, no feature report.
const Bytes kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
                         0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
                         0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01,
                         0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07,
                         0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// One well-formed descriptor and what parsing it must give. The length counts the report id byte
// even when reports are not numbered, so 64 data bytes give 65, while a descriptor with no feature
// report gives 0.
struct Good {
    const char* name;
    Bytes bytes;
    int length;         // with the report id byte
    bool usesIds;
};

// Googletest prints a parameter through PrintTo, so a failure shows the case name instead of raw
// bytes.
void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }

class DescriptorGood : public testing::TestWithParam<Good> {};

TEST_P(DescriptorGood, Length) {
    const auto r = Hid::ParseReportDescriptor(GetParam().bytes);
    // An empty reports result means the parse was refused, and error then gives the reason.
    ASSERT_TRUE(r.reports) << r.error;
    EXPECT_EQ(r.reports->maxLengthWithId(), GetParam().length);
    EXPECT_EQ(r.reports->usesReportIds, GetParam().usesIds);
}

// Traces in HID units: threeBits is 3 × 1 bit, rounded up to 1 byte, plus 1 = 2. reportIds keeps
// size 8, so report 2 has 16 bytes and 16 + 1 = 17. pushPop has 2 × 16 bits = 4 bytes, then after
// pop 2 × 8 bits = 2 bytes, so 6 + 1 = 7. longItem skips the three-byte long item, so 4 bytes + 1
// = 5. fourByteCount reads a count of 32 from four bytes, giving 33.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorGood,
    testing::Values(
        Good{"vendor64", kVendor64, 65, false},
        Good{"keyboardHasNone", kKeyboard, 0, false},
        // Two items add up: 1 + 7 bytes.
        Good{"twoItems", {0x75, 0x08, 0x95, 0x01, 0xB1, 0x02, 0x95, 0x07, 0xB1, 0x03}, 9, false},
        // Bits round up to whole bytes.
        Good{"threeBits", {0x75, 0x01, 0x95, 0x03, 0xB1, 0x02}, 2, false},
        // Numbered reports: the longest counts.
        Good{"reportIds", {0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0x85, 0x02, 0x95, 0x10, 0xB1, 0x02}, 17, true},
        // Input and output items do not count.
        Good{"inputOutputIgnored", {0x75, 0x08, 0x95, 0x20, 0x81, 0x02, 0x91, 0x02, 0x95, 0x02, 0xB1, 0x02}, 3, false},
        // Push keeps the size; pop brings it back.
        Good{"pushPop", {0x75, 0x08, 0x95, 0x02, 0xA4, 0x75, 0x10, 0xB1, 0x02, 0xB4, 0xB1, 0x02}, 7, false},
        // Long items are skipped whole.
        Good{"longItem", {0xFE, 0x03, 0x10, 0xB1, 0xB1, 0xB1, 0x75, 0x08, 0x95, 0x04, 0xB1, 0x02}, 5, false},
        // Four-byte data (size code 3).
        Good{"fourByteCount", {0x75, 0x08, 0x97, 0x20, 0x00, 0x00, 0x00, 0xB1, 0x02}, 33, false}),
    [](const testing::TestParamInfo<Good>& i) { return std::string(i.param.name); });

// A descriptor the parser must refuse.
struct Bad {
    const char* name;
    Bytes bytes;
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }

class DescriptorBad : public testing::TestWithParam<Bad> {};

TEST_P(DescriptorBad, Refused) {
    const auto r = Hid::ParseReportDescriptor(GetParam().bytes);
    // A refusal must give both no result and a reason.
    EXPECT_FALSE(r.reports);
    EXPECT_FALSE(r.error.empty());
}

// Forty push items in a row, a nesting depth the test expects to be refused.
Bytes deepPush() {
    Bytes b(40, 0xA4);
    return b;
}

// 4097 bytes, one more than the 4096-byte limit for a report descriptor.
Bytes tooLongFile() { return Bytes(4097, 0x00); }

// A short item with size code 2 needs two data bytes, and 0x97 needs four, but fewer follow.
// Report id 0 is refused, and the two-byte id in reportIdTooBig is 256, which does not fit in a
// byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorBad,
    testing::Values(Bad{"empty", {}},
                    Bad{"truncatedShortItem", {0x75, 0x08, 0x96, 0x40}},
                    Bad{"truncatedFourByte", {0x97, 0x01, 0x02}},
                    Bad{"truncatedLongItemHeader", {0xFE, 0x05}},
                    Bad{"truncatedLongItemData", {0xFE, 0x05, 0x10, 0x01}},
                    Bad{"reportIdZero", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02}},
                    Bad{"reportIdTooBig", {0x86, 0x00, 0x01}},
                    Bad{"popWithoutPush", {0xB4}},
                    Bad{"pushTooDeep", deepPush()},
                    // 2^32-1 bits twice would overflow anything narrower than 64 bits.
                    Bad{"hugeReport", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02}},
                    Bad{"longerThanKernelAllows", tooLongFile()}),
    [](const testing::TestParamInfo<Bad>& i) { return std::string(i.param.name); });

// Only "/dev/hidraw" followed by digits alone maps to its sysfs file. No digits, trailing text,
// ".." segments, a relative name or an empty string each give "".
TEST(DescriptorPath, OnlyHidrawNodesMapToSysfs) {
    struct Case {
        const char* dev;
        const char* expected;
    };
    const Case cases[] = {
        {"/dev/hidraw0", "/sys/class/hidraw/hidraw0/device/report_descriptor"},
        {"/dev/hidraw12", "/sys/class/hidraw/hidraw12/device/report_descriptor"},
        {"/dev/hidraw", ""},
        {"/dev/hidraw0/../../etc/passwd", ""},
        {"/dev/../etc/hidraw1", ""},
        {"hidraw0", ""},
        {"/dev/hidraw1x", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Hid::ReportDescriptorPath(c.dev), c.expected) << c.dev;
    // The second argument replaces the sysfs root, which lets tests point at a temporary tree.
    EXPECT_EQ(Hid::ReportDescriptorPath("/dev/hidraw3", "/tmp/x"), "/tmp/x/class/hidraw/hidraw3/device/report_descriptor");
}

// Builds a fake sysfs layout of class/hidraw/<node>/device/report_descriptor under a temporary
// folder.
class SysfsTree : public testing::Test {
protected:
    // These ASSERTs only leave put, so a failed write shows up as a failure but the test goes on.
    void put(const char* node, const Bytes& bytes) {
        const QString folder = dir_.path() + "/class/hidraw/" + node + "/device";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + "/report_descriptor");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    std::string root() const { return dir_.path().toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(SysfsTree, ReadsTheDescriptorOfTheNode) {
    put("hidraw3", kVendor64);
    put("hidraw4", kKeyboard);
    std::string error;
    // The 65 comes from the vendor64 descriptor, and on success error stays empty.
    EXPECT_EQ(Hid::FeatureReportLengthFromSysfs("/dev/hidraw3", root(), &error), 65);
    EXPECT_TRUE(error.empty());
    // A node whose descriptor parses but has no feature report also gives 0.
    EXPECT_EQ(Hid::FeatureReportLengthFromSysfs("/dev/hidraw4", root(), &error), 0);
}

TEST_F(SysfsTree, FailuresGiveZeroAndAReason) {
    // A short item with size code 2 and no data bytes, which is refused as truncated.
    put("hidraw5", {0x75, 0x08, 0x96});
    struct Case {
        const char* dev;
        const char* inError;
    };
    // Three kinds of failure: a descriptor that does not parse, a node with no file (hidraw9 is
    // never written), and a path that is not a hidraw node. Each gives 0 with its reason.
    for (const Case& c : {Case{"/dev/hidraw5", "truncated"}, Case{"/dev/hidraw9", "cannot read"},
                          Case{"/etc/passwd", "not a hidraw device"}}) {
        std::string error;
        EXPECT_EQ(Hid::FeatureReportLengthFromSysfs(c.dev, root(), &error), 0) << c.dev;
        EXPECT_NE(error.find(c.inError), std::string::npos) << c.dev << ": " << error;
    }
}

}  // namespace

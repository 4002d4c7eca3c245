/*
 * Tests TDspConductorXml, which loads a DSP description file and finds a parameter's OID by exact
 * block path and parameter name. A fixture written to a temporary folder covers OIDs with and
 * without a leading dot, blanks inside paths, and malformed OIDs, which count as absent. Damaged,
 * wrong-version or missing files must fail with an error text and keep nothing from an earlier
 * load. The generated sample must load with every OID numeric and under one prefix. Separate
 * objects on several threads must load and look up without interfering.
 */
#include "platform/dspxml/dspconductorxml.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The build writes this sample file next to the binaries.
const std::string kSample = std::string(HALVANE_BIN_DIR) + "/Sample[DSP].xml";

class DspXmlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Writes into the temporary folder, which is removed with the fixture, and returns the full
    // path. A failed open is reported but does not stop the test.
    std::string write(const char* name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path.toStdString();
    }
    QTemporaryDir dir;
};

// The last Block holds one valid OID and six malformed ones. Each Param shares one block with
// them, which shows that a bad OID only hides its own entry.
const char kFixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<DspDescription model="Tessaro42Rev2" schemaVersion="1">
  <Block path="Input Processing/MaxGain">
    <Param name="g_1" oid=".1.3.6.1.3.9999.2.1.0" type="integer" access="rw" default="536870912"/>
  </Block>
  <Block path="Input Processing/CN3/AutoMix/2 CH Automixer">
    <Param name="dsp_reduction" oid="1.3.6.1.3.9999.2.2.0" type="integer" access="ro" default="0"/>
  </Block>
  <Block path="CH1 Input Processing/ Gain">
    <Param name="g_1" oid=".1.3.6.1.3.9999.2.3.0" type="integer" access="rw" default="0"/>
  </Block>
  <Block path="Amp Status Registers">
    <Param name="user_int_1" oid=".1.3.6.1.3.9999.2.4.0" type="gauge" access="ro" default="0"/>
    <Param name="bad_1" oid=".1.3.6.1.3.9999.2..0" type="integer" access="ro" default="0"/>
    <Param name="bad_2" oid="1.3.6.1.3.9999.2.x.0" type="integer" access="ro" default="0"/>
    <Param name="bad_3" oid="" type="integer" access="ro" default="0"/>
    <Param name="bad_4" oid="1.3.6.1.3.9999.4294967296.0" type="integer" access="ro" default="0"/>
    <Param name="bad_5" oid="1.3.6.1.3.9999.2.5.0." type="integer" access="ro" default="0"/>
    <Param name="bad_6" oid="7" type="integer" access="ro" default="0"/>
  </Block>
</DspDescription>
)";

TEST_F(DspXmlTest, LooksUpNestedPathsExactly) {
    TDspConductorXml x;
    ASSERT_NE(x.LoadDeliverableXMLFile(write("Tessaro42Rev2[DSP].xml", kFixture)), 0) << x.ErrorText();
    EXPECT_EQ(x.Model(), "Tessaro42Rev2");
    struct Case { const char* block; const char* param; const char* oid; };
    const std::vector<Case> cases = {
        {"Input Processing/MaxGain", "g_1", ".1.3.6.1.3.9999.2.1.0"},
        {"Input Processing/CN3/AutoMix/2 CH Automixer", "dsp_reduction", "1.3.6.1.3.9999.2.2.0"},  // unchanged, no "."
        {"CH1 Input Processing/ Gain", "g_1", ".1.3.6.1.3.9999.2.3.0"},   // blank at a segment's start
        {"Amp Status Registers", "user_int_1", ".1.3.6.1.3.9999.2.4.0"},
        // absent keys
        {"CH1 Input Processing/Gain", "g_1", ""},
        {"Input Processing/MaxGain", "G_1", ""},
        {"Input Processing", "g_1", ""},
        {"MaxGain", "g_1", ""},
        {"Input Processing/MaxGain ", "g_1", ""},
        {"", "", ""},
        // malformed identifiers count as absent
        {"Amp Status Registers", "bad_1", ""},
        {"Amp Status Registers", "bad_2", ""},
        {"Amp Status Registers", "bad_3", ""},
        {"Amp Status Registers", "bad_4", ""},
        {"Amp Status Registers", "bad_5", ""},
        {"Amp Status Registers", "bad_6", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x.FindDeviceParameterOID(c.block, c.param), c.oid) << c.block << " / " << c.param;
    // Ten entries are 4 valid and 6 malformed params, so Parameters() keeps entries even when
    // their OID lookup fails.
    EXPECT_EQ(x.Parameters().size(), 10u);
}

TEST_F(DspXmlTest, DamagedOrMissingFilesDoNotLoad) {
    struct Case { const char* name; QByteArray text; };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"truncated", QByteArray(kFixture).left(300)},
        {"not xml", "this is not xml"},
        {"wrong root", "<Something schemaVersion=\"1\"/>"},
        {"wrong version", "<DspDescription model=\"X\" schemaVersion=\"2\"/>"},
        {"no version", "<DspDescription model=\"X\"/>"},
        {"block without path", "<DspDescription schemaVersion=\"1\"><Block><Param name=\"a\" oid=\"1.3\"/></Block></DspDescription>"},
        {"param without name", "<DspDescription schemaVersion=\"1\"><Block path=\"A\"><Param oid=\"1.3\"/></Block></DspDescription>"},
        {"repeated key", "<DspDescription schemaVersion=\"1\"><Block path=\"A\"><Param name=\"a\" oid=\"1.3\"/></Block>"
                         "<Block path=\"A\"><Param name=\"a\" oid=\"1.4\"/></Block></DspDescription>"},
    };
    for (const Case& c : cases) {
        TDspConductorXml x;
        EXPECT_EQ(x.LoadDeliverableXMLFile(write("bad.xml", c.text)), 0) << c.name;
        EXPECT_FALSE(x.ErrorText().empty()) << c.name;
        // Even the repeated-key file, whose two blocks both hold A/a, must yield nothing for that
        // key.
        EXPECT_EQ(x.FindDeviceParameterOID("A", "a"), "") << c.name;
    }
    TDspConductorXml missing;
    EXPECT_EQ(missing.LoadDeliverableXMLFile(dir.filePath("absent[DSP].xml").toStdString()), 0);
    // A failed reload leaves nothing of the earlier file.
    TDspConductorXml reused;
    ASSERT_NE(reused.LoadDeliverableXMLFile(write("ok.xml", kFixture)), 0);
    // The second load fails on a wrong root, and the lookup after it shows the first file's
    // entries are gone.
    EXPECT_EQ(reused.LoadDeliverableXMLFile(write("bad.xml", "<x/>")), 0);
    EXPECT_EQ(reused.FindDeviceParameterOID("Input Processing/MaxGain", "g_1"), "");
}

TEST_F(DspXmlTest, GeneratedSampleFileLoads) {
    TDspConductorXml x;
    ASSERT_NE(x.LoadDeliverableXMLFile(kSample), 0) << x.ErrorText();
    EXPECT_EQ(x.Model(), "Sample");
    EXPECT_EQ(x.FindDeviceParameterOID("Input Processing/MaxGain", "g_1"), ".1.3.6.1.3.9999.1.1.0");
    EXPECT_EQ(x.FindDeviceParameterOID("Input Processing/Analog 2/AutoMix/2 CH Automixer", "dsp_reduction"),
              ".1.3.6.1.3.9999.1.4.0");
    EXPECT_EQ(x.FindDeviceParameterOID("CH1 Input Processing/ Gain", "g_1"), ".1.3.6.1.3.9999.1.5.0");
    EXPECT_EQ(x.FindDeviceParameterOID("Processed Input Meters", "pk_4"), ".1.3.6.1.3.9999.1.9.0");
    for (const auto& p : x.Parameters()) {
        EXPECT_TRUE(TDspConductorXml::IsNumericOid(p.oid)) << p.oid;
        // rfind from position 0 returning 0 is a starts-with test.
        EXPECT_EQ(p.oid.rfind(".1.3.6.1.3.9999.1.", 0), 0u) << p.oid;
    }
}

// Four threads each run 20 rounds with their own reader on the same file. Every listed parameter
// must look up to its own OID, and the shared count is atomic because all lambdas add to it.
TEST_F(DspXmlTest, ReadersOnSeveralThreadsAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                TDspConductorXml x;
                if (!x.LoadDeliverableXMLFile(kSample)) {
                    ++failures;
                    continue;
                }
                for (const auto& p : x.Parameters())
                    if (x.FindDeviceParameterOID(p.block, p.name) != p.oid)
                        ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace

// The generator of the description files, checked through the reader.
#include "platform/dspxml/dspconductorxml.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string write(const char* name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path.toStdString();
    }
    QTemporaryDir dir;
    // Writes LIST as NAME.txt, runs the generator on it and loads its file.
    void generateAndLoad(const char* name, const QByteArray& list, TDspConductorXml& x);
};

struct GenResult {
    int exitCode;
    QString err;
};

// PYTHON3 and GENERATOR are fixed at compile time. A crash or a run over 30 seconds gives -1, and
// standard error is kept for the messages the refusal test checks.
GenResult generate(const QString& list, const QString& out) {
    QProcess p;
    p.start(PYTHON3, {GENERATOR, list, out});
    if (!p.waitForFinished(30000))
        return {-1, "did not finish"};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

void GeneratorTest::generateAndLoad(const char* name, const QByteArray& list, TDspConductorXml& x) {
    // The list file is written under NAME.txt, and the generator reads it by path.
    write((QString::fromLatin1(name) + ".txt").toLatin1().constData(), list);
    const QString out = dir.filePath(QString::fromLatin1(name) + "[DSP].xml");
    const GenResult r = generate(dir.filePath(QString::fromLatin1(name) + ".txt"), out);
    // These ASSERTs only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_NE(x.LoadDeliverableXMLFile(out.toStdString()), 0) << x.ErrorText();
}

TEST_F(GeneratorTest, ExpandsRangesAndKeepsBlanks) {
    TDspConductorXml x;
    // A quoted block name keeps its outer blanks. Ranges in braces expand, and a param line gives
    // name, type, access and an optional default.
    ASSERT_NO_FATAL_FAILURE(generateAndLoad("M",
                                            "model M\nnumber 7\n"
                                            "block \" Leading/and trailing \"\n  a integer rw -5\n"
                                            "block Out {1-2}/Lim {3-4}\n  k_{1-2} gauge ro 4294967295\n"
                                            "block Names\n  label octets rw \"  two  blanks  \"\n  plain integer ro\n",
                                            x));
    EXPECT_EQ(x.FindDeviceParameterOID(" Leading/and trailing ", "a"), ".1.3.6.1.3.9999.7.1.0");
    // Ranges multiply: Out {1-2} × Lim {3-4} makes four blocks with k_1 and k_2 each, so eight
    // objects. Since "a" took number 1, these run from 2 (Out 1/Lim 3, k_1) to 9 (Out 2/Lim 4,
    // k_2).
    EXPECT_EQ(x.FindDeviceParameterOID("Out 1/Lim 3", "k_1"), ".1.3.6.1.3.9999.7.2.0");
    EXPECT_EQ(x.FindDeviceParameterOID("Out 2/Lim 4", "k_2"), ".1.3.6.1.3.9999.7.9.0");
    // 1 + 8 + 2 = 11 parameters, in file order.
    ASSERT_EQ(x.Parameters().size(), 11u);
    EXPECT_EQ(x.Parameters()[0].defaultValue, "-5");
    EXPECT_EQ(x.Parameters()[1].type, "gauge");
    EXPECT_EQ(x.Parameters()[1].access, "ro");
    // 4294967295 is the largest 32-bit unsigned value, and a gauge accepts it. The refusal cases
    // show an integer of 2147483648 and a gauge of -1 being rejected.
    EXPECT_EQ(x.Parameters()[1].defaultValue, "4294967295");
    // Index 9 is "label", and its quoted default keeps every blank.
    EXPECT_EQ(x.Parameters()[9].defaultValue, "  two  blanks  ");
    // "plain" gives no default and gets "0".
    EXPECT_EQ(x.Parameters()[10].defaultValue, "0");
}

TEST_F(GeneratorTest, ADepthLineLengthensEveryObjectOfTheModel) {
    TDspConductorXml x;
    ASSERT_NO_FATAL_FAILURE(
        generateAndLoad("D", "model D\nnumber 6\ndepth .1.2.7\nblock A\n  a_{1-2} integer rw 0\n", x));
    EXPECT_EQ(x.FindDeviceParameterOID("A", "a_2"), ".1.3.6.1.3.9999.6.1.2.7.2.0");
}

// Each bad list must make the generator exit with 1, name the list file and the problem on
// standard error, and leave no output file behind.
TEST_F(GeneratorTest, RefusesBadListsAndWritesNothing) {
    struct Case { const char* name; const char* text; const char* mustContain; };
    const std::vector<Case> cases = {
        {"no model", "number 1\nblock A\n  a integer rw 0\n", "required"},
        {"bad type", "model M\nnumber 1\nblock A\n  a float rw 0\n", "unknown type"},
        {"bad access", "model M\nnumber 1\nblock A\n  a integer wo 0\n", "unknown access"},
        {"range", "model M\nnumber 1\nblock A\n  a integer rw 2147483648\n", "out of range"},
        {"gauge range", "model M\nnumber 1\nblock A\n  a gauge rw -1\n", "out of range"},
        {"not a number", "model M\nnumber 1\nblock A\n  a integer rw ten\n", "not a number"},
        {"repeated", "model M\nnumber 1\nblock A\n  a_{1-2} integer rw 0\n  a_2 integer rw 0\n", "twice"},
        {"orphan", "model M\nnumber 1\n  a integer rw 0\n", "before any block"},
        {"garbage", "model M\nnumber 1\nwhat is this\n", "cannot read"},
        {"bad depth", "model M\nnumber 1\ndepth 1.x\nblock A\n  a integer rw 0\n", "depth must be"},
    };
    for (const Case& c : cases) {
        write("bad.txt", c.text);
        const QString out = dir.filePath("bad[DSP].xml");
        const GenResult r = generate(dir.filePath("bad.txt"), out);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains(c.mustContain)) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("bad.txt")) << c.name;
        EXPECT_FALSE(QFile::exists(out)) << c.name;
    }
}

}  // namespace

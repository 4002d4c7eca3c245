/*
 * Checks TIniFile, which reads INI text or a file into sections of key=value pairs and answers
 * lookups by section and key. A load must succeed before reads give anything. A refused load
 * leaves IsLoaded false, puts the file name and the offending line in ErrorString, and makes every
 * read return empty. Lookups ignore case in both section and key, trim blanks around keys and
 * values, match a key only as a whole, and keep the first of two keys that differ only in case.
 */
#include "platform/inifile/inifile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// The text has keys with blanks and slashes, blanks around '=' and at the start of a line, one
// CRLF line ending, two keys that differ only in case, comment lines starting with ';' and '#',
// and a second section that reuses a key.
const char kSetup[] =
    "; plug-in table\n"
    "[Packages]\n"
    "Tessaro 4/2 Rev 2=TessaroRev2.so\n"
    "Tessaro 4/2 = Tessaro.so\n"
    "Sollux 18/6=Sollux.so\r\n"
    "  Kimbrel 4 I/O PoE = KimbrelPoE.so\n"
    "Kimbrel 4 I/O=Kimbrel.so\n"
    "Pravik K8=first.so\n"
    "pravik k8=second.so\n"
    "\n"
    "# another section\n"
    "[Other]\n"
    "Sollux 18/6=elsewhere\n";

TEST(IniFile, LooksUpKeysWithBlanksAndSlashesIgnoringCase) {
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromText(kSetup)) << ini.ErrorString().toStdString();
    struct Case { const char* section; const char* key; const char* value; };
    const std::vector<Case> cases = {
        {"Packages", "Tessaro 4/2 Rev 2", "TessaroRev2.so"},
        {"Packages", "Tessaro 4/2", "Tessaro.so"},
        {"Packages", "Sollux 18/6", "Sollux.so"},
        {"packages", "SOLLUX 18/6", "Sollux.so"},
        {"Packages", "Kimbrel 4 I/O PoE", "KimbrelPoE.so"},
        {"Packages", "Kimbrel 4 I/O", "Kimbrel.so"},
        {"Packages", "Pravik K8", "first.so"},      // the first of repeated keys
        {"Other", "Sollux 18/6", "elsewhere"},
        {"Packages", "Sollux", ""},                 // must match the whole key
        {"Packages", "Kimbrel 4 I/OP", ""},
        {"Missing", "Sollux 18/6", ""},
    };
    // An empty expected value means the lookup fell back to the empty default. That happens for a
    // key that is only a prefix of a real one, for a key longer than a real one, and for an absent
    // section.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key).toStdString(), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ini.ReadString("Packages", "nope", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Packages", "Other"}));
    // Seven lines sit under the section, but the two keys that are equal apart from case count
    // once, so six entries remain.
    EXPECT_EQ(ini.ReadSection("PACKAGES").size(), 6);
    EXPECT_TRUE(ini.ValueExists("Packages", "kimbrel 4 i/o poe"));
}

TEST(IniFile, MalformedInputIsRefusedWithTheLine) {
    struct Case { QByteArray text; QString mustContain; };
    // Each row must be refused. The explicit length 16 keeps the zero byte, where a plain literal
    // would end, and stops just before the final newline.
    const std::vector<Case> cases = {
        {"[Packages\nA=b\n", "line 1"},
        {"[Packages]\nA=b\njust some words\n", "line 3"},
        {QByteArray("[Packages]\nA=b\0c\n", 16), "not a text file"},
        {"[Packages]\nA=" + QByteArray(300, 'x') + "\n", "line 2"},
    };
    for (const Case& c : cases) {
        TIniFile ini;
        EXPECT_FALSE(ini.LoadFromText(c.text, "QuenlorSetup.ini"));
        EXPECT_TRUE(ini.ErrorString().contains(c.mustContain)) << ini.ErrorString().toStdString();
        EXPECT_TRUE(ini.ErrorString().contains("QuenlorSetup.ini"));
        EXPECT_FALSE(ini.IsLoaded());
        EXPECT_EQ(ini.ReadString("Packages", "A"), "") << "a refused file must give nothing";
    }
}

TEST(IniFile, FilesOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("QuenlorSetup.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three bytes come before the section header. The lookup below still finds the section, so
        // the loader skips them.
        f.write("\xEF\xBB\xBF[Packages]\nSollux 18/6=Sollux.so\n");
    }
    TIniFile ini(path);
    ASSERT_TRUE(ini.IsLoaded()) << ini.ErrorString().toStdString();
    EXPECT_EQ(ini.ReadString("Packages", "Sollux 18/6"), "Sollux.so");

    // A path that does not exist leaves the object unloaded, with the file's name in the error and
    // empty reads.
    TIniFile missing(dir.filePath("absent.ini"));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_TRUE(missing.ErrorString().contains("absent.ini"));
    EXPECT_EQ(missing.ReadString("Packages", "Sollux 18/6"), "");
}

}  // namespace

// Settings store: file location, typed values, defaults written on first
// read, and failures that are reported instead of ignored.
#include "registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

using namespace halvane::registry;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // Runs before each test body, so every Key a test makes resolves its file under tmp. A
    // QTemporaryDir path is absolute, and configHome only uses the variable when it is absolute;
    // the relative case in the first test falls back to the home folder.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    }

    // The file a default Key reads and writes. FirstReadWritesEveryDefaultWithItsType checks this
    // against the Key's filePath().
    QString confPath() const { return tmp.path() + "/Quenlor Vida/Halvane.conf"; }

    // Creates the vendor folder first because QFile does not create missing folders. Truncates so
    // that a loop rewriting the file starts each case from exactly the given bytes, never from a
    // longer leftover.
    void writeFile(const QByteArray& text)
    {
        QDir().mkpath(tmp.path() + "/Quenlor Vida");
        QFile f(confPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // A missing file and one that cannot be opened both read as empty, so tests that must tell
    // these apart check QFile::exists instead.
    QByteArray fileText() const
    {
        QFile f(confPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp;
};

TEST_F(RegistryTest, ConfigHomeFollowsXdgOrFallsBackToDotConfig)
{
    struct Case {
        const char* value;   // nullptr: unset
        bool expectXdg;
    };
    const QString home = QDir::homePath() + "/.config";
    // Only an absolute path is taken from XDG_CONFIG_HOME. The empty and the relative values give
    // the same fallback as an unset variable: the home folder plus /.config.
    const Case cases[] = {{"/tmp/somewhere", true}, {"", false}, {"relative/dir", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            qputenv("XDG_CONFIG_HOME", c.value);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(configHome(), c.expectXdg ? QString(c.value) : home) << (c.value ? c.value : "(unset)");
    }
}

// A key is a backslash path that must start with the three-part prefix of the first cases. That
// prefix, with or without a trailing backslash, names the file. Anything after it becomes a
// slash-separated group in that same file, so ...\Panels\Kimbrel gives Panels/Kimbrel. A shorter
// key, another root, a ".." part or a part holding a slash is refused.
TEST_F(RegistryTest, KeysMapToFileAndGroup)
{
    struct Case {
        QString key;
        bool ok;
        QString file;
        QString group;
    };
    const QString base = tmp.path();
    const Case cases[] = {
        {"Software\\Quenlor Vida\\Halvane\\", true, base + "/Quenlor Vida/Halvane.conf", ""},
        {"Software\\Quenlor Vida\\Halvane", true, base + "/Quenlor Vida/Halvane.conf", ""},
        {"Software\\Quenlor Vida\\Halvane\\Panels\\Kimbrel", true, base + "/Quenlor Vida/Halvane.conf",
         "Panels/Kimbrel"},
        {"Software\\Quenlor Vida", false, "", ""},
        {"Hardware\\Quenlor Vida\\Halvane", false, "", ""},
        {"Software\\..\\Halvane", false, "", ""},
        {"Software\\a/b\\Halvane", false, "", ""},
    };
    for (const Case& c : cases) {
        QString file, group, error;
        EXPECT_EQ(resolveKey(c.key, &file, &group, &error), c.ok) << c.key.toStdString();
        if (c.ok) {
            EXPECT_EQ(file, c.file);
            EXPECT_EQ(group, c.group);
        } else {
            // A refused key reports why. A Key built from it is invalid and refuses writes rather
            // than writing anywhere.
            EXPECT_FALSE(error.isEmpty());
            EXPECT_FALSE(Key(c.key).isValid());
            EXPECT_FALSE(Key(c.key).writeInteger("X", 1).ok);
        }
    }
}

TEST_F(RegistryTest, FirstReadWritesEveryDefaultWithItsType)
{
    // A default Key stands for the application's own key and so for confPath(). The file is
    // checked absent first, so every read below starts as a miss.
    const Key key;
    ASSERT_TRUE(key.isValid());
    EXPECT_EQ(key.filePath(), confPath());
    ASSERT_FALSE(QFile::exists(confPath()));

    struct IntCase { const char* name; int def; };
    struct StrCase { const char* name; const char* def; };
    const IntCase ints[] = {{"DemoMode", 0}, {"NetworkAdapterIndex", -1}, {"NetworkAdapterAutoAssign", 0},
                            {"NetworkAdapterSolluxPort", 1316}, {"SnmpPort", 161}};
    const StrCase strs[] = {{"NetworkAdapterName", ""}, {"NetworkAdapterIPStart", "0.0.0.0"},
                            {"SnmpCommunity", "quombex"}};
    for (const IntCase& c : ints) {
        // With WriteDefault a miss returns the default and also stores it: ok, not existed,
        // wroteDefault.
        const ReadResult<int> r = key.readInteger(c.name, c.def, MissingValue::WriteDefault);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.error.toStdString();
        EXPECT_FALSE(r.existed);
        EXPECT_TRUE(r.wroteDefault);
        EXPECT_EQ(r.value, c.def);
    }
    for (const StrCase& c : strs) {
        const ReadResult<QString> r = key.readString(c.name, c.def, MissingValue::WriteDefault);
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_TRUE(r.wroteDefault);
        EXPECT_EQ(r.value, QString(c.def));
    }

    // What another reader of the file sees: plain numbers and texts.
    const QByteArray text = fileText();
    // Each expected line ends in a newline so that a longer stored value cannot match;
    // "SnmpPort=161" alone would also match "SnmpPort=1610". The empty name is stored as
    // "NetworkAdapterName=" with nothing after it.
    for (const char* line : {"DemoMode=0", "NetworkAdapterIndex=-1", "NetworkAdapterSolluxPort=1316",
                             "SnmpPort=161", "NetworkAdapterName=", "NetworkAdapterIPStart=0.0.0.0",
                             "SnmpCommunity=quombex"})
        EXPECT_TRUE(text.contains(QByteArray(line) + "\n")) << line << " missing in\n" << text.toStdString();

    // Second read finds them, typed: the integers read back as integers.
    for (const IntCase& c : ints) {
        // The default 12345 differs from every stored value, which shows the value comes from the
        // file. existed without wroteDefault shows nothing was written again.
        const ReadResult<int> r = key.readInteger(c.name, 12345, MissingValue::WriteDefault);
        EXPECT_TRUE(r.ok && r.existed && !r.wroteDefault) << c.name;
        EXPECT_EQ(r.value, c.def) << c.name;
    }
    // Read without a mode, which the next test shows leaves a missing value unwritten. This value
    // exists, so the stored text comes back.
    const ReadResult<QString> s = key.readString("NetworkAdapterIPStart", "x");
    EXPECT_TRUE(s.existed);
    EXPECT_EQ(s.value, "0.0.0.0");
}

TEST_F(RegistryTest, MissingValueWithoutWriteLeavesFileAlone)
{
    const Key key;
    // The default mode only reports the miss: ok and not existed, and no file is created.
    const ReadResult<int> r = key.readInteger("DemoMode", 0);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.existed);
    EXPECT_FALSE(r.wroteDefault);
    EXPECT_FALSE(QFile::exists(confPath()));
}

TEST_F(RegistryTest, WrittenValuesReadBack)
{
    const Key key;
    ASSERT_TRUE(key.writeInteger("NetworkAdapterIndex", 3).ok);
    // The comma matters: a stored plain "a, b" is refused by readString (see the wrong-type test).
    // This round trip shows that text written with a comma reads back as one string.
    ASSERT_TRUE(key.writeString("NetworkAdapterName", "eth0, the second").ok);
    ASSERT_TRUE(key.writeString("Empty", "").ok);
    EXPECT_EQ(key.readInteger("NetworkAdapterIndex", -1).value, 3);
    EXPECT_EQ(key.readString("NetworkAdapterName", "").value, "eth0, the second");
    EXPECT_TRUE(key.valueExists("Empty"));
    EXPECT_TRUE(key.deleteValue("Empty").ok);
    EXPECT_FALSE(key.valueExists("Empty"));
    // Sub-keys live in their own group of the same file.
    const Key sub("Software\\Quenlor Vida\\Halvane\\Sub");
    ASSERT_TRUE(sub.writeInteger("NetworkAdapterIndex", 9).ok);
    EXPECT_EQ(sub.readInteger("NetworkAdapterIndex", 0).value, 9);
    EXPECT_EQ(key.readInteger("NetworkAdapterIndex", 0).value, 3);
}

TEST_F(RegistryTest, BadValueNamesAreRefused)
{
    const Key key;
    // Empty names and names holding either separator are refused for writing. A read of them fails
    // and returns the default, even when asked to write it.
    for (const char* name : {"", "a/b", "a\\b"}) {
        EXPECT_FALSE(key.writeInteger(name, 1).ok) << name;
        const ReadResult<int> r = key.readInteger(name, 7, MissingValue::WriteDefault);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.value, 7);
    }
}

TEST_F(RegistryTest, StoredValueOfWrongTypeGivesDefaultAndIsReported)
{
    // Three stored values: a word where an integer is wanted, an unquoted text with a comma, and a
    // number with spaces round it.
    writeFile("[General]\nDemoMode=yes\nList=a, b\nNum= 42 \n");
    const Key key;
    const ReadResult<int> demo = key.readInteger("DemoMode", 0, MissingValue::WriteDefault);
    // A present value of the wrong type gives the default and ok false, with existed true and the
    // value's name in the error. WriteDefault does not replace it.
    EXPECT_FALSE(demo.ok);
    EXPECT_TRUE(demo.existed);
    EXPECT_EQ(demo.value, 0);
    EXPECT_TRUE(demo.error.contains("DemoMode"));
    const ReadResult<QString> list = key.readString("List", "d");
    EXPECT_FALSE(list.ok);
    EXPECT_EQ(list.value, "d");
    // Surrounding spaces are accepted, so " 42 " reads as 42.
    EXPECT_EQ(key.readInteger("Num", 0).value, 42);
    // The bad value stays for the user to see and mend.
    EXPECT_TRUE(fileText().contains("DemoMode=yes"));
}

TEST_F(RegistryTest, SnmpSettingsDefaultsAndStoredValues)
{
    // The first call writes both SNMP defaults to the file; stored values replace them afterwards.
    // readSnmpPort gives the same port as the full read.
    SnmpSettings first = readSnmpSettings(MissingValue::WriteDefault);
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.community, "quombex");
    EXPECT_EQ(first.port, 161);
    EXPECT_TRUE(fileText().contains("SnmpCommunity=quombex\n"));
    EXPECT_TRUE(fileText().contains("SnmpPort=161\n"));

    writeFile("[General]\nSnmpCommunity=tr1cky-Secret\nSnmpPort=17001\n");
    const SnmpSettings s = readSnmpSettings();
    EXPECT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.community, "tr1cky-Secret");
    EXPECT_EQ(s.port, 17001);
    EXPECT_EQ(readSnmpPort().port, 17001);
}

TEST_F(RegistryTest, BadStoredPortGivesDefaultAndIsReported)
{
    struct Case { const char* stored; bool ok; uint16_t port; };
    // The port must be a whole number from 1 to 65535 with nothing else in the text. Anything
    // else, even one trailing letter, gives 161 and ok false, while the community is still read
    // from the file.
    const Case cases[] = {{"16161", true, 16161}, {"1", true, 1},      {"65535", true, 65535},
                          {"0", false, 161},      {"65536", false, 161}, {"-5", false, 161},
                          {"abc", false, 161},    {"", false, 161},      {"161x", false, 161}};
    for (const Case& c : cases) {
        writeFile(QByteArray("[General]\nSnmpCommunity=tr1cky-Secret\nSnmpPort=") + c.stored + "\n");
        const SnmpSettings s = readSnmpSettings();
        EXPECT_EQ(s.ok, c.ok) << c.stored;
        EXPECT_EQ(s.port, c.port) << c.stored;
        EXPECT_EQ(s.community, "tr1cky-Secret");
        if (!c.ok) {
            // The error names the value at fault.
            EXPECT_NE(s.error.find("SnmpPort"), std::string::npos) << s.error;
        }
        // The community is a secret: no error text carries it.
        EXPECT_EQ(s.error.find("tr1cky"), std::string::npos) << s.error;
    }
}

TEST_F(RegistryTest, UnwritableFileIsReported)
{
    // A folder where the file should be cannot be written, even by root.
    QDir().mkpath(confPath());
    const Key key;
    // The failed write gives ok false and names the file in its error.
    const WriteResult w = key.writeInteger("DemoMode", 1);
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.error.contains("Halvane.conf")) << w.error.toStdString();

    // The same folder makes WriteDefault fail: the default is returned, wroteDefault stays false
    // and the error is set.
    const ReadResult<int> r = key.readInteger("DemoMode", 0, MissingValue::WriteDefault);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.wroteDefault);
    EXPECT_EQ(r.value, 0);
    EXPECT_FALSE(r.error.isEmpty());

    // Both SNMP defaults come back when the file cannot be written, and the error text does not
    // contain the default community.
    const SnmpSettings s = readSnmpSettings(MissingValue::WriteDefault);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.port, 161);
    EXPECT_EQ(s.community, "quombex");
    EXPECT_EQ(s.error.find("quombex"), std::string::npos);
}

TEST_F(RegistryTest, UncreatableFolderIsReported)
{
    // An ordinary file where the vendor folder should be makes creating the folder fail, so
    // writing the default fails with it.
    QFile blocker(tmp.path() + "/Quenlor Vida");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ReadResult<QString> r = Key().readString("SnmpCommunity", "quombex", MissingValue::WriteDefault);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.value, "quombex");
}

TEST_F(RegistryTest, FailedWriteIsNotSeenByLaterReads)
{
    QDir().mkpath(confPath());
    const Key key;
    // After the refused write the value is neither reported present nor read back, so nothing of
    // it is held in memory.
    EXPECT_FALSE(key.writeInteger("DemoMode", 1).ok);
    EXPECT_FALSE(key.valueExists("DemoMode"));
    EXPECT_EQ(key.readInteger("DemoMode", 0).value, 0);
}

TEST_F(RegistryTest, ReadOnlyFileIsReportedAndKept)
{
    // Root is not bound by file modes, so the write below would succeed and the test would show
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "file modes do not bind root; the folder-in-the-way case covers it";
    writeFile("[General]\nDemoMode=1\n");
    QFile::setPermissions(confPath(), QFile::ReadOwner);
    const Key key;
    // Writing to a read-only file fails, reading it still works, and the file's bytes stay exactly
    // as they were.
    EXPECT_FALSE(key.writeInteger("DemoMode", 0).ok);
    const ReadResult<int> r = key.readInteger("DemoMode", 0);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(fileText(), QByteArray("[General]\nDemoMode=1\n"));
}

TEST_F(RegistryTest, DamagedFileGivesClearErrorAndIsNotOverwritten)
{
    // The first case gives its length explicitly because it holds NUL bytes, where a length taken
    // from a C string would stop.
    const QByteArray cases[] = {
        QByteArray("\x00\x01\xff[General\nDemoMode\x00=1\n[[[", 24),  // binary garbage
        "[General]\nDemoMode=1\nNetworkAdapterNa",                     // cut short
        "[General\nDemoMode=1\n",                                     // section not closed
        "[General]\n=1\n",                                            // value without a name
        "[General]\nNetworkAdapterName=\xc3\x28\n",                   // not UTF-8
    };
    for (const QByteArray& damaged : cases) {
        writeFile(damaged);
        const Key key;
        const ReadResult<int> r = key.readInteger("DemoMode", 0, MissingValue::WriteDefault);
        EXPECT_FALSE(r.ok) << damaged.toStdString();
        // Every damaged form is reported with "damaged" in the error, the default is returned,
        // writes are refused and the SNMP read falls back to 161. Comparing the bytes afterwards
        // shows none of these calls rewrote the file.
        EXPECT_TRUE(r.error.contains("damaged")) << r.error.toStdString();
        EXPECT_EQ(r.value, 0);
        EXPECT_FALSE(key.writeInteger("DemoMode", 0).ok);
        const SnmpSettings s = readSnmpSettings(MissingValue::WriteDefault);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.port, 161);
        EXPECT_EQ(fileText(), damaged);  // nothing written over it
    }
    // Comments, blank lines and a last line without its newline are fine.
    writeFile("; settings\n# more\n\n[General]\nDemoMode=1");
    const ReadResult<int> ok = Key().readInteger("DemoMode", 0);
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.value, 1);
}

}  // namespace

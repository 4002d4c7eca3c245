// cnsim serving the generated sample description answers net-snmp's own
// snmpget for a DSP object with the file's default.
#include "platform/dspxml/dspconductorxml.h"
#include "tests/support/ChildEnd.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <string>

namespace {

// Build output directory fixed at compile time; it holds cnsim and the generated sample file.
const QString kBin = QStringLiteral(HALVANE_BIN_DIR);

// Ended with the test, also when an assertion leaves it early.
struct Sim {
    QProcess p;
    ~Sim() { EXPECT_TRUE(halvane::test::endsCleanly(p)); }
};

// Runs SNMP v1 with a one-second timeout and two retries. Standard output and standard error are
// joined, so an agent error shows in the failure message. A hung tool gives a marker string
// instead of blocking.
QString snmpget(const QString& address, int port, const QString& community, const QString& oid) {
    QProcess g;
    // No MIB files and numeric output: only what the agent says.
    g.start("/usr/bin/snmpget", {"-v1", "-c", community, "-On", "-M", "/dev/null", "-m", "", "-t", "1",
                                 "-r", "2", QStringLiteral("udp:%1:%2").arg(address).arg(port), oid});
    if (!g.waitForFinished(20000))
        return "<snmpget hung>";
    return QString::fromUtf8(g.readAllStandardOutput() + g.readAllStandardError()).trimmed();
}

TEST(DspDescriptionOnSimulator, SnmpgetReadsTheDefaultsOfTheGeneratedFile) {
    // A missing cnsim fails the test because the build should have made it. A missing snmpget only
    // skips the test, since it is an outside tool.
    if (!QFileInfo(kBin + "/cnsim").isExecutable())
        GTEST_FAIL() << "cnsim was not built";
    if (!QFileInfo("/usr/bin/snmpget").isExecutable())
        GTEST_SKIP() << "net-snmp tools are not installed";
    const std::string file = (kBin + "/Sample[DSP].xml").toStdString();
    TDspConductorXml x;
    ASSERT_NE(x.LoadDeliverableXMLFile(file), 0) << x.ErrorText();

    Sim sim;
    const QString address = "127.0.0.57";
    // Port 0 lets cnsim choose a free port, which it then reports on its "serving" line.
    sim.p.start(kBin + "/cnsim", {"--dsp", QString::fromStdString(file), "--unit",
                                  "generic@" + address, "--port", "0", "--community", "dsptest"});
    ASSERT_TRUE(sim.p.waitForStarted(10000));
    QString line;
    // Output is gathered until "serving" appears or ten seconds pass with no new output.
    while (!line.contains("serving") && sim.p.waitForReadyRead(10000))
        line += QString::fromUtf8(sim.p.readAllStandardOutput());
    // The port is the run of digits after the last colon at the end of a line: "...:16161" gives
    // 16161.
    const auto m = QRegularExpression(":(\\d+)\\s*$", QRegularExpression::MultilineOption).match(line);
    ASSERT_TRUE(m.hasMatch()) << "cnsim said: " << line.toStdString()
                              << QString::fromUtf8(sim.p.readAllStandardError()).toStdString();
    const int port = m.captured(1).toInt();

    struct Case { const char* block; const char* param; QString expect; };
    const Case cases[] = {
        {"Input Processing/MaxGain", "g_1", "INTEGER: 536870912"},
        {"Amp Status Registers", "user_int_2", "Gauge32: 0"},
        {"Amp Status Registers", "label", "STRING: \"Sample unit\""},
    };
    for (const Case& c : cases) {
        // The OID comes from the reader, so the check also proves that reader and simulator agree
        // on the file.
        const QString oid = QString::fromStdString(x.FindDeviceParameterOID(c.block, c.param));
        ASSERT_FALSE(oid.isEmpty()) << c.block;
        const QString out = snmpget(address, port, "dsptest", oid);
        // With -On, snmpget prints the numeric OID, then " = ", then the type and value.
        EXPECT_EQ(out, oid + " = " + c.expect) << c.block << "/" << c.param;
    }
}

}  // namespace

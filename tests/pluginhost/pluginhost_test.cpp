// "Device Config" end to end: from a description to a device program or the
// test plug-in's panel, in demo mode and against simulated units.
#include "DeviceModel.h"
#include "HostTestSupport.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/app.h"
#include "platform/inifile/inifile.h"
#include "registry.h"
#include "sim/cnsim.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <memory>

using hosttest::ProgramFolder;
using hosttest::texts;

namespace {

// The whole text is compared, so it must match the host's box word for word. Every description in
// the no-setup test ends in this single Information box.
const QString kNoSetup = QStringLiteral("No Device setup available for this device");

// RTLD_NOLOAD makes dlopen return a handle only for a library that is already mapped, and never
// load one. The handle it returns still adds a reference, so it is closed at once; otherwise the
// check itself would keep the module loaded and make later checks lie.
bool moduleLoaded(const QString& path) {
    void* h = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

}  // namespace

// ---- model texts -----------------------------------------------------------------

TEST(HostModelText, ModelFromDescription) {
    // An engaged but empty model means the vendor prefix matched but no end marker followed.
    // std::nullopt means the description was not taken apart at all. The table keeps the two
    // apart.
    struct Case { const char* description; std::optional<QString> model; };
    // Trace for the Tessaro line: after "Quenlor Vida " the text up to " CobraNet version" is
    // kept, giving "Tessaro 4/2 Rev 2". The prefix match is case sensitive and needs its trailing
    // space, as the "VidaPravik" and lower-case rows show. The last row shows that a path-like
    // model passes through unchanged at this step.
    const Case cases[] = {
        {"Quenlor Vida Sollux 18/6 CobraNet version 1.2", QStringLiteral("Sollux 18/6")},
        {"Quenlor Vida Pravik K8 CobraNet version 2.11.4", QStringLiteral("Pravik K8")},
        {"Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.3.1", QStringLiteral("Tessaro 4/2 Rev 2")},
        {"Vexholt TRQ-8 CobraNet CEP2224 firmware version 3", QStringLiteral("TRQ-8")},
        // " CobraNet version" wins over an earlier " CobraNet CEP2224".
        {"Vexholt A CobraNet CEP2224 B CobraNet version 1", QStringLiteral("A CobraNet CEP2224 B")},
        {"Vexholt Amp 4 firmware version 1.0", QStringLiteral("Amp 4 firmware")},
        {"Ombrell Audio TRQ100-2 CobraNet version 2.9", QStringLiteral("TRQ100-2")},
        {"Ombrell Audio TRQ100-2", QString()},           // no end marker: no model
        {"Quenlor Vida ", QString()},
        {"Other Maker Pravik K8 CobraNet version 2.1", std::nullopt},
        {"Quenlor VidaPravik K8 CobraNet version 2.1", std::nullopt},
        {"quenlor vida Pravik K8 CobraNet version 2.1", std::nullopt},
        {"", std::nullopt},
        {"Quenlor Vida ../../bin/sh CobraNet version 1", QStringLiteral("../../bin/sh")},
    };
    // Streaming the description names the failing row, because one EXPECT covers every case.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceConfig::ModelFromDescription(QString::fromUtf8(c.description)), c.model) << c.description;
}

// Model matching is exact. A trailing space, lower case or an extra word such as " PoE" fails.
// "Sollux" and "Tessaro" are in the set, but "Sollux 18/6" and "Tessaro 4/2" are not.
TEST(HostModelText, UserDspModelsAndProgramNames) {
    for (const char* m : {"Kimbrel 4 I/O", "Kimbrel 4 I/OP", "Pravik J3", "Pravik K8", "Pravik V2", "Zunder K8",
                          "Zunder V2", "Tessaro", "Sollux", "Vexholt"})
        EXPECT_TRUE(DeviceConfig::IsUserDspModel(QString::fromUtf8(m))) << m;
    for (const char* m : {"Sollux 18/6", "Tessaro 4/2", "pravik k8", "Kimbrel 4 I/O PoE", "Pravik K8 ", ""})
        EXPECT_FALSE(DeviceConfig::IsUserDspModel(QString::fromUtf8(m))) << m;

    // Spaces become underscores, so "Amp+ 2.0" gives "Amp+_2.0" and " lead" gives "_lead". A dot
    // may appear inside the name but not first. A slash, ';', '$', a tab, a non-ASCII letter or an
    // empty model all give an empty name, which means no device program.
    struct Case { const char* model; const char* program; };
    const Case cases[] = {
        {"Pravik K8", "Pravik_K8"}, {"TRQ100-2", "TRQ100-2"}, {"Amp+ 2.0", "Amp+_2.0"},
        {"Tessaro 4/2", ""}, {"../../bin/sh", ""}, {"..", ""}, {".hidden", ""}, {" lead", "_lead"},
        {"a;b", ""}, {"a$(b)", ""}, {"tab\there", ""}, {"Zünder", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceConfig::DeviceProgramName(QString::fromUtf8(c.model)), QString::fromUtf8(c.program)) << c.model;

    // Only four decimal parts of 0 to 255 are accepted, with no leading zero ("023"), no
    // surrounding space and nothing that starts with '-'. IPv6 text such as "::1" is refused.
    for (const char* a : {"127.0.23.1", "192.0.2.255", "0.0.0.0"})
        EXPECT_TRUE(DeviceConfig::IsDottedIPv4(QString::fromUtf8(a))) << a;
    for (const char* a : {"", "-h", "127.0.23", "127.0.23.1.5", "127.0.023.1", "256.1.1.1", " 127.0.0.1", "::1"})
        EXPECT_FALSE(DeviceConfig::IsDottedIPv4(QString::fromUtf8(a))) << a;
}

// ---- the command in demo mode ----------------------------------------------------------

TEST(HostCommand, SelectionAndActivity) {
    // Every case must stop before any module loads. That means exactly one Ok box and an untouched
    // panel record. State 3 counts as active here; 0, 2 and 5 do not.
    ProgramFolder prog;
    TPluginHost host(nullptr, prog.path());
    struct Case { bool selected; int state; TDeviceConfigResult result; Dialogs::Kind kind; const char* text; };
    const Case cases[] = {
        {false, 3, TDeviceConfigResult::NotSelected, Dialogs::Kind::Warning, "Device not selected"},
        {true, 0, TDeviceConfigResult::NotActive, Dialogs::Kind::Information, "Device not active"},
        {true, 2, TDeviceConfigResult::NotActive, Dialogs::Kind::Information, "Device not active"},
        {true, 5, TDeviceConfigResult::NotActive, Dialogs::Kind::Information, "Device not active"},
    };
    // A fresh Recorder per case makes the box count of one case independent of the others.
    for (const Case& c : cases) {
        Dialogs::Recorder rec;
        auto t = hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2.11.4"));
        t.selected = c.selected;
        t.state = c.state;
        // The first case is active but unselected and still gets only the selection warning, so
        // selection is checked before activity.
        EXPECT_EQ(host.OpenDeviceConfigForm(t, true, true), c.result);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].kind, c.kind);
        EXPECT_EQ(rec.Requests()[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(rec.Requests()[0].buttons, Dialogs::Ok);
    }
    // An empty record shows the test panel was never opened by any case.
    EXPECT_TRUE(prog.record().isEmpty());
}

// As the records show, the second argument of OpenDeviceConfigForm reaches the panel as demo and
// the third as hints. States 3 and 4 are both run, with both hint settings.
TEST(HostCommand, DemoPanelGetsTheDemoAddressTheFlagsAndAnEmptyText) {
    ProgramFolder prog;
    TPluginHost host(nullptr, prog.path());
    const QString module = prog.path() + QStringLiteral("/HalvaneTestPanel.so");
    for (int state : {3, 4}) {
        for (bool hints : {true, false}) {
            // The record file collects lines across openings in the same folder, so each round
            // starts it empty.
            prog.clearRecord();
            Dialogs::Recorder rec;
            auto t = hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2.11.4"));
            t.state = state;
            t.ipAddress = QStringLiteral("127.0.23.200");   // demo mode never passes a real address
            EXPECT_EQ(host.OpenDeviceConfigForm(t, true, hints), TDeviceConfigResult::PanelRun);
            const QString h = hints ? QStringLiteral("1") : QStringLiteral("0");
            // The required order is open, create (not yet published), shown (published and modal),
            // close and destroy. After that come the leftover object and the late call, and last
            // the host's own "returned". So the module must still be loaded when those posted
            // events arrive, and must be gone afterwards.
            EXPECT_EQ(prog.record(), QStringList({
                                         QStringLiteral("open ip=0.0.0.0 text=[] demo=1 hints=") + h,
                                         QStringLiteral("create ip=0.0.0.0 text=[] demo=1 published=0"),
                                         QStringLiteral("shown published=1 modal=1 hints=") + h,
                                         QStringLiteral("close"),
                                         QStringLiteral("destroy"),
                                         QStringLiteral("leftover deleted"),   // in the order posted
                                         QStringLiteral("late call"),
                                         QStringLiteral("returned published=0"),
                                     }));   // and no firmware check in demo mode
            // A panel that runs normally raises no box. The joined texts explain a failure.
            EXPECT_TRUE(rec.Requests().empty()) << qPrintable(texts(rec).join(" | "));
            // Once the command returns, the module is unloaded again.
            EXPECT_FALSE(moduleLoaded(module));
        }
    }
}

// With HALVANE_TESTPANEL_FATAL the panel is created and destroyed without ever being shown or
// closed. It posts no leftover or late call, yet the result is still PanelRun.
TEST(HostCommand, APanelWhoseSetUpFailedIsNotShown) {
    ProgramFolder prog;
    // The variable is set before the host is built. It stays set after the test, but every
    // ProgramFolder constructor unsets it again.
    setenv("HALVANE_TESTPANEL_FATAL", "1", 1);
    TPluginHost host(nullptr, prog.path());
    EXPECT_EQ(host.OpenDeviceConfigForm(hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2")),
                                        true, true),
              TDeviceConfigResult::PanelRun);
    EXPECT_EQ(prog.record(), QStringList({QStringLiteral("open ip=0.0.0.0 text=[] demo=1 hints=1"),
                                          QStringLiteral("create ip=0.0.0.0 text=[] demo=1 published=0"),
                                          QStringLiteral("destroy"), QStringLiteral("returned published=0")}));
}

// A throwing panel leaves only its open line and the host's "returned" line in the record. It must
// not keep the module loaded.
TEST(HostCommand, APanelThatThrowsShowsTheErrorAndIsUnloaded) {
    ProgramFolder prog;
    setenv("HALVANE_TESTPANEL_THROW", "1", 1);
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_EQ(host.OpenDeviceConfigForm(hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2")),
                                        true, true),
              TDeviceConfigResult::PanelRun);
    // Checked right after the command returns, so the unload cannot wait for later events.
    EXPECT_FALSE(moduleLoaded(prog.path() + QStringLiteral("/HalvaneTestPanel.so")));
    EXPECT_EQ(prog.record(), QStringList({QStringLiteral("open ip=0.0.0.0 text=[] demo=1 hints=1"),
                                          QStringLiteral("returned published=0")}));
}

// Four ways to reach no setup: an unknown vendor, a model missing from the table (K9), a
// marker-ended Vexholt model with no entry, and a path-like model. Each gives one Information box
// and loads nothing.
TEST(HostCommand, NoSetupForUnknownVendorsAndModels) {
    ProgramFolder prog;
    TPluginHost host(nullptr, prog.path());
    for (const char* d : {"Other Maker Pravik K8 CobraNet version 2", "Quenlor Vida Pravik K9 CobraNet version 2",
                          "Vexholt Mystery CobraNet CEP2224", "Quenlor Vida ../../bin/sh CobraNet version 1"}) {
        Dialogs::Recorder rec;
        EXPECT_EQ(host.OpenDeviceConfigForm(hosttest::demoTarget(QString::fromUtf8(d)), true, true),
                  TDeviceConfigResult::NoSetup)
            << d;
        ASSERT_EQ(rec.Requests().size(), 1u) << d;
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Information);
        EXPECT_EQ(rec.Requests()[0].text, kNoSetup);
    }
    EXPECT_TRUE(prog.record().isEmpty());
}

TEST(HostCommand, PluginTableErrors) {
    ProgramFolder prog;
    TPluginHost host(nullptr, prog.path());
    struct Case { const char* model; TDeviceConfigResult result; const char* textPart; };
    // Norrik Q4 maps to the copied HalvaneNoEntry.so, which loads but lacks the entry, so the
    // loader's error text is expected to name _OpenForm. Lummet's module file does not exist in
    // the folder.
    const Case cases[] = {
        // The module lacks _OpenForm: the loader's own words.
        {"Norrik Q4", TDeviceConfigResult::NoEntry, "_OpenForm"},
        {"Lummet", TDeviceConfigResult::LoadFailed, "NotThere.so"},
        // Paths in the table load nothing.
        {"Zunder V2", TDeviceConfigResult::LoadFailed, "Invalid plug-in file name \"../tests-bin/plugins/HalvaneTestPanel.so\""},
        {"Zunder K8", TDeviceConfigResult::LoadFailed, "Invalid plug-in file name \"/usr/lib/HalvaneTestPanel.so\""},
    };
    for (const Case& c : cases) {
        Dialogs::Recorder rec;
        // The model is wrapped in a full description so each case goes through the same parsing
        // and table lookup as a real device.
        const QString d = QStringLiteral("Quenlor Vida %1 CobraNet version 2.1").arg(QString::fromUtf8(c.model));
        EXPECT_EQ(host.OpenDeviceConfigForm(hosttest::demoTarget(d), true, true), c.result) << c.model;
        ASSERT_EQ(rec.Requests().size(), 1u) << c.model;
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
        EXPECT_TRUE(rec.Requests()[0].text.contains(QString::fromUtf8(c.textPart)))
            << qPrintable(rec.Requests()[0].text);
    }
    // Even after the missing-entry failure, the module that did load must be unloaded again.
    EXPECT_FALSE(moduleLoaded(prog.path() + QStringLiteral("/HalvaneNoEntry.so")));
    EXPECT_TRUE(prog.record().isEmpty());
}

TEST(HostCommand, AMissingOrBrokenTableIsAnError) {
    for (const char* table : {static_cast<const char*>(nullptr), "[Packages]\nPravik K8=HalvaneTestPanel.so\0junk\n"}) {
        // nullptr leaves the folder without QuenlorSetup.ini. The broken case first writes an
        // empty table, which the next step overwrites.
        ProgramFolder prog(table ? "" : nullptr);
        if (table)
            prog.write(QStringLiteral("QuenlorSetup.ini"), QByteArray(table, 48));
        TPluginHost host(nullptr, prog.path());
        Dialogs::Recorder rec;
        EXPECT_EQ(host.OpenDeviceConfigForm(
                      hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2")), true, true),
                  TDeviceConfigResult::LoadFailed);
        ASSERT_EQ(rec.Requests().size(), 1u);
        EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
        // Both failures must produce an Error box that names the table file.
        EXPECT_TRUE(rec.Requests()[0].text.contains(QStringLiteral("QuenlorSetup.ini"))) << qPrintable(rec.Requests()[0].text);
        EXPECT_TRUE(prog.record().isEmpty());
    }
}

// ---- device programs -----------------------------------------------------------------

TEST(HostDeviceProgram, StartsBesideTheProgramWithTheAddressOnly) {
    ProgramFolder prog;
    // The program's file name is what DeviceProgramName gives for "Pravik K8", placed under
    // DevicePrograms in the program folder.
    QDir(prog.path()).mkpath(QStringLiteral("DevicePrograms"));
    prog.copy(QStringLiteral(HALVANE_RECORD_ARGS_PROGRAM), QStringLiteral("DevicePrograms/Pravik_K8"));
    const QString out = prog.root() + QStringLiteral("/args.txt");
    // The argument-recording program writes into the file named by this variable. It is unset at
    // the end so later tests start nothing with it.
    setenv("HALVANE_RECORD_ARGS", out.toLocal8Bit().constData(), 1);
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_EQ(host.OpenDeviceConfigForm(hosttest::demoTarget(QStringLiteral("Quenlor Vida Pravik K8 CobraNet version 2")),
                                        true, true),
              TDeviceConfigResult::ProgramStarted);
    // The program runs on its own, so the test polls for its output rather than expecting it when
    // the command returns.
    ASSERT_TRUE(hosttest::waitUntil([&] { return QFileInfo::exists(out); }));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The output must hold only 1 and the demo address on separate lines, even though the target's
    // own address is ignored in demo mode.
    EXPECT_EQ(f.readAll(), QByteArray("1\n0.0.0.0\n"));
    EXPECT_TRUE(rec.Requests().empty());
    // A started program takes the place of the panel, so the panel module never writes.
    EXPECT_TRUE(prog.record().isEmpty());   // no package loaded
    unsetenv("HALVANE_RECORD_ARGS");
}

TEST(HostDeviceProgram, DeviceTextNeverReachesAPathOutsideTheProgramFolder) {
    ProgramFolder prog;
    // Programs a careless host would find: through "..", in the current
    // folder, or a file that is not executable.
    QDir(prog.root()).mkpath(QStringLiteral("bin"));
    // These traps sit outside the program folder, where the current folder is the root. A copy
    // placed under the hidden name sits in the program folder itself.
    QFile::copy(QStringLiteral(HALVANE_RECORD_ARGS_PROGRAM), prog.root() + QStringLiteral("/bin/sh"));
    QFile::copy(QStringLiteral(HALVANE_RECORD_ARGS_PROGRAM), prog.root() + QStringLiteral("/Zunder_K8"));
    // "Tessaro" exists in the program folder but is a text file with no execute bit.
    prog.write(QStringLiteral("Tessaro"), "not a program");
    QFile::copy(QStringLiteral(HALVANE_RECORD_ARGS_PROGRAM), prog.path() + QStringLiteral("/.hidden"));
    const QString previous = QDir::currentPath();
    // The current folder is moved to the root so that a relative lookup of "Zunder_K8" would find
    // the trap there.
    ASSERT_TRUE(QDir::setCurrent(prog.root()));

    // The trailing slash checks that joining paths to the folder still refuses every trap.
    TPluginHost host(nullptr, prog.path() + QStringLiteral("/"));
    QStringList started;
    // startProgram is replaced so nothing is really started; any call made would land in the list
    // and fail the test.
    host.startProgram = [&](const QString& program, const QStringList& args) {
        started << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        return true;
    };
    // "../bin/sh" from the program folder reaches root/bin/sh. The second model climbs out and
    // back in. Zunder K8 maps to Zunder_K8 in the current folder.
    for (const char* model : {"../bin/sh", "../../prog/../bin/sh", "Zunder K8", "Tessaro", ".hidden", "Pravik K8"}) {
        Dialogs::Recorder rec;
        host.OpenDeviceConfigForm(hosttest::demoTarget(QStringLiteral("Quenlor Vida %1 CobraNet version 2").arg(QString::fromUtf8(model))),
                                  true, true);
    }
    // The current folder is restored before the checks, so later tests see the folder they started
    // with.
    QDir::setCurrent(previous);
    EXPECT_TRUE(started.isEmpty()) << qPrintable(started.join(" | "));
    // Pravik K8 has no program, so its panel opened instead.
    EXPECT_TRUE(prog.record().contains(QStringLiteral("open ip=0.0.0.0 text=[] demo=1 hints=1")));
}

// ---- against simulated units -----------------------------------------------------------

namespace {

// These object ids are set or removed on the simulated units and counted in the agent's journal.
const std::string kUserDsp = "1.3.6.1.4.1.2680.1.4.1.1.0";
const std::string kHardwareId = "1.3.6.1.4.1.2680.1.1.1.9.0";
// The standard sysDescr object. Its value is the description the device reports, so the wait in
// device() depends on it.
const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";

// One simulated agent serves the whole suite, so units stay in it across tests and each case needs
// an address of its own.
class HostWithUnits : public ::testing::Test {
protected:
    // Port 0 is handed to the agent, and the port it actually uses is read back from
    // agent_->port() into the registry. XDG_CONFIG_HOME points at a temporary folder before any
    // registry key is written.
    static void SetUpTestSuite() {
        hosttest::app();
        config_ = new QTemporaryDir;
        cnsim::Options o;
        o.port = 0;
        o.dataDir = HALVANE_BIN_DIR;
        agent_ = new cnsim::Agent(o);
        agent_->start();
        setenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit().constData(), 1);
        halvane::registry::Key key;
        key.writeInteger(halvane::registry::kSnmpPortName, agent_->port());
        key.writeString(halvane::registry::kSnmpCommunityName, "quombex");
    }
    // Deleting the agent first and then the folder undoes the set-up in reverse.
    static void TearDownTestSuite() {
        delete agent_;
        delete config_;
    }

    // A unit of its own for each case, and the record of it.
    std::unique_ptr<TCNDevice> device(const std::string& address, const std::string& description, int32_t hardwareId,
                                      cnsim::Unit** unit) {
        // The description and hardware id are set before the device is built, so the device reads
        // them from its first answers.
        cnsim::Unit& u = agent_->addUnit("generic", address);
        u.setValue(kSysDescr, cnsim::Value::makeString(description));
        u.setValue(kHardwareId, cnsim::Value::makeInt(hardwareId));
        *unit = &u;
        auto dev = std::make_unique<TCNDevice>(address, "001EC2172300");
        // This waits until the device has fetched its description from the unit. Without it,
        // target() could copy an empty description.
        EXPECT_TRUE(hosttest::waitUntil([&] { return dev->GetDescription() == description; }));
        return dev;
    }
    // Unlike demoTarget, this gives the live device, its real address and its fetched description.
    // State 3 is the active state.
    static TDeviceConfigTarget target(TCNDevice* dev) {
        TDeviceConfigTarget t;
        t.selected = true;
        t.state = 3;
        t.description = QString::fromStdString(dev->GetDescription());
        t.ipAddress = QString::fromStdString(dev->GetIPAddress());
        t.device = dev;
        return t;
    }
    // This counts varbinds naming oid in journal entries of one unit and one PDU type. An entry
    // that names the object twice counts twice.
    static size_t requestsNaming(const std::string& address, const std::string& oid, uint8_t pdu) {
        size_t n = 0;
        for (const auto& e : agent_->journal())
            if (e.unitAddress == address && e.pduType == pdu)
                for (const auto& vb : e.varbinds)
                    n += vb.first == oid;
        return n;
    }

    static QTemporaryDir* config_;
    static cnsim::Agent* agent_;
};
// Static members of the fixture are defined here; they are set in SetUpTestSuite.
QTemporaryDir* HostWithUnits::config_ = nullptr;
cnsim::Agent* HostWithUnits::agent_ = nullptr;

// The whole text is compared, as asked of the host, so it must match character for character.
const QString kDspQuestion = QStringLiteral(
    "In order to function properly, the user DSP on a Kimbrel must be enabled.\n"
    "It has been determined that the device selected has had it's DSP disabled.\n"
    "In order to operate correctly, this must be re-activated.\n"
    "If you choose to keep the DSP disabled, you cannont use the device setup form.\n"
    "Do you wish to re-enable the DSP?");

}  // namespace

TEST_F(HostWithUnits, UserDspQuestion) {
    struct Case {
        const char* name;
        int32_t dsp;               // value in the unit; -1: the object is missing (read fails)
        bool readOnly;
        Dialogs::Button answer;
        bool userDspHardware;      // the record's user-DSP flag
        QStringList boxes;         // texts in order
        int32_t dspAfter;
        bool opened;
    };
    // These two boxes end the command without opening the panel unless the unit has user-DSP
    // hardware.
    const QString noCheck = QStringLiteral("SNMP error: Unable to check DSP status");
    const QString noEnable = QStringLiteral("Could not enable DSP.  Device setup form cannot be opened");
    // Trace "off, no, user-DSP hardware": the DSP object reads 0, the question is asked and
    // answered No, so the value stays 0. Hardware id 6911 makes HasUserDSP true, and the panel
    // still opens. "unreadable" gives only the SNMP error box.
    const Case cases[] = {
        {"on", 2, false, Dialogs::No, false, {}, 2, true},
        {"off, yes", 0, false, Dialogs::Yes, false, {kDspQuestion}, 2, true},
        {"off, no", 0, false, Dialogs::No, false, {kDspQuestion}, 0, false},
        {"off, no, user-DSP hardware", 0, false, Dialogs::No, true, {kDspQuestion}, 0, true},
        {"off, yes, write refused", 0, true, Dialogs::Yes, false, {kDspQuestion, noEnable}, 0, false},
        {"unreadable", -1, false, Dialogs::Yes, false, {noCheck}, -1, false},
        {"unreadable, user-DSP hardware", -1, false, Dialogs::Yes, true, {noCheck}, -1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder prog;
        const std::string address = "127.0.23." + std::to_string(10 + n++);
        cnsim::Unit* unit = nullptr;
        // Hardware id 6911 makes HasUserDSP true, and 0x11 leaves it false, as the asserts just
        // below require.
        auto dev = device(address, "Quenlor Vida Pravik K8 CobraNet version 2.11.4", c.userDspHardware ? 6911 : 0x11, &unit);
        // The true flag is polled because it can arrive later. The false flag is asserted at once.
        if (c.userDspHardware)
            ASSERT_TRUE(hosttest::waitUntil([&] { return dev->HasUserDSP(); }));
        else
            ASSERT_FALSE(dev->HasUserDSP());
        // A removed object makes the read fail. A read-only object allows the read but refuses the
        // write when the answer is Yes.
        if (c.dsp < 0)
            unit->removeObject(kUserDsp);
        else
            unit->addObject(kUserDsp, cnsim::Value::makeInt(c.dsp),
                            c.readOnly ? cnsim::Access::ReadOnly : cnsim::Access::ReadWrite);

        TPluginHost host(nullptr, prog.path());
        Dialogs::Recorder rec;
        // The answer given goes to the Yes/No question. Plain Ok boxes do not use it.
        rec.Answer(c.answer);
        // Not demo mode, so the unit's real address reaches the check and the panel.
        const TDeviceConfigResult r = host.OpenDeviceConfigForm(target(dev.get()), false, true);
        EXPECT_EQ(texts(rec), c.boxes);
        // Kind and buttons are checked only when the first box is the question.
        if (!c.boxes.isEmpty() && c.boxes[0] == kDspQuestion) {
            EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
            EXPECT_EQ(rec.Requests()[0].buttons, Dialogs::Yes | Dialogs::No);
        }
        // A removed object has no value to check.
        if (c.dspAfter >= 0) {
            EXPECT_EQ(unit->value(kUserDsp), cnsim::Value::makeInt(c.dspAfter));
        }
        // PanelRun must come exactly when the case expects the panel to open.
        EXPECT_EQ(r == TDeviceConfigResult::PanelRun, c.opened);
        const QString opened = QStringLiteral("open ip=%1 text=[] demo=0 hints=1").arg(QString::fromStdString(address));
        EXPECT_EQ(prog.record().contains(opened), c.opened) << qPrintable(prog.record().join(" | "));
        if (c.opened) {   // the firmware was asked for and checked first
            EXPECT_EQ(prog.record().value(0), QStringLiteral("check firmware=2.11"));
        }
    }
}

// Sollux is not a user-DSP model. The DSP object reads 0, yet no question may come, and the
// journal is cleared after device set-up so only the host's requests count. 0xA0 and 0xA3 are the
// SNMP get and set request types.
TEST_F(HostWithUnits, ModelsWithoutUserDspAreNotAsked) {
    ProgramFolder prog;
    const std::string address = "127.0.23.30";
    cnsim::Unit* unit = nullptr;
    auto dev = device(address, "Quenlor Vida Sollux 18/6 CobraNet version 1.2", 0x11, &unit);
    unit->setValue(kUserDsp, cnsim::Value::makeInt(0));
    agent_->clearJournal();
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_EQ(host.OpenDeviceConfigForm(target(dev.get()), false, false), TDeviceConfigResult::PanelRun);
    EXPECT_TRUE(rec.Requests().empty()) << qPrintable(texts(rec).join(" | "));
    EXPECT_EQ(requestsNaming(address, kUserDsp, 0xA0), 0u);
    EXPECT_EQ(requestsNaming(address, kUserDsp, 0xA3), 0u);
    EXPECT_TRUE(prog.record().contains(QStringLiteral("open ip=127.0.23.30 text=[] demo=0 hints=0")));
}

// The description says 2.1, yet the check receives 2.11, so the version comes from the unit and
// not from the description.
TEST_F(HostWithUnits, FirmwareRefusalNamesTheRequiredVersion) {
    ProgramFolder prog;
    // From the accepted list "2.2,2.3" the box text builds "V2.2 or 2.3".
    setenv("HALVANE_TESTPANEL_ACCEPT", "2.2,2.3", 1);
    cnsim::Unit* unit = nullptr;
    auto dev = device("127.0.23.31", "Quenlor Vida Tessaro 4/2 CobraNet version 2.1", 0x11, &unit);
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_EQ(host.OpenDeviceConfigForm(target(dev.get()), false, true), TDeviceConfigResult::VersionRefused);
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("Firmware version is 2.11.\nPlug-in requires firmware V2.2 or 2.3"));
    // A refused version stops after the check: no panel line, and the module is unloaded again.
    EXPECT_EQ(prog.record(), QStringList{QStringLiteral("check firmware=2.11")});   // no panel
    EXPECT_FALSE(moduleLoaded(prog.path() + QStringLiteral("/HalvaneTestPanel.so")));

    // The version it takes opens the panel.
    setenv("HALVANE_TESTPANEL_ACCEPT", "2.1", 1);
    // The record and the box list are cleared so the second run is judged alone.
    prog.clearRecord();
    rec.Clear();
    EXPECT_EQ(host.OpenDeviceConfigForm(target(dev.get()), false, true), TDeviceConfigResult::PanelRun);
    EXPECT_TRUE(rec.Requests().empty());
    // Entry 0 is again the firmware check, so the open line is entry 1.
    EXPECT_EQ(prog.record().value(1), QStringLiteral("open ip=127.0.23.31 text=[] demo=0 hints=1"));
}

TEST_F(HostWithUnits, UnreadableFirmwareOpensNothing) {
    ProgramFolder prog;
    cnsim::Unit* unit = nullptr;
    auto dev = device("127.0.23.32", "Quenlor Vida Tessaro 4/2 CobraNet version 2.1", 0x11, &unit);
    // Without this object the version cannot be read from the unit. The command then refuses
    // before the panel module writes anything.
    unit->removeObject("1.3.6.1.4.1.2680.1.3.3.1.2.0");
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_EQ(host.OpenDeviceConfigForm(target(dev.get()), false, true), TDeviceConfigResult::VersionRefused);
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("Unable to retrieve device version information")});
    EXPECT_TRUE(prog.record().isEmpty());
}

TEST_F(HostWithUnits, ADeviceProgramGetsTheUnitsAddress) {
    ProgramFolder prog;
    QDir(prog.path()).mkpath(QStringLiteral("DevicePrograms"));
    // Same program layout as the demo test, but here the address must be the simulated unit's own.
    prog.copy(QStringLiteral(HALVANE_RECORD_ARGS_PROGRAM), QStringLiteral("DevicePrograms/Pravik_K8"));
    const QString out = prog.root() + QStringLiteral("/args.txt");
    setenv("HALVANE_RECORD_ARGS", out.toLocal8Bit().constData(), 1);
    cnsim::Unit* unit = nullptr;
    auto dev = device("127.0.23.33", "Quenlor Vida Pravik K8 CobraNet version 2.11.4", 0x11, &unit);
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_EQ(host.OpenDeviceConfigForm(target(dev.get()), false, true), TDeviceConfigResult::ProgramStarted);
    ASSERT_TRUE(hosttest::waitUntil([&] { return QFileInfo::exists(out); }));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Not demo mode, so the unit's address is passed instead of 0.0.0.0.
    EXPECT_EQ(f.readAll(), QByteArray("1\n127.0.23.33\n"));
    EXPECT_TRUE(prog.record().isEmpty());
    unsetenv("HALVANE_RECORD_ARGS");
}

// A null device and an unselected target given straight to these methods must each show one
// message. CheckProcMode returns false and OpenBPL returns Fatal.
TEST_F(HostWithUnits, ImpossibleStatesEndTheApplication) {
    ProgramFolder prog;
    TPluginHost host(nullptr, prog.path());
    Dialogs::Recorder rec;
    EXPECT_FALSE(host.CheckProcMode(nullptr, 2));
    TDeviceConfigTarget t = hosttest::demoTarget(QStringLiteral("Quenlor Vida Tessaro 4/2 CobraNet version 2"));
    t.selected = false;
    EXPECT_EQ(host.OpenBPL(QStringLiteral("HalvaneTestPanel.so"), t, false, true), TDeviceConfigResult::Fatal);
    EXPECT_EQ(texts(rec), QStringList({QStringLiteral("CheckProcMode: Unseleted node"),
                                       QStringLiteral("OpenBPL: Unselected node")}));
    // Both failures ask the application to end. The request is reset so later tests do not see it.
    EXPECT_TRUE(AppServices::TerminateRequested());
    AppServices::ResetTerminateRequest();
    EXPECT_TRUE(prog.record().isEmpty());
}

// ---- the plug-in table beside the program --------------------------------------------------

TEST(HostPluginTable, EveryModelHasItsModule) {
    // This is the table in the build's program folder, not the test table that ProgramFolder
    // writes.
    TIniFile table;
    ASSERT_TRUE(table.Load(QStringLiteral(HALVANE_BIN_DIR "/QuenlorSetup.ini"))) << qPrintable(table.ErrorString());
    struct Case { const char* model; const char* module; };
    const Case cases[] = {
        {"Tessaro 4/2", "Tessaro.so"},       {"Tessaro 4/2 Rev 2", "TessaroRev2.so"}, {"Sollux 18/6", "Sollux.so"},
        {"Kimbrel 4 I/O", "Kimbrel.so"},     {"Kimbrel 4 I/O PoE", "KimbrelPoE.so"}, {"Pravik J3", "PravikJ3.so"},
        {"Pravik K8", "PravikK8.so"},        {"Pravik V2", "PravikV2.so"},           {"Zunder K8", "ZunderK8.so"},
        {"Zunder V2", "ZunderV2.so"},        {"Norrik Q4", "NorrikQ4.so"},           {"Norrik Q8", "NorrikQ8.so"},
        {"Lummet", "Lummet.so"},             {"TRQ100-2", "Ombrell_TRQ100.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.ReadString(QStringLiteral("Packages"), QString::fromUtf8(c.model)), QString::fromUtf8(c.module))
            << c.model;
    // The section must hold exactly the listed models, so no entry can be added without adding a
    // case here.
    EXPECT_EQ(table.ReadSection(QStringLiteral("Packages")).size(), qsizetype(std::size(cases)));
    // What devices report is looked up as given; other spellings find nothing.
    EXPECT_EQ(table.ReadString(QStringLiteral("Packages"), QStringLiteral("Tessaro")), QString());
}

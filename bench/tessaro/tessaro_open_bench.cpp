// Opening the Tessaro panels (4/2 Rev 2 and 4/2) against cnsim on loopback: the time from the
// call of `_OpenForm` until the panel has filled itself from the unit, as a
// ratio to the same GETs (same identifiers, same grouping into PDUs) sent back
// to back through TSnmpCommon with no panel around them. The module is loaded
// and unloaded around each opening, as the program does. Both sides run
// alternately and each gives its median.
#include "Common/PluginAbi.h"
#include "bench/PanelOpenWatch.h"
#include "Snmpcommon.h"
#include "Tessarodevice.h"
#include "Tessarorev2device.h"
#include "cnsim.h"
#include "platform/package/package.h"
#include "registry.h"

#include <QApplication>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kOpenings = 20;
constexpr int kBaselineRuns = 5;   // GET sequences per opening, alternating with it
constexpr double kTarget = 1.2;

// One panel: its module, the unit it opens and that unit's initial read
// through the device object.
struct Bench {
    const char* name;
    const char* module;
    const char* model;
    const char* unit;
    size_t gets;
    std::function<int(const char* unit, const TTessaroDeviceBase::Settings&)> initialRead;   // failures
};

using panelbench::Clock;
using panelbench::FilledWatch;
using panelbench::median;

// A box the panel shows (a warning or a fatal error) means the opening went
// wrong; the plug-in's dialog layer says so through the message handler.
bool g_boxSeen = false;
QtMessageHandler g_previous = nullptr;

void watchBoxes(QtMsgType t, const QMessageLogContext& c, const QString& m)
{
    if (m.startsWith(QStringLiteral("Dialog without a recorder")))
        g_boxSeen = true;
    if (g_previous)
        g_previous(t, c, m);
}

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the unit saw them arrive.
std::vector<std::vector<std::string>> recordInitialReads(cnsim::Agent& agent, const Bench& b, bool& ok)
{
    ok = false;
    TTessaroDeviceBase::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    bool fatal = false;
    s.fatal = [&fatal](const QString&) { fatal = true; };
    agent.clearJournal();
    const int failures = b.initialRead(b.unit, s);
    if (fatal)
        return {};
    std::vector<std::vector<std::string>> pdus;
    for (const auto& e : agent.journal()) {
        if (e.unitAddress != b.unit || e.pduType != 0xA0)
            continue;
        pdus.emplace_back();
        for (const auto& vb : e.varbinds)
            pdus.back().push_back(vb.first);
    }
    ok = failures == 0 && pdus.size() == b.gets;
    return pdus;
}

// Reads as the panel does when it is shown.
template <class Device>
int initialRead(Device& dev, int zones)
{
    int32_t w[36];
    int failures = dev.GetVersionData(w) != 0;
    failures += dev.GetInputControlData(w) != 0;
    for (int c = 0; c < 8; ++c)
        failures += dev.GetInputChannelData(w, c) != 0;
    for (int z = 0; z < zones; ++z)
        failures += dev.GetOutputChannelData(w, z) != 0;
    return failures;
}

const Bench kBenches[] = {
    {"tessaro_rev2", "TessaroRev2.so", "Tessaro 4/2 Rev 2", "127.0.26.1", 16,
     [](const char* unit, const TTessaroDeviceBase::Settings& s) {
         TTessaroRev2Device dev(unit, false, s);
         int32_t w[36];
         int failures = initialRead(dev, 4);
         failures += dev.GetOperationMode() < 0;
         return failures + (dev.GetCrosspointData(w) != 0);
     }},
    {"tessaro", "Tessaro.so", "Tessaro 4/2", "127.0.26.11", 13,
     [](const char* unit, const TTessaroDeviceBase::Settings& s) {
         TTessaroDevice dev(unit, false, s);
         int32_t w[36];
         return initialRead(dev, 2) + (dev.GetCrosspointData(w) != 0);
     }},
};

}  // namespace

// Opens B's panel and sends its GETs alternately; prints the medians.
bool runBench(cnsim::Agent& agent, const Bench& b)
{
    bool recorded = false;
    const auto pdus = recordInitialReads(agent, b, recorded);
    if (!recorded) {
        std::fprintf(stderr, "tessaro_open_bench: the device object's initial read failed\n");
        return false;
    }
    size_t objects = 0;
    for (const auto& p : pdus)
        objects += p.size();

    TSnmpCommon snmp;
    LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, b.unit, "quombex", TDspDeviceCore::Options{}.timeoutMs,
                                                        TDspDeviceCore::Options{}.retries);
    if (!session) {
        std::fprintf(stderr, "tessaro_open_bench: cannot open a session\n");
        return false;
    }
    int64_t sum = 0;
    auto gets = [&] {
        agent.clearJournal();   // it grows by every request; keep the runs even
        const auto t0 = Clock::now();
        for (const auto& p : pdus) {
            SnmpVarBindList list = snmp.CreateList(unsigned(p.size()));
            for (unsigned i = 0; i < p.size(); ++i)
                snmp.AddOidToList(list, p[i], i);
            const int r = snmp.GetList(session, list);
            if (r == 0)
                for (unsigned i = 0; i < p.size(); ++i)
                    sum += list.list[i].value.asnValue.number;
            snmp.DestroyList(list);
            if (r != 0)
                return -1.0;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };

    const std::string path = std::string(HALVANE_BIN_DIR "/") + b.module;
    FilledWatch watch;
    qApp->installEventFilter(&watch);
    g_previous = qInstallMessageHandler(watchBoxes);
    auto open = [&] {
        agent.clearJournal();
        Package::TPackage lib;
        if (!lib.Load(path)) {
            std::fprintf(stderr, "tessaro_open_bench: %s\n", lib.ErrorString().c_str());
            return -1.0;
        }
        auto openForm = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
        watch.close = lib.Function<TCloseFormProc>(PluginAbi::kCloseForm);
        if (!openForm || !watch.close)
            return -1.0;
        watch.filled = false;
        g_boxSeen = false;
        const auto t0 = Clock::now();
        openForm(nullptr, b.unit, "", 0, 0);
        if (!watch.filled || g_boxSeen)
            return -1.0;
        return std::chrono::duration<double, std::milli>(watch.filledAt - t0).count();
    };

    // Warm-up: first loads of the module, Qt's plug-ins, fonts and styles.
    for (int i = 0; i < 2; ++i)
        if (open() < 0 || gets() < 0) {
            std::fprintf(stderr, "tessaro_open_bench: the panel did not fill itself, or a GET failed\n");
            return false;
        }
    std::vector<double> panel, plain;
    for (int i = 0; i < kOpenings; ++i) {
        const double p = open();
        for (int k = 0; k < kBaselineRuns; ++k)
            plain.push_back(gets());
        if (p < 0 || *std::min_element(plain.end() - kBaselineRuns, plain.end()) < 0) {
            std::fprintf(stderr, "tessaro_open_bench: the panel did not fill itself, or a GET failed\n");
            return false;
        }
        panel.push_back(p);
    }
    qInstallMessageHandler(g_previous);
    snmp.DestroySnmpManager(session);

    const double mp = median(panel), mg = median(plain), ratio = mp / mg;
    std::printf("%s open to filled, %zu GETs of %zu objects: panel %.1f ms, TSnmpCommon %.1f ms, "
                "ratio %.3f (target <= %.1f)%s\n",
                b.name, pdus.size(), objects, mp, mg, ratio, kTarget, ratio <= kTarget ? "" : "  OVER TARGET");
    return sum != 0;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "tessaro_open_bench: no temporary folder\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();

    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    for (const Bench& b : kBenches)
        agent.addUnit(b.model, b.unit);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "tessaro_open_bench: cannot write the SnmpPort setting\n");
        return 1;
    }

    bool allOk = true;
    for (const Bench& b : kBenches)
        allOk = runBench(agent, b) && allOk;
    return allOk ? 0 : 1;
}

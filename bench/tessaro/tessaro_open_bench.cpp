// Opening the TessaroRev2 panel against cnsim on loopback: the time from the
// call of `_OpenForm` until the panel has filled itself from the unit, as a
// ratio to the same GETs (same identifiers, same grouping into PDUs) sent back
// to back through TSnmpCommon with no panel around them. The module is loaded
// and unloaded around each opening, as the program does. Both sides run
// alternately and each gives its median.
#include "bench/PanelOpenWatch.h"
#include "Snmpcommon.h"
#include "Tessarorev2device.h"
#include "cnsim.h"
#include "platform/package/package.h"
#include "registry.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kOpenings = 20;
constexpr int kBaselineRuns = 5;   // GET sequences per opening, alternating with it
constexpr double kTarget = 1.2;
const char kUnit[] = "127.0.26.1";

using panelbench::Clock;
using panelbench::median;

// The GETs of the panel's initial read, in its order, with the identifiers
// the device object resolved, as the unit saw them arrive.
std::vector<std::vector<std::string>> recordInitialReads(cnsim::Agent& agent, bool& ok)
{
    ok = false;
    TTessaroRev2Device::Settings s;
    s.folder = QStringLiteral(HALVANE_BIN_DIR);
    bool fatal = false;
    s.fatal = [&fatal](const QString&) { fatal = true; };
    TTessaroRev2Device dev(kUnit, false, s);
    if (fatal)
        return {};
    agent.clearJournal();
    int32_t w[36];
    int failures = dev.GetVersionData(w) != 0;
    failures += dev.GetInputControlData(w) != 0;
    for (int c = 0; c < 8; ++c)
        failures += dev.GetInputChannelData(w, c) != 0;
    for (int z = 0; z < 4; ++z)
        failures += dev.GetOutputChannelData(w, z) != 0;
    failures += dev.GetOperationMode() < 0;
    failures += dev.GetCrosspointData(w) != 0;
    std::vector<std::vector<std::string>> pdus;
    for (const auto& e : agent.journal()) {
        if (e.unitAddress != kUnit || e.pduType != 0xA0)
            continue;
        pdus.emplace_back();
        for (const auto& vb : e.varbinds)
            pdus.back().push_back(vb.first);
    }
    ok = failures == 0 && pdus.size() == 16;
    return pdus;
}

}  // namespace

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
    agent.addUnit("Tessaro 4/2 Rev 2", kUnit);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok) {
        std::fprintf(stderr, "tessaro_open_bench: cannot write the SnmpPort setting\n");
        return 1;
    }

    bool recorded = false;
    const auto pdus = recordInitialReads(agent, recorded);
    if (!recorded) {
        std::fprintf(stderr, "tessaro_open_bench: the device object's initial read failed\n");
        return 1;
    }
    size_t objects = 0;
    for (const auto& p : pdus)
        objects += p.size();

    TSnmpCommon snmp;
    LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, kUnit, "quombex", TDspDeviceCore::Options{}.timeoutMs,
                                                        TDspDeviceCore::Options{}.retries);
    if (!session) {
        std::fprintf(stderr, "tessaro_open_bench: cannot open a session\n");
        return 1;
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

    const std::string path = HALVANE_BIN_DIR "/TessaroRev2.so";
    panelbench::FilledWatch watch;
    app.installEventFilter(&watch);
    std::optional<panelbench::BoxWatch> boxes(std::in_place);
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
        boxes->Reset();
        const auto t0 = Clock::now();
        openForm(nullptr, kUnit, "", 0, 0);
        if (!watch.filled || boxes->BoxSeen())
            return -1.0;
        return std::chrono::duration<double, std::milli>(watch.filledAt - t0).count();
    };

    // Warm-up: first loads of the module, Qt's plug-ins, fonts and styles.
    for (int i = 0; i < 2; ++i)
        if (open() < 0 || gets() < 0) {
            std::fprintf(stderr, "tessaro_open_bench: the panel did not fill itself, or a GET failed\n");
            return 1;
        }
    std::vector<double> panel, plain;
    for (int i = 0; i < kOpenings; ++i) {
        const double p = open();
        for (int k = 0; k < kBaselineRuns; ++k)
            plain.push_back(gets());
        if (p < 0 || *std::min_element(plain.end() - kBaselineRuns, plain.end()) < 0) {
            std::fprintf(stderr, "tessaro_open_bench: the panel did not fill itself, or a GET failed\n");
            return 1;
        }
        panel.push_back(p);
    }
    boxes.reset();
    snmp.DestroySnmpManager(session);

    const double mp = median(panel), mg = median(plain), ratio = mp / mg;
    std::printf("tessaro_rev2 open to filled, %zu GETs of %zu objects: panel %.1f ms, TSnmpCommon %.1f ms, "
                "ratio %.3f (target <= %.1f)%s\n",
                pdus.size(), objects, mp, mg, ratio, kTarget, ratio <= kTarget ? "" : "  OVER TARGET");
    return sum == 0 ? 1 : 0;
}

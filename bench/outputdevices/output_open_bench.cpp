// Opening the Norrik Q4/Q8, Lummet and Ombrell TRQ100-2 panels against cnsim
// on loopback: the time from the call of `_OpenForm` until the panel has
// filled itself from the unit, as a ratio to the same GETs (the PDUs the
// panel sent, as the unit saw them) sent back to back through TSnmpCommon.
// Each module is loaded and unloaded around each opening, as the program
// does; both sides run alternately and each gives its median. With so few
// objects the module's loading and the window's making dominate the panel's
// side: the figure is for following over time, not a target.
#include "bench/PanelOpenWatch.h"
#include "Snmpcommon.h"
#include "cnsim.h"
#include "platform/package/package.h"
#include "registry.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kOpenings = 20;
constexpr int kBaselineRuns = 5;

using panelbench::Clock;
using panelbench::median;

struct Panel {
    const char* name;
    const char* module;
    const char* model;
    const char* address;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
    SnmpMgrInit();
    cnsim::Options opt;
    opt.port = 0;
    opt.dataDir = HALVANE_BIN_DIR;
    cnsim::Agent agent(opt);
    const Panel panels[] = {{"norrik_q4", "NorrikQ4.so", "Norrik Q4", "127.0.27.1"},
                            {"norrik_q8", "NorrikQ8.so", "Norrik Q8", "127.0.27.2"},
                            {"lummet", "Lummet.so", "Lummet", "127.0.27.3"},
                            {"ombrell_trq100", "Ombrell_TRQ100.so", "Ombrell TRQ100-2", "127.0.27.4"}};
    for (const Panel& p : panels)
        agent.addUnit(p.model, p.address);
    agent.start();
    if (!halvane::registry::Key().writeInteger("SnmpPort", agent.port()).ok)
        return 1;

    panelbench::FilledWatch watch;
    app.installEventFilter(&watch);
    panelbench::BoxWatch boxes;
    TSnmpCommon snmp;
    int status = 0;
    for (const Panel& p : panels) {
        auto open = [&] {
            agent.clearJournal();
            Package::TPackage lib;
            if (!lib.Load(std::string(HALVANE_BIN_DIR "/") + p.module))
                return -1.0;
            auto openForm = lib.Function<TOpenFormProc>(PluginAbi::kOpenForm);
            watch.close = lib.Function<TCloseFormProc>(PluginAbi::kCloseForm);
            if (!openForm || !watch.close)
                return -1.0;
            watch.filled = false;
            boxes.Reset();
            const auto t0 = Clock::now();
            openForm(nullptr, p.address, "", 0, 0);
            if (!watch.filled || boxes.BoxSeen())
                return -1.0;
            return std::chrono::duration<double, std::milli>(watch.filledAt - t0).count();
        };
        // Warm-up, and the panel's own GETs as the unit saw them.
        if (open() < 0 || open() < 0) {
            std::fprintf(stderr, "output_open_bench: %s did not fill itself\n", p.name);
            status = 1;
            continue;
        }
        std::vector<std::vector<std::string>> pdus;
        size_t objects = 0;
        for (const auto& e : agent.journal())
            if (e.unitAddress == p.address && e.pduType == 0xA0) {
                pdus.emplace_back();
                for (const auto& vb : e.varbinds)
                    pdus.back().push_back(vb.first);
                objects += e.varbinds.size();
            }
        LPSNMP_MGR_SESSION session = snmp.CreateSnmpManager(nullptr, p.address, "quombex", 75, 20);
        auto gets = [&] {
            agent.clearJournal();
            const auto t0 = Clock::now();
            for (const auto& pdu : pdus) {
                SnmpVarBindList list = snmp.CreateList(unsigned(pdu.size()));
                for (unsigned i = 0; i < pdu.size(); ++i)
                    snmp.AddOidToList(list, pdu[i], i);
                const int r = snmp.GetList(session, list);
                snmp.DestroyList(list);
                if (r != 0)
                    return -1.0;
            }
            return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        };
        std::vector<double> panel, plain;
        bool ok = session != nullptr;
        for (int i = 0; ok && i < kOpenings; ++i) {
            const double t = open();
            for (int k = 0; k < kBaselineRuns; ++k)
                plain.push_back(gets());
            ok = t >= 0 && *std::min_element(plain.end() - kBaselineRuns, plain.end()) >= 0;
            panel.push_back(t);
        }
        if (session)
            snmp.DestroySnmpManager(session);
        if (!ok) {
            std::fprintf(stderr, "output_open_bench: %s: an opening or a GET failed\n", p.name);
            status = 1;
            continue;
        }
        const double mp = median(panel), mg = median(plain), ratio = mp / mg;
        std::printf("%s open to filled, %zu GETs of %zu objects: panel %.1f ms, TSnmpCommon %.1f ms, "
                    "ratio %.3f\n",
                    p.name, pdus.size(), objects, mp, mg, ratio);
    }
    return status;
}
